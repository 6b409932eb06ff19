// Message pumps over the platform's event queue.
#include "core/pump.h"

#include "core/engine.h"
#include "core/subsystems.h"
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

bool pump_after_pause(Engine& engine) {
    run_idle_work(engine);
    engine.platform.sleep_ms(2);
    return handle_one(engine);
}

bool pump_or_idle(Engine& engine) {
    if (handle_one(engine)) return true;
    run_idle_work(engine);
    engine.platform.sleep_ms(5);
    return false;
}

bool pump_once(Engine& engine) {
    return handle_one(engine);
}

bool pump_or_sleep_until(Engine& engine, uint32_t until, uint32_t step_ms) {
    if (handle_one(engine)) return true;
    // Put-off work goes first; the sleep still ends at `until`, so the wait's pace is kept.
    run_idle_work(engine);
    engine.platform.wait_for_event(until, step_ms, window_timer_wanted(engine));
    return false;
}

void poll_close_while_busy(Engine& engine) {
    Event ev;
    if (engine.platform.take_close_request(ev)) window_procedure(engine, ev);
}

} // namespace velmor
