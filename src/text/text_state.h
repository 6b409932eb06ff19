// The text cursor and the line-cutting modes the interpreter reads when it assembles a text line.
#pragma once

#include <cstdint>

namespace velmor {

struct TextState {
    int32_t column = 0; // text cursor, in characters
    int32_t line = 0;
    int32_t chars_per_line = 23;
    int32_t window_lines = 14;
    int32_t lines_used = 0;
    int32_t line_char_count = 0; // characters of the line just shown (automatic-mode timing)
    bool page_tag_mode = false; // `pagetag`: a script line end pads to the window's line length
    int32_t line_page_mode = 0; // `linepage` 1, `linepage2` 2

    bool at_page_start() const { return column == 0 && line == 0; }
};

} // namespace velmor
