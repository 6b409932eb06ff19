// The sprite table's drawing in the layer order and the cell animation of sprites and standing
// images.
#include "graphics/sprites.h"

#include "core/cp932.h"
#include "core/engine.h"
#include "core/error_report.h"
#include "ext/plugins.h"
#include "graphics/composition.h"
#include "ui/right_click.h"

#include <algorithm>
#include <limits>

namespace velmor {

// The lookup has no fallback for a bad number: it relies on report_error not returning. The result
// refers to the slot itself, so changes through it are changes to the table.
Sprite& sprite_at(Engine& engine, int32_t n) {
    if (n < 0 || n >= sprite_count)
        report_error(engine, SJ("エラー"),
                     SJ("スプライト番号") + std::to_string(n) + SJ("は範囲外です（0～999）。"));
    return engine.sprites.table[static_cast<size_t>(n)];
}

Rect sprite_rect(const Sprite& s) {
    return image_rect(s.image, s.x, s.y);
}

// Slots are overwritten in place, so both tables keep their size. `defined_end` must be set back
// by hand, because note_defined only ever raises it.
void sprites_game_reset(Engine& engine) {
    SpriteState& sp = engine.sprites;
    for (Sprite& s : sp.table) s = Sprite{};
    sp.hidden_from = 9999;
    sp.hidden_to = -9999;
    sp.defined_end = 0;
    for (Sprite2& s : sp.table2) s = Sprite2{};
    sp.all2_hidden = false;
}

namespace {

void draw_range(Engine& engine, Surface& target, const Rect& area, int32_t high, int32_t low) {
    SpriteState& sp = engine.sprites;
    // Skips the unused end of the table. With `defined_end` 120 and `humanz` 499, the front pass
    // runs 119..0 and the pass behind, 119 down to 500, draws nothing; an empty table gives -1 and
    // no pass runs.
    high = std::min(high, sp.defined_end - 1);
    // The right-click menu's picture under `mode_tolm` leaves out the sprites 0..9.
    if (right_click_menu_leaves_overlays_out(engine)) low = std::max(low, 10);
    // Lower numbers lie on top: drawn last.
    for (int32_t n = high; n >= low; --n) {
        const Sprite& s = sp.table[static_cast<size_t>(n)];
        if (!s.defined() || !s.visible || sp.in_hidden_range(n)) continue;
        // A layer tag has no picture of its own to draw: the plug-in draws in its place, at the
        // same depth. A tag that names no layer is passed over.
        if (is_layer_tag(s.tag)) {
            if (const auto layer = layer_of_tag(s.tag)) draw_layer_plugin(engine, target, *layer, area);
            continue;
        }
        draw_image(target, s.image, s.x, s.y, area);
    }
}

} // namespace

// Starts one above `humanz`, where draw_sprites_front begins, so the two passes share no sprite.
// This one must run before the standing images are drawn, the other after them.
void draw_sprites_behind(Engine& engine, Surface& target, const Rect& area) {
    draw_range(engine, target, area, sprite_count - 1, engine.graphics.humanz + 1);
}

void draw_sprites_front(Engine& engine, Surface& target, const Rect& area) {
    draw_range(engine, target, area, engine.graphics.humanz, 0);
}

// Takes at most one step per call, however late the call comes. cell_due_in repeats these
// conditions to predict the step, so a change to the waiting or end rules here has to be made
// there too.
bool advance_cell(ImageRecord& im, uint32_t now) {
    if (im.cell_count <= 1 || !im.has_picture()) return false;
    int32_t wait = im.cell_wait;
    if (wait == per_cell_waits) {
        if (im.wait_list.empty()) return false;
        // A cell set beyond the picture by `cell` waits as the nearest cell does.
        const int64_t i =
            std::clamp<int64_t>(im.current_cell, 0, static_cast<int64_t>(im.wait_list.size()) - 1);
        wait = im.wait_list[static_cast<size_t>(i)];
    }
    // The unsigned difference stays right when the clock wraps: from 0xFFFFFFF0 to 0x10 is 32 ms.
    // Read as signed, a start time slightly ahead of `now` is negative and simply waits. Exactly
    // `wait` ms is still too early.
    if (static_cast<int32_t>(now - im.animation_start) <= wait) return false;
    int64_t cell = static_cast<int64_t>(im.current_cell) + im.cell_step;
    if (cell >= im.cell_count || cell < 0) {
        switch (im.loop_mode) {
        case 0:
            cell = 0;
            break;
        case 1:
            // Also pulls back a cell set beyond the end. No change is reported, and
            // `animation_start` stays as it is.
            im.current_cell = im.cell_count - 1;
            return false;
        case 2:
            // Turns round without showing the end cell twice. With 4 cells, cell 3 and step 1,
            // `cell` is 4; the step becomes -1 and `cell` 4 - 2 = 2. At the other end, -1 becomes
            // 1.
            im.cell_step = -im.cell_step;
            cell += 2 * im.cell_step;
            break;
        default:
            break;
        }
    }
    // Other loop modes let the number run on past the cells, so it is held within 32 bits here.
    im.current_cell = static_cast<int32_t>(
        std::clamp<int64_t>(cell, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
    // Counts from now and not from the time the step was due, so a late tick delays the following
    // cells instead of rushing through them.
    im.animation_start = now;
    return true;
}

int32_t cell_due_in(const ImageRecord& im, uint32_t now) {
    constexpr int32_t never = std::numeric_limits<int32_t>::max();
    if (im.cell_count <= 1 || !im.has_picture()) return never;
    int32_t wait = im.cell_wait;
    if (wait == per_cell_waits) {
        if (im.wait_list.empty()) return never;
        const int64_t i =
            std::clamp<int64_t>(im.current_cell, 0, static_cast<int64_t>(im.wait_list.size()) - 1);
        wait = im.wait_list[static_cast<size_t>(i)];
    }
    // Held on the last cell: the step would change nothing.
    const int64_t cell = static_cast<int64_t>(im.current_cell) + im.cell_step;
    // Only the exact last cell counts as held. A cell beyond it is still reported as due, so that
    // advance_cell can bring it back.
    if ((cell >= im.cell_count || cell < 0) && im.loop_mode == 1 && im.current_cell == im.cell_count - 1)
        return never;
    // Due once more than `wait` ms have passed since the last step.
    const int64_t since = static_cast<int32_t>(now - im.animation_start);
    // With a wait of 100 and 40 ms gone, 61 remain, since advance_cell needs more than 100. An
    // overdue step gives 0.
    return static_cast<int32_t>(std::clamp<int64_t>(int64_t{wait} + 1 - since, 0, never));
}

// Takes the nearest due time over the same records sprites_tick steps, with the same tests, so a
// caller waiting this long does not miss a step. INT32_MAX remains when nothing is animated.
int32_t sprites_tick_due_in(Engine& engine, uint32_t now) {
    SpriteState& sp = engine.sprites;
    int32_t due = std::numeric_limits<int32_t>::max();
    for (int32_t n = 0; n < sp.defined_end; ++n) {
        const Sprite& s = sp.table[static_cast<size_t>(n)];
        if (s.visible && s.image.cell_count > 1 && s.defined())
            due = std::min(due, cell_due_in(s.image, now));
    }
    for (const Sprite2& s : sp.table2)
        if (s.visible && s.image.cell_count > 1 && s.defined())
            due = std::min(due, cell_due_in(s.image, now));
    for (const StandingImage& st : engine.graphics.standing) due = std::min(due, cell_due_in(st.image, now));
    return due;
}

// Each stepped record marks its own rectangle dirty, so the refresh redraws only those places.
// Sprites within the `sphide` range are not left out: their cells go on while they are not drawn.
bool sprites_tick(Engine& engine, uint32_t now) {
    SpriteState& sp = engine.sprites;
    bool changed = false;
    for (int32_t n = 0; n < sp.defined_end; ++n) {
        Sprite& s = sp.table[static_cast<size_t>(n)];
        if (!s.visible || s.image.cell_count <= 1 || !s.defined()) continue;
        if (!advance_cell(s.image, now)) continue;
        add_dirty(engine, sprite_rect(s));
        changed = true;
    }
    for (Sprite2& s : sp.table2) {
        if (!s.visible || s.image.cell_count <= 1 || !s.defined()) continue;
        if (!advance_cell(s.image, now)) continue;
        add_dirty(engine, sprite2_rect(s));
        changed = true;
    }
    // Standing images have no visible flag; advance_cell itself turns away those without a picture
    // or with a single cell.
    for (StandingImage& st : engine.graphics.standing) {
        if (!advance_cell(st.image, now)) continue;
        add_dirty(engine, image_rect(st.image, st.x, st.y));
        changed = true;
    }
    return changed;
}

} // namespace velmor
