// The right-click routine and the system actions, with the commands that choose them.
#include "ui/right_click.h"

#include "core/cp932.h"
#include "core/engine.h"
#include "core/error_report.h"
#include "core/lifecycle.h"
#include "core/pump.h"
#include "core/script_restart.h"
#include "graphics/composition.h"
#include "input/queued_input.h"
#include "input/waits.h"
#include "save/save_point.h"
#include "script/command_table.h"
#include "script/control_flow.h"
#include "script/readers.h"
#include "sound/movie.h"
#include "text/backlog.h"
#include "text/message_window.h"
#include "text/selection.h"
#include "text/window_refresh.h"
#include "ui/main_window.h"
#include "ui/menu_bar.h"
#include "ui/system_menu.h"
#include "ui/window_proc.h"

#include <cctype>
#include <cstdint>
#include <utility>

namespace velmor {
namespace {

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Which keywords name which action, and where each may be given.
struct ActionWord {
    const char* word;
    int32_t action;
    bool in_menu, in_systemcall;
};
constexpr ActionWord action_words[] = {
    {"lookback", system_action::lookback, true, true},
    {"windowerase", system_action::window_erase, true, true},
    {"load", system_action::load, true, true},
    {"save", system_action::save, true, true},
    {"reset", system_action::reset, true, true},
    {"skip", system_action::skip, true, true},
    {"savedlg", system_action::save_dialog, false, true},
    {"loaddlg", system_action::load_dialog, false, true},
    {"lookback2", system_action::lookback2, true, false},
    {"resetdlg", system_action::reset_dialog, true, true},
    {"end", system_action::end, true, false},
};

const ActionWord* find_action(std::string_view word, bool menu) {
    const std::string w = lower(word);
    for (const ActionWord& a : action_words)
        if (w == a.word && (menu ? a.in_menu : a.in_systemcall)) return &a;
    return nullptr;
}

// A bare keyword at the cursor: letters, digits and underscores.
std::string read_keyword(Engine& e) {
    skip_blanks(e);
    std::string word;
    for (char c = e.script.current(); std::isalnum(static_cast<unsigned char>(c)) || c == '_';
         c = e.script.current()) {
        word += c;
        ++e.script.cursor;
    }
    return word;
}

// The system-menu flag lives exactly as long as the routine, however it is left.
class SystemMenuRun {
public:
    explicit SystemMenuRun(RightClickState& r) : r_(r) { r_.system_menu = true; }
    ~SystemMenuRun() { r_.system_menu = false; }
    SystemMenuRun(const SystemMenuRun&) = delete;
    SystemMenuRun& operator=(const SystemMenuRun&) = delete;

private:
    RightClickState& r_;
};

// The window's state before a menu covered the screen; each MenuScreen gives the page back.
struct KeptScreen {
    bool shown = false, drawn = false;
};

KeptScreen keep_screen(const Engine& e) {
    return {e.message_window.shown, e.message_window.drawn};
}

void show_whole_screen(Engine& e) {
    refresh_area(e, screen_rect(e));
}

// Restore-and-show: the window and the picture as they were before the menu.
void restore_and_show(Engine& e, const KeptScreen& kept) {
    MessageWindow& w = e.message_window;
    if (e.right_click.system_call) {
        w.shown = kept.shown;
        w.drawn = kept.drawn;
    }
    show_whole_screen(e);
}

void drop_left_button_events(Engine& e) {
    e.platform.remove_pending_events(
        [](const Event& ev) {
            return (ev.type == EventType::ButtonDown || ev.type == EventType::ButtonUp) &&
                   ev.button == MouseButton::Left;
        },
        SIZE_MAX);
}

bool space_or_escape_held(Engine& e) {
    return e.window.foreground && (e.platform.key_down(Key::Space) || e.platform.key_down(Key::Escape));
}

// Action 1: the window (and its chips) hidden until the player clicks or presses Space or Escape.
void erase_window_until_click(Engine& e) {
    MessageWindow& w = e.message_window;
    InputState& in = e.input;
    w.chips_visible = false;
    erase_window_forced(e);
    drop_left_button_events(e);
    in.right_clicked = 0;
    in.left_clicked = 0;
    while (!e.core.closing) {
        e.platform.awaiting_player();
        if (pump_or_idle(e) && (in.left_clicked || in.right_clicked || space_or_escape_held(e))) break;
        animation_tick(e);
    }
    while (space_or_escape_held(e) && !e.core.closing) pump_after_pause(e);
    in.left_clicked = in.right_clicked = 0;
    discard_pending_clicks(e);
    w.chips_visible = true;
    show_window(e);
}

// Action 8, and any number the table does not know: the page emptied, the window marked hidden.
void forget_page(Engine& e) {
    clear_page(e);
    e.message_window.shown = e.message_window.drawn = false;
    show_whole_screen(e);
}

// The in-window question on the menus' screen, cleared and shown first: true for yes.
bool confirmed(Engine& e, const std::string& question) {
    MenuScreen screen(e);
    show_whole_screen(e);
    return confirm_in_window(e, question) == 1;
}

// The save or load menu on the menus' screen, cleared and shown first.
SlotChoice chosen_slot(Engine& e, SlotMenuMode mode) {
    MenuScreen screen(e);
    show_whole_screen(e);
    return slot_menu(e, mode);
}

enum class After : uint8_t { Done, MenuAgain };

// Actions 2 and 3: the slot menu, the question, the load or the save; the menu again after a No.
void slot_action(Engine& e, SlotMenuMode mode, const KeptScreen& kept) {
    for (;;) {
        const SlotChoice choice = chosen_slot(e, mode);
        if (choice.index < 0 || e.core.closing) {
            restore_and_show(e, kept);
            return;
        }
        std::string question = mode == SlotMenuMode::Load ? SJ("%sをロードします。よろしいですか？")
                                                          : SJ("%sにセーブします。よろしいですか？");
        question.replace(question.find("%s"), 2, choice.label);
        const bool yes = confirmed(e, question);
        if (e.core.closing) return;
        if (!yes) continue;
        if (mode == SlotMenuMode::Load) {
            load_game(e, choice.index + 1); // goes on at the loaded position
            restore_and_show(e, kept);      // unless the slot could not be loaded
            return;
        }
        restore_and_show(e, kept);
        save_game(e, choice.index + 1);
        return;
    }
}

// Actions 4 and 10: the question on the menus' screen; No goes back to the menu it came from.
After question_action(Engine& e, int32_t action, bool from_menu, const KeptScreen& kept) {
    const bool end = action == system_action::end;
    const bool yes =
        confirmed(e, end ? SJ("終了します。よろしいですか？") : SJ("リセットします。よろしいですか？"));
    if (e.core.closing) return After::Done;
    if (yes) {
        if (end) {
            end_engine(e);
            return After::Done;
        }
        stop_movie(e);
        throw ScriptRestart{RestartKind::Start};
    }
    if (from_menu) return After::MenuAgain;
    restore_and_show(e, kept);
    return After::Done;
}

// `right_click`: chosen from the right-click menu, whose screen stands.
After run_action(Engine& e, int32_t action, bool right_click, const KeptScreen& kept) {
    using namespace system_action;
    switch (action) {
    case lookback:
        if (right_click) {
            restore_and_show(e, kept);
            if (open_backlog_viewer(e) && !e.core.closing) show_whole_screen(e);
        } else {
            open_backlog_viewer(e);
        }
        return After::Done;
    case window_erase:
        if (right_click) {
            restore_and_show(e, kept);
            if (!kept.shown) return After::Done;
        }
        erase_window_until_click(e);
        return After::Done;
    case load:
    case save:
        slot_action(e, action == load ? SlotMenuMode::Load : SlotMenuMode::Save, kept);
        return After::Done;
    case reset:
    case end:
        return question_action(e, action, right_click, kept);
    case skip:
        run_menu_command(e, menu_command::skip);
        restore_and_show(e, kept);
        return After::Done;
    case save_dialog:
    case load_dialog:
        slot_dialog(e, action == save_dialog ? SlotMenuMode::Save : SlotMenuMode::Load);
        return After::Done;
    case reset_dialog:
        // The menu bar's reset: its question in a message box; yes restarts from there.
        run_menu_command(e, menu_command::reset);
        if (right_click) restore_and_show(e, kept);
        return After::Done;
    default:
        forget_page(e);
        return After::Done;
    }
}

// The right-click menu on the menus' screen: the chosen entry's action, or -1.
int32_t choose_from_menu(Engine& e) {
    const RightClickState& r = e.right_click;
    std::vector<std::string> texts;
    texts.reserve(r.entries.size());
    for (const RightClickEntry& entry : r.entries) texts.push_back(entry.text);
    MenuScreen screen(e, true);
    show_whole_screen(e);
    const int32_t k = run_menu_list(e, texts);
    return k < 0 ? -1 : r.entries[static_cast<size_t>(k)].action;
}

// How the routine was reached: a right click, `systemcall rmenu` (what a right click would do,
// but no subroutine), or an action by number.
enum class Way : uint8_t { RightClick, CurrentAction, Number };

// The routine behind every way in; true when it jumped into the script.
bool right_click_routine(Engine& e, Way way, int32_t action) {
    RightClickState& r = e.right_click;
    const bool right_click = way != Way::Number;
    if (right_click && !right_click_acts(e)) return false;
    if (r.system_menu) return false;
    SystemMenuRun running(r);
    if (r.mode == RightClickMode::Gosub) {
        if (way != Way::RightClick) return false;
        // The wait is redone by `return`, so the subroutine resumes the story where it stopped.
        push_return(e, e.script.cursor, SJ("rgosub処理のせいでスタックが溢れました。"));
        jump_to_label(e, r.gosub_label);
        e.script_state.resume_wait = true;
        return true;
    }
    if (r.mode == RightClickMode::Backlog) {
        open_backlog_viewer(e);
        return false;
    }
    if (r.mode == RightClickMode::WindowErase && right_click) {
        if (e.message_window.shown) erase_window_until_click(e);
        return false;
    }
    const KeptScreen kept = keep_screen(e);
    if (!right_click) {
        run_action(e, action, false, kept);
        return false;
    }
    for (;;) {
        const int32_t chosen = choose_from_menu(e);
        if (e.core.closing) return false;
        if (chosen < 0) {
            restore_and_show(e, kept);
            return false;
        }
        if (run_action(e, chosen, true, kept) == After::Done) return false;
    }
}

static_assert(max_right_click_entries == 32 && max_right_click_entry_bytes == 255,
              "the messages name the bounds");

void cmd_rmenu(Engine& e) {
    RightClickState& r = e.right_click;
    std::vector<RightClickEntry> entries;
    for (;;) {
        RightClickEntry entry;
        read_str(e, entry.text);
        expect_comma(e);
        const ActionWord* a = find_action(read_keyword(e), true);
        if (!a) report_error(e, SJ("エラー"), SJ("rmenu命令へのパラメータが間違っています。"));
        if (entry.text.size() > max_right_click_entry_bytes)
            report_error(e, SJ("エラー"), SJ("rmenuの項目の文字列が長すぎます（255バイトまでです）。"));
        if (entries.size() == max_right_click_entries)
            report_error(e, SJ("エラー"), SJ("rmenuの項目が多すぎます（32個までです）。"));
        entry.action = a->action;
        entries.push_back(std::move(entry));
        if (skip_blanks(e) != ',') break;
        expect_comma(e);
    }
    r.entries = std::move(entries);
    r.mode = RightClickMode::Menu;
}

void cmd_roff(Engine& e) {
    e.right_click.mode = RightClickMode::Off;
}

void cmd_rlookback(Engine& e) {
    e.right_click.mode = RightClickMode::Backlog;
}

void cmd_rgosub(Engine& e) {
    read_label(e, e.right_click.gosub_label);
    e.right_click.mode = RightClickMode::Gosub;
}

void cmd_rmode(Engine& e) {
    e.right_click.enabled = read_int(e);
}

// The window's shown state is put back as it was when `systemcall` ends, however it ends.
class SystemCallRun {
public:
    explicit SystemCallRun(RightClickState& r) : r_(r), was_(std::exchange(r.system_call, true)) {}
    ~SystemCallRun() { r_.system_call = was_; }
    SystemCallRun(const SystemCallRun&) = delete;
    SystemCallRun& operator=(const SystemCallRun&) = delete;

private:
    RightClickState& r_;
    bool was_;
};

void cmd_systemcall(Engine& e) {
    const std::string word = lower(read_keyword(e));
    while (take_pending_left_release(e)) {
    }
    SystemCallRun call(e.right_click);
    if (word == "automode") {
        run_menu_command(e, menu_command::auto_mode);
        return;
    }
    if (word == "rmenu") {
        right_click_routine(e, Way::CurrentAction, 0);
        return;
    }
    const ActionWord* a = find_action(word, false);
    if (!a) report_error(e, SJ("エラー"), SJ("systemcall命令へのパラメータが間違っています。"));
    if (a->action == system_action::save_dialog) {
        // The old form gives a title that is read and not used.
        std::string unused;
        read_str(e, unused);
        expect_comma(e);
    }
    run_system_action(e, a->action);
}

void cmd_english(Engine& e) {
    e.script_state.english_mode = true;
}

void cmd_englishdialog(Engine& e) {
    use_english_confirmations(e);
}

const CommandRow rows[] = {
    {"rmenu", Phase::Definition, cmd_rmenu},
    {"roff", Phase::Definition, cmd_roff},
    {"rlookback", Phase::Definition, cmd_rlookback},
    {"rgosub", Phase::Definition, cmd_rgosub},
    {"rmode", Phase::Game, cmd_rmode},
    {"systemcall", Phase::Game, cmd_systemcall},
    {"english", Phase::Definition, cmd_english},
    {"englishdialog", Phase::Definition, cmd_englishdialog},
};

} // namespace

bool right_click_acts(const Engine& engine) {
    const RightClickState& r = engine.right_click;
    if (r.mode == RightClickMode::Off || r.enabled == 0 || r.system_menu) return false;
    return r.mode != RightClickMode::WindowErase || engine.message_window.shown;
}

bool right_click_function(Engine& engine) {
    return right_click_routine(engine, Way::RightClick, 0);
}

void run_system_action(Engine& engine, int32_t action) {
    right_click_routine(engine, Way::Number, action);
}

bool right_click_menu_leaves_overlays_out(const Engine& engine) {
    return engine.right_click.right_click_menu && engine.window.modes.tolm;
}

void right_click_load_defaults(Engine& engine) {
    engine.right_click.setup() = RightClickSetup{};
}

void right_click_game_reset(Engine& engine) {
    engine.right_click.game() = RightClickGame{};
}

std::span<const CommandRow> right_click_commands() {
    return rows;
}

} // namespace velmor
