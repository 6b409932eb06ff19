// Process start-up, the outer loop and shutdown.
#include "core/lifecycle.h"

#include "build_settings.h"
#include "core/atomic_file.h"
#include "core/cp932.h"
#include "core/engine.h"
#include "core/error_report.h"
#include "core/instance_lock.h"
#include "core/pump.h"
#include "core/script_restart.h"
#include "core/subsystems.h"
#include "core/temp_folder.h"
#include "ext/lua_bridge.h"
#include "graphics/surface.h"
#include "platform/input_script.h"
#include "save/globals.h"
#include "save/persistence.h"
#include "save/save_location.h"
#include "script/data_commands.h"
#include "script/interpreter.h"
#include "sound/ogg_library.h"
#include "ui/main_window.h"
#include "ui/menu_bar.h"
#include "ui/window_proc.h"

#include <cstdio>
#include <sstream>
#include <unistd.h>
#include <utility>

namespace velmor {

// The initialisers follow the member order in Engine: platform and paths come before game_files,
// so paths is already filled when the lookup reads game_dir and save_dir from it. Reordering those
// members would break this. The refusal handler captures this, which stays valid because an Engine
// cannot be copied or moved.
Engine::Engine(Platform& p, Paths ps)
    : platform(p), paths(std::move(ps)),
      game_files(paths.game_dir, {paths.save_dir},
                 [this](const std::string& name) { report_refused_path(*this, name); }) {
    install_layer_drawers(layers);
}

// Called once, before outer_loop, so what is set here outlasts every restart of the script. A
// missing or unreadable config.txt leaves cd_fade_off false.
void initialise_engine(Engine& engine) {
    std::string config;
    if (auto path = engine.game_files.find_file("config.txt"); path && read_whole_file(*path, config)) {
        std::istringstream lines(config);
        std::string line;
        // Only the first nine characters count: "cdfadeoff=1" and a line with a trailing carriage
        // return match, while an indented or shorter line does not.
        while (std::getline(lines, line))
            if (line.compare(0, 9, "cdfadeoff") == 0) engine.core.cd_fade_off = true;
    }
    engine.core.debug_marker = engine.game_files.file_exists(build::debug_marker);
    bind_lua_bridge(engine);
    detect_ogg_library(engine);
}

// The full load behind a Reload restart: defaults, script and surfaces first, then the definition
// block, then the window. It can end early with closing set, so the caller must test that flag
// before starting the game.
void load_sequence(Engine& engine) {
    for (const auto& s : subsystem_hooks())
        if (s.load_defaults) s.load_defaults(engine);
    // Has to precede clear_locals, which takes the border between local and global variables from
    // the script.
    load_script(engine);
    create_screen_surfaces(engine);
    engine.vars.clear_locals(engine.script.global_border);
    load_globals(engine);
    engine.vars.reset_definitions();
    menus_before_definition(engine);
    build_label_table(engine);

    engine.script_state.setup() = ScriptSetup{};

    // Phase 1 lasts until run_game_from sets it back to 0. If a restart is thrown in between,
    // outer_loop sees the 1 and knows that the definition block was cut short.
    engine.core.phase = 1;
    run_interpreter(engine);
    // The window was closed during the definition block, so no settings are applied and no window
    // is shown.
    if (engine.core.closing) return;
    persistence_after_definition(engine);
    menus_after_definition(engine);
    apply_settings_at_start(engine);

    show_main_window(engine);
    engine.platform.sleep_ms(500);
    engine.platform.set_timer(window_timer_period_ms);
}

// Begins a game at the "start" label without reading the script again. What the definition block
// set up in setup() is kept; only the game part of the script state is replaced. It therefore
// needs a completed load_sequence before it.
void start_sequence(Engine& engine) {
    for (const auto& s : subsystem_hooks())
        if (s.game_reset) s.game_reset(engine);
    engine.vars.clear_locals(engine.script.global_border);
    engine.script.cursor = find_label(engine, "start");
    engine.script_state.game() = ScriptGame{};
    engine.save_point.pending = true;
    lua_start_sequence(engine);
}

namespace {

// Carries out a restart (the first start is a load) and runs the game until the interpreter
// returns or the next restart unwinds it.
void run_game_from(Engine& engine, const ScriptRestart& from) {
    // Reload does everything, Start skips the load, and Resume only moves the cursor.
    switch (from.kind) {
    case RestartKind::Reload:
        engine.script.clear();
        load_sequence(engine);
        if (engine.core.closing) return;
        start_sequence(engine);
        engine.platform.sleep_ms(5);
        break;
    case RestartKind::Start:
        start_sequence(engine);
        break;
    // Nothing is reset here, so whoever throws a Resume must already have put the state in place
    // that the script continues with.
    case RestartKind::Resume:
        engine.script.cursor = from.resume_at;
        break;
    }
    // Comes after the switch because load_sequence leaves the phase at 1.
    engine.core.phase = 0;
    // Scripted input counts from the first statement of the game, the same on every run.
    engine.platform.start_scripted_input();
    run_interpreter(engine);
}

// Prints to stderr only and returns, so that the remaining shutdown steps still run.
void report_stop_failure(const ScriptError& e) {
    std::fprintf(stderr, "velmor: while stopping: %s\n", cp932_to_utf8(e.report).c_str());
}

} // namespace

// Restarts arrive as exceptions and are carried out by the next pass, so repeated restarts do not
// deepen the stack. When the interpreter simply returns and closing is not set, the next pass is a
// Start: the game begins again at its "start" label. Other exceptions pass through to run_velmor.
void outer_loop(Engine& engine) {
    ScriptRestart next{RestartKind::Reload};
    while (!engine.core.closing) {
        try {
            run_game_from(engine, next);
            next = ScriptRestart{RestartKind::Start};
        } catch (const ScriptRestart& restart) {
            next = restart;
            // Before `game` has run there is no game to go back to: the definition block runs anew.
            if (engine.core.phase == 1 && next.kind == RestartKind::Start) next.kind = RestartKind::Reload;
            // A script that only restarts itself runs a handful of statements between restarts.
            poll_close_while_busy(engine);
        }
    }
}

void finalize_engine(Engine& engine) {
    if (engine.core.finalized) return;
    // Set before the hooks run, so a hook that throws or ends up here again does not start a
    // second round.
    engine.core.finalized = true;
    for (const auto& s : subsystem_hooks())
        if (s.finalize) s.finalize(engine);
}

// Does not unwind: it returns to its caller, and the loops leave once they see closing. run_velmor
// reads exit_status only when outer_loop returns normally.
void end_engine(Engine& engine) {
    finalize_engine(engine);
    engine.core.exit_status = 0;
    engine.core.closing = true;
}

void shutdown_engine(Engine& engine) {
    // Paths that did not close the engine themselves (a time bound, a platform failure) still tell
    // the plug-ins first.
    try {
        finalize_engine(engine);
    } catch (const ScriptError& e) {
        report_stop_failure(e);
    }
    engine.platform.set_timer(0);
    for (const auto& s : subsystem_hooks()) {
        if (!s.shutdown) continue;
        // Each hook has its own try, so a script error in one does not keep the later subsystems
        // from shutting down.
        try {
            s.shutdown(engine);
        } catch (const ScriptError& e) {
            report_stop_failure(e);
        }
    }
}

namespace {

// Works with the platform alone, since no Engine exists yet at these points. The text goes to
// stderr only beside a real dialog; otherwise the platform prints its boxes itself.
void refuse_start(Platform& platform, const char* text) {
    std::string t = text;
    if (platform.shows_dialogs()) std::fprintf(stderr, "起動エラー: %s\n", t.c_str());
    platform.message_box("起動エラー", t, MessageBoxButtons::Ok, MessageBoxIcon::Stop);
}

void write_exit_screenshot(const Engine& engine, const std::string& file) {
    std::string error;
    if (!write_screenshot(engine, file, &error))
        std::fprintf(stderr, "velmor: --screenshot %s: %s\n", file.c_str(), error.c_str());
}

// With base "/home/u", "a/../b.png" becomes "/home/u/b.png". An empty name stays empty, which
// callers treat as an option not given.
std::string absolute_from(const std::filesystem::path& base, const std::string& p) {
    if (p.empty()) return p;
    std::filesystem::path path(p);
    return (path.is_absolute() ? path : base / path).lexically_normal().string();
}

} // namespace

// Returns 2 for unusable folders or input, 1 for a failed start or an error during the game, 3 for
// a reached time bound, otherwise the engine's own status. The locals are destroyed in reverse
// order, so the engine goes first, while the temporary folder, the lock and the platform still
// exist.
int run_velmor(const Options& options) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // Remembered before the chdir below, because names given as options are relative to the folder
    // the user started in.
    const fs::path start_dir = fs::current_path(ec);
    fs::path game_dir = fs::absolute(options.game_dir, ec);
    if (ec || !fs::is_directory(game_dir, ec)) {
        std::fprintf(stderr, "velmor: no game folder at %s\n", options.game_dir.c_str());
        return 2;
    }
    game_dir = fs::canonical(game_dir, ec);
    if (FileLookup files(game_dir); !script_files_exist(files)) {
        std::fprintf(stderr, "velmor: %s\n", no_script_message(options.game_dir).c_str());
        return 2;
    }

