// Which waiting events a wait drops or takes before the pumps hand them to the window procedure.
#include "input/queued_input.h"

#include "core/engine.h"

#include <limits>

namespace velmor {
namespace {

bool is_left_release(const Event& ev) {
    return ev.type == EventType::ButtonUp && ev.button == MouseButton::Left;
}

} // namespace

void discard_pending_clicks(Engine& engine) {
    engine.platform.remove_pending_events(
        [](const Event& ev) { return is_left_release(ev) || ev.type == EventType::Char; },
        std::numeric_limits<size_t>::max());
}

bool take_pending_left_release(Engine& engine) {
    return engine.platform.remove_pending_events(is_left_release, 1) == 1;
}

} // namespace velmor
