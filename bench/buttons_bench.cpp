// A button wait's work per pointer event with 200 rectangle buttons: the event through the window
// procedure, the hit test, the old highlight restored and the new one copied and presented,
// against memcpy of the highlighted rectangle.
#include "core/engine.h"
#include "graphics/composition.h"
#include "input/buttons.h"
#include "platform/platform.h"
#include "ui/window_proc.h"

#include "memcpy_baseline.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

namespace {

using namespace velmor;

constexpr int screen_w = 800, screen_h = 600, columns = 20, rows = 10;
constexpr int button_w = screen_w / columns, button_h = screen_h / rows;
constexpr int64_t rect_bytes = int64_t{button_w} * button_h * 3;

struct Menu {
    std::unique_ptr<Platform> platform = make_headless_platform({});
    std::unique_ptr<Engine> engine = std::make_unique<Engine>(*platform, Paths{});
    Menu() {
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

// The pointer moves onto another button with every event, so every event changes the highlight.
void BM_ButtonWaitPointerEvent(benchmark::State& state) {
    Menu m;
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
        window_procedure(e, ev);
        const ButtonHover now = hit_test(e, e.input.pointer_x, e.input.pointer_y);
        if (!(now == hover)) {
            draw_button(e, hover, false);
            hover = now;
            draw_button(e, hover, true);
            show_buttons(e);
        }
        benchmark::DoNotOptimize(e.graphics.display.pixels.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * rect_bytes);
}
BENCHMARK(BM_ButtonWaitPointerEvent);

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