    PlatformOptions popts;
    popts.headless = options.headless;
    popts.timeout_ms = options.timeout_ms;
    popts.screenshot_dir = start_dir.string();
    if (!options.input.empty()) {
        try {
            popts.input =
                std::make_shared<InputScript>(InputScript::load(absolute_from(start_dir, options.input)));
        } catch (const InputScriptError& e) {
            std::fprintf(stderr, "velmor: input script %s\n", e.what());
            return 2;
        }
    }
    // An explicit save folder wins, then the game folder if it is writable, then the user's data
    // folder.
    fs::path save_dir = game_dir;
    if (!options.save_dir.empty()) {
        save_dir = absolute_from(start_dir, options.save_dir);
    } else if (!folder_is_writable(game_dir)) {
        // An installed game in a read-only folder keeps its saves in the user's data folder.
        auto user = user_save_folder_for(game_dir);
        if (!user) {
            std::fprintf(stderr,
                         "velmor: the game folder %s is not writable and neither XDG_DATA_HOME nor HOME "
                         "names a folder for its saves; give --save-dir\n",
                         game_dir.c_str());
            return 2;
        }
        save_dir = *user;
        std::fprintf(stderr, "velmor: the game folder is not writable; saves go to %s\n", save_dir.c_str());
    }
    if (save_dir != game_dir) {
        // The error code is not tested here; the is_directory check that follows decides, and it
        // also accepts a folder that already existed.
        fs::create_directories(save_dir, ec);
        if (!fs::is_directory(save_dir, ec)) {
            std::fprintf(stderr, "velmor: cannot use the save folder %s\n", save_dir.c_str());
            return 2;
        }
    }
    const std::string screenshot = absolute_from(start_dir, options.screenshot);

