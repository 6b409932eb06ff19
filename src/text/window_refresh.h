// The window's hand-off to the screen refresh: recompose an area and show it.
#pragma once

#include "text/message_window.h"

namespace velmor {

struct Engine;

// Rebuilds the screen over `area` in the layer order (the window included) and presents it.
void refresh_area(Engine& engine, const ScreenRect& area);
// The surface glyphs are blended into as they are drawn (the composed screen).
Surface& text_target(Engine& engine);

} // namespace velmor
