// The message window's hand-off to the screen refresh: recompose an area and show it.
#include "text/window_refresh.h"

#include "core/engine.h"
#include "graphics/composition.h"

namespace velmor {

Surface& text_target(Engine& engine) {
    // Glyphs go straight onto the shown screen, one at a time; the text layer keeps them for
    // every later recomposition.
    return engine.graphics.display;
}

void refresh_area(Engine& engine, const ScreenRect& area) {
    GraphicsState& g = engine.graphics;
    const Rect r = intersect(area, screen_rect(engine));
    if (r.empty()) return;
    refresh(engine, r);
    copy_block(g.display, g.composition, 0, 0, g.composition.width, g.composition.height, r);
    present_display(engine);
}

} // namespace velmor
