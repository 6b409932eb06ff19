// The screen filters, bars and number displays, and the drawing commands that paint the window
// buffer directly and show it with `draw`.
#include "graphics/drawing.h"

#include "core/cp932.h"
#include "core/engine.h"
#include "core/error_report.h"
#include "graphics/composition.h"
#include "graphics/graphics_args.h"
#include "graphics/screenshot.h"
#include "graphics/sprites.h"
#include "graphics/transform.h"
#include "script/command_table.h"
#include "script/readers.h"
#include "text/glyph_cache.h"
#include "text/message_window.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace velmor {
namespace {

// Halving the int range leaves headroom for later arithmetic: even the distance between the two
// limits, 1073741823 - (-1073741824) = 2147483647, still fits an int.
int clamp_int(int64_t v) {
    return static_cast<int>(std::clamp<int64_t>(v, INT32_MIN / 2, INT32_MAX / 2));
}

// Writes without any bounds check, so the caller must pass a rectangle already clipped to the
// surface. Right and bottom are inclusive. The colour is 0xRRGGBB, while a pixel in memory is
// blue, green, red.
void fill_rect(Surface& s, const Rect& r, uint32_t rgb) {
    const auto b = static_cast<uint8_t>(rgb), g = static_cast<uint8_t>(rgb >> 8),
               red = static_cast<uint8_t>(rgb >> 16);
    for (int y = r.top; y <= r.bottom; ++y) {
        uint8_t* p = s.row(y) + static_cast<size_t>(r.left) * 3;
        for (int x = r.left; x <= r.right; ++x, p += 3) {
            p[0] = b;
            p[1] = g;
            p[2] = red;
        }
    }
}

// The rectangles a bar and a number display mark dirty (right and bottom inclusive, as given).
Rect bar_rect(const Bar& b) {
    return {b.x, b.y, clamp_int(int64_t{b.x} + b.full_width), clamp_int(int64_t{b.y} + b.height)};
}
// A value wider than the three-character field ("%3d" does not cut) widens the rectangle with it.
int number_length(int32_t value, char (&text)[16]) {
    // The longest int32 text, "-2147483648", has 11 characters, so the buffer never cuts it and
    // the returned length is the stored length. The value 5 gives "  5", length 3.
    return std::snprintf(text, sizeof text, "%3d", value);
}
// Measures the same text that draw_number renders, so the marked area follows the value's width.
// For 1234 in 10-pixel characters at x = 100 the right edge is 140, and the drawing ends at 139.
Rect number_rect(const NumberDisplay& n) {
    char text[16];
    const int64_t chars = number_length(n.value, text);
    return {n.x, n.y, clamp_int(int64_t{n.x} + chars * n.char_width), clamp_int(int64_t{n.y} + n.height)};
}

void draw_bar(Surface& target, const Bar& b, const Rect& area) {
    // The full value is the divisor of the next line.
    if (b.full_value == 0) return;
    // The product is taken in 64 bits before dividing: value 50 of 200 with a full width of 300
    // gives 50 * 300 / 200 = 75 pixels.
    const int64_t width = int64_t{b.value} * b.full_width / b.full_value;
    // The division truncates, so a small share can come to no pixels: 1 * 100 / 300 = 0. A
    // negative share is not drawn either.
    if (width <= 0 || b.height <= 0) return;
    // The bar covers width x height pixels from its corner.
    const Rect r =
        intersect(area, {b.x, b.y, clamp_int(b.x + width - 1), clamp_int(int64_t{b.y} + b.height - 1)});
    if (!r.empty()) fill_rect(target, r, b.rgb);
}

// Number displays are small: a field wider or taller than this is damage and draws nothing.
constexpr int max_number_cell = 256;

// Renders the text into a coverage map three times too large, reduces that to one coverage value
// per pixel, then blends the colour into the target by coverage. This smooths the glyph edges.
void draw_number(Engine& engine, Surface& target, const NumberDisplay& n, const Rect& area) {
    // Checked before the coverage maps are created. With at most 11 characters the large map stays
    // within 3 * 256 * 11 = 8448 by 3 * 256 = 768.
    if (n.char_width <= 0 || n.height <= 0 || n.char_width > max_number_cell || n.height > max_number_cell)
        return;
    char text[16];
    const int len = number_length(n.value, text);
    // The text holds only blanks, digits and a minus sign, so each char is its own code point.
    std::vector<char32_t> chars(text, text + len);
    // White on black at three times the size, then each pixel's coverage from its 3 x 3 block.
    Coverage big, cov;
    big.create(3 * n.char_width * len, 3 * n.height);
    engine.fonts.render({SJ("ＭＳ ゴシック"), 3 * n.height, 3 * n.char_width, false}, chars, 0, big);
    cov.create(n.char_width * len, n.height);
    reduce_thirds(big, cov);
    // The clip serves both buffers: the target's bounds keep the pixel writes inside it, and the
    // text's own rectangle keeps x - n.x and y - n.y inside the coverage map.
    const Rect r = intersect(
        intersect(area, {0, 0, target.width - 1, target.height - 1}),
        {n.x, n.y, clamp_int(int64_t{n.x} + cov.width - 1), clamp_int(int64_t{n.y} + n.height - 1)});
    if (r.empty()) return;
    const MulTable& t = mul_table();
    const uint8_t colour[3] = {static_cast<uint8_t>(n.rgb), static_cast<uint8_t>(n.rgb >> 8),
                               static_cast<uint8_t>(n.rgb >> 16)};
    for (int y = r.top; y <= r.bottom; ++y) {
        uint8_t* p = target.row(y) + static_cast<size_t>(r.left) * 3;
        for (int x = r.left; x <= r.right; ++x, p += 3) {
            const uint8_t c = cov.at(x - n.x, y - n.y);
            if (c == 0) continue;
            // The table holds a * b / 255 truncated. A pixel byte of 100 under colour 200 at
            // coverage 128 becomes 100 * 127 / 255 + 200 * 128 / 255 = 49 + 100 = 149.
            for (int i = 0; i < 3; ++i)
                p[i] = static_cast<uint8_t>(std::min(255, t[p[i]][255 - c] + t[colour[i]][c]));
        }
    }
}

} // namespace

