// Click waits, timed waits and the animation tick.
#include "input/waits.h"

#include "core/engine.h"
#include "core/pump.h"
#include "core/subsystems.h"
#include "graphics/composition.h"
#include "input/queued_input.h"
#include "save/persistence.h"
#include "sound/sound.h"
#include "text/backlog.h"
#include "ui/right_click.h"

#include <algorithm>
#include <limits>

namespace velmor {
namespace {

// Milliseconds from `since` to `now` on the wrapping clock.
int32_t elapsed(uint32_t now, uint32_t since) {
    return static_cast<int32_t>(now - since);
}

// Handles what is waiting now, but not input that arrives meanwhile.
void handle_pending(Engine& engine) {
    for (size_t n = engine.platform.pending_events(); n > 0 && !engine.core.closing; --n) pump_once(engine);
}

// Milliseconds until automatic mode ends a wait begun at `start`: once the voice is silent and
// the time is up; a negative time is per character of the line just shown. 0: it ends now; a
// playing voice is looked at again at every step.
int64_t automatic_mode_due_in(Engine& engine, uint32_t start, uint32_t now) {
    if (voice_playing(engine)) return 1;
    return std::max<int64_t>(automatic_mode_time(engine) - elapsed(now, start), 0);
}

bool automatic_mode_done(Engine& engine, uint32_t start, uint32_t now) {
    return !voice_playing(engine) && automatic_mode_due_in(engine, start, now) == 0;
}

} // namespace

int64_t automatic_mode_time(const Engine& engine) {
    const int32_t t = engine.settings.automode_time;
    return t >= 0 ? t : -static_cast<int64_t>(t) * engine.text.line_char_count;
}

bool skip_key_held(Engine& engine) {
    if (!engine.window.foreground || !engine.platform.key_down(Key::Ctrl)) return false;
    return engine.input.ctrl_alt_skip == 0 || engine.platform.key_down(Key::Alt);
}

void animation_tick(Engine& engine) {
    animation_tick(engine, subsystem_hooks());
}

int32_t animation_due_in(Engine& engine, uint32_t now) {
    int32_t due = std::numeric_limits<int32_t>::max();
    for (const auto& s : subsystem_hooks())
        if (s.tick) due = std::min(due, s.tick_due_in ? s.tick_due_in(engine, now) : 0);
    return due;
}

uint32_t idle_until(uint32_t now, int64_t due_in) {
    return now + static_cast<uint32_t>(std::clamp<int64_t>(due_in, 0, int64_t{1} << 30));
}

void animation_tick(Engine& engine, std::span<const SubsystemHooks> hooks) {
    const uint32_t now = engine.platform.now_ms();
    bool changed = false;
    // Every subsystem steps, even after one has already changed the picture.
    for (const auto& s : hooks)
        if (s.tick && s.tick(engine, now)) changed = true;
    if (!changed) return;
    const Rect area = engine.graphics.dirty.empty() ? screen_rect(engine) : engine.graphics.dirty;
    refresh(engine, area);
    run_effect(engine, 1, 0, {}, area);
}

WaitEnd click_wait(Engine& engine) {
    InputState& in = engine.input;
    WaitState& w = engine.waits;
    handle_pending(engine);
    discard_pending_clicks(engine);
    in.left_clicked = in.right_clicked = 0;
    if (!in.auto_click && (skip_key_held(engine) || in.skip_mode)) {
        w.shown_kind = 0;
        return WaitEnd::Normal;
    }
    show_click_cursor(engine);
    const uint32_t start = engine.platform.now_ms();
    bool saved = false;
    for (;;) {
        uint32_t now = engine.platform.now_ms();
        if (!saved && elapsed(now, start) >= 1000) {
            // A player who stops here may simply close the machine: keep what was read so far.
            write_persistent_files(engine);
            saved = true;
        }
        if (in.auto_mode && automatic_mode_done(engine, start, now)) break;
        if (in.auto_click && elapsed(now, start) >= in.auto_click_time) break;
        // Skip mode switched on meanwhile (from the right-click menu) ends the wait by itself.
        if (!in.auto_mode && !in.auto_click && !in.skip_mode) engine.platform.awaiting_player();
        // Idle, the wait sleeps until the next thing it waits for is due.
        int64_t due = std::min(animation_due_in(engine, now), click_cursor_due_in(engine, now));
        if (!saved) due = std::min<int64_t>(due, 1000 - elapsed(now, start));
        if (in.auto_mode) due = std::min(due, automatic_mode_due_in(engine, start, now));
        if (in.auto_click) due = std::min<int64_t>(due, in.auto_click_time - elapsed(now, start));
        const bool handled = pump_or_sleep_until(engine, idle_until(now, due), 5);
        if (!in.auto_click) {
            if (in.left_clicked || skip_key_held(engine)) {
                in.left_clicked = 0;
                break;
            }
            if (in.skip_mode) break;
        }
        if (w.shown_kind != 0 && !in.auto_click && !w.right_click_off &&
            (in.right_clicked || engine.platform.key_down(Key::Escape))) {
            while (engine.platform.key_down(Key::Escape) && !engine.core.closing) pump_after_pause(engine);
            in.right_clicked = 0;
            // The routine's screens cover the cursor: it is drawn again over what they leave.
            const bool acts = right_click_acts(engine);
            if (acts) hide_click_cursor(engine);
            if (right_click_function(engine)) {
                w.shown_kind = 0;
                return WaitEnd::Abandoned;
            }
            if (acts && !engine.core.closing) show_click_cursor(engine);
        }
        if (w.shown_kind != 0 && !in.auto_click && handled && in.last_message == WindowMessage::Wheel &&
            in.last_wparam > 0) {
            hide_click_cursor(engine);
            open_backlog_viewer(engine);
            if (engine.core.closing) break;
            show_click_cursor(engine);
        }
        animation_tick(engine);
        animate_click_cursor(engine);
        if (engine.core.closing) break;
    }
    hide_click_cursor(engine);
    w.shown_kind = 0;
    return WaitEnd::Normal;
}

void timed_wait(Engine& engine, int32_t ms, bool interruptible) {
    InputState& in = engine.input;
    discard_pending_clicks(engine);
    const uint32_t deadline = engine.platform.now_ms() + static_cast<uint32_t>(std::max(ms, 0));
    if (engine.core.closing) return;
    bool enter_seen = false;
    for (;;) {
        // Only a release handled in this wait counts: the click that ended the wait before
        // would otherwise still be the last message.
        bool handled = pump_after_pause(engine);
        bool released = handled && in.last_message == WindowMessage::LeftUp;
        if (interruptible && (released || skip_key_held(engine))) break;
        bool enter = engine.platform.key_down(Key::Return);
        if (enter_seen && !enter) break;
        enter_seen = enter_seen || enter;
        if (interruptible && in.skip_mode) break;
        animation_tick(engine);
        if (elapsed(engine.platform.now_ms(), deadline) >= 0 || engine.core.closing) break;
    }
}

ClickCursor standard_click_cursor(int slot) {
    ClickCursor c;
    c.tag = slot == 0 ? ":l/3,160,2;cursor0.bmp" : ":l/3,160,2;cursor1.bmp";
    return c;
}

void waits_load_defaults(Engine& engine) {
    engine.waits.setup() = WaitSetup{};
    engine.input.setup() = InputSetup{};
}

void waits_game_reset(Engine& engine) {
    WaitState& w = engine.waits;
    w.game() = WaitGame{};
    w.cache() = WaitCache{};
    w.right_click_off = false; // a restart may have unwound the `click` that set it
    for (int slot = 0; slot < 2; ++slot) load_click_cursor(engine, slot, true);
    InputState& in = engine.input;
    in.game() = InputGame{};
    in.left_clicked = in.right_clicked = 0;
}

} // namespace velmor
