// The local date and time, the version, and starting other programs.
#include "core/atomic_file.h"
#include "core/cp932.h"
#include "core/engine.h"
#include "core/error_report.h"
#include "core/lifecycle.h"
#include "core/pump.h"
#include "script/data_commands.h"
#include "script/ini_file.h"
#include "script/readers.h"

#include <cstdio>
#include <cstdlib>

namespace velmor {
namespace {

inline constexpr int32_t engine_version = 293;

// `%` and a whole integer expression: the three targets of `date` and `time`.
int32_t clock_target(Engine& e, const std::string& message) {
    if (skip_blanks(e) != '%') report_error(e, SJ("構文エラー"), message);
    ++e.script.cursor;
    int32_t n = read_int(e);
    if (n < 0 || n >= variable_count) report_error(e, SJ("エラー"), SJ("変数番号が範囲外をさしています。"));
    return n;
}

void read_clock_targets(Engine& e, const char* command, int32_t (&targets)[3]) {
    const std::string name = command;
    targets[0] = clock_target(e, name + SJ("の第一引数は数字変数です。"));
    for (int k = 1; k < 3; ++k) {
        expect_comma(e);
        targets[k] = clock_target(e, name + SJ("の第ニ引数は数字変数です。"));
    }
}

// A host name for a file the game names: its path in the game folder when it is there. A name
// outside the folder is passed on as it stands (the player allowed the program).
std::string host_name(Engine& e, const std::string& name) {
    if (FileLookup::stays_inside(name))
        if (auto path = e.game_files.find_file(name)) return path->string();
    return cp932_to_utf8(name);
}

bool remembered_always(const ProgramPermission& p) {
    std::string text;
    if (p.remembered.empty() || !read_whole_file(p.remembered, text)) return false;
    return ("\n" + text).find("\n" + p.game_key + "\n") != std::string::npos;
}

void remember_always(const ProgramPermission& p) {
    if (p.remembered.empty() || p.game_key.find('\n') != std::string::npos) return;
    std::string text;
    read_whole_file(p.remembered, text);
    if (!text.empty() && text.back() != '\n') text += '\n';
    std::error_code ec;
    std::filesystem::create_directories(p.remembered.parent_path(), ec);
    std::string error;
    if (!write_file_atomic(p.remembered, text + p.game_key + "\n", &error))
        std::fprintf(stderr, "velmor: cannot remember the permission: %s\n", error.c_str());
}

// Whether `what` (a program with its arguments, or a target, UTF-8) may be started. The first
// request of a run in a window asks the player; headless, only --allow-programs allows it.
bool may_start(Engine& e, const std::string& what) {
    ProgramPermission& p = e.data.programs;
    if (p.allowed_by_option) return true;
    if (p.answer == ProgramPermission::Answer::Ask && p.ask) {
        if (remembered_always(p)) {
            p.answer = ProgramPermission::Answer::Yes;
        } else {
            auto r = e.platform.message_box("Velmor",
                                            "This game wants to start a program:\n\n" + what +
                                                "\n\nAllow it to start programs and open files?",
                                            MessageBoxButtons::YesAlwaysNo, MessageBoxIcon::Warning);
            if (r == MessageBoxResult::Always) remember_always(p);
            p.answer = r == MessageBoxResult::Yes || r == MessageBoxResult::Always
                           ? ProgramPermission::Answer::Yes
                           : ProgramPermission::Answer::No;
        }
    }
    if (p.answer == ProgramPermission::Answer::Yes) return true;
    std::fprintf(stderr, "velmor: not started (%s): %s\n",
                 p.ask ? "the player did not allow programs" : "headless runs need --allow-programs",
                 what.c_str());
    return false;
}

std::string shown(const std::vector<std::string>& args) {
    std::string s;
    for (const auto& a : args)
        s += (s.empty() ? "" : " ") + (a.find_first_of(" \t") == std::string::npos ? a : "\"" + a + "\"");
    return s;
}

} // namespace

void set_program_permission(Engine& e, bool allowed_by_option, bool ask) {
    ProgramPermission& p = e.data.programs;
    p.allowed_by_option = allowed_by_option;
    p.ask = ask;
    p.game_key = e.paths.game_dir.string();
    std::filesystem::path config;
    if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x == '/')
        config = x;
    else if (const char* home = std::getenv("HOME"); home && *home == '/')
        config = std::filesystem::path(home) / ".config";
    if (!config.empty()) p.remembered = config / "velmor" / "allowed-programs";
}

