// Transition effects: the built-in algorithms from the shown picture to the composed one, the
// plug-in effect, the window effect and the screen shakes and flash.
#pragma once

#include "graphics/surface.h"

#include "ext/plugin_types.h"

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

// An effect plug-in's call as the plug-in header declares it: the window buffer with the means to
// show it and to keep time on the engine's clock (the headless clock is virtual).
using EffectPictureDib = VlmrDib;
using EffectWindow = VlmrEffectWindow;
using EffectFunction = VlmrEffectFunction*;

} // namespace velmor
