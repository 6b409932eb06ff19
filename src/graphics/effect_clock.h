// The clock of one running effect: steps due at fixed times after its start, one message per step.
#pragma once

#include "core/engine.h"
#include "core/pump.h"

#include <cstdint>

namespace velmor {

// Each step is due at a fixed time after the start, so a slow step (a present that waits for
// the monitor) shortens the following pauses instead of stretching the effect. Only the
// platform clock is read: under the headless virtual clock every frame repeats exactly.
class EffectClock {
public:
    // `click_ends`: a click ends the effect when effect click skip is on.
    EffectClock(Engine& engine, bool click_ends)
        : engine_(engine), start_(engine.platform.now_ms()), click_ends_(click_ends),
          frame_interval_(engine.platform.frame_interval_ms()) {}

    int64_t elapsed() const { return static_cast<int32_t>(engine_.platform.now_ms() - start_); }

    // After a step was shown: handles one message; false when the effect must end now.
    bool go_on() {
        shown_at_ = elapsed();
        pump_once(engine_);
        if (engine_.core.closing) return false;
        return !(click_ends_ && engine_.graphics.effect.click_skip && engine_.input.left_clicked);
    }

    // Sleeps until `due` ms after the start; nothing when that time has passed.
    void sleep_until(int64_t due) {
        const int64_t now = elapsed();
        if (due > now) engine_.platform.sleep_ms(static_cast<uint32_t>(due - now));
    }

    // go_on, then the sleep up to the next step's time.
    bool next(int64_t due) {
        if (!go_on()) return false;
        sleep_until(due);
        return true;
    }

    // The earliest time the next frame is worth showing: a frame more often than the display
    // paints would never be seen.
    int64_t next_paint() const { return shown_at_ + frame_interval_; }

private:
    Engine& engine_;
    uint32_t start_;
    bool click_ends_;
    uint32_t frame_interval_;
    int64_t shown_at_ = 0;
};

} // namespace velmor
