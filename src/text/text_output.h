// The hand-off from the interpreter to the text pipeline.
#pragma once

#include <string_view>

namespace velmor {

struct Engine;

// Shows one assembled text line (cp932) in the message window.
void show_text_line(Engine& engine, std::string_view line);
// Clears the page: text cursor to the top left, tag text cleared.
void reset_text_page(Engine& engine);
// Starts a new line in the message window (a `texec` at the end of a script line).
void new_text_line(Engine& engine);

} // namespace velmor
