// The main window: creation, screen modes, the menu bar's place and the definition-block steps.
#include "ui/main_window.h"

#include "build_settings.h"

#include "core/cp932.h"
#include "core/engine.h"
#include "ui/menu_bar.h"

#include <algorithm>
#include <utility>

namespace velmor {
namespace {

void set_default_texts(WindowState& w) {
    w.close_question = SJ("終了しますか？");
    w.close_title = SJ("終了確認");
    w.reset_question = SJ("リセットしますか？");
    w.reset_title = SJ("リセット確認");
    w.version_line = "Velmor Version 2.93";
    w.credit_line = build::credit_line;
}

void post_pointer_move(Engine& engine, int x, int y) {
    Event ev;
    ev.type = EventType::MouseMove;
    ev.x = x;
    ev.y = y;
    engine.platform.post_event(ev);
}

} // namespace

void create_main_window(Engine& engine) {
    engine.platform.create_window(engine.script.screen_width, engine.script.screen_height);
    engine.window.full_screen = 0;
    set_default_texts(engine.window);
    install_default_menu(engine);
}

void window_load_defaults(Engine& engine) {
    WindowState& w = engine.window;
    set_default_texts(w);
    w.speed_slider = false;
    w.modes = ModeFlags{};
    // A reload runs the definition block again, and with it `resetmenu` and `insertmenu`.
    if (w.menu_customised || !w.font_faces.empty()) {
        install_default_menu(engine);
        sync_menu_checks(engine);
    }
}

void window_game_reset(Engine& engine) {
    InputState& in = engine.input;
    in.skip_mode = in.auto_mode = 0;
    in.left_clicked = in.right_clicked = 0;
    in.get_click_armed = false;
}

void menus_before_definition(Engine& engine) {
    check_menu_command(engine, menu_command::default_font);
    engine.window.checked_font_command = menu_command::default_font;
    update_menu_bar(engine);
}

void menus_after_definition(Engine& engine) {
    fill_font_menu(engine);
}

void menus_at_game(Engine& engine, bool settings_read) {
    WindowState& w = engine.window;
    engine.settings.font_face = default_font_face();
    if (settings_read || (w.menu_customised && !w.menu_deleted)) {
        engine.platform.set_menu(w.menu);
        // A new menu widget starts from the model's marks; re-posting the settings keeps the
        // features and the marks in step.
        const Settings& s = engine.settings;
        post_menu_command(engine, s.fullscreen ? menu_command::full_screen : menu_command::window_mode);
        post_menu_command(engine, s.sound_on ? menu_command::sound_on : menu_command::sound_off);
        post_menu_command(engine,
                          s.read_skip_mode ? menu_command::read_skip_on : menu_command::read_skip_off);
        post_menu_command(engine, s.cd_on ? menu_command::cd_on : menu_command::cd_off);
        post_menu_command(engine, s.page_display ? menu_command::page_on : menu_command::page_off);
        post_menu_command(engine, menu_command::speed_slow + std::clamp(s.text_speed, 0, 2));
        if (settings_read) post_menu_command(engine, menu_command::default_font);
    }
    w.checked_font_command = -1;
    update_menu_bar(engine);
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
    const WindowState& w = engine.window;
    const Settings& s = engine.settings;
    check_menu_command(engine, w.full_screen ? menu_command::full_screen : menu_command::window_mode);
    check_menu_command(engine, s.sound_on ? menu_command::sound_on : menu_command::sound_off);
    check_menu_command(engine, s.read_skip_mode ? menu_command::read_skip_on : menu_command::read_skip_off);
    check_menu_command(engine, s.cd_on ? menu_command::cd_on : menu_command::cd_off);
    check_menu_command(engine, s.page_display ? menu_command::page_on : menu_command::page_off);
    check_menu_command(engine, menu_command::speed_slow + std::clamp(s.text_speed, 0, 2));
}

} // namespace velmor
