// The backlog viewer: an old page laid out again in the message window, paged with the wheel,
// the keys and its own page buttons, until a click elsewhere, a right click or Escape.
#include "core/engine.h"
#include "core/error_report.h"
#include "core/pump.h"
#include "graphics/composition.h"
#include "graphics/effects.h"
#include "graphics/sprites.h"
#include "input/waits.h"
#include "sound/sound.h"
#include "text/backlog.h"
#include "text/message_window.h"
#include "text/text_walk.h"
#include "ui/system_menu.h"

#include <limits>

namespace velmor {
namespace {

enum Picture { up_on, up_off, down_on, down_off };

// The page is laid out as the story showed it, but nothing waits and no page is cleared.
class ViewerDriver final : public WalkDriver {
public:
    bool page_wait(Walk&) override { return false; }
};

struct Viewer {
    Engine& e;
    int32_t offset = 1; // 1: the newest committed page
    bool up_hover = false, down_hover = false;

    BacklogState& b() { return e.backlog; }
    bool older() { return static_cast<size_t>(offset) + 1 <= b().pages.size(); }
    bool newer() const { return offset > 1; }

    // The picture a page button shows now, or null when it has none.
    const ImageRecord* picture(bool up) {
        const ImageRecord& on = b().buttons[up ? up_on : down_on];
        const ImageRecord& off = b().buttons[up ? up_off : down_off];
        const ImageRecord& chosen = (up ? up_hover : down_hover) ? on : off;
        if (chosen.has_picture()) return &chosen;
        return on.has_picture() ? &on : off.has_picture() ? &off : nullptr;
    }

    // Where a page button is; empty when it is not shown.
    Rect button_rect(bool up) {
        if (up ? !older() : !newer()) return {};
        if (b().sprite_buttons) {
            const Sprite& s = sprite_at(e, up ? b().up_sprite : b().down_sprite);
            return s.defined() ? sprite_rect(s) : Rect{};
        }
        const ImageRecord* p = picture(up);
        if (!p) return {};
        const MessageWindow& w = e.message_window;
        const int x = w.window_right - p->visible_cell_width();
        const int y = up ? w.window_top : w.window_bottom - p->height();
        return image_rect(*p, x, y);
    }

    bool inside(bool up, int x, int y) {
        const Rect r = button_rect(up);
        return !r.empty() && x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;
    }

    // The sprite buttons follow the page; their old and new places are dirty.
    void place_sprites() {
        if (!b().sprite_buttons) return;
        for (bool up : {true, false}) {
            Sprite& s = sprite_at(e, up ? b().up_sprite : b().down_sprite);
            if (!s.defined()) continue;
            add_dirty(e, sprite_rect(s));
            s.visible = (up ? older() : newer()) ? 1 : 0;
            const bool hover = up ? up_hover : down_hover;
            if (s.image.cell_count > 1) s.image.current_cell = hover ? 1 : 0;
            add_dirty(e, sprite_rect(s));
        }
    }

    void lay_out_page() {
        Engine& en = e;
        MessageWindow& w = en.message_window;
        TextState& t = en.text;
        clear_page(en);
        if (!w.text_visible) return;
        const std::string page = b().pages[b().pages.size() - static_cast<size_t>(offset)];
        const uint32_t colour = w.text_color;
        w.text_color = b().viewer_colour;
        ViewerDriver driver;
        try {
            size_t pos = 0;
            while (pos < page.size()) {
                if (t.line >= (w.vertical ? t.chars_per_line : t.window_lines)) break;
                size_t end = page.find('\n', pos);
                if (end == std::string::npos) end = page.size();
                if (end == pos) {
                    // An empty line (`br`): nothing to lay out, but the line is used.
                    ++t.line;
                    t.column = 0;
                } else {
                    lay_out_line(en, std::string_view(page).substr(pos, end - pos), driver,
                                 TextTarget{en.text_layer});
                }
                pos = end + 1;
            }
        } catch (const ScriptError&) {
            // A page kept from a window of another shape runs out of it: the rest is not shown.
        }
        w.text_color = colour;
    }

    void draw(bool first) {
        lay_out_page();
        place_sprites();
        Rect area = window_area(e);
        if (!e.graphics.dirty.empty()) area = unite(area, e.graphics.dirty);
        area = intersect(area, screen_rect(e));
        if (first) {
            run_window_effect(e, area);
        } else {
            refresh(e, area);
            copy_block(e.graphics.display, e.graphics.composition, 0, 0, e.graphics.composition.width,
                       e.graphics.composition.height, area);
        }
        draw_buttons(area);
    }

