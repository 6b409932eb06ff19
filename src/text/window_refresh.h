// The window's hand-off to the screen refresh: recompose an area and show it.
#pragma once

#include "text/message_window.h"

namespace velmor {

struct Engine;

// Rebuilds the screen over `area` and presents it. Until the layered composition is merged the
// screen under the window is black; the composition then calls draw_message_window itself.
void refresh_area(Engine& engine, const ScreenRect& area);
// The surface glyphs are blended into as they are drawn (the composed screen).
Surface& text_target(Engine& engine);

} // namespace velmor
