// Wait rules over the platform's queue of events not yet handled.
#pragma once

namespace velmor {

struct Engine;

// Drops waiting left-button releases and typed characters, so a click made before a wait began
// does not end it.
void discard_pending_clicks(Engine& engine);
// Takes the first waiting left-button release out of the queue; false when there is none.
bool take_pending_left_release(Engine& engine);

} // namespace velmor
