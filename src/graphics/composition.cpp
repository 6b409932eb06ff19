// The blit, the dirty rectangle, the refresh in layer order and the effect argument reader.
#include "graphics/composition.h"

#include "core/cp932.h"
#include "core/engine.h"
#include "core/error_report.h"
#include "graphics/effects.h"
#include "graphics/layers.h"
#include "graphics/sprites.h"
#include "script/readers.h"
#include "ui/right_click.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace velmor {
namespace {

// The key is taken over the whole picture's width, so all cells of an animated picture share one
// corner pixel; blit_source can ask for a key per cell instead.
ColourKey key_of(const ImageRecord& im, const Surface& src) {
    return colour_key(im, src, 0, src.width);
}

// One row of an opaque or keyed picture; `s` is 24-bit here.
void row_keyed(uint8_t* d, const uint8_t* s, int n, const ColourKey& k, int o) {
    // A negative `o` means opaque. Otherwise the two table rows weigh source and destination with
    // shares that add up to 255: an opacity of 64 takes row 64 for the source and row 191 for what
    // is already there.
    const MulTable& t = mul_table();
    const uint8_t* to = t[static_cast<size_t>(o < 0 ? 255 : o)].data();
    const uint8_t* tn = t[static_cast<size_t>(o < 0 ? 0 : 255 - o)].data();
    for (int i = 0; i < n; ++i, s += 3, d += 3) {
        // Skipping a keyed pixel leaves the destination as it was; both pointers still advance,
        // because the loop header moves them.
        if (k.enabled && s[0] == k.b && s[1] == k.g && s[2] == k.r) continue;
        if (o < 0) {
            d[0] = s[0];
            d[1] = s[1];
            d[2] = s[2];
        } else {
            d[0] = static_cast<uint8_t>(to[s[0]] + tn[d[0]]);
            d[1] = static_cast<uint8_t>(to[s[1]] + tn[d[1]]);
            d[2] = static_cast<uint8_t>(to[s[2]] + tn[d[2]]);
        }
    }
}

void row_indexed(uint8_t* d, const uint8_t* s, int n, const Surface& src, const ColourKey& k, int o) {
    const MulTable& t = mul_table();
    // An opaque row has no branch of its own here: rows 255 and 0 of the table give the palette
    // colour alone.
    const uint8_t* to = t[static_cast<size_t>(o < 0 ? 255 : o)].data();
    const uint8_t* tn = t[static_cast<size_t>(o < 0 ? 0 : 255 - o)].data();
    for (int i = 0; i < n; ++i, d += 3) {
        const uint8_t idx = s[i];
        const uint32_t c = src.palette[idx];
        // Palette entries hold blue in the low byte: 0x00FF8040 gives b = 0x40, g = 0x80 and r =
        // 0xFF.
        const uint8_t b = static_cast<uint8_t>(c), g = static_cast<uint8_t>(c >> 8),
                      r = static_cast<uint8_t>(c >> 16);
        // By index, only that one palette entry is transparent; by colour, every entry with the
        // same colour is.
        if (k.enabled && (k.by_index ? idx == k.index : (b == k.b && g == k.g && r == k.r))) continue;
        d[0] = static_cast<uint8_t>(to[b] + tn[d[0]]);
        d[1] = static_cast<uint8_t>(to[g] + tn[d[1]]);
        d[2] = static_cast<uint8_t>(to[r] + tn[d[2]]);
    }
}

// Alpha rows: the mask byte m gives opacity 255 - m. Pictures are mostly runs of m = 255
// (transparent: skipped) and m = 0 (opaque: copied whole), which is exactly what the table gives
// for them; only the pixels in between are blended.
// Whether the 24 mask bytes of pixels i..i+7 all equal the byte repeated in `v`: a run test
// eight pixels at a time (a whole-pixel match implies the first-byte match the blend uses).
bool eight_masks_are(const uint8_t* m, int i, uint64_t v) {
    // Copied with memcpy because a pixel's mask may start at any address, where a direct 64-bit
    // read would need alignment.
    uint64_t a, b, c;
    std::memcpy(&a, m + 3 * i, 8);
    std::memcpy(&b, m + 3 * i + 8, 8);
    std::memcpy(&c, m + 3 * i + 16, 8);
    return (a == v) & (b == v) & (c == v);
}

// The end of the run of pixels from i whose mask byte is `value`.
int run_end(const uint8_t* m, int i, int n, uint8_t value) {
    // Multiplying repeats the byte eight times, so 255 becomes eight bytes of 0xFF. When a group
    // of eight fails the test, the second loop finds the exact end pixel by pixel.
    const uint64_t v = value * 0x0101010101010101ull;
    while (i + 8 <= n && eight_masks_are(m, i, v)) i += 8;
    while (i < n && m[3 * i] == value) ++i;
    return i;
}

void row_alpha(uint8_t* d, const uint8_t* s, const uint8_t* m, int n, int o) {
    const MulTable& t = mul_table();
    int i = 0;
    while (i < n) {
        // All three branches move i forward: the run searches start on a pixel that already
        // matches, so they pass at least that one.
        const uint8_t mv = m[3 * i];
        if (mv == 255) {
            i = run_end(m, i, n, 255);
            continue;
        }
        // Copying is right only without an extra opacity; with `o` set, even fully opaque pixels
        // must go through the blend below.
        if (mv == 0 && o < 0) {
            const int j = run_end(m, i, n, 0);
            std::memcpy(d + 3 * i, s + 3 * i, static_cast<size_t>(j - i) * 3);
            i = j;
            continue;
        }
        // A mask byte of 55 gives an opacity of 200. A picture opacity of 128 then replaces it by
        // the table's entry for 200 and 128, and the destination gets the rest up to 255.
        int a = 255 - mv;
        if (o >= 0) a = t[static_cast<size_t>(a)][static_cast<size_t>(o)];
        const uint8_t* ta = t[static_cast<size_t>(a)].data();
        const uint8_t* tb = t[static_cast<size_t>(255 - a)].data();
        uint8_t* dp = d + 3 * i;
        const uint8_t* sp = s + 3 * i;
        dp[0] = static_cast<uint8_t>(ta[sp[0]] + tb[dp[0]]);
        dp[1] = static_cast<uint8_t>(ta[sp[1]] + tb[dp[1]]);
        dp[2] = static_cast<uint8_t>(ta[sp[2]] + tb[dp[2]]);
        ++i;
    }
}

// Rendered text: the colour half is already multiplied by coverage.
void row_text(uint8_t* d, const uint8_t* s, const uint8_t* m, int n, int o) {
    const MulTable& t = mul_table();
    const uint8_t* to = t[static_cast<size_t>(o < 0 ? 255 : o)].data();
    for (int i = 0; i < n; ++i, s += 3, m += 3, d += 3) {
        // The mask byte is used directly as the share of the background that stays, not inverted
        // as in row_alpha.
        const uint8_t* tm = t[m[0]].data();
        // The two parts are not shares of one opacity, so their sum can pass 255: 200 + 100 is
        // held at 255, where a plain cast would wrap to 44.
        for (int c = 0; c < 3; ++c) d[c] = static_cast<uint8_t>(std::min(255, tm[d[c]] + to[s[c]]));
    }
}

} // namespace

