// The right-click function a click wait opens: by the script's choice a menu, the backlog, the
// erased window or a subroutine.
#pragma once

namespace velmor {

struct Engine;

// Runs the right-click function; true when the wait that opened it must be abandoned.
bool right_click_function(Engine& engine);

} // namespace velmor