void draw_overlays(Engine& engine, Surface& target, const Rect& area) {
    GraphicsState& g = engine.graphics;
    // Everything below draws inside this clipped area; fill_rect relies on it, having no check of
    // its own.
    const Rect a = intersect(area, {0, 0, target.width - 1, target.height - 1});
    if (a.empty()) return;
    // An x of -1 marks an unused slot. Slots are painted in index order, so a higher bar covers a
    // lower one, and the numbers come after all bars to stay readable on top.
    for (const Bar& b : g.bars)
        if (b.x != -1 && !intersect(bar_rect(b), a).empty()) draw_bar(target, b, a);
    // Testing the rectangle first spares the font rendering for displays outside the area.
    for (const NumberDisplay& n : g.numbers)
        if (n.x != -1 && !intersect(number_rect(n), a).empty()) draw_number(engine, target, n, a);
}

namespace {

// Reads one further argument. A command's first argument has no comma before it and is read with
// read_int directly.
void next(Engine& engine, int32_t& v) {
    expect_comma(engine);
    v = read_int(engine);
}

// report_error does not return, so the result is a valid index into the bars or the number
// displays. `what` names the kind of slot in the message.
size_t overlay_index(Engine& engine, int32_t n, const std::string& what) {
    if (n < 0 || n >= overlay_count)
        report_error(engine, SJ("エラー"), what + std::to_string(n) + SJ("は範囲外です（0～99）。"));
    return static_cast<size_t>(n);
}

void cmd_nega(Engine& engine) {
    engine.graphics.filters.nega = read_int(engine);
    // The filter changes every pixel, so the whole screen has to be composed again.
    add_dirty(engine, screen_rect(engine));
}

void cmd_monocro(Engine& engine) {
    ScreenFilters& f = engine.graphics.filters;
    // Only looks at the next character; the reader chosen below still consumes it. A colour
    // literal, a string and the bare word off are the three accepted forms.
    const char c = skip_blanks(engine);
    uint32_t rgb = 0;
    if (c == '#') {
        rgb = read_color(engine);
    } else if (c == '"' || c == '$') {
        std::string text;
        read_str(engine, text);
        // Compared in lower case, so "OFF" in a string works too. Any other text must be a colour.
        if (lower_ascii(text) == "off") {
            f.monocro = false;
            add_dirty(engine, screen_rect(engine));
            return;
        }
        rgb = color_of_text(engine, text);
    } else if (take_bare_word(engine, "off")) {
        f.monocro = false;
        add_dirty(engine, screen_rect(engine));
        return;
    } else {
        report_error(engine, SJ("構文エラー"),
                     SJ("monocro命令の次は#rrggbbで色指定、もしくは、offでモノクロ指定を解除、です。"));
    }
    f.monocro = true;
    // Splits 0xRRGGBB into its bytes: #ff8040 gives red 255, green 128 and blue 64.
    f.tint_red = static_cast<uint8_t>(rgb >> 16);
    f.tint_green = static_cast<uint8_t>(rgb >> 8);
    f.tint_blue = static_cast<uint8_t>(rgb);
    add_dirty(engine, screen_rect(engine));
}

void cmd_bar(Engine& engine) {
    const int32_t n = read_int(engine);
    // The arguments are collected in a local and the slot number is checked after them, so an
    // error on the way leaves the existing bar unchanged.
    Bar b;
    next(engine, b.value);
    next(engine, b.x);
    next(engine, b.y);
    next(engine, b.full_width);
    next(engine, b.height);
    next(engine, b.full_value);
    expect_comma(engine);
    b.rgb = read_color(engine);
    Bar& slot = engine.graphics.bars[overlay_index(engine, n, SJ("バー番号"))];
    // The old rectangle must be marked before the slot is overwritten, or a moved or shrunk bar
    // would leave its former pixels behind. Passing -1 as x removes the bar: the old area is
    // marked and no new one.
    if (slot.x != -1) add_dirty(engine, bar_rect(slot));
    slot = b;
    if (slot.x != -1) add_dirty(engine, bar_rect(slot));
}

void cmd_barclear(Engine& engine) {
    // Frees the slots without marking anything dirty, so the bars leave the picture when their
    // areas are next composed.
    for (Bar& b : engine.graphics.bars) b.x = -1;
}

void cmd_prnum(Engine& engine) {
    const int32_t n = read_int(engine);
    NumberDisplay d;
    next(engine, d.value);
    next(engine, d.x);
    next(engine, d.y);
    next(engine, d.char_width);
    next(engine, d.height);
    expect_comma(engine);
    d.rgb = read_color(engine);
    NumberDisplay& slot = engine.graphics.numbers[overlay_index(engine, n, SJ("数字表示番号"))];
    // The old rectangle depends on the old value, so it is taken before the overwrite. Going from
    // 1000 to 5 in 10-pixel characters, it is 40 wide against 30 for the new one.
    if (slot.x != -1) add_dirty(engine, number_rect(slot));
    slot = d;
    if (slot.x != -1) add_dirty(engine, number_rect(slot));
}

void cmd_prnumclear(Engine& engine) {
    for (NumberDisplay& d : engine.graphics.numbers) d.x = -1;
}

// The window buffer takes what the window shows now (the last presented frame).
void copy_shown_frame(Engine& engine) {
    Surface& display = engine.graphics.display;
    std::vector<uint8_t> rgb;
    int w = 0, h = 0;
    // Without a frame of exactly the buffer's size the window buffer keeps its content.
    if (!presented_frame_rgb(engine, rgb, w, h) || w != display.width || h != display.height) return;
    for (int y = 0; y < h; ++y) {
        uint8_t* d = display.row(y);
        const uint8_t* s = rgb.data() + static_cast<size_t>(y) * w * 3;
        for (int x = 0; x < w; ++x) {
            // The frame comes as red, green, blue and the surface stores blue first, so the outer
            // two bytes swap places.
            d[3 * x] = s[3 * x + 2];
            d[3 * x + 1] = s[3 * x + 1];
            d[3 * x + 2] = s[3 * x];
        }
    }
}

void cmd_ofscpy(Engine& engine) {
    copy_shown_frame(engine);
}

void cmd_bgcpy(Engine& engine) {
    // Has to run first, since the new background is copied from the window buffer it fills.
    copy_shown_frame(engine);
    GraphicsState& g = engine.graphics;
    g.background.release();
    g.background_load.release();
    // A separate copy, so later drawing into the window buffer does not alter the background.
    g.background.surface = std::make_unique<Surface>(g.display);
    g.background_name = "*bgcpy";
}

void cmd_drawclear(Engine& engine) {
    engine.graphics.display.fill(0, 0, 0);
}

void cmd_drawfill(Engine& engine) {
    const int32_t r = read_int(engine);
    expect_comma(engine);
    const int32_t g = read_int(engine);
    expect_comma(engine);
    const int32_t b = read_int(engine);
    // Limits before narrowing; a bare cast would turn 300 into 44 instead of 255.
    auto byte = [](int32_t v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); };
    // The script gives red, green, blue, while fill takes blue first.
    engine.graphics.display.fill(byte(b), byte(g), byte(r));
}