ColourKey colour_key(const ImageRecord& im, const Surface& src, int first, int width) {
    ColourKey k;
    auto from_pixel = [&](int x) {
        // Row 0 is the one blit draws at the top, so the corner modes read the picture's upper
        // corners.
        const uint8_t* p = src.row(0);
        if (src.bits == 8) {
            // On an indexed picture the corner's index itself is the key, so another palette entry
            // of the same colour stays visible.
            k.by_index = true;
            k.index = p[x];
        } else {
            k.b = p[3 * x];
            k.g = p[3 * x + 1];
            k.r = p[3 * x + 2];
        }
    };
    switch (im.mode) {
    case Transparency::LeftUp:
        k.enabled = true;
        from_pixel(first);
        break;
    case Transparency::RightUp:
        k.enabled = true;
        // The last column of the span: a cell starting at 64 and 32 wide is read at column 95.
        from_pixel(first + width - 1);
        break;
    case Transparency::KeyColor:
        k.enabled = true;
        // An index can serve as the key only on an 8-bit picture; on a 24-bit one the comparison
        // falls back to the colour stored below.
        k.by_index = src.bits == 8 && im.key_is_index;
        k.index = static_cast<uint8_t>(im.key_index);
        // A colour key on an indexed picture compares the palette colours.
        k.b = static_cast<uint8_t>(im.key_blue);
        k.g = static_cast<uint8_t>(im.key_green);
        k.r = static_cast<uint8_t>(im.key_red);
        break;
    default:
        break;
    }
    return k;
}

