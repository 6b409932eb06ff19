// velmor: runs the game in a folder.
#include "build_settings.h"
#include "core/command_line.h"
#include "core/lifecycle.h"
#include "script/script_check.h"
#include "ui/window_state.h"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    using namespace velmor;
    std::vector<std::string> args(argv + 1, argv + argc);
    Options options;
    try {
        options = parse_command_line(args);
    } catch (const UsageError& e) {
        std::fprintf(stderr, "velmor: %s\n\n%s", e.message.c_str(), usage_text);
        return 2;
    }
    if (options.help) {
        std::fputs(usage_text, stdout);
        return 0;
    }
    if (options.version) {
        // The two lines of the game's version box (menu "バージョン情報") before a game changes them.
        std::printf("%s\n%s\n", default_version_line, build::credit_line);
        return 0;
    }
    if (options.check) return run_check(options.game_dir, options.json);
    return run_velmor(options);
}
