// Click and timer traps: a click or a deadline turns into a jump while the script runs on.
#include "input/traps.h"

#include "core/engine.h"
#include "input/queued_input.h"
#include "input/waits.h"
#include "script/control_flow.h"

namespace velmor {

// Checks the armed trap and turns a due deadline or a click into a jump. An active timer trap
// shuts out the click trap. State 0 jumps; state 1 only becomes 2, which records that the trap
// fired.
void test_traps(Engine& engine) {
    TrapState& t = engine.waits.traps;
    InputState& in = engine.input;
    if (t.timer_active) {
        if (t.timer_label.empty()) return;
        // The signed difference decides: deadline 1000 at time 990 gives -10, not yet due.
        if (static_cast<int32_t>(engine.platform.now_ms() - t.timer_deadline) < 0) return;
        if (t.timer_state == 1) {
            t.timer_state = 2;
        } else if (t.timer_state == 0) {
            // The label is moved out and emptied before the jump, so the trap fires once.
            std::string label = std::move(t.timer_label);
            t.timer_label.clear();
            jump_to_label(engine, label);
        }
        return;
    }
    if (t.click_label.empty()) return;
    // Looks in the queue for a release not yet handled; a right-only trap leaves it there.
    bool shot = !t.right_only && take_pending_left_release(engine);
    if (!shot)
        shot = (t.skip && !t.right_only && in.skip_mode) || (in.left_clicked && !t.right_only) ||
               (in.right_clicked && (t.left || t.right_only));
    if (!shot) return;
    if (t.state == 1) {
        t.state = 2;
        in.left_clicked = in.right_clicked = 0;
    } else if (t.state == 0) {
        in.left_clicked = in.right_clicked = 0;
        std::string label = std::move(t.click_label);
        t.click_label.clear();
        jump_to_label(engine, label);
    }
}

} // namespace velmor
