// The text pipeline: the hand-off from the interpreter, and what the text commands share.
#pragma once

#include <cstdint>
#include <string_view>

namespace velmor {

struct Engine;

// Shows one assembled text line (cp932) in the message window.
void show_text_line(Engine& engine, std::string_view line);
// Clears the page: text reset and the tag text cleared.
void reset_text_page(Engine& engine);
// Starts a new line in the message window (a `texec` at the end of a script line).
void new_text_line(Engine& engine);

// Ends the current line: a newline on the page, the cursor to the next line's start; past the
// last line the page overflow error.
void text_line_end(Engine& engine);
// Screen position of a cell of the text cursor.
void cursor_to_screen(const Engine& engine, int32_t column, int32_t line, bool ruby_line, int32_t& x,
                      int32_t& y);
// Milliseconds per character now (the menu's speed when the window's is -1).
int32_t current_text_speed(const Engine& engine);
// The backlog keeps the page once it is built; until then committing only starts a new record.
void commit_backlog_page(Engine& engine);
// Text defaults: line-breaking tables and the page state.
void text_load_defaults(Engine& engine);
void text_game_reset(Engine& engine);

} // namespace velmor