    std::unique_ptr<Platform> platform;
    try {
        platform = make_platform(popts);
    } catch (const PlatformError& e) {
        std::fprintf(stderr, "velmor: %s\n", e.what());
        return 1;
    }

    // Taken after the platform exists, so that a refusal can be shown in a box, and before the
    // engine touches any saves. It is held until the function returns.
    auto lock = InstanceLock::acquire({game_dir, save_dir});
    if (!lock) {
        refuse_start(*platform, "同時に二つ実行しないでください");
        return 1;
    }
    int depth = platform->display_depth();
    // Refuses 1, 4 and 8 bits per pixel; any other depth, such as 16, passes.
    if (depth == 1 || depth == 4 || depth == 8) {
        refuse_start(*platform, "このプログラムの実行にはハイカラー以上の環境が必要です。");
        return 1;
    }

    // An optional lets the folder be created inside the try block and still live until the
    // function ends.
    std::optional<TempFolder> temp;
    try {
        temp.emplace();
    } catch (const std::runtime_error& e) {
        std::fprintf(stderr, "velmor: %s\n", e.what());
        return 1;
    }
    // Plug-ins and started programs expect the game folder as the working folder.
    if (::chdir(game_dir.c_str()) != 0) {
        std::fprintf(stderr, "velmor: cannot enter %s\n", game_dir.c_str());
        return 2;
    }

    Engine engine(*platform, Paths{game_dir, save_dir, temp->path()});
    engine.window.start_full_screen = options.fullscreen;
    engine.sound.live.audio_out = absolute_from(start_dir, options.audio_out);
    set_program_permission(engine, options.allow_programs, !options.headless);
    // Every way the game stops leads through here to the one shutdown below.
    int status = 0;
    try {
        create_main_window(engine);
        initialise_engine(engine);
        outer_loop(engine);
        status = engine.core.exit_status;
    } catch (const ScriptError& e) {
        show_script_error(engine, e);
        status = 1;
    } catch (const PlatformError& e) {
        show_platform_error(engine, e);
        status = 1;
    } catch (const TimeBoundReached& e) {
        std::fprintf(stderr, "velmor: %s at %s\n", e.message.c_str(),
                     script_position(engine, engine.script.cursor).c_str());
        // Still goes on to the shutdown and the screenshot below, as script and platform errors
        // do; only EngineExit skips both.
        status = 3;
    } catch (const EngineExit& e) {
        // A script header the engine cannot run with: it ends before anything was played.
        return e.status;
    }
    shutdown_engine(engine);
    // Needs only the engine object, which outlives its shutdown. A failed write is reported but
    // does not change the status.
    if (!screenshot.empty()) write_exit_screenshot(engine, screenshot);
    return status;
}

} // namespace velmor
