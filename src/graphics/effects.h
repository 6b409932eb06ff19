// Transition effects: the built-in algorithms from the shown picture to the composed one, the
// plug-in effect, the window effect and the screen shakes and flash.
#pragma once

#include "graphics/surface.h"

#include <cstdint>
#include <optional>
#include <string>

namespace velmor {

struct Engine;

// Runs effect `type` over `rect` (no rectangle: the whole screen), from the display (the window
// buffer) to the composition, presenting every step.
void run_transition(Engine& engine, int type, int duration, const std::string& image,
                    std::optional<Rect> rect);

// The message window's show and erase: recomposes `area` and shows it with the window effect.
// What else was dirty stays dirty for the next display command.
void run_window_effect(Engine& engine, const Rect& area);

// `quake`, `quakex`, `quakey`: the display shaken on the window; the display itself is kept.
void quake(Engine& engine, int amplitude, int duration);
void quake_x(Engine& engine, int amplitude, int duration);
void quake_y(Engine& engine, int amplitude, int duration);
// `flushout`, `yugami`: zoom into the centre while whitening, then everything white.
void flush_out(Engine& engine, int duration);

// What an effect plug-in gets for each of its three "device contexts": the picture as the DIB
// description of the plug-in interface, and for the window the means to show the window buffer
// and to keep time on the engine's clock (the headless clock is virtual).
extern "C" {
struct EffectPictureDib {
    int32_t width, height, colors;
    uint8_t* bits; // bottom-up, rows padded to 4 bytes, blue-green-red
};
struct EffectWindow {
    EffectPictureDib picture; // the window buffer (the display's pixels)
    void* context;
    void (*present)(void* context);
    uint32_t (*now_ms)(void* context);
    void (*sleep_ms)(void* context, uint32_t ms);
};
// Effect(window, display, composition, display bits, composition bits, rectangle (left, top,
// right, bottom inclusive), parameter text, duration ms).
using EffectFunction = void (*)(EffectWindow* window, EffectPictureDib* display,
                                EffectPictureDib* composition, uint8_t* display_bits,
                                uint8_t* composition_bits, int32_t* rect, const char* parameter,
                                int32_t duration);
}

} // namespace velmor
