// Selections: the choice lists of `select`, `selgosub` and `selnum`, and the custom choices of
// `csel` that a script routine draws itself.
#pragma once

#include "graphics/surface.h"

#include <cstdint>
#include <string>
#include <vector>

namespace velmor {

struct Engine;

// Set by the definition block: back to these values with every script load, kept by `reset`.
struct SelectionSetup {
    uint32_t hover_colour = 0xffffff;                 // `selectcolor`: the choice under the pointer
    uint32_t normal_colour = 0xaaaaaa;                // the other choices
    std::string voice_open, voice_hover, voice_click; // `selectvoice`
};

// Changed by the game: a save carries it, `reset` sets it back.
struct SelectionGame {
    // The last built-in list, kept until the next one.
    std::vector<std::string> choice_texts, choice_labels;
    // The `csel` choices, kept until the next `csel`.
    std::vector<std::string> custom_texts, custom_labels;
};

struct SelectionState : SelectionSetup, SelectionGame {
    SelectionSetup& setup() { return *this; }
    SelectionGame& game() { return *this; }
};

// Where one choice of a shown list lies: text cells from `column` on, rows `first_row` up to
// the next choice's first row.
struct ChoicePlace {
    int32_t text = 0; // index into the list's texts
    int32_t first_row = 0, rows = 1;
};

// The geometry of a list drawn from a start cell, one choice below the other; a long choice
// wraps back to the start column.
struct ChoiceLayout {
    int32_t column = 0, row = 0;
    int32_t widest = 0; // cells of the widest row of any choice
    std::vector<ChoicePlace> places;
};
ChoiceLayout lay_out_choices(const std::vector<std::string>& texts, int32_t column, int32_t row,
                             int32_t chars_per_line);
// The choice under a pointer position (screen pixels), or -1.
int32_t choice_at(const Engine& engine, const ChoiceLayout& layout, int32_t x, int32_t y);

// The menu layout of the system menus: the texts centred on the screen, one a menu line, in the
// menu look's pitch; each entry's area.
std::vector<Rect> lay_out_menu(const Engine& engine, const std::vector<std::string>& texts);
// The list routine in that layout, on the system menus' screen: the chosen index, or -1 when the
// player left the menu (right click or Escape).
int32_t run_menu_list(Engine& engine, const std::vector<std::string>& texts);

void selection_load_defaults(Engine& engine);
void selection_game_reset(Engine& engine);

} // namespace velmor
