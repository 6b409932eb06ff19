// The click cursor: drawn onto the shown screen over a saved background, animated by its cells.
#include "text/click_cursor.h"

#include "core/engine.h"
#include "graphics/composition.h"
#include "graphics/image_loader.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace velmor {
namespace {

// Kinds 1 and 2 select cursors[0] and cursors[1]; with any other kind there is no cursor, and
// callers must test for null.
ClickCursor* current(Engine& e) {
    int kind = e.waits.shown_kind;
    return kind == 1 || kind == 2 ? &e.waits.cursors[kind - 1] : nullptr;
}

// Nothing is clipped here: both rectangles must already lie inside their surfaces, at three bytes
// a pixel.
void copy_rows(Surface& dst, int dx, int dy, const Surface& src, int sx, int sy, int w, int h) {
    for (int y = 0; y < h; ++y)
        std::memcpy(dst.row(dy + y) + 3 * dx, src.row(sy + y) + 3 * sx, static_cast<size_t>(w) * 3);
}

// Where the cursor's picture starts: its own position, or relative to the text cursor.
void position(const Engine& e, const ClickCursor& c, int& x, int& y) {
    x = c.x;
    y = c.y;
    if (c.relative) {
        const MessageWindow& w = e.message_window;
        // Column and line count characters, not pixels: text_left 20, column 3 and pitch 26 add 20
        // + 78 = 98.
        x += w.text_left + e.text.column * w.pitch_x;
        y += w.text_top + e.text.line * w.pitch_y;
    }
}

void restore(Engine& e, const ShownCursor& s) {
    Rect r = s.area;
    copy_rows(e.graphics.display, r.left, r.top, s.saved, 0, 0, r.right - r.left + 1, r.bottom - r.top + 1);
}

} // namespace

void load_click_cursor(Engine& engine, int slot, bool built_in) {
    ClickCursor& c = engine.waits.cursors[slot];
    // The built-in cursors are optional files: a game without them simply shows none.
    load_image(engine, c.image, c.tag, {.blank_on_missing = built_in});
}

void show_click_cursor(Engine& engine) {
    ShownCursor& s = engine.waits.cursor_shown;
    // Cleared first, so that each early return below leaves nothing for animating or hiding to act
    // on.
    s.shown = false;
    ClickCursor* c = current(engine);
    if (!c || !c->image.has_picture()) return;
    int x, y;
    position(engine, *c, x, y);
    // One cell and a pixel more, clipped to the screen edges.
    Rect area =
        intersect(Rect{x, y, x + c->image.visible_cell_width(), y + c->image.height()}, screen_rect(engine));
    if (area.empty()) return;
    s.area = area;
    s.saved.create(area.right - area.left + 1, area.bottom - area.top + 1);
    // The background has to be saved before the cursor is drawn, or restoring would put the cursor
    // itself back.
    copy_rows(s.saved, 0, 0, engine.graphics.display, area.left, area.top, s.saved.width, s.saved.height);
    c->image.current_cell = 0;
    // A back-and-forth run may have left the step at -1, so it is set forward again.
    c->image.cell_step = 1;
    s.last_step = engine.platform.now_ms();
    s.shown = true;
    draw_image(engine.graphics.display, c->image, x, y, area);
    present_display(engine);
}

void animate_click_cursor(Engine& engine) {
    ShownCursor& s = engine.waits.cursor_shown;
    ClickCursor* c = current(engine);
    if (!s.shown || !c) return;
    ImageRecord& im = c->image;
    if (im.cell_count < 2 || im.loop_mode == 3) return;
    uint32_t now = engine.platform.now_ms();
    // A wait of -1 takes the time from the list, which repeats when it is shorter than the cells:
    // with two entries, cell 3 uses entry 1.
    int32_t wait = im.cell_wait == -1 && !im.wait_list.empty()
                       ? im.wait_list[static_cast<size_t>(im.current_cell) % im.wait_list.size()]
                       : im.cell_wait;
    // The unsigned difference stays right when the clock wraps: from 0xfffffff0 to 0x10 is 32 ms.
    // A negative wait stops the animation.
    if (wait < 0 || static_cast<int32_t>(now - s.last_step) < wait) return;
    s.last_step = now;
    int next = im.current_cell + im.cell_step;
    // Past either end, mode 0 starts over, mode 1 stays on its cell and the others turn round:
    // three cells run 0 1 2 1 0 1.
    if (next < 0 || next >= im.cell_count) {
        if (im.loop_mode == 0) {
            next = 0;
        } else if (im.loop_mode == 1) {
            next = im.current_cell;
        } else {
            im.cell_step = -im.cell_step;
            next = im.current_cell + im.cell_step;
        }
    }
    if (next == im.current_cell) return;
    im.current_cell = next;
    // Without this the former cell would remain wherever the new one does not cover it.
    restore(engine, s);
    int x, y;
    position(engine, *c, x, y);
    // Clipped to the area saved at showing time, since only that part can be restored.
    draw_image(engine.graphics.display, im, x, y, s.area);
    present_display(engine, s.area);
}

int32_t click_cursor_due_in(Engine& engine, uint32_t now) {
    constexpr int32_t never = std::numeric_limits<int32_t>::max();
    const ShownCursor& s = engine.waits.cursor_shown;
    ClickCursor* c = current(engine);
    if (!s.shown || !c) return never;
    const ImageRecord& im = c->image;
    if (im.cell_count < 2 || im.loop_mode == 3) return never;
    const int32_t wait = im.cell_wait == -1 && !im.wait_list.empty()
                             ? im.wait_list[static_cast<size_t>(im.current_cell) % im.wait_list.size()]
                             : im.cell_wait;
    if (wait < 0) return never;
    // Computed in 64 bits, as subtracting a negative elapsed time could overflow. A wait of 100
    // with 30 passed gives 70, with 130 passed 0.
    return static_cast<int32_t>(
        std::max<int64_t>(int64_t{wait} - static_cast<int32_t>(now - s.last_step), 0));
}

void hide_click_cursor(Engine& engine) {
    ShownCursor& s = engine.waits.cursor_shown;
    if (!s.shown) return;
    restore(engine, s);
    present_display(engine, s.area);
    s.shown = false;
}

} // namespace velmor
