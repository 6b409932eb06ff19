// Surfaces: 24-bit blue-green-red pictures stored bottom-up with rows padded to 4 bytes, the
// layout plug-ins are handed.
#pragma once

#include "platform/platform.h"

#include <cstdint>
#include <vector>

namespace velmor {

struct Engine;

struct Surface {
    int width = 0, height = 0, stride = 0;
    std::vector<uint8_t> pixels;

    void create(int w, int h);
    void fill(uint8_t blue, uint8_t green, uint8_t red);
    // The bytes of screen row y (0 = top).
    uint8_t* row(int y) { return pixels.data() + static_cast<size_t>(height - 1 - y) * stride; }
    const uint8_t* row(int y) const { return pixels.data() + static_cast<size_t>(height - 1 - y) * stride; }
    FrameView view() const { return {pixels.data(), width, height, stride}; }
};

struct GraphicsState {
    Surface display; // what the window shows
    Surface work;    // 128 x 128 scratch surface for text and small pictures
};

// Creates the screen-sized surfaces at the current screen size, and the work surface.
void create_screen_surfaces(Engine& engine);
// Paints every screen surface black and shows it.
void clear_screen(Engine& engine);
// Copies the display surface to the window.
void present_display(Engine& engine);

} // namespace velmor
