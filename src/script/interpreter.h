// The interpreter loop: runs statements at the Script cursor.
#pragma once

#include <string>

namespace velmor {

struct Engine;

// Definition mode (phase 1) runs until `game`; game mode until the window closes. A restart
// (ScriptRestart) leaves it by unwinding; the end of the script is an error.
void run_interpreter(Engine& engine);

// Builds a text line from the cursor: variables replaced (numbers in full-width digits), the
// page-tag and line-page rules applied. Leaves the cursor at the line's end.
std::string assemble_text_line(Engine& engine);

} // namespace velmor
