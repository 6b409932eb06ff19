// The right-click record and the system actions: what a right click does (the menu, the backlog,
// the erased window, a subroutine), and the actions the menu, `systemcall` and plug-ins start.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace velmor {

struct Engine;

// What a right click does; `rmenu`, `roff`, `rlookback` and `rgosub` choose it.
enum class RightClickMode : int32_t { Off = -2, Backlog = -1, WindowErase = 0, Menu = 1, Gosub = 2 };

// The action numbers the menu entries, `systemcall` and the plug-ins share.
namespace system_action {
inline constexpr int32_t lookback = 0;
inline constexpr int32_t window_erase = 1;
inline constexpr int32_t load = 2;
inline constexpr int32_t save = 3;
inline constexpr int32_t reset = 4;
inline constexpr int32_t skip = 5;
inline constexpr int32_t save_dialog = 6;
inline constexpr int32_t load_dialog = 7;
inline constexpr int32_t lookback2 = 8;
inline constexpr int32_t reset_dialog = 9;
inline constexpr int32_t end = 10;
} // namespace system_action

// A menu is drawn on one screen: more entries could not be seen, longer texts not read.
inline constexpr size_t max_right_click_entries = 32;
inline constexpr size_t max_right_click_entry_bytes = 255;

struct RightClickEntry {
    std::string text; // cp932
    int32_t action = 0;
};

// Set by the definition block: back to these values with every script load, kept by `reset`.
struct RightClickSetup {
    RightClickMode mode = RightClickMode::WindowErase;
    std::vector<RightClickEntry> entries; // `rmenu`, kept until the next `rmenu`
    std::string gosub_label;              // `rgosub`
};

// Changed by the game: a save carries it, the start sequence sets it back.
struct RightClickGame {
    int32_t enabled = 1; // `rmode`: 0 ignores right clicks altogether
};

struct RightClickState : RightClickSetup, RightClickGame {
    // While an action runs: a second right click is ignored, the list routine takes the menu look.
    bool system_menu = false;
    bool system_call = false; // `systemcall` runs: the window's shown state is put back afterwards
    // The screen is the system menus' own (a MenuScreen lives): darkened, the text layer over all
    // of it, above every sprite.
    bool menu_screen = false;
    bool right_click_menu = false; // the right-click menu itself is on that screen (`mode_tolm`)

    RightClickSetup& setup() { return *this; }
    RightClickGame& game() { return *this; }
};

// A right click during a wait (a click wait or a selection): true when the wait must be abandoned
// because the right-click routine jumped into the script.
bool right_click_function(Engine& engine);
// True when a right click would do anything now (the wait hides its cursor first).
bool right_click_acts(const Engine& engine);
// Runs a system action by number, as `systemcall`, plug-ins and Lua ask for it; the right-click
// mode still decides (the backlog under `rlookback`, nothing under `rgosub`).
void run_system_action(Engine& engine, int32_t action);
// The composition leaves out the bars, the number displays and sprites 0..9 (`mode_tolm`).
bool right_click_menu_leaves_overlays_out(const Engine& engine);

void right_click_load_defaults(Engine& engine);
void right_click_game_reset(Engine& engine);

} // namespace velmor