BlitSource blit_source(const ImageRecord& im, bool cell_keys) {
    BlitSource b;
    // A result without a picture is a valid answer: blit returns at once on it, so callers need no
    // test of their own.
    if (!im.has_picture()) return b;
    const Surface& src = *im.surface;
    const int cw = im.cell_width();
    if (cw <= 0) return b;
    // A cell outside 0..count-1 (the `cell` command does not check) draws the nearest cell.
    const int cell = std::clamp(im.current_cell, 0, std::max(im.cell_count, 1) - 1);
    const bool alpha = im.mode == Transparency::Alpha;
    // The source only borrows the surface, so the image must keep it alive until the blit is done.
    b.picture = &src;
    b.cell_x = cell * cw;
    // An alpha cell holds its colours in the left half and its mask in the right. With cells 64
    // wide, cell 1 has its colours from column 64 and its mask from column 96, and is drawn 32
    // wide.
    b.width = alpha ? cw / 2 : cw;
    b.height = src.height;
    b.mask_offset = alpha ? cw / 2 : 0;
    b.mode = im.mode;
    b.opacity = im.opacity;
    b.string_flag = im.string_flag;
    b.key = cell_keys ? colour_key(im, src, b.cell_x, b.width) : key_of(im, src);
    return b;
}

void blit(Surface& dst, const BlitSource& b, int x, int y, const Rect& clip) {
    if (!b.picture || b.width <= 0 || dst.bits != 24) return;
    const Surface& src = *b.picture;
    const bool alpha = b.mode == Transparency::Alpha;
    if (alpha && src.bits != 24) return;
    // Off the surface, wherever it is: the corner sums below then stay within int.
    if (x >= dst.width || y >= dst.height || int64_t{x} + b.width <= 0 || int64_t{y} + b.height <= 0) return;
    // Rectangles include their far edges, hence the - 1 on each size. All later row and column
    // arithmetic relies on this clipping to stay inside both surfaces.
    Rect area = intersect(intersect(clip, {0, 0, dst.width - 1, dst.height - 1}),
                          {x, y, x + b.width - 1, y + b.height - 1});
    if (area.empty()) return;
    // Full opacity becomes -1, the value the row functions treat as opaque, so the plain copies
    // are used. Lower negatives also become -1, and values over 255 are held at 255 to stay within
    // the table.
    const int o = b.opacity == 255 ? -1 : std::clamp(b.opacity, -1, 255);
    const ColourKey& k = b.key;
    const int n = area.right - area.left + 1;
    // Columns cut off at the left are skipped in the source too: a picture at x = -10 whose cell
    // starts at column 64 is read from column 74.
    const int sx = b.cell_x + (area.left - x);
    const int bpp = src.bits / 8;
    for (int yy = area.top; yy <= area.bottom; ++yy) {
        const uint8_t* s = src.row(yy - y) + static_cast<size_t>(sx) * bpp;
        uint8_t* d = dst.row(yy) + static_cast<size_t>(area.left) * 3;
        if (alpha) {
            // The mask lies in the same row, one half cell to the right of the colours.
            const uint8_t* m = s + static_cast<size_t>(b.mask_offset) * 3;
            if (b.string_flag)
                row_text(d, s, m, n, o);
            else
                row_alpha(d, s, m, n, o);
        } else if (src.bits == 8) {
            row_indexed(d, s, n, src, k, o);
        } else if (!k.enabled && o < 0) {
            // Without key or blending the row can be copied in one piece; an indexed picture never
            // gets here, as its pixels must first go through the palette.
            std::memcpy(d, s, static_cast<size_t>(n) * 3);
        } else {
            row_keyed(d, s, n, k, o);
        }
    }
}

