// The sprite commands: defining, moving, showing and hiding sprites, their cells, the queries,
// the wait for an animation, the recolouring and `testfunc`.
#include "core/cp932.h"
#include "core/engine.h"
#include "core/error_report.h"
#include "graphics/composition.h"
#include "graphics/image_loader.h"
#include "graphics/layers.h"
#include "graphics/sprites.h"
#include "input/buttons.h"
#include "input/waits.h"
#include "script/command_table.h"
#include "script/readers.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <limits>
#include <optional>

namespace velmor {
namespace {

// Clamps to the int32 range instead of overflowing: a relative move of 1 from 2147483647 stays at
// 2147483647. The caller must form its sum in 64 bits first.
int32_t saturate(int64_t v) {
    return static_cast<int32_t>(
        std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// Uses the sprite's state at the moment of the call, so a command that moves or replaces a picture
// calls it before the change for the old area and again afterwards for the new one. An undefined
// or hidden sprite adds nothing.
void mark(Engine& engine, const Sprite& s) {
    // A layer plug-in may paint anywhere: its sprite stands for the whole screen.
    if (s.defined() && s.visible)
        add_dirty(engine, is_layer_tag(s.tag) ? screen_rect(engine) : sprite_rect(s));
}

// Tests for an optional argument: the comma is consumed only when it is there, and false means
// that the argument was left out.
bool take_comma(Engine& engine) {
    if (skip_blanks(engine) != ',') return false;
    expect_comma(engine);
    return true;
}

// ", x, y [, opacity]": where `lsp`, `msp` and `amsp` put a sprite.
struct Placement {
    int32_t x = 0, y = 0;
    // Unset when the script gave no opacity; the callers then leave the record's opacity alone.
    std::optional<int32_t> opacity;
};

Placement read_placement(Engine& engine) {
    Placement at;
    expect_comma(engine);
    at.x = read_int(engine);
    expect_comma(engine);
    at.y = read_int(engine);
    if (take_comma(engine)) at.opacity = read_int(engine);
    return at;
}

// Shared by `lsp` and `lsph`, which differ only in the visibility they pass. The tag decides how
// many arguments follow: a layer tag ends the list, while any other tag needs a position.
void load_sprite(Engine& engine, int32_t visible) {
    before_display_change(engine, DisplayChange::Sprite);
    const int32_t n = read_int(engine);
    expect_comma(engine);
    std::string tag;
    read_str(engine, tag);
    if (is_layer_tag(tag)) {
        // "*N" stands for layer plug-in N: no picture and no position.
        Sprite& s = sprite_at(engine, n);
        // Still sees the old tag and picture, so the area they covered is redrawn. The call after
        // the change sees the layer tag and, if the sprite is visible, marks the whole screen.
        mark(engine, s);
        s.tag = tag;
        s.image.release();
        s.visible = visible;
        engine.sprites.note_defined(n);
        mark(engine, s);
        return;
    }
    const Placement at = read_placement(engine);
    Sprite& s = sprite_at(engine, n);
    // Must come before the tag, position and picture are overwritten, or the area of the old
    // picture would be lost.
    mark(engine, s);
    s.tag = tag;
    s.x = at.x;
    s.y = at.y;
    engine.sprites.note_defined(n);
    load_image(engine, s.image, tag);
    s.visible = visible;
    // Set after load_image so that the script's value has the last word: 300 becomes 255 and -5
    // becomes 0.
    if (at.opacity) s.image.opacity = std::clamp(*at.opacity, 0, 255);
    mark(engine, s);
}

void cmd_lsp(Engine& engine) {
    load_sprite(engine, 1);
}

void cmd_lsph(Engine& engine) {
    load_sprite(engine, 0);
}

// The area is marked first because mark skips a sprite whose tag is empty. Position and visibility
// stay as they were.
void clear_sprite(Engine& engine, Sprite& s) {
    mark(engine, s);
    s.tag.clear();
    s.image.release();
}

void cmd_csp(Engine& engine) {
    before_display_change(engine, DisplayChange::Sprite);
    const int32_t n = read_int(engine);
    // -1 clears every defined sprite and also moves it to (-1000, -1000); clearing a single sprite
    // keeps its position.
    if (n == -1) {
        for (Sprite& s : engine.sprites.table) {
            if (!s.defined()) continue;
            clear_sprite(engine, s);
            s.x = s.y = -1000;
        }
        // No slot is defined any more, so drawing and the animation tick have nothing to walk.
        // Clearing one sprite leaves the bound alone: it may be too high, since the loops skip
        // undefined slots, but never too low.
        engine.sprites.defined_end = 0;
        return;
    }
    Sprite& s = sprite_at(engine, n);
    if (s.defined()) clear_sprite(engine, s);
}

void cmd_vsp(Engine& engine) {
    before_display_change(engine, DisplayChange::Sprite);
    const int32_t n = read_int(engine);
    expect_comma(engine);
    // Reduced to 0 or 1 so that the comparison with the stored flag below recognises an unchanged
    // state.
    const int32_t v = read_int(engine) != 0 ? 1 : 0;
    Sprite& s = sprite_at(engine, n);
    if (!s.defined() || s.visible == v) return;
    s.visible = v;
    // Added directly, because mark would skip a sprite that has just been hidden.
    add_dirty(engine, sprite_rect(s));
}

Sprite& defined_sprite(Engine& engine, int32_t n) {
    Sprite& s = sprite_at(engine, n);
    if (!s.defined())
        report_error(engine, SJ("エラー"),
                     SJ("定義されていないスプライト") + std::to_string(n) + SJ("を使おうとしました。"));
    return s;
}

// Shared by `msp` (relative) and `amsp` (absolute). All arguments are read before the sprite is
// looked up, and the old area is marked before the position changes.
void move_sprite(Engine& engine, bool relative) {
    before_display_change(engine, DisplayChange::Sprite);
    const int32_t n = read_int(engine);
    const Placement at = read_placement(engine);
    Sprite& s = defined_sprite(engine, n);
    mark(engine, s);
    s.x = relative ? saturate(int64_t{s.x} + at.x) : at.x;
    s.y = relative ? saturate(int64_t{s.y} + at.y) : at.y;
    if (at.opacity) {
        // An unset opacity counts as fully opaque.
        const int64_t base = relative ? (s.image.opacity < 0 ? 255 : s.image.opacity) : 0;
        // The relative form adds to the present opacity: -55 on an unset one gives 255 - 55 = 200.
        // The absolute form starts from 0, so the argument itself is the result, clamped to
        // 0..255.
        s.image.opacity = static_cast<int32_t>(std::clamp<int64_t>(base + *at.opacity, 0, 255));
    }
    add_dirty(engine, sprite_rect(s));
}

void cmd_msp(Engine& engine) {
    move_sprite(engine, true);
}

void cmd_amsp(Engine& engine) {
    move_sprite(engine, false);
}

void cmd_cell(Engine& engine) {
    const int32_t n = read_int(engine);
    expect_comma(engine);
    const int32_t c = read_int(engine);
    Sprite& s = sprite_at(engine, n);
    // Stored as given: drawing and the wait list use the nearest existing cell.
    s.image.current_cell = c;
    // Restarts the timing, so the chosen cell gets its full wait from now on.
    s.image.animation_start = engine.platform.now_ms();
    mark(engine, s);
}

void cmd_spstr(Engine& engine) {
    std::string text;
    read_str(engine, text);
    run_sprite_commands(engine, text);
}

// Only the global flag changes. The sprites keep their own visible flags, so `allspresume`
// restores the same picture.
void cmd_allsphide(Engine& engine) {
    engine.graphics.all_sprites_hidden = true;
    add_dirty(engine, screen_rect(engine));
}

void cmd_allspresume(Engine& engine) {
    engine.graphics.all_sprites_hidden = false;
    add_dirty(engine, screen_rect(engine));
}

// Both ends belong to the range: `sphide 10,20` hides 10 and 20 as well, while `sphide 20,10`
// hides nothing.
void cmd_sphide(Engine& engine) {
    const int32_t a = read_int(engine);
    expect_comma(engine);
    const int32_t b = read_int(engine);
    engine.sprites.hidden_from = a;
    engine.sprites.hidden_to = b;
    add_dirty(engine, screen_rect(engine));
}

void cmd_spresume(Engine& engine) {
    // With from above to, no number can lie in the range; sprites_game_reset stores the same pair.
    engine.sprites.hidden_from = 9999;
    engine.sprites.hidden_to = -9999;
    add_dirty(engine, screen_rect(engine));
}

void cmd_spreload(Engine& engine) {
    const int32_t n = read_int(engine);
    if (n == -1) {
        MessageWindow& w = engine.message_window;
        if (w.window_image.tag.empty()) return;
        // Copied, because the record's own tag is emptied before load_image needs the text.
        const std::string tag = w.window_image.tag;
        w.window_image.tag.clear();
        load_image(engine, w.window_image, tag);
        add_dirty(engine, screen_rect(engine));
        return;
    }
    Sprite& s = sprite_at(engine, n);
    if (!s.defined()) return;
    mark(engine, s);
    // Only the record's copy is emptied. The sprite's tag stays, so the sprite remains defined for
    // the load and for the second mark.
    s.image.tag.clear();
    load_image(engine, s.image, s.tag);
    mark(engine, s);
}

// Whether the animation can still bring the sprite to another cell: a wait for one that cannot
// would never end, so the wait returns at once instead.
bool can_animate(const Engine& engine, const Sprite& s) {
    const ImageRecord& im = s.image;
    if (engine.core.closing || !s.defined() || !s.visible || !im.has_picture() || im.cell_count <= 1)
        return false;
    // Mirrors advance_cell: other loop modes do not wrap, stop or turn round at the ends, and an
    // empty wait list never lets a cell advance.
    if (im.loop_mode < 0 || im.loop_mode > 2 || im.cell_wait == never_advance) return false;
    return im.cell_wait != per_cell_waits || !im.wait_list.empty();
}

// With per-cell waits the list must not be empty, which can_animate ensures. A cell outside the
// list uses the nearest entry: cell 7 with three waits takes entry 2.
int32_t current_wait(const ImageRecord& im) {
    if (im.cell_wait != per_cell_waits) return im.cell_wait;
    const int64_t i = std::clamp<int64_t>(im.current_cell, 0, static_cast<int64_t>(im.wait_list.size()) - 1);
    return im.wait_list[static_cast<size_t>(i)];
}

// Waits until the animation has completed a run, then holds the final cell for its own time. The
// sprite is checked again after each pass, so the wait also ends when the sprite is hidden or
// cleared or the engine closes.
void cmd_spwait(Engine& engine) {
    const int32_t n = read_int(engine);
    Sprite& s = sprite_at(engine, n);
    ImageRecord& im = s.image;
    // One pass of a timed wait each, during which the animation runs.
    auto step = [&] {
        timed_wait(engine, 0, false);
        return can_animate(engine, s);
    };
    if (!can_animate(engine, s)) return;
    // Leaves cell 0 first; otherwise a back-and-forth animation, whose target is cell 0, would
    // count as finished before it started.
    if (im.loop_mode != 1)
        while (im.current_cell == 0)
            if (!step()) return;
    // Mode 2 ends back at cell 0: four cells run 0, 1, 2, 3, 2, 1, 0. The other modes end at the
    // last cell, here 3.
    const int32_t target = im.loop_mode == 2 ? 0 : im.cell_count - 1;
    while (im.current_cell != target)
        if (!step()) return;
    // In mode 1 advance_cell stays on the last cell by itself, so the wait needs no override.
    if (im.loop_mode == 1) {
        timed_wait(engine, current_wait(im), false);
        return;
    }
    // Hold the last cell for its time, then let the next one follow at once.
    const int32_t kept = im.cell_wait;
    // Read before cell_wait is replaced, or current_wait would return the replacement.
    const int32_t hold = current_wait(im);
    im.cell_wait = 99999;
    timed_wait(engine, hold, false);
    // The sprite may have been cleared during the wait; its record is then left alone.
    if (!s.defined()) return;
    im.cell_wait = kept;
    // The elapsed time becomes the clock reading itself, so advance_cell steps on as soon as that
    // exceeds the wait.
    im.animation_start = 0;
}

void cmd_getspmode(Engine& engine) {
    const int32_t v = read_num_var(engine, SJ("構文エラー"), SJ("getspmodeの第一引数は数字変数です。"));
    expect_comma(engine);
    const Sprite& s = sprite_at(engine, read_int(engine));
    engine.vars.numbers[static_cast<size_t>(v)] = s.visible;
    apply_limits(engine);
}

void cmd_getspsize(Engine& engine) {
    const Sprite& s = sprite_at(engine, read_int(engine));
    expect_comma(engine);
    const int32_t w = read_num_var(engine, SJ("構文エラー"), SJ("getspsizeの第ニ引数は数字変数です。"));
    expect_comma(engine);
    const int32_t h = read_num_var(engine, SJ("構文エラー"), SJ("getspsizeの第三引数は数字変数です。"));
    // -1 marks the fourth argument as absent. All variable numbers are read before the first
    // result is stored.
    int32_t cells = -1;
    if (take_comma(engine))
        cells = read_num_var(engine, SJ("構文エラー"), SJ("getspsizeの第四引数は数字変数です。"));
    engine.vars.numbers[static_cast<size_t>(w)] = s.image.visible_cell_width();
    engine.vars.numbers[static_cast<size_t>(h)] = s.image.height();
    if (cells >= 0) engine.vars.numbers[static_cast<size_t>(cells)] = s.image.cell_count;
    apply_limits(engine);
}

// Recolours the key-coloured band of the first cell from one colour to another, top to bottom.
void gradation(ImageRecord& im, const std::array<int32_t, 6>& c, const std::array<int32_t, 3>& key,
               int32_t mask) {
    if (!im.has_picture() || im.surface->bits != 24) return;
    Surface& p = *im.surface;
    const int cw = std::min(im.cell_width(), p.width);
    // In Alpha mode only the left half of the cell holds colour: a cell 200 wide is searched in
    // columns 0..99, and its mask starts at column 100.
    const int colour_w = im.mode == Transparency::Alpha ? cw / 2 : cw;
    // Pixels are stored blue first, while the key is given as red, green, blue.
    auto is_key = [&](const uint8_t* px) { return px[2] == key[0] && px[1] == key[1] && px[0] == key[2]; };
    auto row_has_key = [&](int y) {
        const uint8_t* r = p.row(y);
        for (int x = 0; x < colour_w; ++x)
            if (is_key(r + 3 * x)) return true;
        return false;
    };
    // The band runs from the first to the last row with a key pixel; rows without one in between
    // still count towards the gradient.
    int first = -1, last = -1;
    for (int y = 0; y < p.height; ++y)
        if (row_has_key(y)) {
            if (first < 0) first = y;
            last = y;
        }
    if (first < 0) return;
    const int64_t rows = last - first + 1;
    const uint8_t m = static_cast<uint8_t>(std::clamp(mask, 0, 255));
    for (int y = first; y <= last; ++y) {
        const int64_t i = y - first;
        auto mix = [&](int32_t a, int32_t b) {
            // Linear from a in the first row to b in the last: three rows from 0 to 255 give 0,
            // 127, 255. A single row takes a, which avoids dividing by zero.
            const int64_t v = rows == 1 ? a : ((rows - 1 - i) * a + i * b) / (rows - 1);
            return static_cast<uint8_t>(std::clamp<int64_t>(v, 0, 255));
        };
        const uint8_t red = mix(c[0], c[3]), green = mix(c[1], c[4]), blue = mix(c[2], c[5]);
        uint8_t* r = p.row(y);
        for (int x = 0; x < colour_w; ++x) {
            uint8_t* px = r + 3 * x;
            if (!is_key(px)) continue;
            px[0] = blue;
            px[1] = green;
            px[2] = red;
            if (colour_w + x < p.width) {
                uint8_t* mp = r + 3 * (colour_w + x);
                mp[0] = mp[1] = mp[2] = m;
            }
        }
    }
}

void cmd_sp_rgb_gradation(Engine& engine) {
    const int32_t n = read_int(engine);
    // The first three values are the top colour and the last three the bottom one, each as red,
    // green, blue.
    std::array<int32_t, 6> colours{};
    for (int32_t& v : colours) {
        expect_comma(engine);
        v = read_int(engine);
    }
    std::array<int32_t, 3> key{};
    for (int32_t& v : key) {
        expect_comma(engine);
        v = read_int(engine);
    }
    expect_comma(engine);
    const int32_t mask = read_int(engine);
    if (n == -1) {
        gradation(engine.message_window.window_image, colours, key, mask);
        add_dirty(engine, screen_rect(engine));
        return;
    }
    Sprite& s = sprite_at(engine, n);
    gradation(s.image, colours, key, mask);
    // One mark is enough, since recolouring changes neither size nor position.
    mark(engine, s);
}

void cmd_testfunc(Engine& engine) {
    const Sprite& s = engine.sprites.table[1];
    char text[32];
    std::snprintf(text, sizeof text, "%d %d", s.x, s.y);
    report_error(engine, text, text);
}

constexpr Phase G = Phase::Game;
constexpr Phase A = Phase::Any;

const CommandRow rows[] = {
    {"lsp", G, cmd_lsp},
    {"lsph", G, cmd_lsph},
    {"csp", G, cmd_csp},
    {"vsp", G, cmd_vsp},
    {"msp", G, cmd_msp},
    {"amsp", G, cmd_amsp},
    {"cell", G, cmd_cell},
    {"spstr", G, cmd_spstr},
    {"allsphide", G, cmd_allsphide},
    {"allspresume", G, cmd_allspresume},
    {"sphide", G, cmd_sphide},
    {"spresume", G, cmd_spresume},
    {"spreload", G, cmd_spreload},
    {"spwait", G, cmd_spwait},
    {"getspmode", A, cmd_getspmode},
    {"getspsize", G, cmd_getspsize},
    {"sp_rgb_gradation", G, cmd_sp_rgb_gradation},
    {"testfunc", A, cmd_testfunc},
};

} // namespace

std::span<const CommandRow> sprite_commands() {
    return rows;
}

} // namespace velmor
