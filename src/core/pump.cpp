// Message pumps over the platform's event queue.
#include "core/pump.h"

#include "core/engine.h"
#include "ext/c_boundary.h"
#include "ui/window_proc.h"

namespace velmor {
namespace {

bool handle_one(Engine& engine) {
    // Every pump is a safe point for a failure the audio thread or a callback kept.
    raise_boundary_failure(engine);
    Event ev;
    if (!engine.platform.poll_event(ev)) return false;
    window_procedure(engine, ev);
    return true;
}

} // namespace

bool pump_a(Engine& engine) {
    engine.platform.sleep_ms(2);
    return handle_one(engine);
}

bool pump_b(Engine& engine) {
    if (handle_one(engine)) return true;
    engine.platform.sleep_ms(5);
    return false;
}

bool pump_c(Engine& engine) { return handle_one(engine); }

} // namespace velmor
