// Minimal waits: enough for text to stop at its waits and for timed waits on the engine clock.
#include "text/click_wait.h"

#include "core/engine.h"
#include "core/pump.h"

namespace velmor {

// Keeps what an event reported as flags in the shared input state, and runs the loops that pump
// events until such a flag, the skip key, skip mode, the clock or closing ends them. The waits
// clear the left click flag on entry, so an earlier click cannot end them.
void record_input(InputState& input, const Event& ev) {
    input.last_event = ev.type;
    if (ev.type == EventType::Char) input.last_char = ev.ch;
    if (ev.type == EventType::ButtonUp) {
        if (ev.button == MouseButton::Left) input.left_clicked = true;
        if (ev.button == MouseButton::Right) input.right_clicked = true;
        input.click_x = ev.x;
        input.click_y = ev.y;
    }
}

bool skip_key_held(Engine& engine) {
    return engine.platform.key_down(Key::Ctrl);
}

bool click_wait(Engine& engine, ClickWaitKind) {
    InputState& in = engine.input;
    in.left_clicked = in.right_clicked = false;
    in.last_event = EventType::MouseMove;
    for (;;) {
        if (engine.core.closing) return false;
        if (in.skip_mode || skip_key_held(engine)) return true;
        engine.platform.awaiting_player();
        if (pump_a(engine) && (in.left_clicked || in.last_was_return())) {
            // Uses up the click or key press, so that code looking at the input state afterwards
            // does not see it again.
            in.left_clicked = false;
            in.last_event = EventType::MouseMove;
            return true;
        }
    }
}

void timed_wait(Engine& engine, uint32_t ms, bool interruptible) {
    InputState& in = engine.input;
    in.left_clicked = false;
    const uint32_t start = engine.platform.now_ms();
    // A wait of 0 ms never enters the loop, so it pumps no events.
    while (!engine.core.closing && engine.platform.now_ms() - start < ms) {
        pump_a(engine);
        if (interruptible && (in.left_clicked || skip_key_held(engine) || in.skip_mode)) break;
    }
    in.left_clicked = false;
}

} // namespace velmor