std::vector<std::string> split_command_line(std::string_view line) {
    std::vector<std::string> args;
    std::string arg;
    bool in_arg = false, quoted = false;
    for (char c : line) {
        if (c == '"') {
            quoted = !quoted;
            in_arg = true;
        } else if (!quoted && (c == ' ' || c == '\t')) {
            if (in_arg) args.push_back(std::move(arg));
            arg.clear();
            in_arg = false;
        } else {
            arg += c;
            in_arg = true;
        }
    }
    if (in_arg) args.push_back(std::move(arg));
    return args;
}

void cmd_date(Engine& e) {
    int32_t t[3];
    read_clock_targets(e, "date", t);
    LocalTime now = e.platform.local_time();
    e.vars.numbers[static_cast<size_t>(t[0])] = now.year % 100;
    e.vars.numbers[static_cast<size_t>(t[1])] = now.month;
    e.vars.numbers[static_cast<size_t>(t[2])] = now.day;
}

void cmd_time(Engine& e) {
    int32_t t[3];
    read_clock_targets(e, "time", t);
    LocalTime now = e.platform.local_time();
    e.vars.numbers[static_cast<size_t>(t[0])] = now.hour;
    e.vars.numbers[static_cast<size_t>(t[1])] = now.minute;
    e.vars.numbers[static_cast<size_t>(t[2])] = now.second;
}

void cmd_getversion(Engine& e) {
    int32_t n = read_num_var_expr(e, SJ("getversionの第一引数は数字変数です。"));
    e.vars.numbers[static_cast<size_t>(n)] = engine_version;
    apply_limits(e);
}

void cmd_versionstr(Engine& e) {
    for (std::string* target : {&e.window.version_line, &e.window.credit_line}) {
        if (target != &e.window.version_line) expect_comma(e);
        std::string line;
        read_str(e, line);
        cut_cp932(line, max_version_line_bytes);
        *target = std::move(line);
    }
}

void cmd_shell(Engine& e) {
    std::string target;
    read_str(e, target);
    std::string host = host_name(e, target);
    // A target is never read as an option of the opener.
    if (!host.empty() && host[0] == '-') host = "./" + host;
    if (!may_start(e, "open " + host)) return;
    e.platform.open_with_desktop(host);
}

void cmd_winexec(Engine& e) {
    std::string line;
    read_str(e, line);
    expect_comma(e);
    const bool wait = read_int(e) != 0;
    // The program comes from the game folder first, as the games' helpers sit beside them.
    std::vector<std::string> args = split_command_line(line);
    if (args.empty()) return;
    args[0] = host_name(e, args[0]);
    for (size_t k = 1; k < args.size(); ++k) args[k] = cp932_to_utf8(args[k]);
    // Refused, it is as if the program could not be started.
    if (!may_start(e, shown(args))) return;
    auto program = e.platform.start_program(args, wait);
    if (!program || !wait) return;
    for (;;) {
        bool handled = pump_after_pause(e);
        if (e.core.closing) break;
        // Real time, not the engine clock: the program runs outside the virtual clock.
        ProgramStatus status = program->wait(handled ? 0 : 10);
        if (status == ProgramStatus::Running) continue;
        if (status == ProgramStatus::End) end_engine(e);
        break;
    }
    e.game_files.invalidate(); // the program may have changed the game folder
}

} // namespace velmor
