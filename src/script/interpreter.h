// The interpreter loop: runs statements at the Script cursor.
#pragma once

namespace velmor {

struct Engine;

// Definition mode (phase 1) runs until `game`; game mode until the window closes, a reload is
// requested or the script ends.
void run_interpreter(Engine& engine);

} // namespace velmor
