// One cross-fade frame and one soft-mask-fade frame of an 800x600 screen against memcpy of the frame.
#include "graphics/effect_kernels.h"
#include "graphics/surface.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace {

using namespace velmor;

constexpr int screen_w = 800, screen_h = 600;

struct Pictures {
    Surface fresh, old, mask, out;
    Pictures() {
        for (Surface* s : {&fresh, &old, &mask, &out}) s->create(screen_w, screen_h);
        for (int y = 0; y < screen_h; ++y)
            for (int x = 0; x < 3 * screen_w; ++x) {
                fresh.row(y)[x] = static_cast<uint8_t>(x ^ y);
                old.row(y)[x] = static_cast<uint8_t>(x + 3 * y);
                // A diagonal ramp tile of 64 pixels, every byte of a pixel holding its value.
                mask.row(y)[x] = static_cast<uint8_t>((x / 3 % 64 + y % 64) * 255 / 126);
            }
        out = old;
    }
};

void BM_MemcpyFrame(benchmark::State& state) {
    Pictures p;
    for (auto _ : state) {
        std::memcpy(p.out.pixels.data(), p.fresh.pixels.data(), p.fresh.pixels.size());
        benchmark::DoNotOptimize(p.out.pixels.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(p.fresh.pixels.size()));
}
BENCHMARK(BM_MemcpyFrame);

// A frame at level 128; odd and even bytes alternate frame by frame as the effect does.
void BM_CrossFadeFrame(benchmark::State& state) {
    Pictures p;
    int parity = 0;
    for (auto _ : state) {
        for (int y = 0; y < screen_h; ++y)
            cross_fade_row(p.out.row(y), p.fresh.row(y), p.old.row(y), 0, 3 * screen_w, parity, 128);
        parity ^= 1;
        benchmark::DoNotOptimize(p.out.pixels.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(p.fresh.pixels.size()));
}
BENCHMARK(BM_CrossFadeFrame);

// The middle of the fade (level 256 of 512), where every pixel of the ramp is being blended.
void BM_SoftMaskFadeFrame(benchmark::State& state) {
    Pictures p;
    for (auto _ : state) {
        for (int y = 0; y < screen_h; ++y)
            soft_mask_row(p.out.row(y), p.fresh.row(y), p.old.row(y), p.mask.row(y), 0, 3 * screen_w, 256);
        benchmark::DoNotOptimize(p.out.pixels.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(p.fresh.pixels.size()));
}
BENCHMARK(BM_SoftMaskFadeFrame);

} // namespace
