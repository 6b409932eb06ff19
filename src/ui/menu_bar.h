// The menu bar as the engine holds it: the standard menu, check groups, the font entries and the
// script's customisation (`resetmenu`, `insertmenu`, `killmenu`, `deletemenu`).
#pragma once

#include "platform/platform.h"

#include <optional>
#include <string_view>
#include <vector>

namespace velmor {

struct Engine;

namespace menu_command {
inline constexpr int quit = 40001;
inline constexpr int full_screen = 40002;
inline constexpr int window_mode = 40003;
inline constexpr int default_font = 40004;
inline constexpr int version = 40005;
inline constexpr int skip = 40006;
inline constexpr int page_on = 40007;
inline constexpr int page_off = 40008;
inline constexpr int speed_slow = 40014;
inline constexpr int speed_normal = 40015;
inline constexpr int speed_fast = 40016;
inline constexpr int sound_on = 40017;
inline constexpr int sound_off = 40018;
inline constexpr int auto_mode = 40019;
inline constexpr int cd_drive = 40020;
inline constexpr int cd_on = 40021;
inline constexpr int cd_off = 40022;
inline constexpr int volume = 40024;
inline constexpr int read_skip_on = 40025;
inline constexpr int read_skip_off = 40026;
inline constexpr int reset = 40028;
inline constexpr int toggle_screen = 40029;
inline constexpr int text_speed_dialog = 40030;
inline constexpr int auto_speed_dialog = 40031;
inline constexpr int first = 40001;
inline constexpr int last = 40031;
} // namespace menu_command

// Font entries carry their index as command number; every number outside 40001..40031 is one.
inline bool is_font_command(int command) {
    return command < menu_command::first || command > menu_command::last;
}

inline constexpr size_t max_font_entries = 180;

// The standard menu: screen, font, display, text speed, volume, skip, automatic mode, CD-DA,
// version and quit, with their command numbers and initial check marks.
std::vector<MenuItem> default_menu_bar();

// The command number of a menu keyword (case-insensitive), as `insertmenu` uses them.
std::optional<int> menu_keyword_command(std::string_view keyword);

// The engine's menu record set to the standard menu, and handed to the window.
void install_default_menu(Engine& engine);
// Checks `command` and unchecks the others of its group (font entries form one group with 40004).
void check_menu_command(Engine& engine, int command);
// The first item with this command number, searching submenus; null when there is none.
MenuItem* find_menu_command(std::vector<MenuItem>& items, int command);
// Removes the first item with this command number; false when there is none.
bool remove_menu_command(std::vector<MenuItem>& items, int command);

// Adds the installed Japanese fixed-pitch faces before "デフォルト" (40004) in `submenu`, with
// their index as command number, and remembers their faces.
void add_font_entries(Engine& engine, std::vector<MenuItem>& submenu);
// Fills the standard "フォント" menu unless the script customised the menu.
void fill_font_menu(Engine& engine);

// `insertmenu`: inserts at position 0 of the menu bar, or of the first submenu `depth` levels down.
// False when there is no submenu that deep.
bool insert_menu_entry(Engine& engine, std::string_view text_cp932, std::string_view keyword_cp932,
                       int depth);

} // namespace velmor
