// Menu commands: what each entry of the menu bar (and each posted command number) does.
#include "core/cp932.h"
#include "core/engine.h"
#include "core/script_restart.h"
#include "save/read_flags.h"
#include "ui/debug_window.h"
#include "ui/main_window.h"
#include "ui/menu_bar.h"
#include "ui/settings_dialogs.h"
#include "ui/window_proc.h"

namespace velmor {
namespace {

// A font entry's command number is its index in `font_faces`: with three faces, 2 selects the last
// one, while 3 or a negative number returns with the face and the check mark as they were.
void choose_font(Engine& engine, int command) {
    WindowState& w = engine.window;
    if (command == menu_command::default_font) {
        engine.settings.font_face = default_font_face();
    } else {
        // Numbers that name no entry (a posted command, a stale menu) change nothing.
        if (command < 0 || static_cast<size_t>(command) >= w.font_faces.size()) return;
        engine.settings.font_face = w.font_faces[static_cast<size_t>(command)];
    }
    // Reached only with a face assigned above, so the setting, the check mark and
    // `checked_font_command` change together.
    check_menu_command(engine, command);
    w.checked_font_command = command;
}

// With the debug marker present the variable setter takes the place of the box, and the version
// and credit lines are not shown.
void version_box(Engine& engine) {
    if (engine.core.debug_marker) {
        debug_variable_setter(engine);
        return;
    }
    const WindowState& w = engine.window;
    engine.platform.message_box(cp932_to_utf8(SJ("バージョン情報")),
                                cp932_to_utf8(w.version_line + "\n" + w.credit_line), MessageBoxButtons::Ok,
                                MessageBoxIcon::Information);
}

// On Yes this leaves by exception, so nothing after the call in `run_menu_command` or its callers
// runs unless they catch it; any other answer returns normally.
void reset_question(Engine& engine) {
    const WindowState& w = engine.window;
    auto answer = engine.platform.message_box(cp932_to_utf8(w.reset_title), cp932_to_utf8(w.reset_question),
                                              MessageBoxButtons::YesNo, MessageBoxIcon::Question);
    // Whatever waits, pumps or runs an effect underneath is left at once.
    if (answer == MessageBoxResult::Yes) throw ScriptRestart{RestartKind::Start};
}

} // namespace

// The settings cases assign a fixed value instead of flipping the current one, so a repeated
// command does no harm. `apply_settings_at_start` depends on this: it posts commands for values
// the settings already hold.
void run_menu_command(Engine& engine, int command) {
    using namespace menu_command;
    WindowState& w = engine.window;
    Settings& s = engine.settings;
    // `default_font` is 40004, inside the range that `is_font_command` excludes, so it has to be
    // named here. A number such as 40032 counts as a font entry and is left to the bounds test in
    // `choose_font`.
    if (is_font_command(command) || command == default_font) {
        choose_font(engine, command);
        return;
    }
    switch (command) {
    case quit:
        request_close(engine, false);
        break;
    case full_screen:
        enter_full_screen(engine);
        break;
    case window_mode:
        enter_window_mode(engine);
        break;
    case version:
        version_box(engine);
        break;
    case skip:
        // In read-skip mode skipping starts only on text already read.
        if (skip_allowed_at(engine, engine.script.cursor)) engine.input.skip_mode = 1;
        break;
    case page_on:
        // A script's `autoclick` paces the text itself; page display would fight it.
        if (engine.input.auto_click != 0) break;
        check_menu_command(engine, command);
        s.page_display = 1;
        break;
    case page_off:
        check_menu_command(engine, command);
        s.page_display = 0;
        break;
    case speed_slow:
    case speed_normal:
    case speed_fast:
        check_menu_command(engine, command);
        // Relies on the three speed numbers being consecutive: 40016 - 40014 stores 2 for fast.
        // `settings_menu_commands` does the reverse, so the numbers and the stored values must
        // stay in step.
        s.text_speed = command - speed_slow;
        break;
    case sound_on:
    case sound_off:
        check_menu_command(engine, command);
        s.sound_on = command == sound_on ? 1 : 0;
        break;
    case auto_mode:
        engine.input.auto_mode = 1;
        break;
    case cd_drive:
        run_settings_dialog(engine, command);
        break;
    case cd_on:
        check_menu_command(engine, command);
        s.cd_on = 1;
        break;
    case cd_off:
        check_menu_command(engine, command);
        s.cd_on = 0;
        break;
    case volume:
        run_settings_dialog(engine, command);
        break;
    case read_skip_on:
    case read_skip_off:
        check_menu_command(engine, command);
        s.read_skip_mode = command == read_skip_on;
        break;
    case reset:
        reset_question(engine);
        break;
    case toggle_screen:
        // Queued, not called: the mode is read now, and the switch happens when the posted command
        // comes back through this function.
        post_menu_command(engine, w.full_screen ? window_mode : full_screen);
        break;
    case text_speed_dialog:
        run_settings_dialog(engine, command);
        break;
    case auto_speed_dialog:
        run_settings_dialog(engine, command);
        break;
    default:
        break; // 40023 and 40027 have no meaning
    }
}

} // namespace velmor
