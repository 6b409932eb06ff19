// The Engine: every subsystem's record, owned by one object. Nothing else holds mutable state.
#pragma once

#include "archive/archive_state.h"
#include "core/file_lookup.h"
#include "core/script_image.h"
#include "ext/c_boundary.h"
#include "ext/dll_cache.h"
#include "ext/lua_bridge.h"
#include "ext/plugins.h"
#include "graphics/layers.h"
#include "graphics/screenshot.h"
#include "graphics/sprites.h"
#include "graphics/surface.h"
#include "input/buttons.h"
#include "input/input_state.h"
#include "input/waits.h"
#include "platform/platform.h"
#include "save/persistence.h"
#include "save/play_logs.h"
#include "save/read_flags.h"
#include "save/save_point.h"
#include "save/settings.h"
#include "script/data_state.h"
#include "script/readers.h"
#include "script/script_state.h"
#include "script/variables.h"
#include "sound/movie.h"
#include "sound/sound_state.h"
#include "text/backlog.h"
#include "text/font_library.h"
#include "text/glyph_cache.h"
#include "text/message_window.h"
#include "text/selection.h"
#include "text/text_state.h"
#include "ui/right_click.h"
#include "ui/window_state.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace velmor {

struct Paths {
    std::filesystem::path game_dir; // the working folder: every relative name of the game
    std::filesystem::path save_dir; // saves, globals and settings
    std::filesystem::path temp_dir; // private folder for expanded resources
};

struct CoreState {
    int32_t phase = 0;             // 1 while the definition block runs
    bool closing = false;          // the window is being closed; loops and waits leave
    bool finalized = false;        // the finalize hooks have run (once, however it stops)
    bool definition_ended = false; // `game` has run
    bool debug_marker = false;     // the debug marker file was present at start
    bool cd_fade_off = false;      // config.txt `cdfadeoff`
    int exit_status = 0;           // the status the process ends with
    // Bounds for runs that must end whatever the script does (a fuzzer's): the statements run,
    // counted across restarts (0: none), and a real-time deadline checked at every statement
    // (none when unset). Reaching one ends the run as the headless time bound does. The count
    // stops a cheap endless loop at the same statement on every run; the deadline stops a loop
    // of costly statements (full-screen drawing) that a count could not bound tightly.
    uint64_t statement_bound = 0;
    uint64_t statements_run = 0;
    std::optional<std::chrono::steady_clock::time_point> deadline;
};

struct DebugState {
    bool window_open = false;
    bool step_execution = false;
    int32_t log_flag = 0;
    std::string text;              // what the debug window shows
    bool error_save = false;       // `errorsave`: save slot 999 before an error is shown
    bool in_external_call = false; // a command handed in by a plug-in or Lua is running
    int32_t external_saved_cursor = 0;
    std::string external_text;
};

struct Engine {
    Engine(Platform& platform, Paths paths);
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    Platform& platform;
    Paths paths;
    FileLookup game_files; // lookup relative to the game folder
    ScriptImage script;
    LabelTable labels;
    CoreState core;
    DebugState debug;
    VariableStore vars;
    ScriptState script_state;
    TextState text;
    BacklogState backlog;
    MessageWindow message_window;
    TextLayer text_layer;
    SelectionState selection;
    FontLibrary fonts;
    GlyphCache glyphs;
    ReaderState readers;
    GraphicsState graphics;
    SpriteState sprites;
    LayerTable layers; // who draws at which place of the layer order, filled at construction
    PlayLogs logs;
    SavePointState save_point;
    PersistenceState persistence;
    ReadFlags read_flags;
    Settings settings;
    ArchiveState archives;
    DllCache dll_cache;        // plug-in libraries stay loaded until the engine ends
    PluginState plugins;       // the layer table and the plug-ins' string result
    LuaBridgeState lua;        // bound once per process, untouched by resets and loads
    BoundaryFailures boundary; // failures caught where C code called the engine
    PresentedFrame presented;  // the frame last shown, for screenshots
    InputState input;
    WaitState waits;
    ButtonState buttons;
    WindowState window;
    RightClickState right_click;
    DataState data;
    MovieState movie;
    SoundState sound; // last, so destroyed first: it closes the device whose thread pulls from it
};

} // namespace velmor
