// The animated click cursor shown while a line or page waits for the player.
#pragma once

#include "graphics/surface.h"

#include <cstdint>

namespace velmor {

struct Engine;

// What the cursor covered on the screen while it is shown.
struct ShownCursor {
    bool shown = false;
    Rect area;
    Surface saved; // the screen under `area`
    uint32_t last_step = 0;
};

// Loads slot 0 or 1 from its tag (the defaults may be missing: then no cursor is drawn).
void load_click_cursor(Engine& engine, int slot, bool built_in);
// Draws the cursor of the wait's kind (engine.waits.shown_kind) and remembers what it covers.
void show_click_cursor(Engine& engine);
// Steps the cell animation when its interval has passed.
void animate_click_cursor(Engine& engine);
// Milliseconds from `now` until animate_click_cursor could change anything (INT32_MAX: never).
int32_t click_cursor_due_in(Engine& engine, uint32_t now);
// Puts back what the cursor covered.
void hide_click_cursor(Engine& engine);

} // namespace velmor