void cmd_drawbg(Engine& engine) {
    GraphicsState& g = engine.graphics;
    if (const Surface* bg = g.background.surface.get())
        copy_block(g.display, *bg, 0, 0, bg->width, bg->height, screen_rect(engine));
}

// ", x, y, scale x, scale y, angle" of the transforming drawing commands.
struct Transformation {
    int32_t x = 0, y = 0, scale_x = 100, scale_y = 100, angle = 0;
};

// `first` tells whether x opens the argument list, as in drawbg2, or follows other arguments and
// needs its comma read, as in drawsp2.
Transformation read_transformation(Engine& engine, bool first) {
    Transformation t;
    if (first)
        t.x = read_int(engine);
    else
        next(engine, t.x);
    next(engine, t.y);
    next(engine, t.scale_x);
    next(engine, t.scale_y);
    next(engine, t.angle);
    return t;
}

void cmd_drawbg2(Engine& engine) {
    // Read before the background is checked, so the arguments are consumed even when there is
    // nothing to draw.
    const Transformation t = read_transformation(engine, true);
    GraphicsState& g = engine.graphics;
    if (!g.background.surface) return;
    // The transform reads its source while writing the window buffer; a copy keeps them apart.
    const Surface picture = *g.background.surface;
    draw_transformed(g.display, copy_source(picture), t.x, t.y, t.scale_x, t.scale_y, t.angle, Blend::Normal,
                     screen_rect(engine));
}

