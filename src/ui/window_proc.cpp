// The window procedure: records the player's input, runs the window timer, closing and focus.
#include "ui/window_proc.h"

#include "core/cp932.h"
#include "core/engine.h"
#include "core/lifecycle.h"
#include "core/subsystems.h"
#include "ext/lua_bridge.h"
#include "graphics/screenshot.h"
#include "sound/sound.h"
#include "ui/debug_window.h"
#include "ui/main_window.h"
#include "ui/menu_bar.h"

#include <cstdio>

namespace velmor {
namespace {

// Turns platform events into the message record and click flags in `engine.input`, and into
// window, menu and debug state. `window_procedure` is the way in: it notes the message kind
// through `message_of`, then hands the event to one handler. The handlers share the auto and skip
// flags, so a release or a typed character can stop a running mode, while menu work goes through
// posted or directly run commands. Closing takes its own path through `request_close`, which stops
// the window timer before it asks and starts it again when the close is declined.
WindowMessage message_of(const Event& ev) {
    switch (ev.type) {
    case EventType::MouseMove:
        return WindowMessage::MouseMove;
    case EventType::ButtonDown:
        return ev.button == MouseButton::Left    ? WindowMessage::LeftDown
               : ev.button == MouseButton::Right ? WindowMessage::RightDown
                                                 : WindowMessage::MiddleDown;
    case EventType::ButtonUp:
        // A middle release must not look like the left release the waits end on.
        return ev.button == MouseButton::Left    ? WindowMessage::LeftUp
               : ev.button == MouseButton::Right ? WindowMessage::RightUp
                                                 : WindowMessage::MiddleUp;
    case EventType::Wheel:
        return WindowMessage::Wheel;
    case EventType::Char:
        return WindowMessage::Char;
    case EventType::KeyDown:
        return WindowMessage::KeyDown;
    case EventType::KeyUp:
        return WindowMessage::KeyUp;
    case EventType::MenuCommand:
        return WindowMessage::Command;
    case EventType::Close:
        return WindowMessage::Close;
    case EventType::Timer:
        return WindowMessage::Timer;
    case EventType::FocusIn:
    case EventType::FocusOut:
        return WindowMessage::Focus;
    case EventType::Minimized:
    case EventType::Restored:
        return WindowMessage::Size;
    case EventType::DebugClosed:
    case EventType::DebugStepToggled:
        return WindowMessage::Debug;
    case EventType::PadMode:
        return WindowMessage::Command;
    case EventType::Screenshot:
        break;
    }
    return WindowMessage::None;
}

// Moves both positions to the event. `pointer_moved` leaves `click_x` and `click_y` alone, so they
// keep the place of the last press or release while the pointer travels on.
void press(Engine& engine, const Event& ev) {
    InputState& in = engine.input;
    in.pointer_x = in.click_x = ev.x;
    in.pointer_y = in.click_y = ev.y;
}

// A click while automatic or skip mode runs only ends the mode.
bool ends_running_mode(InputState& in) {
    if (in.auto_mode == 0 && in.skip_mode == 0) return false;
    in.auto_mode = in.skip_mode = 0;
    return true;
}

// Answers an armed click request once: 1 for a left release, -1 for a right one. The request is
// disarmed before the range check, so an index outside 0 to `variable_count` - 1 uses it up
// without storing anything.
void store_click_variable(Engine& engine, int32_t value) {
    InputState& in = engine.input;
    if (!in.get_click_armed) return;
    in.get_click_armed = false;
    if (in.get_click_variable >= 0 && in.get_click_variable < variable_count)
        engine.vars.numbers[static_cast<size_t>(in.get_click_variable)] = value;
}

void button_down(Engine& engine, const Event& ev) {
    // Left and right only: a middle press leaves the flags and both positions as they were, though
    // `last_message` still records it.
    if (ev.button == MouseButton::Middle) return;
    press(engine, ev);
    if (ev.button == MouseButton::Left)
        engine.input.mouse_event = 1;
    else
        engine.input.right_press = 1;
}

void button_up(Engine& engine, const Event& ev) {
    InputState& in = engine.input;
    if (ev.button == MouseButton::Middle) return;
    // A release that ends a mode stops here: no click flag, no stored variable and no new click
    // position. An armed click request therefore stays armed for the next release.
    if (ends_running_mode(in)) return;
    if (ev.button == MouseButton::Left) {
        in.left_clicked = 1;
        wave_voice_clicked(engine);
        store_click_variable(engine, 1);
    } else {
        in.right_clicked = 1;
        store_click_variable(engine, -1);
    }
    press(engine, ev);
    in.mouse_event = 1;
}

void pointer_moved(Engine& engine, const Event& ev) {
    WindowState& w = engine.window;
    engine.input.pointer_x = ev.x;
    engine.input.pointer_y = ev.y;
    if (w.full_screen != 0 && !w.menu_deleted) {
        // With the reveal height of 20, y = 19 shows the bar and y = 20 hides it.
        w.menu_hidden = ev.y < menu_reveal_height ? 0 : 1;
        update_menu_bar(engine);
    }
}

void typed(Engine& engine, const Event& ev) {
    InputState& in = engine.input;
    // Alt+Enter is the screen-mode accelerator; it types nothing.
    if (ev.ch == '\r' && engine.platform.key_down(Key::Alt)) return;
    // Typing ends skip mode but leaves automatic mode running, unlike a mouse release, which
    // clears both. Alt+Enter has already returned, so it keeps skip mode.
    in.skip_mode = 0;
    // `pointer_x` also carries the character code here, and the wheel value for a wheel event, so
    // it is a screen coordinate only after a mouse move, press or release.
    in.pointer_x = static_cast<int32_t>(ev.ch);
    switch (ev.ch) {
    case 'n':
        post_menu_command(engine, menu_command::skip);
        break;
    case ' ':
        // Space and Enter set only the click flag: the click variable stays armed and the voice is
        // not told, as both belong to a real button release.
        in.left_clicked = 1;
        break;
    case '\r':
        // While `get_enter` is set, Enter does not count as a click; space still does.
        if (!in.get_enter) in.left_clicked = 1;
        break;
    case 'd':
        if (engine.script.multi_file) open_debug_window(engine);
        break;
    default:
        break;
    }
}

void key_down(Engine& engine, const Event& ev) {
    if (ev.key == Key::Return && engine.platform.key_down(Key::Alt))
        run_menu_command(engine, menu_command::toggle_screen);
}

void key_up(Engine& engine, const Event& ev) {
    WindowState& w = engine.window;
    if (ev.key == Key::F10 && engine.input.get_function) return;
    // Releasing Alt brings the menu bar down in full screen, so the keyboard can reach it.
    if (ev.key == Key::Alt && w.full_screen != 0 && !w.menu_deleted && w.menu_hidden != 0) {
        // The bar stays down only until the next pointer move at or below the reveal height, which
        // hides it again.
        w.menu_hidden = 0;
        update_menu_bar(engine);
    }
}

} // namespace

void window_timer(Engine& engine) {
    // A subsystem may leave its `window_timer` hook empty, so each one is tested before the call.
    // The debug window is synchronised last and so sees what the hooks changed in this tick.
    for (const auto& s : subsystem_hooks())
        if (s.window_timer) s.window_timer(engine);
    sync_debug_window(engine);
}

bool window_timer_wanted(Engine& engine) {
    return engine.debug.window_open || sound_housekeeping_due(engine);
}

void request_close(Engine& engine, bool confirmed) {
    // Once closing has been settled, further requests do nothing, so the engine is not finalized a
    // second time from here.
    if (engine.core.closing) return;
    // The timer stands still while the callback or the question runs. Each path that keeps the
    // window open must start it again, or the window's ticks would stop for good.
    engine.platform.set_timer(0);
    // A registered `:close` callback takes the place of the built-in question; a confirmed close
    // skips both.
    if (!confirmed && lua_event_registered(engine, ":close")) {
        const auto close = call_lua_event_result(
            engine, ":close", SJ("ウィンドウを閉じるときのコールバック関数でエラーが出ました。"));
        // Only a true result closes the window; any other outcome of the callback keeps it open.
        if (close != true) {
            engine.platform.set_timer(window_timer_period_ms);
            return;
        }
    } else if (!confirmed) {
        const WindowState& w = engine.window;
        auto answer =
            engine.platform.message_box(cp932_to_utf8(w.close_title), cp932_to_utf8(w.close_question),
                                        MessageBoxButtons::YesNo, MessageBoxIcon::Question);
        if (answer != MessageBoxResult::Yes) {
            engine.platform.set_timer(window_timer_period_ms);
            return;
        }
    }
    engine.window.quit_request = true;
    finalize_engine(engine);
    engine.input.auto_mode = engine.input.skip_mode = 0;
    engine.core.closing = true;
}

namespace {

// A `shot` line of the input script; it is no message of the window, so the waits do not see it.
void write_scripted_shot(const Engine& engine, const std::string& path) {
    std::string error;
    if (!write_screenshot(engine, path, &error))
        std::fprintf(stderr, "velmor: shot %s: %s\n", path.c_str(), error.c_str());
}

} // namespace

void window_procedure(Engine& engine, const Event& ev) {
    // Returns before `last_message` is written, so the previous message stays on record.
    if (ev.type == EventType::Screenshot) {
        write_scripted_shot(engine, ev.path);
        return;
    }
    InputState& in = engine.input;
    // Recorded before the handler runs, so code called from it already finds the current message.
    // `last_wparam` is set only for wheel, character, key and menu events; after others it still
    // holds the older value.
    in.last_message = message_of(ev);
    switch (ev.type) {
    case EventType::MouseMove:
        pointer_moved(engine, ev);
        break;
    case EventType::ButtonDown:
        button_down(engine, ev);
        break;
    case EventType::ButtonUp:
        button_up(engine, ev);
        break;
    case EventType::Wheel:
        in.last_wparam = ev.wheel;
        in.pointer_x = in.wheel_count = ev.wheel;
        break;
    case EventType::Char:
        in.last_wparam = static_cast<int32_t>(ev.ch);
        typed(engine, ev);
        break;
    case EventType::KeyDown:
        in.last_wparam = static_cast<int32_t>(ev.key);
        key_down(engine, ev);
        break;
    case EventType::KeyUp:
        in.last_wparam = static_cast<int32_t>(ev.key);
        key_up(engine, ev);
        break;
    case EventType::MenuCommand:
        in.last_wparam = ev.command;
        run_menu_command(engine, ev.command);
        break;
    case EventType::Close:
        request_close(engine, ev.confirmed);
        break;
    case EventType::PadMode:
        // A shoulder button toggles its mode: on through the menu's command, off as a click does.
        if (in.skip_mode != 0 || in.auto_mode != 0)
            in.skip_mode = in.auto_mode = 0;
        else
            run_menu_command(engine, ev.command == 0 ? menu_command::skip : menu_command::auto_mode);
        break;
    case EventType::Timer:
        window_timer(engine);
        break;
    case EventType::FocusIn:
        engine.window.foreground = true;
        break;
    case EventType::FocusOut:
        engine.window.foreground = false;
        break;
    case EventType::Minimized:
        engine.window.minimized = true;
        break;
    case EventType::Restored:
        engine.window.minimized = false;
        // Back from the task bar: full screen is entered again.
        if (engine.window.full_screen != 0) {
            // Cleared before the command is posted, so its handler finds window mode on record and
            // not a full screen already entered.
            engine.window.full_screen = 0;
            post_menu_command(engine, menu_command::full_screen);
        }
        break;
    case EventType::DebugClosed:
        engine.debug.window_open = false;
        // Stepping ends with the debug window; the toggle below likewise accepts stepping only
        // while that window is open.
        engine.debug.step_execution = false;
        break;
    case EventType::DebugStepToggled:
        engine.debug.step_execution = ev.checked && engine.debug.window_open;
        break;
    case EventType::Screenshot:
        break;
    }
}

} // namespace velmor
