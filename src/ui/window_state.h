// The main window record: screen mode, the menu bar as the engine holds it, its check marks, the
// confirmation texts and the settings the menu commands switch.
#pragma once

#include "platform/platform.h"

#include <cstdint>
#include <string>
#include <vector>

namespace velmor {

// Settings chosen in the menu bar; the subsystems that use them read them here, and the
// settings file restores them before `game` re-posts them as menu commands.
struct MenuSettings {
    bool full_screen = false;   // 40002 / 40003: the screen mode to come back to
    bool sound_on = true;       // 40017 / 40018
    bool cd_on = true;          // 40021 / 40022
    bool read_skip = false;     // 40025 / 40026: skip only text already read
    bool page_mode = false;     // 40007 / 40008: a page of text at a time
    int32_t text_speed = 1;     // 40014..40016: slow, normal, fast
    bool speed_slider = false;  // `insertmenu` with "textspeed": the speed dialog's slider is in use
    std::string requested_font; // cp932 face asked for in the font menu; empty for the default face
};

// Flags of the `mode_*` commands, read by the subsystems they name.
struct ModeFlags {
    bool sound_in_skip = false; // `mode_wave_demo`
    bool tolm = false;          // `mode_tolm`: the screen refresh of the right-click menu
    bool brisk = false;         // `mode_brisk`: no pointer move is posted when a wait starts
};

struct WindowState {
    int32_t full_screen = 0;
    int32_t menu_hidden = 0;   // the menu bar is taken off in full screen
    bool menu_attached = true; // what the window shows now, so unchanged states are not re-sent
    bool minimized = false;
    bool foreground = true; // the skip key only counts while the window has the focus

    std::vector<MenuItem> menu;          // the menu bar; labels UTF-8
    std::vector<std::string> font_faces; // cp932 faces of the font entries, by command number
    int32_t checked_font_command = 40004;
    bool menu_customised = false; // `resetmenu` or `deletemenu`
    bool menu_deleted = false;    // `deletemenu`
    bool menu_reset_used = false; // `resetmenu` may be given once

    bool quit_request = false; // the player confirmed closing

    // cp932; `englishdialog` replaces them.
    std::string close_question, close_title, reset_question, reset_title;
    std::string version_line, credit_line; // the version box; `versionstr` sets them

    MenuSettings settings;
    ModeFlags modes;
};

} // namespace velmor
