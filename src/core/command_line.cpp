// Parsing of the command line.
#include "core/command_line.h"

#include <charconv>

namespace velmor {

// Turns the argument list into an Options in one pass from left to right, throwing UsageError at
// the first argument it cannot take. A value may be attached with "=" or follow as the next
// argument; two small helpers hide the difference, so a branch only says whether its option wants
// a value. A repeated option overwrites the earlier one, while a second game folder is refused.
// The help text is kept by hand: new options and changed defaults must be entered here too.
const char* const usage_text =
    "usage: velmor [options] [GAME_DIR]      GAME_DIR defaults to the current folder\n"
    "  --headless            no window, no audio device, virtual clock\n"
    "  --input FILE          scripted player input; works with a window too\n"
    "  --screenshot FILE     at exit, write the last displayed screen as PNG\n"
    "  --audio-out FILE      headless: at exit, write the mixed audio of the run as a WAV file\n"
    "  --save-dir DIR        where save files, globals and settings go (default: the game folder,\n"
    "                        or $XDG_DATA_HOME/velmor/NAME-HASH/ when it is not writable)\n"
    "  --timeout-ms N        headless bound on engine time and on real time (default 600000);\n"
    "                        exit status 3 and the script position when either is used up\n"
    "  --allow-programs      let the game start programs and open files without asking\n"
    "  --check               report the script's mistakes as FILE:LINE: message and run nothing;\n"
    "                        exit status 0 clean, 1 with findings\n"
    "  --json                with --check: the findings as JSON lines\n"
    "  --fullscreen          start in full screen\n"
    "  --window              start in a window (the default)\n"
    "  --help                show this text\n"
    "  --version             show the version\n"
    "\n"
    "Exit status: 0 normal end, 1 script error, platform failure (no usable font) or refused start,\n"
    "2 bad usage, no game or no script,\n"
    "3 headless time bound reached, 255 a script header the engine cannot run with or a Lua error\n"
    "in system.lua or a luasub command.\n";

Options parse_command_line(const std::vector<std::string>& args) {
    Options o;
    bool have_dir = false;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        std::optional<std::string> inline_value;
        if (arg.rfind("--", 0) == 0) {
            // Split at the first "=" only, so "--input=a=b.txt" gives the value "a=b.txt".
            // Arguments without the two dashes are not split, which lets a game folder have "=" in
            // its name.
            if (auto eq = arg.find('='); eq != std::string::npos) {
                inline_value = arg.substr(eq + 1);
                arg.resize(eq);
            }
        }
        // Moves i onto the argument it takes, so the loop does not read that one as an option; a
        // branch must call this no more than once. The next argument is taken whatever it looks
        // like, even with leading dashes.
        auto value = [&]() -> std::string {
            if (inline_value) return *inline_value;
            if (i + 1 >= args.size()) throw UsageError{"option " + arg + " needs a value"};
            return args[++i];
        };
        auto flag = [&]() {
            if (inline_value) throw UsageError{"option " + arg + " takes no value"};
        };
        if (arg == "--headless") {
            flag();
            o.headless = true;
        } else if (arg == "--allow-programs") {
            flag();
            o.allow_programs = true;
        } else if (arg == "--check") {
            flag();
            o.check = true;
        } else if (arg == "--json") {
            flag();
            o.json = true;
        } else if (arg == "--fullscreen") {
            flag();
            o.fullscreen = true;
        } else if (arg == "--window") {
            flag();
            // Undoes an earlier --fullscreen: of the two, the last one given wins.
            o.fullscreen = false;
        } else if (arg == "--help" || arg == "-h") {
            flag();
            o.help = true;
        } else if (arg == "--version") {
            flag();
            o.version = true;
        } else if (arg == "--input") {
            o.input = value();
        } else if (arg == "--screenshot") {
            o.screenshot = value();
        } else if (arg == "--audio-out") {
            o.audio_out = value();
        } else if (arg == "--save-dir") {
            o.save_dir = value();
        } else if (arg == "--timeout-ms") {
            std::string v = value();
            uint32_t n = 0;
            auto r = std::from_chars(v.data(), v.data() + v.size(), n);
            // The error code catches text without leading digits, a minus sign and values above
            // 4294967295; the end pointer catches trailing text, as in "500ms", where parsing
            // stops at the "m". Zero parses well and needs its own test.
            if (r.ec != std::errc() || r.ptr != v.data() + v.size() || n == 0)
                throw UsageError{"--timeout-ms needs a positive number of milliseconds, not '" + v + "'"};
            o.timeout_ms = n;
        } else if (arg.size() > 1 && arg[0] == '-') {
            // A lone "-" is too short for this branch and is taken as a game folder.
            throw UsageError{"unknown option " + arg};
        } else {
            // A separate flag is needed because game_dir starts as ".", which can also be given
            // explicitly.
            if (have_dir) throw UsageError{"more than one game folder given: " + o.game_dir + " and " + arg};
            o.game_dir = arg;
            have_dir = true;
        }
    }
    // Tested after the loop so that --json may stand before --check.
    if (o.json && !o.check) throw UsageError{"--json goes with --check"};
    return o;
}

} // namespace velmor
