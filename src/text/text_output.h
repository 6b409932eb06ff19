// The text pipeline: the hand-off from the interpreter, and what the text commands share.
#pragma once

#include <cstdint>
#include <string_view>

namespace velmor {

struct Engine;

// Shows one assembled text line (cp932) in the message window.
void show_text_line(Engine& engine, std::string_view line);
// Lays a stored page out again into the text layer: its lines (cp932, each ended by a line feed)
// from a cleared page on, with the inline controls as show_text_line reads them, but with no
// waits, no pauses, no assignments, nothing presented and nothing shown on the screen. It starts
// from the window's current face and text colour (the caller restores those the page began
// with); the cursor, the page text, the text buttons and what the inline controls change end as
// the live pipeline leaves them. The caller recomposes the window to show the result.
void redraw_page(Engine& engine, std::string_view page_bytes);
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
// The speed `textspeeddefault` and "!sd" go back to: -1 (the menu's), or the speed dialog's value
// (kept as the slow menu speed) once the menu carries that dialog.
int32_t default_text_speed(const Engine& engine);
// The backlog keeps the page once it is built; until then committing only starts a new record.
void commit_backlog_page(Engine& engine);
// Text defaults: line-breaking tables and the page state.
void text_load_defaults(Engine& engine);
void text_game_reset(Engine& engine);

} // namespace velmor
