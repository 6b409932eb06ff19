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
// keeps an empty slot from being chosen. It shows its own screen and leaves the menu on it: the
// caller shows the game again. A reset asked for meanwhile unwinds through it as a restart.
SlotChoice slot_menu(Engine& engine, SlotMenuMode mode);

// The in-window yes/no question: 1 for "はい", 0 for "いいえ", -1 for cancel or program end.
int32_t confirm_in_window(Engine& engine, std::string_view question);

// The save/load dialog box ("IDD_SAVELOADDIALOG"): opened modally, its list stays empty.
void slot_dialog(Engine& engine, SlotMenuMode mode);
// The dialog slot_dialog opens: its caption and buttons in the mode's words (UTF-8).
Dialog slot_dialog_description(SlotMenuMode mode);

// While it lives, the message window stands in as the menus' screen: it covers the whole screen
// in the menu look's background colour and shadow, its text layer is empty for the menu's
// strings, and it is drawn above every sprite. The window, the text layer and the layer order
// come back when it ends (also when a restart unwinds through it); showing the screen again is
// the caller's part.
class MenuScreen {
public:
    explicit MenuScreen(Engine& engine);
    ~MenuScreen();
    MenuScreen(const MenuScreen&) = delete;
    MenuScreen& operator=(const MenuScreen&) = delete;

private:
    Engine& engine_;
    MessageWindowGame window_;
    TextLayer text_;
    bool windowback_ = false;
};

} // namespace velmor
