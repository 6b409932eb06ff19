// A full rebuild of an 800x600 screen (background and three alpha standing images) against
// memcpy of the bytes the rebuild touches.
#include "core/engine.h"
#include "graphics/composition.h"
#include "platform/platform.h"

#include "memcpy_baseline.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

namespace {

using namespace velmor;

constexpr int screen_w = 800, screen_h = 600, figure_w = 300, figure_h = 560;

// A figure as games draw them: an opaque body inside a transparent frame with a soft 12-pixel
// edge between the two, in the colour|mask layout.
ImageRecord figure(uint8_t shade) {
    ImageRecord r;
    r.surface = std::make_unique<Surface>();
    r.surface->create(2 * figure_w, figure_h);
    r.mode = Transparency::Alpha;
    r.tag = "figure";
    for (int y = 0; y < figure_h; ++y) {
        uint8_t* row = r.surface->row(y);
        const int half = 60 + y / 8; // widening towards the bottom
        for (int x = 0; x < figure_w; ++x) {
            const int d = std::abs(x - figure_w / 2) - half;
            const int m = d <= 0 ? 0 : d >= 12 ? 255 : d * 255 / 12;
            uint8_t* c = row + 3 * x;
            c[0] = shade;
            c[1] = static_cast<uint8_t>(x);
            c[2] = static_cast<uint8_t>(y);
            uint8_t* k = row + 3 * (figure_w + x);
            k[0] = k[1] = k[2] = static_cast<uint8_t>(m);
        }
    }
    return r;
}

struct Screen {
    std::unique_ptr<Platform> platform = make_headless_platform({});
    std::unique_ptr<Engine> engine = std::make_unique<Engine>(*platform, Paths{});
    Screen() {
        engine->script.screen_width = screen_w;
        engine->script.screen_height = screen_h;
        create_screen_surfaces(*engine);
        Surface& bg = *engine->graphics.background.surface;
        for (int y = 0; y < screen_h; ++y)
            for (int x = 0; x < 3 * screen_w; ++x) bg.row(y)[x] = static_cast<uint8_t>(x ^ y);
        GraphicsState& g = engine->graphics;
        for (int i = 0; i < 3; ++i) {
            g.standing[static_cast<size_t>(i)].image = figure(static_cast<uint8_t>(60 * i));
            g.standing[static_cast<size_t>(i)].x = g.standing_centre[static_cast<size_t>(i)] - figure_w / 2;
            g.standing[static_cast<size_t>(i)].y = screen_h - figure_h;
        }
    }
};

// Background bytes copied, and per standing image its colour half, mask half and destination
// (read and written): what a rebuild reads or writes.
constexpr int64_t touched = int64_t{screen_w} * screen_h * 3 + 3 * int64_t{figure_w} * figure_h * 3 * 3;

void BM_MemcpyTouchedBytes(benchmark::State& state) {
    memcpy_baseline(state, touched);
}
BENCHMARK(BM_MemcpyTouchedBytes);

void BM_FullScreenRebuild(benchmark::State& state) {
    Screen s;
    for (auto _ : state) {
        refresh(*s.engine, screen_rect(*s.engine));
        benchmark::DoNotOptimize(s.engine->graphics.composition.pixels.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * touched);
}
BENCHMARK(BM_FullScreenRebuild);

} // namespace