    // The picture buttons go over the shown screen only: the composition never holds them.
    void draw_buttons(Rect area) {
        if (!b().sprite_buttons) {
            for (bool up : {true, false}) {
                const Rect r = button_rect(up);
                if (r.empty()) continue;
                draw_image(e.graphics.display, *picture(up), r.left, r.top, screen_rect(e));
                area = unite(area, r);
            }
        }
        present_display(e, intersect(area, screen_rect(e)));
    }

    void redraw_buttons() {
        const bool up = up_hover, down = down_hover;
        const int x = e.input.pointer_x, y = e.input.pointer_y;
        up_hover = inside(true, x, y);
        down_hover = inside(false, x, y);
        if (up == up_hover && down == down_hover) return;
        if (b().sprite_buttons) {
            place_sprites();
            const Rect area = intersect(e.graphics.dirty, screen_rect(e));
            refresh(e, area);
            copy_block(e.graphics.display, e.graphics.composition, 0, 0, e.graphics.composition.width,
                       e.graphics.composition.height, area);
            present_display(e, area);
        } else {
            const Rect area = intersect(unite(button_rect(true), button_rect(false)), screen_rect(e));
            if (area.empty()) return;
            refresh(e, area);
            copy_block(e.graphics.display, e.graphics.composition, 0, 0, e.graphics.composition.width,
                       e.graphics.composition.height, area);
            draw_buttons(area);
        }
    }

    void step(int direction) {
        if (direction > 0 ? !older() : !newer()) return;
        offset += direction;
        if (!b().viewer_voice.empty()) start_effect(e, 0, b().viewer_voice, false);
        up_hover = down_hover = false;
        draw(false);
        redraw_buttons();
    }
};

} // namespace

bool open_backlog_viewer(Engine& e) {
    BacklogState& b = e.backlog;
    if (b.pages.empty()) {
        play_menu_sound(e, MenuSound::Refused);
        return false;
    }
    MessageWindow& w = e.message_window;
    InputState& in = e.input;
    // The current page comes back as it was when the viewer closes.
    const TextGame page = e.text.game();
    const TextLayer layer = e.text_layer;
    const bool shown = w.shown, drawn = w.drawn, vertical = w.vertical;
    const std::string face = w.font_face;

    erase_window(e);
    w.shown = w.drawn = true;
    Viewer v{e};
    v.draw(true);
    v.redraw_buttons();
    in.left_clicked = in.right_clicked = 0;
    bool open = true;
    while (open && !e.core.closing) {
        e.platform.awaiting_player();
        // Only what this pump handles counts (a scripted shot leaves the last message as it was).
        in.last_message = WindowMessage::None;
        // Nothing here moves by itself: idle, the viewer sleeps until a message comes.
        const uint32_t now = e.platform.now_ms();
        if (!pump_or_sleep_until(e, idle_until(now, std::numeric_limits<int32_t>::max()), 5)) continue;
        switch (in.last_message) {
        case WindowMessage::MouseMove:
            v.redraw_buttons();
            break;
        case WindowMessage::Wheel:
            v.step(in.last_wparam > 0 ? 1 : -1);
            break;
        case WindowMessage::KeyDown: {
            const auto key = static_cast<Key>(in.last_wparam);
            if (key == Key::PageUp || key == Key::Up) v.step(1);
            if (key == Key::PageDown || key == Key::Down) v.step(-1);
            if (key == Key::Escape) {
                while (e.platform.key_down(Key::Escape) && !e.core.closing) pump_after_pause(e);
                open = false;
            }
            break;
        }
        case WindowMessage::LeftUp:
            if (!in.left_clicked) break;
            in.left_clicked = 0;
            if (v.inside(true, in.click_x, in.click_y))
                v.step(1);
            else if (v.inside(false, in.click_x, in.click_y))
                v.step(-1);
            else
                open = false;
            break;
        case WindowMessage::RightUp:
            if (in.right_clicked) open = false;
            break;
        default:
            break;
        }
    }
    in.left_clicked = in.right_clicked = 0;
    in.last_message = WindowMessage::None;

    e.text.game() = page;
    e.text_layer = layer;
    w.vertical = vertical;
    w.font_face = face;
    if (b.sprite_buttons) {
        for (int32_t n : {b.up_sprite, b.down_sprite}) {
            Sprite& s = sprite_at(e, n);
            add_dirty(e, sprite_rect(s));
            s.visible = 0;
        }
    }
    Rect area = window_area(e);
    if (!e.graphics.dirty.empty()) area = unite(area, e.graphics.dirty);
    w.shown = shown;
    w.drawn = drawn || shown;
    if (!e.core.closing) run_window_effect(e, intersect(area, screen_rect(e)));
    return true;
}

} // namespace velmor
