// The main window: creation, screen modes, the menu bar's place and the definition-block steps.
#include "ui/main_window.h"

#include "build_settings.h"

#include "core/cp932.h"
#include "core/engine.h"
#include "core/pump.h"
#include "ui/menu_bar.h"

#include <algorithm>
#include <array>
#include <utility>

namespace velmor {
namespace {

// Message passes (2 ms each) that carry out the settings before the game starts.
constexpr int settings_pump_passes = 100;

WindowSetup window_setup_defaults() {
    WindowSetup w;
    w.close_question = SJ("終了しますか？");
    w.close_title = SJ("終了確認");
    w.reset_question = SJ("リセットしますか？");
    w.reset_title = SJ("リセット確認");
    w.version_line = default_version_line;
    w.credit_line = build::credit_line;
    return w;
}

void post_pointer_move(Engine& engine, int x, int y) {
    Event ev;
    ev.type = EventType::MouseMove;
    ev.x = x;
    ev.y = y;
    engine.platform.post_event(ev);
}

// The menu entries that stand for the settings: posted to apply them, checked to show them.
std::array<int, 6> settings_menu_commands(const Settings& s, bool full_screen) {
    return {full_screen ? menu_command::full_screen : menu_command::window_mode,
            s.sound_on ? menu_command::sound_on : menu_command::sound_off,
            s.read_skip_mode ? menu_command::read_skip_on : menu_command::read_skip_off,
            s.cd_on ? menu_command::cd_on : menu_command::cd_off,
            s.page_display ? menu_command::page_on : menu_command::page_off,
            menu_command::speed_slow + std::clamp(s.text_speed, 0, 2)};
}

} // namespace

void create_main_window(Engine& engine) {
    engine.platform.create_window(engine.script.screen_width, engine.script.screen_height);
    engine.window.full_screen = 0;
    engine.window.setup() = window_setup_defaults();
    install_default_menu(engine);
}

void window_load_defaults(Engine& engine) {
    WindowState& w = engine.window;
    w.setup() = window_setup_defaults();
    // A reload runs the definition block again, and with it `resetmenu` and `insertmenu`.
    if (w.menu_customised || !w.font_faces.empty()) {
        install_default_menu(engine);
        sync_menu_checks(engine);
    }
}

void menus_before_definition(Engine& engine) {
    check_menu_command(engine, menu_command::default_font);
    engine.window.checked_font_command = menu_command::default_font;
    update_menu_bar(engine);
}

void menus_after_definition(Engine& engine) {
    fill_font_menu(engine);
}

void menus_at_game(Engine& engine) {
    WindowState& w = engine.window;
    engine.settings.font_face = default_font_face();
    if (w.menu_customised && !w.menu_deleted) engine.platform.set_menu(w.menu);
    w.checked_font_command = -1;
    update_menu_bar(engine);
}

void apply_settings_at_start(Engine& engine) {
    const Settings& s = engine.settings;
    // Posted whether or not there was a file: every run starts the same way, and a new or
    // customised menu gets check marks that agree with the settings.
    for (int command : settings_menu_commands(s, s.fullscreen)) post_menu_command(engine, command);
    if (s.font_face == default_font_face()) {
        post_menu_command(engine, menu_command::default_font);
    } else {
        // The font entry with the stored face; without one the face stays requested as read.
        const auto& faces = engine.window.font_faces;
        auto it = std::find(faces.begin(), faces.end(), s.font_face);
        if (it != faces.end()) post_menu_command(engine, static_cast<int>(it - faces.begin()));
    }
    // Handled now, so the script starts with them in force and nothing of them is left queued.
    for (int i = 0; i < settings_pump_passes && !engine.core.closing; ++i) pump_after_pause(engine);
}

void use_english_confirmations(Engine& engine) {
    WindowState& w = engine.window;
    w.close_question = "quit?";
    w.close_title = "quit";
    w.reset_question = "return to main menu?";
    w.reset_title = "reset";
}

void show_main_window(Engine& engine) {
    engine.platform.show_window();
    if (std::exchange(engine.window.start_full_screen, false))
        post_menu_command(engine, menu_command::full_screen);
}

void post_menu_command(Engine& engine, int command) {
    Event ev;
    ev.type = EventType::MenuCommand;
    ev.command = command;
    engine.platform.post_event(ev);
}

void update_menu_bar(Engine& engine) {
    WindowState& w = engine.window;
    bool attach = !w.menu_deleted && (w.full_screen == 0 || w.menu_hidden == 0);
    if (attach == w.menu_attached) return;
    w.menu_attached = attach;
    engine.platform.set_menu_visible(attach);
}

void enter_full_screen(Engine& engine) {
    WindowState& w = engine.window;
    check_menu_command(engine, menu_command::full_screen);
    engine.settings.fullscreen = 1;
    if (w.full_screen != 0) return;
    w.full_screen = 1;
    w.menu_hidden = 1;
    engine.platform.set_fullscreen(true);
    update_menu_bar(engine);
    post_pointer_move(engine, 0, 1);
}

void enter_window_mode(Engine& engine) {
    WindowState& w = engine.window;
    w.menu_hidden = 0;
    check_menu_command(engine, menu_command::window_mode);
    engine.settings.fullscreen = 0;
    if (w.full_screen == 0) {
        update_menu_bar(engine);
        return;
    }
    w.full_screen = 0;
    // The menu goes back first, so the window is centred for the client area with its menu bar.
    update_menu_bar(engine);
    engine.platform.set_fullscreen(false);
    post_pointer_move(engine, 0, 1);
}

void sync_menu_checks(Engine& engine) {
    for (int command : settings_menu_commands(engine.settings, engine.window.full_screen != 0))
        check_menu_command(engine, command);
}

} // namespace velmor
