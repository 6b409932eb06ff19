// The engine's own menus drawn inside the game window: their look (`menusetwindow`,
// `menuselectcolor`, `menuselectvoice`), the menu string renderer, the save and load menus, the
// in-window yes/no confirmation, and the save/load dialog box.
#pragma once

#include "platform/platform.h"
#include "text/message_window.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace velmor {

struct Engine;

// Set by the definition block; back to these defaults with every script load.
struct MenuLook {
    // `menusetwindow`; like the message window's defaults, so an unstyled menu looks like its text.
    int32_t glyph_width = 26, glyph_height = 26;
    int32_t space_x = 0, space_y = 2;
    bool bold = true, shadow = true;
    uint32_t background = 0x999999;     // multiplies the screen behind a menu
    uint32_t on_colour = 0xffffff;      // `menuselectcolor`: the entry under the pointer
    uint32_t off_colour = 0xaaaaaa;     // the other entries
    uint32_t nofocus_colour = 0x555555; // entries that cannot be chosen
    std::array<std::string, 7> voices;  // `menuselectvoice`, cp932 names; empty plays nothing

    int32_t pitch_x() const { return glyph_width + space_x; }
    int32_t pitch_y() const { return glyph_height + space_y; }
};

// The seven menu sounds, numbered as `menuselectvoice` gives them.
enum class MenuSound : int32_t { Open = 1, Leave, Move, Choose, Refused, Yes, No };

// Plays one of the menu sounds on effect channel 10; an empty name plays nothing.
void play_menu_sound(Engine& engine, MenuSound sound);

// Draws cp932 `text` with its top-left corner at (x, y) in the menu look's glyphs and `colour`;
// returns the width drawn in pixels. Draws into the text layer and marks the area dirty; inside a
// MenuScreen the whole screen shows it.
int32_t draw_menu_string(Engine& engine, std::string_view text, int32_t x, int32_t y, uint32_t colour);

enum class SlotMenuMode { Save, Load };

struct SlotChoice {
    int32_t index = -1; // 0 for slot 1; -1 when the player cancelled or the program ends
    std::string label;  // cp932: the slot word and the slot's full-width number
};

// The save or load menu: one line per slot (at most 20, the numerals the menu has); the load menu
// keeps an empty slot from being chosen. It stands on its own MenuScreen; outside a system menu
// it shows that screen itself, inside one its caller has. The menu stays on the screen when it
// returns: the caller shows the game again. A reset asked for meanwhile unwinds through it as a
// restart.
SlotChoice slot_menu(Engine& engine, SlotMenuMode mode);

// The in-window yes/no question, shown like slot_menu: 1 for "はい", 0 for "いいえ", -1 for cancel
// or program end.
int32_t confirm_in_window(Engine& engine, std::string_view question);

// The save/load dialog box ("IDD_SAVELOADDIALOG"): opened modally, its list stays empty.
void slot_dialog(Engine& engine, SlotMenuMode mode);
// The dialog slot_dialog opens: its caption and buttons in the mode's words (UTF-8).
Dialog slot_dialog_description(SlotMenuMode mode);

// While it lives, the screen is the system menus' own: the whole picture multiplied by the menu
// look's background colour, an empty text layer over all of it, above every sprite (the
// composition reads `menu_screen` in the right-click record). The game's page comes back when it
// ends, also when a restart unwinds through it; showing the screen again is the caller's part.
// Nested screens share one picture: an inner one starts from an empty page too.
class MenuScreen {
public:
    // `right_click_menu`: the right-click menu itself stands on it (`mode_tolm` leaves overlays out).
    explicit MenuScreen(Engine& engine, bool right_click_menu = false);
    ~MenuScreen();
    MenuScreen(const MenuScreen&) = delete;
    MenuScreen& operator=(const MenuScreen&) = delete;

private:
    Engine& engine_;
    TextLayer page_;
    bool was_menu_screen_ = false, was_right_click_menu_ = false;
};

} // namespace velmor
