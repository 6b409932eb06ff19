// A button wait's work per pointer event with 200 rectangle buttons: the event through the window
// procedure, the hit test, the old highlight restored and the new one copied and presented,
// against memcpy of the highlighted rectangle: hot (the same rows every time) and where the
// highlight lies (another button every time, as cold as the event's own rows), and against the
// bare copies every event must make.
#include "core/engine.h"
#include "core/pump.h"
#include "graphics/composition.h"
#include "input/buttons.h"
#include "platform/platform.h"

#include "memcpy_baseline.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

namespace {

using namespace velmor;

constexpr int screen_w = 800, screen_h = 600, columns = 20, rows = 10;
constexpr int button_w = screen_w / columns, button_h = screen_h / rows;
constexpr int64_t rect_bytes = int64_t{button_w} * button_h * 3;

struct Menu {
    std::unique_ptr<Platform> platform;
    std::unique_ptr<Engine> engine;
    // Headless by default; `window` presents into a real desktop window (the caller checks DISPLAY).
    explicit Menu(bool window = false)
        : platform(window ? make_desktop_platform(PlatformOptions{}) : make_headless_platform({})),
          engine(std::make_unique<Engine>(*platform, Paths{})) {
        if (window) {
            platform->create_window(screen_w, screen_h);
            platform->show_window();
        }
        Engine& e = *engine;
        e.script.screen_width = screen_w;
        e.script.screen_height = screen_h;
        create_screen_surfaces(e);
        // The hover pictures: one screen-sized image, each button's own part of it.
        e.buttons.image24.create(screen_w, screen_h);
        e.buttons.image24.fill(0, 200, 255);
        for (int i = 0; i < columns * rows; ++i) {
            Button b;
            b.number = i + 1;
            b.x = b.source_x = (i % columns) * button_w;
            b.y = b.source_y = (i / columns) * button_h;
            b.width = button_w;
            b.height = button_h;
            add_button(e, b);
        }
        refresh(e, screen_rect(e));
        run_effect(e, 1, 0, {}, screen_rect(e));
    }
};

void BM_MemcpyHighlightRect(benchmark::State& state) {
    memcpy_baseline(state, rect_bytes);
}
BENCHMARK(BM_MemcpyHighlightRect);

// The same bytes as the rows of a rectangle inside two screen-sized pictures: how a highlight
// copy must read and write them.
void BM_MemcpyHighlightRectRows(benchmark::State& state) {
    Surface from, to;
    from.create(screen_w, screen_h);
    to.create(screen_w, screen_h);
    for (auto _ : state) {
        for (int y = 0; y < button_h; ++y)
            std::memcpy(to.row(200 + y) + 300 * 3, from.row(100 + y) + 400 * 3, size_t{button_w} * 3);
        benchmark::DoNotOptimize(to.pixels.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * rect_bytes);
}
BENCHMARK(BM_MemcpyHighlightRectRows);

// The rectangle's rows copied where the events' highlight lies: another button every time, in
// the same walk over the grid, so they are as cold as a highlight's rows are.
void BM_MemcpyHighlightRectRowsMoving(benchmark::State& state) {
    Surface from, to;
    from.create(screen_w, screen_h);
    to.create(screen_w, screen_h);
    int i = 0;
    for (auto _ : state) {
        i = (i + 37) % (columns * rows);
        const int x = (i % columns) * button_w, top = (i / columns) * button_h;
        for (int y = top; y < top + button_h; ++y)
            std::memcpy(to.row(y) + x * 3, from.row(y) + x * 3, size_t{button_w} * 3);
        benchmark::DoNotOptimize(to.pixels.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * rect_bytes);
}
BENCHMARK(BM_MemcpyHighlightRectRowsMoving);

// The floor of an event: only the copies it must make, over four screen-sized pictures like the
// engine's. The old button's rectangle from the clean screen and the new one's from the button
// image onto the window buffer, then both from there onto the kept frame (arg 0), or each source
// row onto both in one pass (arg 1, as the wait's hover change does where the engine keeps the frame).
void BM_HighlightCopiesOnly(benchmark::State& state) {
    Surface composition, image, display, kept;
    for (Surface* s : {&composition, &image, &display, &kept}) s->create(screen_w, screen_h);
    const bool one_pass = state.range(0) != 0;
    const size_t n = size_t{button_w} * 3;
    int i = 0, old = 0;
    for (auto _ : state) {
        i = (i + 37) % (columns * rows);
        for (const auto& [from, at] : {std::pair{&composition, old}, std::pair{&image, i}}) {
            const int x = (at % columns) * button_w, top = (at / columns) * button_h;
            for (int y = top; y < top + button_h; ++y) {
                std::memcpy(display.row(y) + x * 3, from->row(y) + x * 3, n);
                if (one_pass) std::memcpy(kept.row(y) + x * 3, from->row(y) + x * 3, n);
            }
            if (!one_pass)
                for (int y = top; y < top + button_h; ++y)
                    std::memcpy(kept.row(y) + x * 3, display.row(y) + x * 3, n);
        }
        old = i;
        benchmark::DoNotOptimize(kept.pixels.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * rect_bytes);
}
BENCHMARK(BM_HighlightCopiesOnly)->Arg(0)->Arg(1);

// The pointer moves onto another button with every event, so every event changes the highlight.
// Headless, the present copies the two rectangles into the engine's kept frame; in the real
// window (arg 1, skipped without a display) the window converts them into its own picture. The
// events come microseconds apart here, so the real wait's sleep, wake-up and pump per event are
// not in it: `bench/present_bench.sh BUILD 3 hover` measures those with a moving pointer.
void BM_ButtonWaitPointerEvent(benchmark::State& state) {
    const bool window = state.range(0) != 0;
    if (window && !std::getenv("DISPLAY")) {
        state.SkipWithError("no display");
        return;
    }
    Menu m(window);
    Engine& e = *m.engine;
    ButtonHover hover;
    int i = 0;
    for (auto _ : state) {
        // Across the grid in steps that visit every button and reach the later entries often.
        i = (i + 37) % (columns * rows);
        Event ev;
        ev.type = EventType::MouseMove;
        ev.x = (i % columns) * button_w + button_w / 2;
        ev.y = (i / columns) * button_h + button_h / 2;
        // Through the platform's queue and the window procedure, as the wait takes it.
        e.platform.post_event(ev);
        pump_once(e);
        const ButtonHover now = hit_test(e, e.input.pointer_x, e.input.pointer_y);
        if (!(now == hover)) move_highlight(e, hover, now);
        benchmark::DoNotOptimize(e.graphics.display.pixels.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * rect_bytes);
}
BENCHMARK(BM_ButtonWaitPointerEvent)->Arg(0)->Arg(1);

// The hit test alone over the same 200 buttons (half of them lie before the hit on average).
void BM_ButtonHitTest200(benchmark::State& state) {
    Menu m;
    Engine& e = *m.engine;
    int i = 0;
    for (auto _ : state) {
        i = (i + 37) % (columns * rows);
        const ButtonHover h = hit_test(e, (i % columns) * button_w + 1, (i / columns) * button_h + 1);
        benchmark::DoNotOptimize(h);
    }
}
BENCHMARK(BM_ButtonHitTest200);

} // namespace
