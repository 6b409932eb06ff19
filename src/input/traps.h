// Click and timer traps, tested by the interpreter before every statement.
#pragma once

namespace velmor {

struct Engine;

// Moves the cursor to a trap's label when its click or time has come.
void test_traps(Engine& engine);

} // namespace velmor
