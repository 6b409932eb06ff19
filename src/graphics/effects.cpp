// The effect runner, the built-in transitions, the plug-in effect and the window effect.
#include "graphics/effects.h"

#include "core/cp932.h"
#include "core/engine.h"
#include "core/error_report.h"
#include "ext/c_boundary.h"
#include "ext/dll_cache.h"
#include "graphics/composition.h"
#include "graphics/effect_clock.h"
#include "graphics/effect_kernels.h"
#include "graphics/image_loader.h"
#include "input/waits.h"

#include <algorithm>
#include <cstring>

namespace velmor {
namespace {

int screen_w(const Engine& e) {
    return e.graphics.composition.width;
}
int screen_h(const Engine& e) {
    return e.graphics.composition.height;
}

// The composition copied into the window buffer over `area`.
void copy_area(Engine& e, const Rect& area) {
    GraphicsState& g = e.graphics;
    copy_block(g.display, g.composition, 0, 0, g.composition.width, g.composition.height, area);
}

// A frame of an effect that changes only `r` from step to step. The first frame shows everything,
// so whatever the display got before the effect reaches the window too.
void present_step(Engine& e, bool first, const Rect& r) {
    if (first)
        present_display(e);
    else
        present_display(e, r);
}

void blank_pause(Engine& e) {
    if (e.graphics.effect.blank > 0) e.platform.sleep_ms(static_cast<uint32_t>(e.graphics.effect.blank));
}

// The finish of the effects that show the new picture.
void finish(Engine& e, int type, const Rect& r) {
    // A click trap still has to see the click that ended the effect.
    if (e.waits.traps.click_label.empty()) e.input.left_clicked = 0;
    copy_area(e, r);
    present_display(e);
    if (type != 1) blank_pause(e);
}

// The finish of mosaic out and hold: the new picture waits for the next effect.
void finish_held(Engine& e, int type) {
    if (type != 1) blank_pause(e);
    e.graphics.dirty = screen_rect(e);
}

[[noreturn]] void missing_image(Engine& e) {
    report_error(e, SJ("エラー"), SJ("エフェクトの三番目の画像指定がありません。"));
}

// Types 2-5: 16 steps, each showing every 16th column (or row) one further along.
void blinds(Engine& e, const Rect& r, int d, bool columns, bool reverse) {
    EffectClock clock(e, true);
    const int64_t step = d / 16;
    for (int n = 0; n < 16; ++n) {
        const int k = reverse ? 15 - n : n;
        if (columns)
            for (int x = r.left + k; x <= r.right; x += 16) copy_area(e, {x, r.top, x, r.bottom});
        else
            for (int y = r.top + k; y <= r.bottom; y += 16) copy_area(e, {r.left, y, r.right, y});
        present_step(e, n == 0, r);
        if (!clock.next((n + 1) * step)) return;
    }
}

// Types 6-9: 24-pixel blocks, each filling one line per step and starting one step after its
// neighbour, so a soft edge crosses the screen.
void soft_wipe(Engine& e, const Rect& r, int d, bool columns, bool reverse) {
    EffectClock clock(e, true);
    const int64_t size = columns ? screen_w(e) : screen_h(e);
    const int64_t last = columns ? size * 1170 / 640 - 1 : size * 1010 / 480 - 1;
    const int64_t step = columns ? size * d / 640 / 48 : size * d / 480 / 42;
    int n = 0;
    for (int64_t i = reverse ? last : 0; reverse ? i >= 0 : i <= last; i += reverse ? -24 : 24) {
        for (int64_t j = 0; j < 24; ++j) {
            const int p = static_cast<int>(i - 23 * j);
            if (columns && p >= r.left && p <= r.right) copy_area(e, {p, r.top, p, r.bottom});
            if (!columns && p >= r.top && p <= r.bottom) copy_area(e, {r.left, p, r.right, p});
        }
        present_step(e, n == 0, r);
        if (!clock.next(++n * step)) return;
    }
}

// The level of a fade `elapsed` ms into `d` ms: 1 at the start, `scale` more over d, at most `top`.
int level_at(int64_t elapsed, int d, int scale, int top) {
    if (d <= 0) return top;
    return static_cast<int>(std::min<int64_t>(top, 1 + elapsed * scale / d));
}

// The level of the next frame. Levels follow the clock from the effect's start, at least one
// further per frame; when the clock has not reached the next level yet the frame waits for it.
// In a window the next frame also waits for the display's next paint.
int next_level(EffectClock& clock, int v, int d, int scale, int top) {
    clock.sleep_until(clock.next_paint());
    const int now = level_at(clock.elapsed(), d, scale, top);
    if (now > v) return now;
    const int64_t due = (static_cast<int64_t>(v) * d + scale - 1) / scale;
    clock.sleep_until(due);
    return std::max(v + 1, level_at(due, d, scale, top));
}

// Type 10: alternate bytes on alternate frames, the odd ones first.
void cross_fade(Engine& e, const Rect& r, int d) {
    GraphicsState& g = e.graphics;
    const Surface old = g.display;
    EffectClock clock(e, true);
    int v = 1;
    for (int frame = 0;; ++frame) {
        const int parity = frame % 2 == 0 ? 1 : 0;
        for (int y = r.top; y <= r.bottom; ++y)
            cross_fade_row(g.display.row(y), g.composition.row(y), old.row(y), 3 * r.left, 3 * r.right + 3,
                           parity, v);
        present_step(e, frame == 0, r);
        if (!clock.go_on() || v >= 255) return;
        v = next_level(clock, v, d, 256, 255);
    }
}

// Types 11-14 move the whole window buffer, a strip of the new picture entering at one edge.
void scroll_horizontal(Engine& e, int d, bool right) {
    GraphicsState& g = e.graphics;
    EffectClock clock(e, true);
    const int w = screen_w(e), h = screen_h(e);
    const int64_t step = static_cast<int64_t>(w) * d / 640 / 80;
    const size_t moved = static_cast<size_t>(w - 8) * 3;
    int n = 0;
    for (int s = right ? w - 8 : 0; right ? s >= 0 : s < w - 7; s += right ? -8 : 8) {
        const int to = right ? 0 : w - 8;
        for (int y = 0; y < h; ++y) {
            uint8_t* row = g.display.row(y);
            if (right)
                std::memmove(row + 24, row, moved);
            else
                std::memmove(row, row + 24, moved);
            std::memcpy(row + static_cast<size_t>(to) * 3, g.composition.row(y) + static_cast<size_t>(s) * 3,
                        24);
        }
        present_display(e);
        if (!clock.next(++n * step)) return;
    }
}

void scroll_vertical(Engine& e, int d, bool down) {
    GraphicsState& g = e.graphics;
    EffectClock clock(e, true);
    const int w = screen_w(e), h = screen_h(e);
    const int64_t step = static_cast<int64_t>(h) * d / 480 / 80;
    const size_t bytes = static_cast<size_t>(w) * 3;
    int n = 0;
    for (int s = down ? h - 6 : 0; down ? s >= 0 : s <= h - 6; s += down ? -6 : 6) {
        if (down)
            for (int y = h - 1; y >= 6; --y) std::memcpy(g.display.row(y), g.display.row(y - 6), bytes);
        else
            for (int y = 0; y < h - 6; ++y) std::memcpy(g.display.row(y), g.display.row(y + 6), bytes);
        const int to = down ? 0 : h - 6;
        for (int i = 0; i < 6; ++i) std::memcpy(g.display.row(to + i), g.composition.row(s + i), bytes);
        present_display(e);
        if (!clock.next(++n * step)) return;
    }
}

// The mask picture, forced to copy mode, tiled from (0, 0) over a screen-sized surface. A mask
// that loads empty would tile forever: it is the missing-image error.
Surface tiled_mask(Engine& e, const std::string& name) {
    ImageRecord mask;
    load_image(e, mask, name, {.forced = Transparency::Copy});
    const int cw = mask.visible_cell_width(), h = mask.height();
    if (cw <= 0 || h <= 0) missing_image(e);
    Surface tile;
    tile.create(screen_w(e), screen_h(e));
    const Rect all = screen_rect(e);
    for (int y = 0; y < tile.height; y += h)
        for (int x = 0; x < tile.width; x += cw) draw_image(tile, mask, x, y, all);
    return tile;
}

// Type 15: pixels appear when the threshold passes their mask value.
void mask_wipe(Engine& e, const Rect& r, int d, const std::string& image) {
    GraphicsState& g = e.graphics;
    Surface tile = tiled_mask(e, image);
    EffectClock clock(e, true);
    for (int v = 1; v < 255; v = next_level(clock, v, d, 256, 255)) {
        for (int y = r.top; y <= r.bottom; ++y) {
            uint8_t* m = tile.row(y);
            uint8_t* out = g.display.row(y);
            const uint8_t* in = g.composition.row(y);
            for (int x = r.left; x <= r.right; ++x) {
                if (m[3 * x] > v) continue;
                std::memcpy(out + 3 * x, in + 3 * x, 3);
                m[3 * x] = 255; // shown
            }
        }
        present_step(e, v == 1, r);
        if (!clock.go_on()) return;
    }
}

// Type 18: each pixel fades over 255 levels starting when the level passes its mask value.
// A pixel's blend depends only on the level and its mask, so a pixel already done (or not yet
// started) keeps its value when blended again; whole rows of either kind are skipped.
void soft_mask_fade(Engine& e, const Rect& r, int d, const std::string& image) {
    GraphicsState& g = e.graphics;
    Surface tile = tiled_mask(e, image);
    const Surface old = g.display;
    const size_t rows = static_cast<size_t>(r.bottom - r.top + 1);
    std::vector<int> low(rows, 255), high(rows, 0);
    for (int y = r.top; y <= r.bottom; ++y) {
        uint8_t* m = tile.row(y);
        const size_t i = static_cast<size_t>(y - r.top);
        for (int x = r.left; x <= r.right; ++x) {
            m[3 * x + 1] = m[3 * x + 2] = m[3 * x]; // the first byte is every byte's mask
            low[i] = std::min<int>(low[i], m[3 * x]);
            high[i] = std::max<int>(high[i], m[3 * x]);
        }
    }
    EffectClock clock(e, true);
    int before = 0; // the level of the frame shown last
    for (int v = 1; v < 512; v = next_level(clock, v, d, 512, 512)) {
        for (int y = r.top; y <= r.bottom; ++y) {
            const size_t i = static_cast<size_t>(y - r.top);
            if (v <= low[i] || before - high[i] > 254) continue;
            soft_mask_row(g.display.row(y), g.composition.row(y), old.row(y), tile.row(y), 3 * r.left,
                          3 * r.right + 3, v);
        }
        present_step(e, before == 0, r);
        before = v;
        if (!clock.go_on()) return;
    }
}

// `dst` rebuilt from b x b blocks laid from the picture's bottom-left corner, each of the colour
// of `src` at the block's bottom-left corner. Rows are stored bottom-up, so memory row 0 is the
// bottom of the picture.
void mosaic(Surface& dst, const Surface& src, int b) {
    const size_t stride = static_cast<size_t>(src.stride);
    const size_t bytes = static_cast<size_t>(src.width) * 3;
    for (int by = 0; by < src.height; by += b) {
        const uint8_t* s = src.pixels.data() + static_cast<size_t>(by) * stride;
        uint8_t* first = dst.pixels.data() + static_cast<size_t>(by) * stride;
        for (int x = 0; x < src.width; ++x) std::memcpy(first + 3 * x, s + 3 * (x - x % b), 3);
        for (int k = 1; k < b && by + k < src.height; ++k) std::memcpy(first + k * stride, first, bytes);
    }
}

int64_t mosaic_step(const Engine& e, int d) {
    return screen_w(e) >= 640 ? d / 10 : 2 * (d / 10);
}

// Type 16: the old picture breaks into ever larger blocks.
void mosaic_out(Engine& e, int d) {
    GraphicsState& g = e.graphics;
    const Surface old = g.display;
    EffectClock clock(e, true);
    const int largest = screen_w(e) >= 640 ? 160 : 80;
    int n = 0;
    for (int b = 5; b <= largest; b *= 2) {
        mosaic(g.display, old, b);
        present_display(e);
        if (!clock.next(++n * mosaic_step(e, d))) return;
    }
}

// Type 17: the new picture from large blocks down to 5 pixels; the finish shows it sharp.
void mosaic_in(Engine& e, int d) {
    GraphicsState& g = e.graphics;
    EffectClock clock(e, true);
    int n = 0;
    for (int b = screen_w(e) >= 640 ? 160 : 80; b >= 5; b /= 2) {
        mosaic(g.display, g.composition, b);
        present_display(e);
        if (!clock.next(++n * mosaic_step(e, d))) return;
    }
}

// Type 90: the window keeps showing the display.
void hold(Engine& e, int d) {
    EffectClock clock(e, true);
    for (int n = 1; n <= 10; ++n) {
        present_step(e, n == 1, Rect{});
        if (!clock.next(n * (d / 10))) return;
    }
}

// Callbacks of the plug-in's window: the engine's own present, clock and sleep, run through the
// C boundary. After a failure they stop calling the engine and the clock leaps far ahead, so the
// plug-in's own loop runs out at once and the failure is raised when it returns.
constexpr const char* effect_boundary = "the effect plug-in's callback";

void plugin_present(void* context) {
    Engine& e = *static_cast<Engine*>(context);
    if (!e.boundary.pending()) call_for_c(e.boundary, effect_boundary, [&] { present_display(e); });
}
uint32_t plugin_now(void* context) {
    Engine& e = *static_cast<Engine*>(context);
    constexpr uint32_t leap = 1u << 30;
    uint32_t now = call_for_c(e.boundary, effect_boundary, uint32_t{0}, [&] { return e.platform.now_ms(); });
    return e.boundary.pending() ? now + leap : now;
}
void plugin_sleep(void* context, uint32_t ms) {
    Engine& e = *static_cast<Engine*>(context);
    if (!e.boundary.pending()) call_for_c(e.boundary, effect_boundary, [&] { e.platform.sleep_ms(ms); });
}

// Type 99: "dll/parameter"; the library animates on the window itself.
void plugin_effect(Engine& e, int duration, const std::string& text, std::optional<Rect> rect,
                   bool skipping) {
    GraphicsState& g = e.graphics;
    const size_t slash = text.find('/');
    const std::string dll = text.substr(0, slash);
    const std::string parameter = slash == std::string::npos ? std::string() : text.substr(slash + 1);
    Rect r = rect.value_or(screen_rect(e));
    r.left = std::clamp(r.left, 0, screen_w(e) - 1);
    r.right = std::clamp(r.right, 0, screen_w(e) - 1);
    r.top = std::clamp(r.top, 0, screen_h(e) - 1);
    r.bottom = std::clamp(r.bottom, 0, screen_h(e) - 1);
    int d = duration;
    if (g.effect.speed == 1) d /= 2;
    if (skipping) d /= 8;
    auto effect = reinterpret_cast<EffectFunction>(dll_function(e, dll, "Effect"));
    if (!effect) report_error(e, SJ("エラー"), SJ("エフェクトに指定したDLLが不正です"));
    EffectPictureDib display = plugin_dib(g.display);
    EffectPictureDib composition = plugin_dib(g.composition);
    EffectWindow window{display, &e, plugin_present, plugin_now, plugin_sleep};
    const VlmrRect area{r.left, r.top, r.right, r.bottom};
    raise_boundary_failure(e);
    effect(&window, &display, &composition, display.bits, composition.bits, &area, parameter.c_str(), d);
    raise_boundary_failure(e);
    copy_area(e, r);
    present_display(e);
    blank_pause(e);
    g.dirty = Rect{};
}

} // namespace

void run_transition(Engine& e, int type, int duration, const std::string& image, std::optional<Rect> rect) {
    GraphicsState& g = e.graphics;
    const EffectSettings& s = g.effect;
    const bool skipping = e.input.skip_mode != 0 || skip_key_held(e);
    if (type == 99) {
        if (s.speed != 2 && !(skipping && s.cut)) {
            plugin_effect(e, duration, image, rect, skipping);
            return;
        }
        type = 1;
    }
    if (type == -1) report_error(e, SJ("エラー"), SJ("未定義のエフェクトを使いました"));
    if (type == 0) return;
    const Rect r = intersect(rect.value_or(screen_rect(e)), screen_rect(e));
    g.dirty = Rect{};
    // A negative duration is none: every division below then gives 0 and no step waits.
    int d = std::max(duration, 0);
    if (s.speed == 1) d /= 2;
    if (s.speed == 2) type = 1;
    if (skipping) {
        if (s.cut)
            type = 1;
        else
            d /= 8;
    }
    if ((type == 15 || type == 18) && image.empty()) missing_image(e);
    if (r.empty()) return;
    if (type < 1 || (type > 18 && type != 90))
        report_error(e, SJ("エラー"), SJ("不正なエフェクト番号です。EFFECT命令をチェックしてください。"));
    const Rect all = screen_rect(e);
    switch (type) {
    case 2:
    case 3:
        blinds(e, r, d, true, type == 3);
        break;
    case 4:
    case 5:
        blinds(e, r, d, false, type == 5);
        break;
    case 6:
    case 7:
        soft_wipe(e, r, d, true, type == 7);
        break;
    case 8:
    case 9:
        soft_wipe(e, r, d, false, type == 9);
        break;
    case 10:
        cross_fade(e, r, d);
        break;
    case 11:
    case 12:
        scroll_horizontal(e, d, type == 11);
        finish(e, type, all);
        return;
    case 13:
    case 14:
        scroll_vertical(e, d, type == 13);
        finish(e, type, all);
        return;
    case 15:
        mask_wipe(e, r, d, image);
        break;
    case 16:
        mosaic_out(e, d);
        finish_held(e, type);
        return;
    case 17:
        mosaic_in(e, d);
        finish(e, type, all);
        return;
    case 18:
        soft_mask_fade(e, r, d, image);
        break;
    case 90:
        hold(e, d);
        finish_held(e, type);
        return;
    default: // 1: the finish alone
        break;
    }
    finish(e, type, r);
}

void run_window_effect(Engine& e, const Rect& area) {
    GraphicsState& g = e.graphics;
    const Rect r = intersect(area, screen_rect(e));
    if (r.empty()) return;
    const Rect pending = g.dirty;
    refresh(e, r);
    const EffectSlot effect = g.effect.window;
    run_transition(e, effect.type, effect.duration, effect.image, r);
    g.dirty = unite(pending, g.dirty);
}

} // namespace velmor
