// Rotating and scaling sprites: the 256 slots, their rectangles, their layer and their commands.
#include "core/cp932.h"
#include "core/engine.h"
#include "core/error_report.h"
#include "graphics/composition.h"
#include "graphics/image_loader.h"
#include "graphics/layers.h"
#include "graphics/sprites.h"
#include "graphics/transform.h"
#include "script/command_table.h"
#include "script/readers.h"

#include <algorithm>
#include <limits>
#include <optional>

namespace velmor {

// Returns the slot itself, not a copy, so what the commands change through it is what the layer
// draws next.
Sprite2& sprite2_at(Engine& engine, int32_t n) {
    if (n < 0 || n >= sprite2_count)
        report_error(engine, SJ("エラー"),
                     SJ("スプライト２番号") + std::to_string(n) + SJ("は範囲外です（0～255）。"));
    return engine.sprites.table2[static_cast<size_t>(n)];
}

// The angle is not passed on, so a slot's rectangle is the same at every angle.
Rect sprite2_rect(const Sprite2& s) {
    return transformed_rect(s.image, s.x, s.y, s.scale_x, s.scale_y);
}

void draw_rotating_sprites(Engine& engine, Surface& target, const Rect& area) {
    const SpriteState& sp = engine.sprites;
    if (sp.all2_hidden) return;
    // Counting down puts lower numbers on top: slot 0 is drawn last and covers the others.
    for (int32_t n = sprite2_count - 1; n >= 0; --n) {
        const Sprite2& s = sp.table2[static_cast<size_t>(n)];
        if (!s.defined() || !s.visible) continue;
        draw_transformed(target, s.image, s.x, s.y, s.scale_x, s.scale_y, s.angle, blend_of(s.blend), area);
    }
}

namespace {

int32_t saturate(int64_t v) {
    return static_cast<int32_t>(
        std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// Changes are bracketed by two calls, one before and one after, so both the place a sprite leaves
// and the place it takes are redrawn. A hidden or undefined slot marks nothing.
void mark(Engine& engine, const Sprite2& s) {
    if (s.defined() && s.visible) add_dirty(engine, sprite2_rect(s));
}

// ", x, y, scale x, scale y, angle [, opacity]": where the load and move commands put a slot.
struct Placement2 {
    int32_t x = 0, y = 0, scale_x = 0, scale_y = 0, angle = 0;
    // Empty when the script gave none, which a load and a move treat differently.
    std::optional<int32_t> opacity;
};

Placement2 read_placement(Engine& engine) {
    Placement2 at;
    for (int32_t* v : {&at.x, &at.y, &at.scale_x, &at.scale_y, &at.angle}) {
        expect_comma(engine);
        *v = read_int(engine);
    }
    // Only a further comma announces an opacity; without one the command ends after the angle.
    if (skip_blanks(engine) == ',') {
        expect_comma(engine);
        at.opacity = read_int(engine);
    }
    return at;
}

// Brought into 0..359 by one turn at most, as the moves do.
int32_t corrected_angle(int32_t a) {
    // One turn only: 350 moved by 20 gives 370 and becomes 10, but 730 becomes 370 and stays
    // there.
    if (a >= 360) return a - 360;
    if (a < 0) return saturate(int64_t{a} + 360);
    return a;
}

// Shared by the six load commands, which differ only in starting visibility and blend number. All
// arguments are read before the slot is touched.
void load_sprite2(Engine& engine, int32_t visible, int32_t blend) {
    before_display_change(engine, DisplayChange::Sprite);
    const int32_t n = read_int(engine);
    expect_comma(engine);
    std::string tag;
    read_str(engine, tag);
    const Placement2 at = read_placement(engine);
    Sprite2& s = sprite2_at(engine, n);
    // Must run while the old picture, place and visibility are still in the slot; they give the
    // area to repaint.
    mark(engine, s);
    s.blend = blend;
    s.x = at.x;
    s.y = at.y;
    s.scale_x = at.scale_x;
    s.scale_y = at.scale_y;
    s.angle = at.angle;
    s.tag = tag;
    load_image(engine, s.image, tag);
    // Set after the load, since it belongs to the record the load fills. An omitted opacity means
    // fully opaque.
    s.image.opacity = at.opacity ? std::clamp(*at.opacity, 0, 255) : 255;
    s.visible = visible;
    mark(engine, s);
}

void cmd_lsp2(Engine& engine) {
    load_sprite2(engine, 1, 0);
}
void cmd_lsph2(Engine& engine) {
    load_sprite2(engine, 0, 0);
}
void cmd_lsp2add(Engine& engine) {
    load_sprite2(engine, 1, 1);
}
void cmd_lsph2add(Engine& engine) {
    load_sprite2(engine, 0, 1);
}
void cmd_lsp2sub(Engine& engine) {
    load_sprite2(engine, 1, 2);
}
void cmd_lsph2sub(Engine& engine) {
    load_sprite2(engine, 0, 2);
}

// The area is marked before the release, because its size comes from the picture.
void clear_sprite2(Engine& engine, Sprite2& s) {
    mark(engine, s);
    s.tag.clear();
    s.image.release();
}

void cmd_csp2(Engine& engine) {
    before_display_change(engine, DisplayChange::Sprite);
    const int32_t n = read_int(engine);
    if (n == -1) {
        for (Sprite2& s : engine.sprites.table2) {
            if (s.defined()) clear_sprite2(engine, s);
            // Clearing all also moves every slot to -1000, undefined ones included; clearing a
            // single slot leaves its position alone.
            s.x = s.y = -1000;
        }
        return;
    }
    Sprite2& s = sprite2_at(engine, n);
    if (s.defined()) clear_sprite2(engine, s);
}

void cmd_vsp2(Engine& engine) {
    before_display_change(engine, DisplayChange::Sprite);
    const int32_t n = read_int(engine);
    expect_comma(engine);
    const int32_t v = read_int(engine) != 0 ? 1 : 0;
    Sprite2& s = sprite2_at(engine, n);
    // An unchanged visibility needs no repaint, so the command ends here.
    if (!s.defined() || s.visible == v) return;
    s.visible = v;
    // Marked directly, because mark() skips hidden sprites and one just hidden must still be
    // erased.
    add_dirty(engine, sprite2_rect(s));
}

// Relative moves add to each stored value and absolute ones replace it: a horizontal scale of 100
// given 20 becomes 120 or 20. An omitted opacity stays as it was in both.
void move_sprite2(Engine& engine, bool relative) {
    before_display_change(engine, DisplayChange::Sprite);
    const int32_t n = read_int(engine);
    const Placement2 at = read_placement(engine);
    Sprite2& s = sprite2_at(engine, n);
    if (!s.defined())
        report_error(engine, SJ("エラー"),
                     SJ("定義されていないスプライト２") + std::to_string(n) + SJ("を使おうとしました。"));
    mark(engine, s);
    auto value = [&](int32_t old, int32_t given) {
        return relative ? saturate(int64_t{old} + given) : given;
    };
    s.x = value(s.x, at.x);
    s.y = value(s.y, at.y);
    s.scale_x = value(s.scale_x, at.scale_x);
    s.scale_y = value(s.scale_y, at.scale_y);
    // The correction applies to absolute angles too, so a given -90 is stored as 270.
    s.angle = corrected_angle(value(s.angle, at.angle));
    if (at.opacity) {
        // An unset opacity counts as fully opaque.
        const int64_t base = relative ? (s.image.opacity < 0 ? 255 : s.image.opacity) : 0;
        // With a base of 0 the absolute form takes the given number as it is. Relative, 200 plus
        // 100 is held at 255.
        s.image.opacity = static_cast<int32_t>(std::clamp<int64_t>(base + *at.opacity, 0, 255));
    }
    mark(engine, s);
}

void cmd_msp2(Engine& engine) {
    move_sprite2(engine, true);
}
void cmd_amsp2(Engine& engine) {
    move_sprite2(engine, false);
}

// Only the layer's flag changes. Each slot keeps its own visibility, so `allsp2resume` brings back
// just those that were showing, and the whole screen is repainted both times.
void cmd_allsp2hide(Engine& engine) {
    engine.sprites.all2_hidden = true;
    add_dirty(engine, screen_rect(engine));
}
void cmd_allsp2resume(Engine& engine) {
    engine.sprites.all2_hidden = false;
    add_dirty(engine, screen_rect(engine));
}

constexpr Phase G = Phase::Game;

const CommandRow rows[] = {
    {"lsp2", G, cmd_lsp2},
    {"lsph2", G, cmd_lsph2},
    {"lsp2add", G, cmd_lsp2add},
    {"lsph2add", G, cmd_lsph2add},
    {"lsp2sub", G, cmd_lsp2sub},
    {"lsph2sub", G, cmd_lsph2sub},
    {"csp2", G, cmd_csp2},
    {"vsp2", G, cmd_vsp2},
    {"msp2", G, cmd_msp2},
    {"amsp2", G, cmd_amsp2},
    {"allsp2hide", G, cmd_allsp2hide},
    {"allsp2resume", G, cmd_allsp2resume},
};

} // namespace

std::span<const CommandRow> rotating_sprite_commands() {
    return rows;
}

} // namespace velmor