// "n, cell, opacity": sets the sprite's cell and opacity as the drawing commands do.
Sprite& sprite_for_drawing(Engine& engine, int32_t& kept_opacity) {
    const int32_t n = read_int(engine);
    int32_t cell = 0, opacity = 0;
    next(engine, cell);
    next(engine, opacity);
    Sprite& s = sprite_at(engine, n);
    // An image with no cells counts as having one, which keeps the upper limit at 0 and the
    // clamp's range valid.
    s.image.current_cell = std::clamp(cell, 0, std::max(s.image.cell_count, 1) - 1);
    // Handed to the caller, which can put it back after drawing. The chosen cell stays selected.
    kept_opacity = s.image.opacity;
    s.image.opacity = std::clamp(opacity, 0, 255);
    return s;
}

void cmd_drawsp(Engine& engine) {
    int32_t kept = 0;
    Sprite& s = sprite_for_drawing(engine, kept);
    int32_t x = 0, y = 0;
    next(engine, x);
    next(engine, y);
    draw_image(engine.graphics.display, s.image, x, y, screen_rect(engine));
}

void cmd_drawsp2(Engine& engine) {
    int32_t kept = 0;
    Sprite& s = sprite_for_drawing(engine, kept);
    const Transformation t = read_transformation(engine, false);
    draw_transformed(engine.graphics.display, s.image, t.x, t.y, t.scale_x, t.scale_y, t.angle, Blend::Normal,
                     screen_rect(engine));
    s.image.opacity = kept;
}

void cmd_drawsp3(Engine& engine) {
    int32_t kept = 0;
    Sprite& s = sprite_for_drawing(engine, kept);
    int32_t x = 0, y = 0, m11 = 0, m12 = 0, m21 = 0, m22 = 0;
    // The list is walked in order, so it must match the script's argument order.
    for (int32_t* v : {&x, &y, &m11, &m12, &m21, &m22}) next(engine, *v);
    draw_linear(engine.graphics.display, transform_source(s.image), x, y, m11, m12, m21, m22,
                screen_rect(engine));
    s.image.opacity = kept;
}

void cmd_drawtext(Engine& engine) {
    compose_message_window(engine, engine.graphics.display, screen_rect(engine));
}

void cmd_draw(Engine& engine) {
    present_display(engine);
}

// `blt`: the button picture stretched straight onto the window, nearest pixel, clipped on every
// side of both pictures; nothing without a picture or for an empty rectangle.
void cmd_blt(Engine& engine) {
    // Slots 0 to 3 are the destination's x, y, width and height, 4 and 5 the source corner, 6 and
    // 7 the source size.
    int32_t v[8];
    for (int k = 0; k < 6; ++k) {
        if (k) expect_comma(engine);
        v[k] = read_int(engine);
    }
    // Without a source size the destination's size is used, which copies pixel for pixel.
    v[6] = v[2];
    v[7] = v[3];
    if (skip_blanks(engine) == ',') {
        expect_comma(engine);
        v[6] = read_int(engine);
        expect_comma(engine);
        v[7] = read_int(engine);
    }
    const int64_t dx = v[0], dy = v[1], dw = v[2], dh = v[3], sx = v[4], sy = v[5], sw = v[6], sh = v[7];
    const Surface& src = engine.buttons.image24;
    Surface& dst = engine.graphics.display;
    if (src.width <= 0 || src.height <= 0 || dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0) return;
    // The visible part of the destination, with x1 and y1 exclusive.
    const int64_t x0 = std::max<int64_t>(dx, 0), x1 = std::min<int64_t>(dx + dw, dst.width);
    const int64_t y0 = std::max<int64_t>(dy, 0), y1 = std::min<int64_t>(dy + dh, dst.height);
    if (x0 >= x1 || y0 >= y1) return;
    for (int64_t y = y0; y < y1; ++y) {
        // Measured from the unclipped dy, so a picture partly off the window keeps its scale and
        // position. With sy = 10, sh = 50 and dh = 100, row 99 reads 10 + 99 * 50 / 100 = 59.
        const int64_t py = sy + (y - dy) * sh / dh;
        if (py < 0 || py >= src.height) continue;
        const uint8_t* srow = src.row(static_cast<int>(py));
        uint8_t* drow = dst.row(static_cast<int>(y));
        for (int64_t x = x0; x < x1; ++x) {
            const int64_t px = sx + (x - dx) * sw / dw;
            if (px < 0 || px >= src.width) continue;
            std::memcpy(drow + 3 * x, srow + 3 * px, 3);
        }
    }
    // Only the touched part is presented; a Rect includes its right and bottom, hence the - 1.
    present_display(engine, Rect{static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1 - 1),
                                 static_cast<int>(y1 - 1)});
}

