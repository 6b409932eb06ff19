// Surfaces and the screen surfaces of the engine.
#include "graphics/surface.h"

#include "core/engine.h"

namespace velmor {

void Surface::create(int w, int h) {
    width = w;
    height = h;
    stride = (w * 3 + 3) & ~3;
    pixels.assign(static_cast<size_t>(stride) * h, 0);
}

void Surface::fill(uint8_t blue, uint8_t green, uint8_t red) {
    for (int y = 0; y < height; ++y) {
        uint8_t* p = row(y);
        for (int x = 0; x < width; ++x) {
            p[3 * x] = blue;
            p[3 * x + 1] = green;
            p[3 * x + 2] = red;
        }
    }
}

void create_screen_surfaces(Engine& engine) {
    engine.graphics.display.create(engine.script.screen_width, engine.script.screen_height);
    // The work surface starts as white text on an opaque black ground.
    engine.graphics.work.create(128, 128);
}

void clear_screen(Engine& engine) {
    engine.graphics.display.fill(0, 0, 0);
    present_display(engine);
}

void present_display(Engine& engine) { engine.platform.present(engine.graphics.display.view()); }

} // namespace velmor
