// The text pipeline's driver: the walk of each line with the text speed, the click waits, the
// inline pauses, the "{}" assignments and text gosub; and the text state's defaults.
#include "text/text_output.h"

#include "core/cp932.h"
#include "core/engine.h"
#include "core/pump.h"
#include "graphics/surface.h"
#include "input/waits.h"
#include "script/control_flow.h"
#include "text/backlog.h"
#include "text/message_window.h"
#include "text/text_walk.h"
#include "text/window_refresh.h"

#include <algorithm>

namespace velmor {
namespace {

void present_if_instant(Walk& w) {
    if (w.instant && w.drew) present_display(w.e);
}

// The click wait at "@" (line) or "\" (page), with its cursor; false when it was abandoned.
bool wait_for_click(Engine& e, bool page) {
    e.script_state.resume_wait_kind = page ? 1 : 0;
    e.waits.shown_kind = page ? 2 : 1;
    return click_wait(e) == WaitEnd::Normal;
}

void text_gosub_call(Walk& w, int32_t kind) {
    Engine& e = w.e;
    ScriptState& st = e.script_state;
    st.text_gosub_kind = kind;
    push_return(e, e.script.cursor, SJ("textgosub処理のせいでスタックが溢れました。"));
    char c = e.script.current();
    st.text_gosub_at_line_end = c == '\n' || c == '\0';
    st.text_gosub_pending = true;
    jump_to_label(e, st.text_gosub_label);
    w.stop = true;
}

// The story as it is read: each glyph shown at the text speed, the waits, text gosub, pauses.
class LiveDriver final : public WalkDriver {
public:
    void before_glyph(Walk& w) override { glyph_start_ = w.e.platform.now_ms(); }

    void after_glyph(Walk& w) override {
        Engine& e = w.e;
        const TextState& t = e.text;
        if (w.instant || t.skip_to_page_end || t.page_instant || e.input.skip_mode || skip_key_held(e))
            return;
        present_display(e);
        character_wait(e);
    }

    void line_wait(Walk& w) override {
        Engine& e = w.e;
        TextState& t = e.text;
        if (t.skip_to_page_end || e.settings.page_display || !e.message_window.text_visible) return;
        present_if_instant(w);
        t.page_instant = false;
        if (e.script_state.text_gosub_mode) {
            text_gosub_call(w, 0);
            return;
        }
        t.last_wait_was_page = false;
        if (!wait_for_click(e, false)) w.stop = true;
    }

    bool page_wait(Walk& w) override {
        Engine& e = w.e;
        TextState& t = e.text;
        present_if_instant(w);
        t.page_instant = false;
        if (e.script_state.text_gosub_mode) {
            text_gosub_call(w, 1);
            return false;
        }
        t.last_wait_was_page = true;
        // A wait that ends because the game closes leaves the page shown: it is what the player
        // last saw, and what the exit screenshot keeps.
        if (!wait_for_click(e, true) || e.core.closing) {
            w.stop = true;
            return false;
        }
        return true;
    }

    void new_page(Walk& w) override {
        commit_backlog_page(w.e);
        text_reset(w.e);
    }

    void before_click_character_wait(Walk& w) override {
        Engine& e = w.e;
        if (!e.script_state.text_gosub_mode) return;
        // The rest of the line is read again after the routine returns.
        auto rest = static_cast<int32_t>(w.s.size() - w.i);
        if (e.script.cursor - rest >= e.script_state.statement_start) e.script.cursor -= rest;
    }

    void pause(Walk& w, int32_t ms, bool interruptible) override {
        // Text drawn at once so far is shown before the pause, not after it.
        present_if_instant(w);
        timed_wait(w.e, ms, interruptible);
    }

    void assign_number(Walk& w, int32_t n, int32_t value) override {
        w.e.vars.numbers[static_cast<size_t>(n)] = value;
        apply_limits(w.e);
    }

    void assign_string(Walk& w, int32_t n, std::string text) override {
        w.e.vars.strings[static_cast<size_t>(n)] = std::move(text);
    }

    void line_done(Walk& w) override { present_if_instant(w); }

    bool records() const override { return true; }

private:
    // The text-speed wait after a character: ends early on a click, Return or the skip key,
    // which makes the rest of the page appear at once.
    void character_wait(Engine& e) const {
        TextState& t = e.text;
        const auto speed = static_cast<uint32_t>(std::max(current_text_speed(e), 0));
        InputState& in = e.input;
        while (!e.core.closing && e.platform.now_ms() - glyph_start_ < speed) {
            bool handled = pump_or_idle(e);
            // A click or Return (the window procedure records both as a left click).
            if ((handled && in.left_clicked) || skip_key_held(e)) {
                in.left_clicked = 0;
                t.page_instant = true;
                if (t.page_skip_armed) t.skip_to_page_end = true;
                return;
            }
        }
    }

    uint32_t glyph_start_ = 0;
};

} // namespace

int32_t current_text_speed(const Engine& e) {
    int32_t speed = e.message_window.text_speed;
    if (speed >= 0) return speed;
    int32_t choice = std::clamp(e.settings.text_speed, 0, 2);
    return e.text.menu_speeds[static_cast<size_t>(choice)];
}

int32_t default_text_speed(const Engine& e) {
    return e.window.speed_slider ? e.text.menu_speeds[0] : -1;
}

void commit_backlog_page(Engine& e) {
    backlog_commit(e);
}

void show_text_line(Engine& e, std::string_view line) {
    MessageWindow& win = e.message_window;
    Surface& screen = text_target(e);
    const bool on_screen = win.window_left < screen.width && win.window_top < screen.height &&
                           win.window_right >= 0 && win.window_bottom >= 0;
    if (!win.shown && on_screen) show_window(e);
    backlog_set_tag(e, e.script_state.current_tag);
    LiveDriver live;
    lay_out_line(e, line, live, {e.text_layer, &screen});
}

void reset_text_page(Engine& e) {
    text_reset(e);
    e.script_state.current_tag.clear();
}

void new_text_line(Engine& e) {
    text_line_end(e);
}

void text_load_defaults(Engine& e) {
    message_window_load_defaults(e);
    e.text = TextState{};
}

void text_game_reset(Engine& e) {
    message_window_game_reset(e);
    e.text.game() = text_game_defaults(e.text);
}

} // namespace velmor
