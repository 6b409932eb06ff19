// The transform routine: a 256x256 rotating sprite at scale 150 and angle 30 over 800x600 against
// memcpy of the destination bytes it covers, and the angle-0, scale-100 path against a plain
// alpha sprite (its pixels checked identical to the general loop's first).
#include "graphics/composition.h"
#include "graphics/transform.h"

#include "memcpy_baseline.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace velmor;

constexpr int screen_w = 800, screen_h = 600, side = 256;
// The picture's area at scale 150: what the rotated square covers on the screen.
constexpr int64_t covered = int64_t{side} * 3 / 2 * side * 3 / 2 * 3;

Surface screen() {
    Surface s;
    s.create(screen_w, screen_h);
    for (int y = 0; y < screen_h; ++y)
        for (int x = 0; x < 3 * screen_w; ++x) s.row(y)[x] = static_cast<uint8_t>(x ^ y);
    return s;
}

// A picture in copy mode, or in the colour|mask layout with a soft-edged disc.
ImageRecord picture(bool alpha) {
    ImageRecord im;
    im.surface = std::make_unique<Surface>();
    im.surface->create(alpha ? 2 * side : side, side);
    im.mode = alpha ? Transparency::Alpha : Transparency::Copy;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            uint8_t* p = im.surface->row(y) + 3 * x;
            p[0] = static_cast<uint8_t>(x);
            p[1] = static_cast<uint8_t>(y);
            p[2] = static_cast<uint8_t>(x + y);
            if (!alpha) continue;
            const int dx = x - side / 2, dy = y - side / 2, d = dx * dx + dy * dy;
            const int m = d <= 110 * 110   ? 0
                          : d >= 128 * 128 ? 255
                                           : (d - 110 * 110) * 255 / (128 * 128 - 110 * 110);
            uint8_t* k = im.surface->row(y) + 3 * (side + x);
            k[0] = k[1] = k[2] = static_cast<uint8_t>(m);
        }
    return im;
}

void BM_MemcpyCoveredBytes(benchmark::State& state) {
    memcpy_baseline(state, covered);
}
BENCHMARK(BM_MemcpyCoveredBytes);

// Args: the picture (0 copy mode, 1 alpha), the blend (0 normal, 1 additive, 2 subtractive), and
// the loops: 2 the widest vector loops the processor has, 3 those without the weighted copy of the
// cell, 1 the 256-bit ones, 0 the pixel loop.
// The vector loops' pixels are checked identical to the pixel loop's first.
void BM_Sprite2Scale150Angle30(benchmark::State& state) {
    const ImageRecord im = picture(state.range(0) != 0);
    const Blend blend = blend_of(static_cast<int32_t>(state.range(1)));
    const TransformOptions options{.vectors = state.range(2) != 0,
                                   .wide = state.range(2) >= 2,
                                   .weighted = state.range(2) == 3 ? Weighted::Never : Weighted::Auto};
    const Rect all{0, 0, screen_w - 1, screen_h - 1};
    Surface vector = screen(), pixel = screen();
    draw_transformed(vector, im, 400, 300, 150, 150, 30, blend, all, options);
    draw_transformed(pixel, im, 400, 300, 150, 150, 30, blend, all, {.vectors = false});
    if (vector.pixels != pixel.pixels) {
        state.SkipWithError("the vector loops differ from the pixel loop");
        return;
    }
    Surface dst = screen();
    for (auto _ : state) {
        draw_transformed(dst, im, 400, 300, 150, 150, 30, blend, all, options);
        benchmark::DoNotOptimize(dst.pixels.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * covered);
}
BENCHMARK(BM_Sprite2Scale150Angle30)
    ->Args({0, 0, 2})
    ->Args({1, 0, 2})
    ->Args({1, 1, 2})
    ->Args({1, 2, 2})
    ->Args({1, 0, 3})
    ->Args({1, 1, 3})
    ->Args({0, 0, 1})
    ->Args({1, 0, 1})
    ->Args({1, 1, 1})
    ->Args({1, 2, 1})
    ->Args({0, 0, 0})
    ->Args({1, 0, 0})
    ->Args({1, 1, 0});

// Arg 0: the fast path; 1: the general loop; 2: the plain alpha blit of a sprite.
void BM_AlphaAngle0Scale100(benchmark::State& state) {
    const ImageRecord im = picture(true);
    const Rect all{0, 0, screen_w - 1, screen_h - 1};
    Surface fast = screen(), general = screen();
    draw_transformed(fast, im, 400, 300, 100, 100, 0, Blend::Normal, all);
    draw_transformed(general, im, 400, 300, 100, 100, 0, Blend::Normal, all, {.fast_path = false});
    if (fast.pixels != general.pixels) {
        state.SkipWithError("the fast path differs from the general loop");
        return;
    }
    Surface dst = screen();
    for (auto _ : state) {
        if (state.range(0) == 2)
            draw_image(dst, im, 400 - side / 2, 300 - side / 2, all);
        else
            draw_transformed(dst, im, 400, 300, 100, 100, 0, Blend::Normal, all,
                             {.fast_path = state.range(0) == 0});
        benchmark::DoNotOptimize(dst.pixels.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * int64_t{side} * side * 3);
}
BENCHMARK(BM_AlphaAngle0Scale100)->Arg(0)->Arg(1)->Arg(2);

} // namespace
