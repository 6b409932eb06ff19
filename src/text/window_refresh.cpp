// The screen refresh the window uses until the layered composition is merged: the screen under
// the window is black, so the area is cleared and the window drawn over it.
#include "text/window_refresh.h"

#include "core/engine.h"

#include <algorithm>

namespace velmor {

Surface& text_target(Engine& engine) {
    return engine.graphics.display;
}

void refresh_area(Engine& engine, const ScreenRect& area) {
    Surface& screen = engine.graphics.display;
    ScreenRect r{std::max(area.left, 0), std::max(area.top, 0), std::min(area.right, screen.width - 1),
                 std::min(area.bottom, screen.height - 1)};
    if (r.empty()) return;
    for (int y = r.top; y <= r.bottom; ++y)
        std::fill_n(screen.row(y) + 3 * r.left, 3 * (r.right - r.left + 1), 0);
    if (engine.message_window.drawn) draw_message_window(engine, screen, r);
    present_display(engine);
}

} // namespace velmor
