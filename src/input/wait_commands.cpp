// Commands of the waits: timed waits, the timer, click queries, traps, modes and cursors.
#include "archive/resource_lookup.h"
#include "core/cp932.h"
#include "core/engine.h"
#include "core/error_report.h"
#include "core/pump.h"
#include "input/queued_input.h"
#include "input/waits.h"
#include "script/command_table.h"
#include "script/control_flow.h"
#include "script/readers.h"
#include "text/message_window.h"
#include "ui/main_window.h"
#include "ui/menu_bar.h"

namespace velmor {
namespace {

// The cast keeps the low 32 bits of the clock, so the result can be negative. The timer trap turns
// it back to unsigned before adding to it.
int32_t now(Engine& e) {
    return static_cast<int32_t>(e.platform.now_ms());
}

// Stores first and calls apply_limits afterwards, so that call already sees the new value. n is
// used as an index without a check; the callers here pass what number_target returned.
void set_number(Engine& e, int32_t n, int32_t value) {
    e.vars.numbers[static_cast<size_t>(n)] = value;
    apply_limits(e);
}

// Converts the message on every call, before it is known whether read_num_var needs it.
int32_t number_target(Engine& e, const char* message_utf8) {
    return read_num_var(e, SJ("構文エラー"), utf8_to_cp932(message_utf8));
}

void cmd_wait(Engine& e) {
    timed_wait(e, read_int(e), false);
}
void cmd_delay(Engine& e) {
    timed_wait(e, read_int(e), true);
}
void cmd_resettimer(Engine& e) {
    e.input.timer_base = e.platform.now_ms();
}

// Counts from the last resettimer, not from this command, and leaves the base alone. With the base
// at 1000 and ms 500, a call at 1300 waits 200 ms more, and one at 1600 returns at once.
void cmd_waittimer(Engine& e) {
    int32_t ms = read_int(e);
    // The elapsed time is subtracted first and compared afterwards, so it stays right across a
    // 32-bit clock wrap: base 4294967290 and clock 10 give 16. Testing closing lets the program
    // end during a long wait.
    while (!e.core.closing && static_cast<int32_t>(e.platform.now_ms() - e.input.timer_base) < ms) {
        pump_after_pause(e);
        animation_tick(e);
    }
}

void cmd_gettimer(Engine& e) {
    int32_t v = number_target(e, "gettimerの引数は数字変数です。");
    set_number(e, v, static_cast<int32_t>(e.platform.now_ms() - e.input.timer_base));
}

// right_click_off holds for this one wait only: it is false afterwards, whatever it was before.
void cmd_click(Engine& e) {
    e.waits.shown_kind = 0;
    e.waits.right_click_off = true;
    click_wait(e);
    e.waits.right_click_off = false;
}

void cmd_lrclick(Engine& e) {
    InputState& in = e.input;
    // Clicks recorded before the command must not end the loop at once.
    in.left_clicked = in.right_clicked = 0;
    while (!in.left_clicked && !in.right_clicked && !e.core.closing) {
        e.platform.awaiting_player();
        pump_after_pause(e);
        animation_tick(e);
    }
    // Left wins when both were recorded in one pass. A wait ended by closing leaves 0, the same as
    // a right click.
    in.return_value = in.left_clicked ? 1 : 0;
    in.left_clicked = in.right_clicked = 0;
}

void cmd_clickclear(Engine& e) {
    e.input.click_x = e.input.click_y = -1;
}

// Takes either a number variable, which arms the query, or the word off. The variable is set to 0
// on arming, so an older value is not taken for a click; off disarms and leaves the variable as it
// is.
void cmd_lr_trap_value(Engine& e) {
    if (skip_blanks(e) == '%') {
        int32_t v = number_target(e, "getclick命令の引数は数字変数です");
        e.input.get_click_variable = v;
        e.input.get_click_armed = true;
        set_number(e, v, 0);
        return;
    }
    if (read_word(e).view() != "off")
        report_error(e, SJ("構文エラー"), SJ("getclick命令の引数は数字変数です"));
    e.input.get_click_armed = false;
}

// The sign of the target picks the source: % and ? receive return_value, $ receives return_string.
void cmd_getret(Engine& e) {
    char c = skip_blanks(e);
    if (c == '%') {
        int32_t v = number_target(e, "getretの第一引数は数字／文字変数／配列です。");
        set_number(e, v, e.input.return_value);
    } else if (c == '$') {
        int32_t v = read_str_var(e, SJ("構文エラー"), SJ("getretの第一引数は数字／文字変数／配列です。"));
        e.vars.strings[static_cast<size_t>(v)] = e.input.return_string;
    } else if (c == '?') {
        // Only this branch steps over the sign itself before calling its reader. The store also
        // bypasses set_number, so apply_limits is not called for array elements.
        ++e.script.cursor;
        array_element(e, read_array_ref(e)) = e.input.return_value;
    } else {
        report_error(e, SJ("構文エラー"), SJ("getretの第一引数は数字／文字変数／配列です。"));
    }
}

void cmd_skipoff(Engine& e) {
    e.input.skip_mode = e.input.auto_mode = 0;
}

// Automatic mode is tested first, so 2 is reported even when skip mode is on as well.
void cmd_isskip(Engine& e) {
    int32_t v = number_target(e, "isskipの引数は数字変数です。");
    set_number(e, v, e.input.auto_mode ? 2 : e.input.skip_mode ? 1 : 0);
}

// Zero switches automatic clicks off; every other value, negative ones included, switches them on.
// The menu command is posted in both cases.
void cmd_autoclick(Engine& e) {
    int32_t ms = read_int(e);
    e.input.auto_click = ms != 0 ? 1 : 0;
    e.input.auto_click_time = ms;
    // The script now paces the clicks itself: back to the default click mode of the menu.
    post_menu_command(e, menu_command::page_off);
}

void cmd_clickvoice(Engine& e) {
    read_str(e, e.waits.click_voice[0]);
    expect_comma(e);
    read_str(e, e.waits.click_voice[1]);
}

void cmd_automode_time(Engine& e) {
    e.settings.automode_time = read_int(e);
}

// The middle argument is the time itself, the outer two go to the slider pair: 500,2000,5000 gives
// a time of 2000 and a slider of {500, 5000}.
void cmd_automode_time2(Engine& e) {
    e.input.auto_mode_slider[0] = read_int(e);
    expect_comma(e);
    e.settings.automode_time = read_int(e);
    expect_comma(e);
    e.input.auto_mode_slider[1] = read_int(e);
}

void cmd_automode(Engine& e) {
    e.waits.automode_in_menu = true;
}

// n must be checked before it indexes cursors. The position stays in locals until both values have
// passed the range test, and the picture is loaded last, when tag, position and relative are all
// in place.
void set_cursor(Engine& e, bool relative) {
    int32_t n = read_int(e);
    if (n != 0 && n != 1)
        report_error(e, SJ("エラー"), SJ("カーソルは０（通常）と１（クリック消去用）です。"));
    ClickCursor& c = e.waits.cursors[n];
    expect_comma(e);
    read_str(e, c.tag);
    expect_comma(e);
    const int32_t x = read_int(e);
    expect_comma(e);
    const int32_t y = read_int(e);
    // Far off any screen, the cursor's corners (offset, text position, picture size) leave 32 bits.
    if (!within_window_offset(x) || !within_window_offset(y))
        report_error(e, SJ("エラー"), SJ("カーソルの位置指定が間違っています。"));
    c.x = x;
    c.y = y;
    c.relative = relative;
    load_click_cursor(e, n, false);
}

void cmd_setcursor(Engine& e) {
    set_cursor(e, true);
}
void cmd_abssetcursor(Engine& e) {
    set_cursor(e, false);
}

// Any value but 0 selects the arrow, so this also replaces a picture set by mousecursor.
void cmd_mousemode(Engine& e) {
    e.platform.set_pointer(read_int(e) == 0 ? PointerKind::Hidden : PointerKind::Arrow, "");
}

void cmd_mousecursor(Engine& e) {
    char c = skip_blanks(e);
    if (c != '"' && c != '$') {
        if (read_word(e).view() != "off")
            report_error(e, SJ("エラー"), SJ("mousecursorのパラメータは、offかファイル名です。"));
        e.platform.set_pointer(PointerKind::Arrow, "");
        return;
    }
    std::string name;
    read_str(e, name);
    // The game files come first; expand_resource is asked only when they lack the name.
    auto path = e.game_files.find_file(name);
    if (!path) path = expand_resource(e, name);
    if (!path) report_error(e, SJ("エラー"), SJ("カーソルファイルが見つかりません。"));
    e.platform.set_pointer(PointerKind::Image, path->string());
}

enum class TrapKind { Plain, LeftRight, RightOnly, Skip, LeftRightSkip };

// Shared by the five click trap commands, which differ only in the flags they set. State 0 is
// running and 1 is stopped; 2 is not set here, but resume answers it with the jump to the label.
void run_trap_command(Engine& e, TrapKind kind) {
    TrapState& t = e.waits.traps;
    char c = skip_blanks(e);
    if (c == '*' || c == '"' || c == '$') {
        read_label(e, t.click_label);
        t.state = 0;
        // Setting a click trap switches the timer trap off, though its label stays stored. Setting
        // a timer trap does not touch the click trap.
        t.timer_active = false;
        // A release or character still queued from before the command must not spring the new
        // trap.
        discard_pending_clicks(e);
        // Some kinds leave flags from an earlier trap standing: Skip touches neither left nor
        // right_only, and LeftRight and RightOnly keep skip. So trap2 followed by lr_trap ends
        // with left and skip both true, while Plain clears all three.
        switch (kind) {
        case TrapKind::Plain:
            t.left = t.right_only = t.skip = false;
            break;
        case TrapKind::LeftRight:
            t.left = true, t.right_only = false;
            break;
        case TrapKind::RightOnly:
            t.right_only = true, t.left = false;
            break;
        case TrapKind::Skip:
            t.skip = true;
            break;
        case TrapKind::LeftRightSkip:
            t.left = t.skip = true, t.right_only = false;
            break;
        }
        return;
    }
    Word w = read_word(e);
    if (w.view() == "off") {
        t.click_label.clear();
    } else if (w.view() == "stop") {
        t.state = 1;
    } else if (w.view() == "resume") {
        if (t.state == 2 && !t.click_label.empty()) {
            t.state = 0;
            // The label is taken out before the jump, so the trap is spent and a second resume
            // finds nothing. The explicit clear is needed because a moved-from string has no
            // guaranteed content.
            std::string label = std::move(t.click_label);
            t.click_label.clear();
            jump_to_label(e, label);
        }
        t.state = 0;
    } else {
        report_error(e, SJ("エラー"),
                     SJ("trap命令のパラメータは、offもしくは*ラベル名もしくはstopもしくはresumeです。"));
    }
}

void cmd_trap(Engine& e) {
    run_trap_command(e, TrapKind::Plain);
}
void cmd_lr_trap(Engine& e) {
    run_trap_command(e, TrapKind::LeftRight);
}
void cmd_r_trap(Engine& e) {
    run_trap_command(e, TrapKind::RightOnly);
}
void cmd_trap2(Engine& e) {
    run_trap_command(e, TrapKind::Skip);
}
void cmd_lr_trap2(Engine& e) {
    run_trap_command(e, TrapKind::LeftRightSkip);
}

// Follows the same off, stop and resume scheme as run_trap_command, with its own label and state.
void cmd_timertrap(Engine& e) {
    TrapState& t = e.waits.traps;
    char c = skip_blanks(e);
    if (c == '*' || c == '"' || c == '$') {
        read_label(e, t.timer_label);
        expect_comma(e);
        int32_t ms = read_int(e);
        t.timer_active = true;
        t.timer_state = 0;
        // Added as unsigned, so a deadline past the 32-bit end wraps instead of overflowing:
        // 4294967000 plus 500 gives 204.
        t.timer_deadline = static_cast<uint32_t>(now(e)) + static_cast<uint32_t>(ms);
        return;
    }
    Word w = read_word(e);
    if (w.view() == "off") {
        t.timer_label.clear();
    } else if (w.view() == "stop") {
        t.timer_state = 1;
    } else if (w.view() == "resume") {
        if (t.timer_state == 2 && !t.timer_label.empty()) {
            t.timer_state = 0;
            // Emptied before the jump, as for the click trap, so one expiry leads to one jump.
            std::string label = std::move(t.timer_label);
            t.timer_label.clear();
            jump_to_label(e, label);
        }
        t.timer_state = 0;
    } else {
        report_error(
            e, SJ("エラー"),
            SJ("timertrap命令の第一パラメータは、offもしくは*ラベル名もしくはstopもしくはresumeです。"));
    }
}

const CommandRow rows[] = {
    {"wait", Phase::Game, cmd_wait},
    {"delay", Phase::Game, cmd_delay},
    {"resettimer", Phase::Game, cmd_resettimer},
    {"waittimer", Phase::Game, cmd_waittimer},
    {"gettimer", Phase::Game, cmd_gettimer},
    {"click", Phase::Game, cmd_click},
    {"lrclick", Phase::Game, cmd_lrclick},
    {"clickclear", Phase::Game, cmd_clickclear},
    {"lr_trap_value", Phase::Game, cmd_lr_trap_value},
    {"getret", Phase::Game, cmd_getret},
    {"skipoff", Phase::Game, cmd_skipoff},
    {"isskip", Phase::Game, cmd_isskip},
    {"autoclick", Phase::Game, cmd_autoclick},
    {"clickvoice", Phase::Definition, cmd_clickvoice},
    {"automode_time", Phase::Any, cmd_automode_time},
    {"automode_time2", Phase::Any, cmd_automode_time2},
    {"automode", Phase::Definition, cmd_automode},
    {"setcursor", Phase::Game, cmd_setcursor},
    {"abssetcursor", Phase::Game, cmd_abssetcursor},
    {"mousemode", Phase::Any, cmd_mousemode},
    {"mousecursor", Phase::Any, cmd_mousecursor},
    {"trap", Phase::Game, cmd_trap},
    {"lr_trap", Phase::Game, cmd_lr_trap},
    {"r_trap", Phase::Game, cmd_r_trap},
    {"trap2", Phase::Game, cmd_trap2},
    {"lr_trap2", Phase::Game, cmd_lr_trap2},
    {"timertrap", Phase::Game, cmd_timertrap},
};

} // namespace

// The span refers to the static table, so it stays valid for the whole run.
std::span<const CommandRow> wait_commands() {
    return rows;
}

} // namespace velmor
