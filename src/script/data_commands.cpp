// The data commands' table, the target readers they share, atoi, the generator and their hooks.
#include "script/data_commands.h"

#include "build_settings.h"
#include "core/cp932.h"
#include "core/engine.h"
#include "core/error_report.h"
#include "script/command_table.h"
#include "script/readers.h"

#include <algorithm>

namespace velmor {
namespace {

// Supplies the table that ties the data command words to their handlers, and the small helpers
// those handlers share. The two target readers both go through var_number_expr, which differs
// between them only in sigil and messages. atoi_value works on text alone, while next_random
// advances the generator state in the engine that data_load_defaults seeds.
int32_t var_number_expr(Engine& engine, char sigil, std::string_view message,
                        const std::string& range_message) {
    if (skip_blanks(engine) != sigil) report_error(engine, SJ("構文エラー"), message);
    ++engine.script.cursor;
    // The sigil covers the whole expression that follows: %10+2 names variable 12, not the sum of
    // variable 10 and 2.
    int32_t n = read_int(engine);
    if (n < 0 || n >= variable_count) report_error(engine, SJ("エラー"), range_message);
    return n;
}

// A new command needs its word in the shared vocabulary too, with the same phase; otherwise
// build_index in the dispatcher throws when it merges this table.
const CommandRow rows[] = {
    {"mov", Phase::Any, cmd_mov},
    {"mov3", Phase::Any, cmd_mov3},
    {"mov4", Phase::Any, cmd_mov4},
    {"mov5", Phase::Any, cmd_mov5},
    {"mov6", Phase::Any, cmd_mov6},
    {"mov7", Phase::Any, cmd_mov7},
    {"mov8", Phase::Any, cmd_mov8},
    {"mov9", Phase::Any, cmd_mov9},
    {"mov10", Phase::Any, cmd_mov10},
    {"add", Phase::Any, cmd_add},
    {"sub", Phase::Any, cmd_sub},
    {"mul", Phase::Any, cmd_mul},
    {"div", Phase::Any, cmd_div},
    {"mod", Phase::Any, cmd_mod},
    {"inc", Phase::Any, cmd_inc},
    {"dec", Phase::Any, cmd_dec},
    {"rnd", Phase::Any, cmd_rnd},
    {"rnd2", Phase::Any, cmd_rnd2},
    {"sin", Phase::Any, cmd_sin},
    {"cos", Phase::Any, cmd_cos},
    {"tan", Phase::Any, cmd_tan},
    {"len", Phase::Any, cmd_len},
    {"mid", Phase::Any, cmd_mid},
    {"cmp", Phase::Any, cmd_cmp},
    {"itoa", Phase::Any, cmd_itoa},
    {"itoa2", Phase::Any, cmd_itoa2},
    {"atoi", Phase::Any, cmd_atoi},
    {"split", Phase::Any, cmd_split},
    {"splitnum", Phase::Any, cmd_splitnum},
    {"fileexist", Phase::Game, cmd_fileexist},
    {"labelexist", Phase::Game, cmd_labelexist},
    {"readfile", Phase::Any, cmd_readfile},
    {"filecreate", Phase::Any, cmd_filecreate},
    {"fileremove", Phase::Any, cmd_fileremove},
    {"getreg", Phase::Any, cmd_getreg},
    {"getini", Phase::Any, cmd_getini},
    {"getsavestr", Phase::Any, cmd_getsavestr},
    {"csvopen", Phase::Any, cmd_csvopen},
    {"csvread", Phase::Any, cmd_csvread},
    {"csvwrite", Phase::Any, cmd_csvwrite},
    {"csveof", Phase::Any, cmd_csveof},
    {"csvclose", Phase::Any, cmd_csvclose},
    {"date", Phase::Any, cmd_date},
    {"time", Phase::Any, cmd_time},
    {"getversion", Phase::Any, cmd_getversion},
    {"versionstr", Phase::Definition, cmd_versionstr},
    {"shell", Phase::Any, cmd_shell},
    {"winexec", Phase::Any, cmd_winexec},
};

} // namespace

std::span<const CommandRow> data_commands() {
    // The span points at the static array, so it stays valid for the whole run.
    return rows;
}

int32_t read_num_var_expr(Engine& engine, std::string_view message) {
    return var_number_expr(engine, '%', message, SJ("変数番号が範囲外をさしています。"));
}

int32_t read_str_var_expr(Engine& engine, std::string_view message) {
    return var_number_expr(engine, '$', message, SJ("文字列変数番号が範囲外です。"));
}

int32_t atoi_value(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    // The index moves past either sign, but only a minus sets the flag.
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int64_t value = 0;
    // The cap of 2^32 keeps the 64-bit product from overflowing however many digits follow, yet
    // lies beyond both 32-bit limits. "99999999999" is held at 4294967296 and then clamped to
    // 2147483647, while "-2147483648" passes through unchanged.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = std::min<int64_t>(value * 10 + (text[i] - '0'), int64_t{1} << 32);
    if (negative) value = -value;
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

int32_t next_random(Engine& engine) {
    uint32_t& state = engine.data.random_state;
    // Unsigned arithmetic wraps modulo 2^32, which the generator relies on. From state 1 the new
    // state is 2745024, and its upper half gives 41.
    state = state * 214013u + 2531011u;
    return static_cast<int32_t>((state >> 16) & 0x7fff);
}

void data_load_defaults(Engine& engine) {
    // Seeding from the clock replaces the fixed initial state, so the sequence varies with the
    // time of loading.
    engine.data.random_state = engine.platform.now_ms();
}

} // namespace velmor
