// The message window's life cycle, its redraw into the composed screen, erase, show and reset.
#include "text/message_window.h"

#include "core/engine.h"
#include "graphics/composition.h"
#include "graphics/effects.h"
#include "graphics/surface.h"
#include "text/window_refresh.h"
#include "ui/right_click.h"
#include "ui/system_menu.h"

#include <algorithm>

namespace velmor {

// Coverage and colour share one size because draw_text walks both with the same coordinates. Zero
// coverage means no text at that pixel.
void TextLayer::create(int w, int h) {
    width = w;
    height = h;
    coverage.assign(static_cast<size_t>(w) * h, 0);
    colour.create(w, h);
}

void TextLayer::clear() {
    std::fill(coverage.begin(), coverage.end(), 0);
    std::fill(colour.pixels.begin(), colour.pixels.end(), 0);
}

MessageWindowGame message_window_game_defaults(const MessageWindowSetup& setup, int32_t screen_width,
                                               int32_t screen_height) {
    MessageWindowGame g;
    // The edges are inclusive, so a right edge equal to the screen width lies one pixel outside;
    // drawing clips it.
    g.window_right = screen_width;
    g.window_bottom = screen_height;
    g.requested_font_face = setup.default_font_face;
    g.font_face = setup.default_font_face;
    return g;
}

void message_window_load_defaults(Engine& engine) {
    MessageWindow& w = engine.message_window;
    // The setup is reset first because the game defaults on the next step take their font face
    // from it.
    w.setup() = MessageWindowSetup{};
    // The script and its screen size are not loaded yet: the start sequence sizes the window.
    w.game() = message_window_game_defaults(w, 640, 480);
    w.cache() = MessageWindowCache{};
}

void message_window_game_reset(Engine& engine) {
    MessageWindow& w = engine.message_window;
    // The setup part is kept and supplies the default font face again; only the game state and the
    // cache start over.
    w.game() = message_window_game_defaults(w, engine.script.screen_width, engine.script.screen_height);
    w.cache() = MessageWindowCache{};
    engine.text_layer.create(engine.script.screen_width, engine.script.screen_height);
}

// The result is not clipped: a window ending at 640 gives 642, so whoever draws with it must cut
// it to the surface, as draw_message_window does.
ScreenRect window_area(const Engine& engine) {
    ScreenRect r = engine.message_window.rect();
    r.right += 2;
    r.bottom += 2;
    return r;
}

namespace {

void multiply_background(uint32_t colour, Surface& target, const ScreenRect& r) {
    if (colour == 0xffffff) return; // multiplying by white changes nothing
    const auto& t = mul_table();
    // Pixels are stored blue, green, red, so the lowest byte of the colour goes with p[0].
    const auto& tb = t[colour & 0xff];
    const auto& tg = t[(colour >> 8) & 0xff];
    const auto& tr = t[(colour >> 16) & 0xff];
    for (int y = r.top; y <= r.bottom; ++y) {
        uint8_t* p = target.row(y) + 3 * r.left;
        for (int x = r.left; x <= r.right; ++x, p += 3) {
            p[0] = tb[p[0]];
            p[1] = tg[p[1]];
            p[2] = tr[p[2]];
        }
    }
}

// The text layer over `r`: with an offset shadow (`shadowdistance`), or a one-pixel edge shadow.
void draw_text(const Engine& engine, Surface& target, const ScreenRect& r, bool offset_shadow,
               bool edge_shadow) {
    // The caller must have clipped `r` to both the target and the layer; only the shadow's source
    // position is checked here.
    const MessageWindow& w = engine.message_window;
    const TextLayer& layer = engine.text_layer;
    const auto& t = mul_table();
    if (offset_shadow) {
        // Each pixel is darkened by the coverage of the pixel the shadow offset points back to.
        for (int y = r.top; y <= r.bottom; ++y) {
            int sy = y - w.shade_dy;
            if (sy < 0 || sy >= layer.height) continue;
            uint8_t* p = target.row(y) + 3 * r.left;
            for (int x = r.left; x <= r.right; ++x, p += 3) {
                // With an offset of 2, the pixel at x = 10 takes the shadow of the text at x = 8.
                // Sources outside the layer cast none.
                int sx = x - w.shade_dx;
                if (sx < 0 || sx >= layer.width) continue;
                uint8_t a = layer.at(sx, sy);
                if (!a) continue;
                const auto& ta = 255 - a;
                p[0] = t[p[0]][ta];
                p[1] = t[p[1]][ta];
                p[2] = t[p[2]][ta];
            }
        }
    }
    // The text is a second pass over the finished shadow. In a single pass, the shadow of one
    // character could darken text already drawn.
    for (int y = r.top; y <= r.bottom; ++y) {
        uint8_t* p = target.row(y) + 3 * r.left;
        const uint8_t* c = layer.colour.row(y) + 3 * r.left;
        const uint8_t* cov = &layer.coverage[static_cast<size_t>(y) * layer.width];
        for (int x = r.left; x <= r.right; ++x, p += 3, c += 3) {
            // The one-pixel shadow of the pixel to the left falls here before this pixel's text.
            if (edge_shadow && x > 0 && cov[x - 1]) {
                // The neighbour may lie left of `r`, which is fine since x > 0 keeps it inside the
                // layer; a partial redraw thus gets the same shadow at its left edge as a full
                // one.
                int ta = 255 - cov[x - 1];
                p[0] = t[p[0]][ta];
                p[1] = t[p[1]][ta];
                p[2] = t[p[2]][ta];
            }
            uint8_t a = cov[x];
            if (!a) continue;
            int ta = 255 - a;
            // The layer's colour is added without being scaled by the coverage, so it must already
            // be weighted by it. For coverage 128, a background of 200 keeps about 99, and white
            // text stored as 128 brings it to about 227. The limit of 255 keeps the sum from
            // wrapping to a dark value.
            p[0] = static_cast<uint8_t>(std::min(255, t[p[0]][ta] + c[0]));
            p[1] = static_cast<uint8_t>(std::min(255, t[p[1]][ta] + c[1]));
            p[2] = static_cast<uint8_t>(std::min(255, t[p[2]][ta] + c[2]));
        }
    }
}

} // namespace

void draw_message_window(const Engine& engine, Surface& target, const ScreenRect& dirty) {
    const MessageWindow& w = engine.message_window;
    if (!w.text_visible) return;
    // All three rectangles have inclusive edges, hence the - 1 on the target's size.
    ScreenRect r = intersect(intersect(w.rect(), dirty), {0, 0, target.width - 1, target.height - 1});
    if (r.empty()) return;
    // A colour of -1 selects the window image; any other value tints the picture already in the
    // target, so that has to be composed first.
    if (w.window_color == -1)
        draw_image(target, w.window_image, w.window_left, w.window_top, r);
    else
        multiply_background(static_cast<uint32_t>(w.window_color), target, r);
    // From here only the text is left out; the window's background is already drawn.
    if (w.text_hidden || w.selection_shown) return;
    const TextLayer& layer = engine.text_layer;
    // The layer can be smaller than the target, and draw_text reads it without checking.
    r = intersect(r, {0, 0, layer.width - 1, layer.height - 1});
    if (!r.empty())
        draw_text(engine, target, r, w.shadow && w.shade_distance_set, w.shadow && !w.shade_distance_set);
}

void compose_message_window(Engine& engine, Surface& target, const ScreenRect& area) {
    // A menu screen replaces the message window altogether, whatever `drawn` says, and uses the
    // same text layer for its own text.
    if (engine.right_click.menu_screen) {
        // A system menu: the whole picture darkened in the menu's colour, its text over it.
        const MenuLook& look = engine.window.menu_look;
        const TextLayer& layer = engine.text_layer;
        const ScreenRect r = intersect(
            area, {0, 0, std::min(target.width, layer.width) - 1, std::min(target.height, layer.height) - 1});
        if (r.empty()) return;
        multiply_background(look.background, target, r);
        draw_text(engine, target, r, false, look.shadow);
        return;
    }
    if (engine.message_window.drawn) draw_message_window(engine, target, area);
}

void message_window_before_display_change(Engine& engine, DisplayChange change) {
    // Other changes, and standing images without this setting, go on to erase_window, which may
    // still keep the window because of its erase mode.
    if (change == DisplayChange::StandingImage && engine.message_window.erase_spares_standing_images) return;
    erase_window(engine);
}

void erase_window(Engine& engine) {
    MessageWindow& w = engine.message_window;
    if (!w.shown || !w.erase_mode) return;
    // Both flags drop before the effect runs, because compose_message_window tests `drawn`: a
    // composition made from here on leaves the window out.
    w.drawn = false;
    w.shown = false;
    run_window_effect(engine, window_area(engine));
}

// Erase mode 0 would make erase_window return at once, so it is set to 1 for the call and then put
// back. A window that is not shown still causes no effect.
void erase_window_forced(Engine& engine) {
    int32_t saved = engine.message_window.erase_mode;
    engine.message_window.erase_mode = 1;
    erase_window(engine);
    engine.message_window.erase_mode = saved;
}

void show_window(Engine& engine) {
    MessageWindow& w = engine.message_window;
    if (w.shown) return;
    w.shown = true;
    // Set before the effect, so that compositions from here on include the window.
    w.drawn = true;
    run_window_effect(engine, window_area(engine));
}

// Only the page's state and its text layer are emptied; the screen keeps the old text until
// something redraws it, as text_reset does.
void clear_page(Engine& engine) {
    TextState& t = engine.text;
    t.column = t.line = 0;
    t.buttons.clear();
    // Button numbers start over with each page, at the configured first number.
    t.next_button_number = t.text_button_start;
    t.skip_to_page_end = false;
    t.page_text.clear();
    empty_text_layer(engine);
}

// Both branches leave an empty layer; it is allocated anew only when the script's screen size
// differs from the layer's.
void empty_text_layer(Engine& engine) {
    if (engine.text_layer.width != engine.script.screen_width ||
        engine.text_layer.height != engine.script.screen_height)
        engine.text_layer.create(engine.script.screen_width, engine.script.screen_height);
    else
        engine.text_layer.clear();
}

void text_reset(Engine& engine) {
    MessageWindow& w = engine.message_window;
    clear_page(engine);
    // Brings back the requested face if another one was in use on the page.
    w.font_face = w.requested_font_face;
    // A hidden window stays hidden. For a shown one the refresh comes after clear_page, so the
    // window appears without its old text.
    if (w.shown) {
        w.drawn = true;
        refresh_area(engine, window_area(engine));
    }
}

} // namespace velmor
