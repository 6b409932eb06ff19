// Presents of the desktop backend into a real window (run under Xvfb by present_bench.sh): a
// 32x32 cursor cell and the whole 800x600 frame. Skipped without a display.
#include "platform/platform.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using namespace velmor;

struct Window {
    std::unique_ptr<Platform> platform;
    std::vector<uint8_t> frame;
    static constexpr int w = 800, h = 600;
    // Views point into this buffer, so it must keep its size while they are in use.
    Window() : frame(static_cast<size_t>(w) * 3 * h, 40) {
        platform = make_desktop_platform(PlatformOptions{});
        platform->create_window(w, h);
        platform->show_window();
        // The first whole-frame present happens during setup, outside the timed loop.
        platform->present(FrameView{frame.data(), w, h, w * 3});
    }
};

void present_bench(benchmark::State& state, int size) {
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("no display");
        return;
    }
    // Reached only with a display, then kept for both benchmarks, so the window is opened once.
    static Window window;
    uint8_t shade = 0;
    for (auto _ : state) {
        // Wraps from 255 to 0, so each present carries a different value from the one before.
        ++shade;
        // Size 32 fills 32 rows of 32 pixels; size 800 fills all 600 rows.
        const int rows = size < Window::w ? size : Window::h;
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < size * 3; ++x)
                window.frame[static_cast<size_t>(y) * Window::w * 3 + x] = shade;
        FrameView view{window.frame.data(), Window::w, Window::h, Window::w * 3};
        // For size 32 the area is x 0, y 568, 32 by 32. The whole-frame case leaves the field at
        // its default.
        if (size < Window::w) view.changed = FrameArea{0, Window::h - size, size, size};
        window.platform->present(view);
    }
}

void BM_DesktopPresentCursorCell(benchmark::State& state) {
    present_bench(state, 32);
}
BENCHMARK(BM_DesktopPresentCursorCell);

void BM_DesktopPresentWholeFrame(benchmark::State& state) {
    present_bench(state, Window::w);
}
BENCHMARK(BM_DesktopPresentWholeFrame);

} // namespace