// The source is built anew on each call, so a changed cell or opacity shows at the next drawing.
void draw_image(Surface& dst, const ImageRecord& im, int x, int y, const Rect& clip) {
    blit(dst, blit_source(im, false), x, y, clip);
}

void copy_block(Surface& dst, const Surface& src, int x, int y, int w, int h, const Rect& clip) {
    if (src.bits != 24 || dst.bits != 24) return;
    // The block shrinks to the source's size, so no read goes past it. Destination pixels beyond
    // that keep their contents, which is why draw_background clears them first.
    w = std::min(w, src.width);
    h = std::min(h, src.height);
    Rect area =
        intersect(intersect(clip, {0, 0, dst.width - 1, dst.height - 1}), {x, y, x + w - 1, y + h - 1});
    if (area.empty()) return;
    const size_t bytes = static_cast<size_t>(area.right - area.left + 1) * 3;
    for (int yy = area.top; yy <= area.bottom; ++yy)
        std::memcpy(dst.row(yy) + static_cast<size_t>(area.left) * 3,
                    src.row(yy - y) + static_cast<size_t>(area.left - x) * 3, bytes);
}

// The far edges are the last column and row: a 640 by 480 composition gives {0, 0, 639, 479}.
Rect screen_rect(const Engine& engine) {
    return {0, 0, engine.graphics.composition.width - 1, engine.graphics.composition.height - 1};
}

// The area is clipped first, so changes wholly off the screen leave the mark alone and the stored
// rectangle can be passed to refresh as it is.
void add_dirty(Engine& engine, const Rect& r) {
    const Rect clipped = intersect(r, screen_rect(engine));
    if (clipped.empty()) return;
    engine.graphics.dirty = unite(engine.graphics.dirty, clipped);
}

Rect image_rect(const ImageRecord& image, int x, int y) {
    if (!image.has_picture()) return {};
    // A script may place a picture anywhere: the far edges stop at the largest coordinate.
    const auto edge = [](int from, int size) {
        // The edge lies beyond the last pixel: a width of 100 at x = 10 gives 111, while the last
        // column drawn is 109. This is an area to mark as changed, not the exact extent of the
        // picture.
        return static_cast<int>(std::min<int64_t>(int64_t{from} + size + 1, INT32_MAX));
    };
    return {x, y, edge(x, image.visible_cell_width()), edge(y, image.height())};
}

