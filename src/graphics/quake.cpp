// The screen shakes (`quake`, `quakex`, `quakey`) and the zoom-and-whiten flash (`flushout`, `yugami`).
#include "graphics/effects.h"

#include "core/engine.h"
#include "graphics/composition.h"
#include "graphics/effect_clock.h"
#include "graphics/screenshot.h"

#include <algorithm>
#include <cstring>

namespace velmor {
namespace {

// The C library's classic generator (0..32767), seeded per load so shakes repeat exactly.
int next_random(Engine& e) {
    uint32_t& state = e.graphics.effect.random;
    state = state * 214013u + 2531011u;
    return static_cast<int>((state >> 16) & 0x7fff);
}

// Presents the display drawn at (dx, dy) on black; the display itself is not changed.
void present_shifted(Engine& e, Surface& frame, int dx, int dy) {
    const Surface& display = e.graphics.display;
    if (frame.width != display.width || frame.height != display.height)
        frame.create(display.width, display.height);
    frame.fill(0, 0, 0);
    copy_block(frame, display, dx, dy, display.width, display.height, screen_rect(e));
    present_frame(e, frame.view());
}

// The damped shake of `quakex` and `quakey`: `a` cycles of 16 steps, each out to the limit on
// one side, back, out to the other side and back, with the swing shrinking every cycle. Steps of
// d / (16 a) ms; when that is under a millisecond, one step is shown a millisecond (the one due
// then), so the shake still lasts d ms and its cost follows the duration, not the amplitude: a
// huge amplitude would otherwise mean billions of frames with no time between them.
void damped_shake(Engine& e, int a, int d, int step_unit, bool horizontal) {
    // A cycle's offsets in units of its step s (its limit is 4 s): up to the limit, back, down
    // to minus the limit, back.
    static constexpr int shape[16] = {0, 1, 2, 3, 4, 3, 2, 1, 0, -1, -2, -3, -4, -3, -2, -1};
    Surface frame;
    if (a > 0) {
        EffectClock clock(e, false);
        const int64_t steps = 16 * static_cast<int64_t>(a);
        const int64_t step_ms = static_cast<int64_t>(d) / steps;
        const int64_t shown = step_ms > 0 ? steps : d;
        for (int64_t i = 0; i < shown; ++i) {
            // Step i, or the step due at millisecond i (i * steps / d, without overflow).
            const int64_t n = step_ms > 0 ? i : i * (steps / d) + i * (steps % d) / d;
            const int64_t s = static_cast<int64_t>(step_unit) * (a - n / 16);
            const int offset = static_cast<int>(std::clamp<int64_t>(s * shape[n % 16], -65536, 65536));
            present_shifted(e, frame, horizontal ? offset : 0, horizontal ? 0 : offset);
            if (!clock.next(step_ms > 0 ? (i + 1) * step_ms : i + 1)) break;
        }
    }
    present_display(e);
}

} // namespace

void quake(Engine& e, int amplitude, int duration) {
    Surface frame;
    EffectClock clock(e, false);
    const int steps = std::max(duration, 0) / 100;
    for (int n = 1; n <= steps; ++n) {
        const int64_t dx = static_cast<int64_t>(next_random(e) % 7 - 3) * amplitude;
        const int64_t dy = static_cast<int64_t>(next_random(e) % 7 - 3) * amplitude;
        present_shifted(e, frame, static_cast<int>(std::clamp<int64_t>(dx, -65536, 65536)),
                        static_cast<int>(std::clamp<int64_t>(dy, -65536, 65536)));
        if (!clock.next(n * int64_t{100})) break;
    }
    present_display(e);
}

void quake_x(Engine& e, int amplitude, int duration) {
    damped_shake(e, amplitude, std::max(duration, 0), 4, true);
}

void quake_y(Engine& e, int amplitude, int duration) {
    damped_shake(e, amplitude, std::max(duration, 0), 3, false);
}

void flush_out(Engine& e, int duration) {
    GraphicsState& g = e.graphics;
    const int w = g.display.width, h = g.display.height;
    const MulTable& t = mul_table();
    const uint8_t* keep = t[191].data(); // copy mode with opacity 64: T[s][64] + T[d][191]
    const uint8_t* add = t[64].data();
    Surface zoom;
    zoom.create(w, h);
    std::vector<int> columns(static_cast<size_t>(w));
    EffectClock clock(e, false);
    const int64_t step = std::max(duration, 0) / 27;
    for (int k = 4; k <= 31; ++k) {
        // The centred region 3/k of the screen each way, stretched over the whole screen.
        const int ox = w / 2 - (3 * w / 2) / k, oy = h / 2 - (3 * h / 2) / k;
        const int sw = 3 * w / k, sh = 3 * h / k;
        for (int x = 0; x < w; ++x) columns[static_cast<size_t>(x)] = 3 * (ox + x * sw / w);
        const int raise = 8 * k;
        for (int y = 0; y < h; ++y) {
            const uint8_t* s = g.display.row(oy + y * sh / h);
            uint8_t* z = zoom.row(y);
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 3; ++c)
                    z[3 * x + c] =
                        static_cast<uint8_t>(std::min(255, s[columns[static_cast<size_t>(x)] + c] + raise));
            uint8_t* d = g.composition.row(y);
            for (int i = 0; i < 3 * w; ++i) d[i] = static_cast<uint8_t>(add[z[i]] + keep[d[i]]);
        }
        present_frame(e, g.composition.view());
        if (!clock.next((k - 3) * step)) break;
    }
    g.display.fill(255, 255, 255);
    g.composition.fill(255, 255, 255);
    if (g.background.surface) g.background.surface->fill(255, 255, 255);
    // The same tag again must load anew: its picture was painted over.
    g.background.tag.clear();
    g.background_load.tag.clear();
    present_frame(e, g.composition.view());
}

} // namespace velmor
