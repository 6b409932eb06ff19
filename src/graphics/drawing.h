// The overlays of the composition: bars and number displays.
#pragma once

#include "graphics/surface.h"

namespace velmor {

struct Engine;

// Draws the set bars, then the set number displays, that meet `area`.
void draw_overlays(Engine& engine, Surface& target, const Rect& area);

} // namespace velmor