namespace {

// True only if no pixel of the screen can show through: no key, no mask, full opacity, and edges
// reaching past all four sides. A picture 650 wide at x = -10 just covers a screen of 640.
bool opaque_cover(const ImageRecord& im, int x, int y, const Engine& engine) {
    return im.has_picture() && im.mode == Transparency::Copy && (im.opacity < 0 || im.opacity == 255) &&
           x <= 0 && y <= 0 && x + im.visible_cell_width() >= engine.graphics.composition.width &&
           y + im.height() >= engine.graphics.composition.height;
}

bool standing_shown(const GraphicsState& g) {
    return !g.all_sprites_hidden || g.noteraseman;
}

void draw_background(Engine& engine, const Rect& r) {
    GraphicsState& g = engine.graphics;
    Surface& c = g.composition;
    const Surface* bg = g.background.surface.get();
    // An area_x of -1 means no separate background area is set. Otherwise the rectangle is
    // blackened before the copy, since the area may leave parts of it uncovered.
    if (g.area_x != -1) {
        for (int y = r.top; y <= r.bottom; ++y)
            std::memset(c.row(y) + static_cast<size_t>(r.left) * 3, 0,
                        static_cast<size_t>(r.right - r.left + 1) * 3);
        if (bg) copy_block(c, *bg, g.area_x, g.area_y, g.area_w, g.area_h, r);
        return;
    }
    // A background at least as large as the screen in both directions covers every pixel, so no
    // clearing is needed; its upper left part is shown.
    if (bg && bg->width >= c.width && bg->height >= c.height) {
        copy_block(c, *bg, 0, 0, c.width, c.height, r);
        return;
    }
    for (int y = r.top; y <= r.bottom; ++y)
        std::memset(c.row(y) + static_cast<size_t>(r.left) * 3, 0,
                    static_cast<size_t>(r.right - r.left + 1) * 3);
    // A background too small in either direction is placed at the upper left over black, and
    // copy_block cuts off what sticks out in the other direction.
    if (bg) copy_block(c, *bg, 0, 0, bg->width, bg->height, r);
}

int standing_index(char letter) {
    switch (letter) {
    case 'l':
        return 0;
    case 'c':
        return 1;
    case 'r':
        return 2;
    default:
        // Unknown letters give -1, which draw_standing skips.
        return -1;
    }
}

void draw_standing(Engine& engine, const Rect& r) {
    GraphicsState& g = engine.graphics;
    auto draw = [&](int i) {
        if (i < 0) return;
        const StandingImage& s = g.standing[static_cast<size_t>(i)];
        draw_image(g.composition, s.image, s.x, s.y, r);
    };
    if (g.humanorder.empty()) {
        for (int i = 0; i < GraphicsState::standing_count; ++i) draw(i);
        return;
    }
    // Goes from the last letter to the first, so the first one ends up on top: "lcr" draws r, then
    // c, then l. A position whose letter is absent is not drawn. The test comes before the
    // decrement, so the unsigned index ends cleanly after 0.
    for (size_t i = g.humanorder.size(); i-- > 0;) draw(standing_index(g.humanorder[i]));
}

void apply_filters(Engine& engine, const Rect& r) {
    const ScreenFilters& f = engine.graphics.filters;
    // The filters change the composition in place, so they must run once over freshly drawn
    // pixels; a second pass would turn a negative back.
    if (!f.nega && !f.monocro) return;
    const MulTable& t = mul_table();
    Surface& c = engine.graphics.composition;
    for (int y = r.top; y <= r.bottom; ++y) {
        uint8_t* p = c.row(y) + static_cast<size_t>(r.left) * 3;
        for (int x = r.left; x <= r.right; ++x, p += 3) {
            // The value of `nega` sets the order: 1 inverts before the grey step and 2 after it.
            // For a pixel of 200, 100 and 0 the grey is 100, but inverted first it becomes 55, 155
            // and 255 with a grey of 155.
            if (f.nega == 1)
                for (int i = 0; i < 3; ++i) p[i] = static_cast<uint8_t>(255 - p[i]);
            if (f.monocro) {
                const int grey = (p[0] + p[1] + p[2]) / 3;
                p[0] = t[static_cast<size_t>(grey)][f.tint_blue];
                p[1] = t[static_cast<size_t>(grey)][f.tint_green];
                p[2] = t[static_cast<size_t>(grey)][f.tint_red];
            }
            if (f.nega == 2)
                for (int i = 0; i < 3; ++i) p[i] = static_cast<uint8_t>(255 - p[i]);
        }
    }
}

} // namespace

void draw_layer(Engine& engine, Layer layer, const Rect& area) {
    // A layer without a draw function is skipped.
    if (auto draw = layer_drawer(engine.layers, layer).draw) draw(engine, engine.graphics.composition, area);
}

// Drawers are told in table order, and those without a hook are passed over.
void before_display_change(Engine& engine, DisplayChange change) {
    for (const LayerDrawer& d : engine.layers)
        if (d.before_change) d.before_change(engine, change);
}

