// Jumps, subroutines, loops and conditions: the gosub stack and its shared operations.
#pragma once

#include <cstdint>
#include <string_view>

namespace velmor {

struct Engine;

// Pushes a return position; at a full stack the Error report with `overflow_message` (cp932).
void push_return(Engine& engine, int32_t position, std::string_view overflow_message);
// Moves the cursor to a label (the label error when it does not exist).
void jump_to_label(Engine& engine, std::string_view name);
// The stack entry of the innermost subroutine's return position, below the `for` frames it
// opened; -1 outside a subroutine.
int32_t innermost_subroutine_frame(const Engine& engine);
// Continues after the next `next` statement (the search of `for` and `break`).
void skip_to_next_statement(Engine& engine);

} // namespace velmor
