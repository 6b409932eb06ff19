// The text pipeline's state: the text cursor, page geometry, line-breaking tables, ruby, speeds,
// click characters and the text buttons of the current page.
#pragma once

#include "core/cp932.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace velmor {

// One `<n ... >` group of the current page (the button wait reads these).
struct TextButton {
    int32_t number = 0;
    int32_t start_x = 0, start_y = 0, end_x = 0;
    std::string text; // cp932
};

// Set by the definition block: back to these values with every script load, kept by `reset`.
struct TextSetup {
    // Line breaking: pairs of two-byte characters.
    std::string line_start_forbidden = SJ("、。，．・？！゛゜ヽヾゝゞ々ー）］｝」』");
    std::string line_end_forbidden = SJ("（［｛「『");
    std::string click_chars;    // `clickstr`
    int32_t click_lines = 0;    // fewer lines left than this: automatic waits are page waits
    bool page_tag_mode = false; // `pagetag`: a script line end pads to the window's line length
    int32_t line_page_mode = 0; // `linepage` 1, `linepage2` 2

    std::array<int32_t, 3> menu_speeds{40, 10, 0}; // slow, normal, fast (`defaultspeed`)
    int32_t slider_min = 0, slider_max = 100;      // `settextspeed`: the speed dialog's range

    bool page_skip_armed = false;  // `clickskippage`
    int32_t text_button_start = 1; // `textbtnstart`

    bool ruby_mode = false, ruby_mode2 = false;
    int32_t ruby_width = -1, ruby_height = -1; // -1: half the main glyph size
    std::string ruby_font_face;
    std::array<int32_t, 256> colour_table{}; // `setcolor`, selected by "&n"
};

// Changed by the game: a save carries it, `reset` sets it back (text_game_defaults).
struct TextGame {
    // Text cursor: cell of the next character. Vertical text: `line` counts columns from the right.
    int32_t column = 0;
    int32_t line = 0;
    int32_t chars_per_line = 23; // glyph cells per line (the window's columns)
    int32_t window_lines = 16;   // lines per page (the window's rows)

    bool kinsoku_off = false;
    int32_t indent_columns = 0;

    bool skip_to_page_end = false;
    bool page_instant = false; // a click during display: the rest up to the next wait at once
    bool last_wait_was_page = false;
    int32_t previous_column = 0, previous_line = 0; // the last character drawn
    int32_t line_char_count = 0;

    std::vector<TextButton> buttons;
    int32_t next_button_number = 1;

    // The bytes shown on the current page with its line ends, for `gettext` until the backlog
    // takes the page over, and what a redraw of the page lays out again.
    std::string page_text;
};

struct TextState : TextSetup, TextGame {
    TextSetup& setup() { return *this; }
    TextGame& game() { return *this; }

    bool at_page_start() const { return column == 0 && line == 0; }
    // `linepage2`: the next automatic wait of this line is a page wait.
    bool page_nearly_full() const { return line >= window_lines - click_lines; }
};

// The game part as a new game starts it under these definition-block settings.
inline TextGame text_game_defaults(const TextSetup& setup) {
    TextGame g;
    g.next_button_number = setup.text_button_start;
    return g;
}

} // namespace velmor
