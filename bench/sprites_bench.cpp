// 100 animated 64x64 alpha sprites over an 800x600 background: a tick that advances every cell,
// recomposed and shown, against memcpy of the bytes it touches; and a tick that changes nothing.
#include "core/engine.h"
#include "graphics/composition.h"
#include "graphics/sprites.h"
#include "platform/platform.h"

#include "memcpy_baseline.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

using namespace velmor;

constexpr int screen_w = 800, screen_h = 600, side = 64, cells = 3, sprites = 100;
constexpr int32_t cell_wait = 100;

// A disc with a soft edge, in the colour|mask layout, one shade per cell.
std::unique_ptr<Surface> disc_strip() {
    auto s = std::make_unique<Surface>();
    s->create(2 * side * cells, side);
    for (int c = 0; c < cells; ++c)
        for (int y = 0; y < side; ++y) {
            uint8_t* row = s->row(y) + static_cast<size_t>(c) * 2 * side * 3;
            for (int x = 0; x < side; ++x) {
                const int dx = x - side / 2, dy = y - side / 2;
                const int d = dx * dx + dy * dy;
                const int m = d <= 26 * 26   ? 0
                              : d >= 32 * 32 ? 255
                                             : (d - 26 * 26) * 255 / (32 * 32 - 26 * 26);
                uint8_t* p = row + 3 * x;
                p[0] = static_cast<uint8_t>(80 * c);
                p[1] = static_cast<uint8_t>(x * 4);
                p[2] = static_cast<uint8_t>(y * 4);
                uint8_t* k = row + 3 * (side + x);
                k[0] = k[1] = k[2] = static_cast<uint8_t>(m);
            }
        }
    return s;
}

struct Scene {
    std::unique_ptr<Platform> platform = make_headless_platform({});
    std::unique_ptr<Engine> engine = std::make_unique<Engine>(*platform, Paths{});
    uint32_t now = 1000;
    Scene() {
        engine->script.screen_width = screen_w;
        engine->script.screen_height = screen_h;
        create_screen_surfaces(*engine);
        Surface& bg = *engine->graphics.background.surface;
        for (int y = 0; y < screen_h; ++y)
            for (int x = 0; x < 3 * screen_w; ++x) bg.row(y)[x] = static_cast<uint8_t>(x ^ y);
        for (int n = 0; n < sprites; ++n) {
            Sprite& s = engine->sprites.table[static_cast<size_t>(n)];
            s.tag = ":a/3,100,0;disc.png";
            s.visible = 1;
            s.x = (n % 10) * 80 + 8;
            s.y = (n / 10) * 60 - 2;
            s.image.tag = s.tag;
            s.image.surface = disc_strip();
            s.image.mode = Transparency::Alpha;
            s.image.cell_count = cells;
            s.image.cell_wait = cell_wait;
            s.image.animation_start = now;
            engine->sprites.note_defined(n);
        }
        refresh(*engine, screen_rect(*engine));
        engine->graphics.dirty = {};
    }
};

// The background copied over the dirty rectangle (the whole screen here), each sprite's colour,
// mask and destination, and the composition copied to the window buffer (read and written).
constexpr int64_t screen_bytes = int64_t{screen_w} * screen_h * 3;
constexpr int64_t touched = screen_bytes + int64_t{sprites} * side * side * 3 * 3 + 2 * screen_bytes;

void BM_MemcpySpriteTickBytes(benchmark::State& state) {
    memcpy_baseline(state, touched);
}
BENCHMARK(BM_MemcpySpriteTickBytes);

// Every cell is due: the tick marks 100 rectangles, the dirty area is recomposed and shown.
void BM_SpriteTickAllCellsAdvance(benchmark::State& state) {
    Scene s;
    Engine& e = *s.engine;
    for (auto _ : state) {
        s.now += cell_wait + 1;
        if (!sprites_tick(e, s.now)) state.SkipWithError("no cell advanced");
        const Rect area = e.graphics.dirty;
        refresh(e, area);
        run_effect(e, 1, 0, {}, area);
        benchmark::DoNotOptimize(e.graphics.display.pixels.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * touched);
}
BENCHMARK(BM_SpriteTickAllCellsAdvance);

// Nothing is due: the cost of looking at 100 defined sprites.
void BM_SpriteTickNothingDue(benchmark::State& state) {
    Scene s;
    Engine& e = *s.engine;
    for (auto _ : state) {
        if (sprites_tick(e, s.now + 1)) state.SkipWithError("a cell advanced");
        benchmark::ClobberMemory();
    }
    state.counters["per_sprite_ns"] =
        benchmark::Counter(static_cast<double>(sprites),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SpriteTickNothingDue);

} // namespace