void refresh(Engine& engine, const Rect& rect) {
    GraphicsState& g = engine.graphics;
    const Rect r = intersect(rect, screen_rect(engine));
    if (r.empty()) return;
    bool covered = false;
    // Coverage is tested under the same conditions as the drawing below. Counting a picture that
    // is then not drawn would leave old pixels where the background was skipped.
    if (standing_shown(g))
        for (const auto& s : g.standing) covered = covered || opaque_cover(s.image, s.x, s.y, engine);
    if (!g.all_sprites_hidden) {
        const SpriteState& sp = engine.sprites;
        // Sprites the right-click menu's picture leaves out cover nothing.
        const int32_t first = right_click_menu_leaves_overlays_out(engine) ? 10 : 0;
        for (int32_t n = first; n < sp.defined_end && !covered; ++n) {
            const Sprite& s = sp.table[static_cast<size_t>(n)];
            covered =
                s.defined() && s.visible && !sp.in_hidden_range(n) && opaque_cover(s.image, s.x, s.y, engine);
        }
    }
    // A picture that hides the whole screen makes the background copy wasted work.
    if (!covered) draw_background(engine, r);
    if (!g.all_sprites_hidden) draw_layer(engine, Layer::SpritesBehind, r);
    if (standing_shown(g)) draw_standing(engine, r);
    // The system menus' screen lies above every sprite, also under `windowback`.
    const bool window_last = !g.windowback || engine.right_click.menu_screen;
    // Under `windowback` the filters run before the rotating sprites, the window and the front
    // sprites, so those keep their own colours. Otherwise the filters come after all sprites, and
    // only the bars and the window stay unfiltered.
    if (g.windowback) {
        apply_filters(engine, r);
        draw_layer(engine, Layer::RotatingSprites, r);
        // The window is drawn once per refresh, either here beneath the front sprites or at the
        // very end.
        if (!window_last) draw_layer(engine, Layer::MessageWindow, r);
    }
    if (!g.all_sprites_hidden) draw_layer(engine, Layer::SpritesFront, r);
    if (!g.windowback) {
        draw_layer(engine, Layer::RotatingSprites, r);
        apply_filters(engine, r);
    }
    if (!right_click_menu_leaves_overlays_out(engine)) draw_layer(engine, Layer::Bars, r);
    if (window_last) draw_layer(engine, Layer::MessageWindow, r);
}

void run_effect(Engine& engine, int type, int duration, const std::string& image, std::optional<Rect> rect) {
    run_transition(engine, type, duration, image, rect);
}

namespace {

// The rectangle an effect covers: what changed, or the whole screen when nothing is marked.
std::optional<Rect> dirty_area(const Engine& engine) {
    if (engine.graphics.dirty.empty()) return std::nullopt;
    return engine.graphics.dirty;
}

} // namespace

// Reads two forms: a number with a duration and perhaps an image is an effect described on the
// spot, while a number alone picks a slot of the effect table. So "10,500" is type 10 with
// duration 500, and "10" is slot 10.
void read_effect(Engine& engine) {
    skip_blanks(engine);
    const int32_t n = read_int(engine);
    GraphicsState& g = engine.graphics;
    if (skip_blanks(engine) == ',') {
        expect_comma(engine);
        const int32_t duration = read_int(engine);
        std::string image;
        if (skip_blanks(engine) == ',') {
            expect_comma(engine);
            read_str(engine, image);
        }
        // The area is taken before the refresh, and the same one goes to the effect, so both work
        // on the same part of the screen.
        const std::optional<Rect> area = dirty_area(engine);
        refresh(engine, area.value_or(screen_rect(engine)));
        run_effect(engine, n, duration, image, area);
        return;
    }
    // Effect 0 alone shows nothing yet: the dirty rectangle stays marked for a later effect to
    // cover.
    if (n == 0) return;
    if (n < 0 || n >= static_cast<int32_t>(g.effects.size()))
        report_error(engine, SJ("エラー"), SJ("未定義のエフェクトを使いました"));
    const EffectSlot& slot = g.effects[static_cast<size_t>(n)];
    const std::optional<Rect> area = dirty_area(engine);
    // A slot of type 0 skips the refresh here but is still passed on to run_effect.
    if (slot.type != 0) refresh(engine, area.value_or(screen_rect(engine)));
    run_effect(engine, slot.type, slot.duration, slot.image, area);
}

} // namespace velmor
