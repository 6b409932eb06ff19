// Script commands of the main window: menu commands from the script, screen mode queries,
// minimising, menu customisation, the mode flags and the debug window.
#include "core/cp932.h"
#include "core/engine.h"
#include "core/error_report.h"
#include "core/pump.h"
#include "script/command_table.h"
#include "script/readers.h"
#include "ui/debug_window.h"
#include "ui/main_window.h"
#include "ui/menu_bar.h"

#include <algorithm>
#include <cstdio>

namespace velmor {
namespace {

// Menu commands from the script pass through the window's queue as the player's would: pending
// messages are handled first, the command is posted and the queue is handled again.
void send_menu_command(Engine& engine, int command, bool idle_pump) {
    // One pass handles the queue once. Without `idle_pump` it also sleeps 1 ms, so a full round of
    // fifty passes takes at least about 50 ms.
    auto pass = [&] {
        if (idle_pump) {
            pump_or_idle(engine);
        } else {
            pump_after_pause(engine);
            engine.platform.sleep_ms(1);
        }
    };
    // The flag is tested before each pass because a handled message may run `request_close`, which
    // sets it; the round then ends early.
    for (int i = 0; i < 50 && !engine.core.closing; ++i) pass();
    post_menu_command(engine, command);
    // This second round gives the posted command time to reach `run_menu_command` before the
    // script goes on.
    for (int i = 0; i < 50 && !engine.core.closing; ++i) pass();
}

} // namespace

void cmd_menu_full(Engine& engine) {
    send_menu_command(engine, menu_command::full_screen, false);
}
void cmd_menu_window(Engine& engine) {
    send_menu_command(engine, menu_command::window_mode, false);
}
// The command can be sent in vain: `run_menu_command` ignores `page_on` while `auto_click` is
// non-zero.
void cmd_menu_click_page(Engine& engine) {
    send_menu_command(engine, menu_command::page_on, false);
}
void cmd_menu_click_def(Engine& engine) {
    send_menu_command(engine, menu_command::page_off, false);
}
void cmd_menu_automode(Engine& engine) {
    send_menu_command(engine, menu_command::auto_mode, false);
}
void cmd_menu_dwavvol(Engine& engine) {
    send_menu_command(engine, menu_command::volume, false);
}
void cmd_menu_cd_on(Engine& engine) {
    send_menu_command(engine, menu_command::cd_on, false);
}
// The one sender that passes true, so its passes go through `pump_or_idle` and skip the 1 ms
// sleep.
void cmd_menu_cd_off(Engine& engine) {
    send_menu_command(engine, menu_command::cd_off, true);
}
// The quit command arrives unconfirmed, so the player still gets the close question; after a No
// the script simply continues.
void cmd_menu_end(Engine& engine) {
    send_menu_command(engine, menu_command::quit, false);
}

void cmd_isfull(Engine& engine) {
    int32_t var = read_num_var(engine, SJ("構文エラー"), SJ("isfullの引数は数字変数です。"));
    // Valid numbers run from 0 to `variable_count - 1`. The test has to come before the cast
    // below, which would turn -1 into a huge index.
    if (var < 0 || var >= variable_count)
        report_error(engine, SJ("エラー"), SJ("変数番号が範囲外をさしています。"));
    // This is the engine's own flag, not a query to the platform, so a full-screen window that is
    // minimised still counts as full screen.
    engine.vars.numbers[static_cast<size_t>(var)] = engine.window.full_screen;
}

// The full-screen flag stays, so restoring the window brings full screen back.
void cmd_minimizewindow(Engine& engine) {
    engine.platform.minimize();
}

// Leaves an empty menu bar for `insertmenu` to build on; `menu_reset_used` both blocks a second
// call and unlocks that command. The empty list goes to the platform at once.
void cmd_resetmenu(Engine& engine) {
    WindowState& w = engine.window;
    if (w.menu_reset_used) report_error(engine, SJ("エラー"), SJ("resetmenuは一度だけしか使えません。"));
    w.menu_reset_used = true;
    w.menu_customised = true;
    w.menu.clear();
    engine.platform.set_menu(w.menu);
}

void cmd_insertmenu(Engine& engine) {
    std::string text, keyword;
    read_str(engine, text);
    expect_comma(engine);
    read_str(engine, keyword);
    int32_t depth = 0;
    // The depth is optional: without a further comma it stays 0, which means the menu bar itself.
    if (skip_blanks(engine) == ',') {
        expect_comma(engine);
        depth = read_int(engine);
    }
    if (!engine.window.menu_reset_used)
        report_error(engine, SJ("エラー"), SJ("resetmenuを使わないとメニューをカスタムできません。"));
    // A negative depth counts as 0, so -2 inserts into the menu bar. A depth that leads to no
    // submenu is not a script error: the entry is dropped with a line on stderr.
    if (!insert_menu_entry(engine, text, keyword, std::max(depth, 0))) {
        std::fprintf(stderr, "velmor: insertmenu \"%s\": no submenu %d levels down; the entry is left out\n",
                     cp932_to_utf8(text).c_str(), depth);
    }
}

// Takes the command number, not the keyword: 40005 removes the version entry. The platform gets
// the menu again only if an entry was really removed.
void cmd_killmenu(Engine& engine) {
    int32_t command = read_int(engine);
    if (remove_menu_command(engine.window.menu, command)) engine.platform.set_menu(engine.window.menu);
}

// Sets flags only and leaves the menu list as it is. `menu_deleted` keeps pointer moves and the
// Alt key from bringing the bar down in full screen.
void cmd_deletemenu(Engine& engine) {
    engine.window.menu_customised = true;
    engine.window.menu_deleted = true;
}

void cmd_ctrlalt(Engine& engine) {
    engine.input.ctrl_alt_skip = 1;
}
void cmd_mode_wave_demo(Engine& engine) {
    engine.window.modes.sound_in_skip = true;
}
void cmd_mode_tolm(Engine& engine) {
    engine.window.modes.tolm = true;
}
void cmd_mode_brisk(Engine& engine) {
    engine.window.modes.brisk = true;
}
// Accepted without effect, so a script that gives it runs on unchanged.
void cmd_mode_ext(Engine&) {}

void cmd_createdebugwindow(Engine& engine) {
    open_debug_window(engine);
}

namespace {

// A new command needs its function and a row here. The phase separates commands of the running
// game from those of the definition block, where all menu customisation belongs.
const CommandRow rows[] = {
    {"menu_full", Phase::Game, cmd_menu_full},
    {"menu_window", Phase::Game, cmd_menu_window},
    {"menu_click_page", Phase::Game, cmd_menu_click_page},
    {"menu_click_def", Phase::Game, cmd_menu_click_def},
    {"menu_automode", Phase::Game, cmd_menu_automode},
    {"menu_dwavvol", Phase::Game, cmd_menu_dwavvol},
    {"menu_cd_on", Phase::Game, cmd_menu_cd_on},
    {"menu_cd_off", Phase::Game, cmd_menu_cd_off},
    {"menu_end", Phase::Game, cmd_menu_end},
    {"isfull", Phase::Game, cmd_isfull},
    {"minimizewindow", Phase::Game, cmd_minimizewindow},
    {"resetmenu", Phase::Definition, cmd_resetmenu},
    {"insertmenu", Phase::Definition, cmd_insertmenu},
    {"killmenu", Phase::Definition, cmd_killmenu},
    {"deletemenu", Phase::Definition, cmd_deletemenu},
    {"ctrlalt", Phase::Definition, cmd_ctrlalt},
    {"mode_wave_demo", Phase::Definition, cmd_mode_wave_demo},
    {"mode_tolm", Phase::Definition, cmd_mode_tolm},
    {"mode_brisk", Phase::Definition, cmd_mode_brisk},
    {"mode_ext", Phase::Definition, cmd_mode_ext},
    {"createdebugwindow", Phase::Definition, cmd_createdebugwindow},
};

} // namespace

// The span points into the static table above, so it stays valid for the whole run.
std::span<const CommandRow> window_commands() {
    return rows;
}

} // namespace velmor
