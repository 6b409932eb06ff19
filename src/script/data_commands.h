// The arithmetic, string and data commands, and the helpers they share.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velmor {

struct Engine;

// `%` (or `$`) then a whole integer expression as the variable number, for the commands whose
// target is written that way; a missing `%` reports `message` under "構文エラー".
int32_t read_num_var_expr(Engine& engine, std::string_view message);
int32_t read_str_var_expr(Engine& engine, std::string_view message);

// The C library's atoi: leading white space, a sign, digits; 0 when there are none. Values past
// 32 bits saturate instead of being undefined.
int32_t atoi_value(std::string_view text);

// A command line cut into arguments at blanks; double quotes group blanks into one argument and
// are dropped. No other character is special (backslashes are folder separators).
std::vector<std::string> split_command_line(std::string_view line);

// The C library's generator: the next value 0..32767.
int32_t next_random(Engine& engine);

// Lifecycle hooks: seeding the generator and the version lines at every load sequence; the CSV
// file left open is closed at the start sequence and at shutdown.
void data_load_defaults(Engine& engine);
void close_csv_file(Engine& engine);
// Who may allow `winexec` and `shell`: --allow-programs, or (`ask`, a window) the player, whose
// "always" is kept in the user's config folder ($XDG_CONFIG_HOME/velmor/) by game folder.
void set_program_permission(Engine& engine, bool allowed_by_option, bool ask);

// Handlers, grouped by file.
// arithmetic_commands.cpp
void cmd_mov(Engine&);
void cmd_mov3(Engine&);
void cmd_mov4(Engine&);
void cmd_mov5(Engine&);
void cmd_mov6(Engine&);
void cmd_mov7(Engine&);
void cmd_mov8(Engine&);
void cmd_mov9(Engine&);
void cmd_mov10(Engine&);
void cmd_add(Engine&);
void cmd_sub(Engine&);
void cmd_mul(Engine&);
void cmd_div(Engine&);
void cmd_mod(Engine&);
void cmd_inc(Engine&);
void cmd_dec(Engine&);
void cmd_rnd(Engine&);
void cmd_rnd2(Engine&);
void cmd_sin(Engine&);
void cmd_cos(Engine&);
void cmd_tan(Engine&);
// string_commands.cpp
void cmd_len(Engine&);
void cmd_mid(Engine&);
void cmd_cmp(Engine&);
void cmd_itoa(Engine&);
void cmd_itoa2(Engine&);
void cmd_atoi(Engine&);
void cmd_split(Engine&);
void cmd_splitnum(Engine&);
// file_commands.cpp
void cmd_fileexist(Engine&);
void cmd_labelexist(Engine&);
void cmd_readfile(Engine&);
void cmd_filecreate(Engine&);
void cmd_fileremove(Engine&);
void cmd_getreg(Engine&);
void cmd_getini(Engine&);
void cmd_getsavestr(Engine&);
// csv_commands.cpp
void cmd_csvopen(Engine&);
void cmd_csvread(Engine&);
void cmd_csvwrite(Engine&);
void cmd_csveof(Engine&);
void cmd_csvclose(Engine&);
// system_commands.cpp
void cmd_date(Engine&);
void cmd_time(Engine&);
void cmd_getversion(Engine&);
void cmd_versionstr(Engine&);
void cmd_shell(Engine&);
void cmd_winexec(Engine&);

} // namespace velmor