// Bends the composed screen: each column's middle rows stretched over its whole height, more
// towards the sides.
void cmd_panoramatest(Engine& engine) {
    // Brings the composition up to date before it is read. The result goes to the window buffer,
    // so the source stays intact while columns are written.
    refresh(engine, screen_rect(engine));
    GraphicsState& g = engine.graphics;
    const Surface& c = g.composition;
    Surface& out = g.display;
    const int w = c.width, h = c.height;
    for (int x = 0; x < w; ++x) {
        const double d = x - w / 2;
        // The rows cut off at the top and the bottom of this column: none in the middle, and at x
        // = 0 of a 640-wide screen about 0.999 * 640 / 24, truncated to 26.
        const auto k = static_cast<int>(std::fabs(std::trunc((1 - std::cos(d * 3.14 / w)) * w / 24)));
        const int rows = std::max(1, h - 2 * k);
        for (int y = 0; y < h; ++y) {
            // Each output row averages the two source rows it falls between.
            const int64_t pos = (int64_t{y} * rows * 256) / h;
            // The position has 8 fraction bits. At height 480 with k = 26 there are 428 rows; y =
            // 100 gives 22826, which is row 26 + 89 = 115 and fraction 42.
            const int sy = std::clamp(k + static_cast<int>(pos >> 8), 0, h - 1);
            // Stops at the last row of the kept band, so the bottom output rows do not mix in rows
            // that were cut off.
            const int sy2 = std::min(sy + 1, std::min(h - 1, k + rows - 1));
            const int f = static_cast<int>(pos & 255);
            const uint8_t* p = c.row(sy) + 3 * x;
            const uint8_t* q = c.row(sy2) + 3 * x;
            uint8_t* o = out.row(y) + 3 * x;
            // The two weights add up to 256, so the shift brings the sum back to a byte; in the
            // example above they are 214 and 42.
            for (int i = 0; i < 3; ++i) o[i] = static_cast<uint8_t>((p[i] * (256 - f) + q[i] * f) >> 8);
        }
    }
    present_display(engine);
}

constexpr Phase G = Phase::Game;

// Two spellings share one handler: ofscpy and ofscopy, bgcpy and bgcopy.
const CommandRow rows[] = {
    {"nega", G, cmd_nega},
    {"monocro", G, cmd_monocro},
    {"bar", G, cmd_bar},
    {"barclear", G, cmd_barclear},
    {"prnum", G, cmd_prnum},
    {"prnumclear", G, cmd_prnumclear},
    {"blt", G, cmd_blt},
    {"ofscpy", G, cmd_ofscpy},
    {"ofscopy", G, cmd_ofscpy},
    {"bgcpy", G, cmd_bgcpy},
    {"bgcopy", G, cmd_bgcpy},
    {"drawclear", G, cmd_drawclear},
    {"drawfill", G, cmd_drawfill},
    {"drawbg", G, cmd_drawbg},
    {"drawbg2", G, cmd_drawbg2},
    {"drawsp", G, cmd_drawsp},
    {"drawsp2", G, cmd_drawsp2},
    {"drawsp3", G, cmd_drawsp3},
    {"drawtext", G, cmd_drawtext},
    {"draw", G, cmd_draw},
    {"panoramatest", G, cmd_panoramatest},
};

} // namespace

// The span points at a table with static lifetime, so it stays valid for the whole run.
std::span<const CommandRow> drawing_commands() {
    return rows;
}

} // namespace velmor
