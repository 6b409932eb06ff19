// The main window record: screen mode, the menu bar as the engine holds it, its check marks, the
// confirmation texts and the mode flags.
#pragma once

#include "platform/platform.h"
#include "ui/menu_bar.h"
#include "ui/system_menu.h"

#include <cstdint>
#include <string>
#include <vector>

namespace velmor {

// The version box's first line until `versionstr` changes it; `velmor --version` tells the same.
inline constexpr const char* default_version_line = "Velmor Version 2.93";

// Flags of the `mode_*` commands, read by the subsystems they name.
struct ModeFlags {
    bool sound_in_skip = false; // `mode_wave_demo`
    bool tolm = false;          // `mode_tolm`: the screen refresh of the right-click menu
    bool brisk = false;         // `mode_brisk`: no pointer move is posted when a wait starts
};

// Set by the definition block: back to its defaults with every script load (window_setup_defaults
// in main_window.cpp), kept by `reset`.
struct WindowSetup {
    // cp932; `englishdialog` replaces them.
    std::string close_question, close_title, reset_question, reset_title;
    std::string version_line, credit_line; // the version box; `versionstr` sets them
    bool speed_slider = false; // `insertmenu` with "textspeed": the speed dialog's slider is in use
    ModeFlags modes;
    MenuLook menu_look; // the right-click, save and load menus and the in-window confirmation
};

// The window as it stands and the menu bar model: they live as long as the window. A reload puts
// the standard menu back only when the definition block changed it.
struct WindowLive {
    int32_t full_screen = 0;
    int32_t menu_hidden = 0;   // the menu bar is taken off in full screen
    bool menu_attached = true; // what the window shows now, so unchanged states are not re-sent
    bool minimized = false;
    bool foreground = true; // the skip key only counts while the window has the focus

    std::vector<MenuItem> menu;          // the menu bar; labels UTF-8
    std::vector<std::string> font_faces; // cp932 faces of the font entries, by command number
    int32_t checked_font_command = menu_command::default_font;
    bool menu_customised = false; // `resetmenu` or `deletemenu`
    bool menu_deleted = false;    // `deletemenu`
    bool menu_reset_used = false; // `resetmenu` may be given once

    bool quit_request = false;      // the player confirmed closing
    bool start_full_screen = false; // --fullscreen: taken when the window first shows
};

// The settings the menu switches (screen mode, sound, CD, read skip, page display, text speed,
// font) live in the settings record, engine.settings, which the settings file keeps.
struct WindowState : WindowSetup, WindowLive {
    WindowSetup& setup() { return *this; }
};

} // namespace velmor
