// Commands of the buttons: the table, the wait settings, the button and event waits, text buttons.
#include "core/cp932.h"
#include "core/engine.h"
#include "core/error_report.h"
#include "graphics/composition.h"
#include "graphics/image_loader.h"
#include "graphics/sprites.h"
#include "input/buttons.h"
#include "script/command_table.h"
#include "script/readers.h"

#include <algorithm>

namespace velmor {
namespace {

// Script command handlers for buttons, each reading its own arguments from the script through the
// engine and then changing the shared state in e.buttons or e.text. One group fills the button
// table from picture areas or loaded sprites, another stores settings, and the wait commands hand
// over to button_wait and store its result in a script variable. A separate event set is filled by
// bsp and bdef, timed by btime and consumed by bexec. The rows at the end tie script names to
// handlers. Names and command strings may be 255 bytes long, inclusive.
constexpr size_t max_name_bytes = 255;

// Runs apply_limits after the store, so handlers here write number variables through this function
// instead of assigning to e.vars.numbers directly. n is used as an index without a check and must
// come from number_target.
void set_number(Engine& e, int32_t n, int32_t value) {
    e.vars.numbers[static_cast<size_t>(n)] = value;
    apply_limits(e);
}

// Takes its message in UTF-8 and converts it, since the error text is passed on as CP932.
int32_t number_target(Engine& e, const char* message_utf8) {
    return read_num_var(e, SJ("構文エラー"), utf8_to_cp932(message_utf8));
}

// Reads an argument that must follow a comma, so it serves for the second and later arguments; the
// first is read with read_int.
int32_t next_int(Engine& e) {
    expect_comma(e);
    return read_int(e);
}

// The limit counts bytes, not characters: a name of double-byte characters reaches it after 127 of
// them. The offending name is appended to the message as it is, without conversion.
void check_name(Engine& e, const std::string& name, const char* command) {
    if (name.size() > max_name_bytes)
        report_error(e, SJ("エラー"),
                     std::string(command) + utf8_to_cp932("の名前が長すぎます（255バイトまで）：") + name);
}

void cmd_btndef(Engine& e) {
    // A quote or $ starts a string argument; anything else must be the bare word clear. Both forms
    // are checked before the table is reset.
    ButtonState& b = e.buttons;
    const char c = skip_blanks(e);
    bool keep_image = false;
    std::string tag;
    if (c != '"' && c != '$') {
        if (read_word(e).view() != "clear")
            report_error(e, SJ("構文エラー"), SJ("btndefの引数は画像名かclearです。"));
        keep_image = true;
    } else {
        read_str(e, tag);
        check_name(e, tag, "btndef");
    }
    reset_button_table(e);
    // The clear form empties the table but keeps the loaded picture, so new buttons can still take
    // their areas from it.
    if (keep_image) return;
    b.image.release();
    b.image24.release();
    // An empty name leaves no button picture at all: the old ones are already released and nothing
    // is loaded.
    if (tag.empty()) return;
    // The 24-bit copy is made only when loading succeeded and gave a surface; otherwise image24
    // stays released.
    if (load_image(e, b.image, tag) && b.image.surface) convert_to_24(*b.image.surface, b.image24);
}

void cmd_btn(Engine& e) {
    Button button;
    // Each argument is read in a statement of its own, which fixes the order of reading to the
    // order in the script.
    button.number = read_int(e);
    button.x = next_int(e);
    button.y = next_int(e);
    button.width = next_int(e);
    button.height = next_int(e);
    button.source_x = next_int(e);
    button.source_y = next_int(e);
    // Negative sources would read as sprite or string buttons.
    if (button.width < 0 || button.height < 0 || button.source_x < 0 || button.source_y < 0)
        report_error(e, SJ("エラー"), SJ("btnの大きさと画像位置は０以上です。"));
    add_button(e, button);
}

// A sprite button over sprite n's place and cell size, when the sprite is loaded.
bool sprite_button(Engine& e, int32_t n, int32_t number, int32_t source_base, Button& out) {
    const Sprite& s = sprite_at(e, n);
    if (!s.defined() || !s.image.has_picture()) return false;
    out.number = number;
    out.x = s.x;
    out.y = s.y;
    out.width = s.image.visible_cell_width();
    out.height = s.image.height();
    out.source_x = 0;
    // The sprite number is folded into a negative source_y. For sprite 5, a base of -1 gives -6
    // and a base of -1000 gives -1005, which tells plain and extended buttons apart.
    out.source_y = source_base - n;
    return true;
}

// Decides what happens once the sprite is known to be loaded. Always adds the button, Replace
// overwrites the first button of the same number, NotOneCell skips sprites of exactly one cell,
// and TwoCells requires at least two.
enum class SpriteButtonRule { Always, Replace, NotOneCell, TwoCells };

void read_sprite_button(Engine& e, SpriteButtonRule rule, bool extended) {
    // All arguments are read before any early return, so a missing sprite or a failed cell test
    // still leaves the script position after the command.
    const int32_t n = read_int(e);
    const int32_t number = next_int(e);
    std::string commands;
    if (extended) {
        expect_comma(e);
        read_str(e, commands);
        check_name(e, commands, "exbtn");
        check_sprite_commands(e, commands);
    }
    Button button;
    if (!sprite_button(e, n, number, extended ? -1000 : -1, button)) return;
    const int32_t cells = e.sprites.table[static_cast<size_t>(n)].image.cell_count;
    if (rule == SpriteButtonRule::NotOneCell && cells == 1) return;
    if (rule == SpriteButtonRule::TwoCells && cells < 2) return;
    // Empty for the commands that take no command string.
    button.extended = std::move(commands);
    if (rule == SpriteButtonRule::Replace) {
        auto& table = e.buttons.table;
        auto it =
            std::find_if(table.begin(), table.end(), [&](const Button& x) { return x.number == number; });
        if (it != table.end()) {
            // The replacement takes over the old entry's place in the table and bypasses
            // add_button, so its edges must be worked out here.
            set_button_edges(button);
            *it = std::move(button);
            return;
        }
    }
    add_button(e, button);
}

void cmd_spbtn(Engine& e) {
    read_sprite_button(e, SpriteButtonRule::Always, false);
}
void cmd_spbtn2(Engine& e) {
    read_sprite_button(e, SpriteButtonRule::Replace, false);
}
void cmd_cellcheckspbtn(Engine& e) {
    read_sprite_button(e, SpriteButtonRule::NotOneCell, false);
}
void cmd_exbtn(Engine& e) {
    read_sprite_button(e, SpriteButtonRule::Always, true);
}
void cmd_cellcheckexbtn(Engine& e) {
    read_sprite_button(e, SpriteButtonRule::TwoCells, true);
}

void cmd_exbtn_d(Engine& e) {
    read_str(e, e.buttons.settings.default_extended);
    check_name(e, e.buttons.settings.default_extended, "exbtn_d");
    check_sprite_commands(e, e.buttons.settings.default_extended);
}

void cmd_textexbtn(Engine& e) {
    const int32_t n = read_int(e);
    expect_comma(e);
    std::string commands;
    read_str(e, commands);
    check_name(e, commands, "textexbtn");
    check_sprite_commands(e, commands);
    // A second textexbtn for the same number overwrites the first string.
    e.buttons.text_extended[n] = std::move(commands);
}

void cmd_delbtn(Engine& e) {
    const int32_t n = read_int(e);
    for (Button& b : e.buttons.table)
        if (b.number == n) {
            // The entry is moved, not erased, so the table keeps its length and btncancel still
            // counts it. Both edges change together: a width of 50 gives x 999 and right 1048, the
            // right edge being inclusive. Every button with this number is moved.
            b.x = 999;
            b.right = 999 + b.width - 1;
        }
}

void cmd_btncancel(Engine& e) {
    const int32_t n = read_int(e);
    auto& table = e.buttons.table;
    if (n < 0 || static_cast<size_t>(n) > table.size())
        report_error(e, SJ("エラー"), SJ("btncancelの数が定義されたボタンの数を超えています。"));
    // Drops the n newest entries: with 5 buttons, 2 leaves the first 3. The range check above
    // matters because the unsigned subtraction would wrap for a larger n.
    table.resize(table.size() - static_cast<size_t>(n));
}

void cmd_maskbtn(Engine& e) {
    e.buttons.settings.mask_number = read_int(e);
}
void cmd_btnarea(Engine& e) {
    e.buttons.settings.button_area = read_int(e);
}
void cmd_btndown(Engine& e) {
    e.buttons.settings.press_mode = read_int(e);
}
void cmd_btn0down(Engine& e) {
    // Shares press_mode with btndown, so whichever command ran last decides.
    e.buttons.settings.press_mode = -9999;
}
void cmd_transbtn(Engine& e) {
    e.buttons.settings.transparent_hit = true;
}
void cmd_spclclk(Engine& e) {
    e.buttons.settings.space_not_reported = true;
}
void cmd_getmouseover(Engine& e) {
    e.buttons.settings.mouse_over_min = read_int(e);
    e.buttons.settings.mouse_over_max = next_int(e);
}

void cmd_btntime(Engine& e) {
    e.buttons.settings.timeout = read_int(e);
    // btntime and btntime2 set the same timeout and differ only in this flag, so a later btntime
    // also cancels the voice wait of an earlier btntime2.
    e.buttons.settings.timeout_waits_voice = false;
}
void cmd_btntime2(Engine& e) {
    e.buttons.settings.timeout = read_int(e);
    e.buttons.settings.timeout_waits_voice = true;
}

void cmd_getbtntimer(Engine& e) {
    const int32_t v = number_target(e, "getbtntimerの第一引数は数字変数です。");
    set_number(e, v, e.buttons.results.last_wait_time);
}

void cmd_btnwait(Engine& e) {
    // The target variable is read before waiting, so a wrong argument is reported before the
    // player is asked for anything.
    const int32_t v = number_target(e, "btnwaitの第一引数は数字変数です。");
    const int32_t result = button_wait(e, ButtonWaitMode::Plain);
    set_number(e, v, result);
    // Only a positive result uses up the buttons and their pictures. After zero or a negative
    // result they stay for another wait; btnwait2 keeps them in every case.
    if (result > 0) {
        e.buttons.table.clear();
        e.buttons.image.release();
        e.buttons.image24.release();
    }
}

void cmd_btnwait2(Engine& e) {
    const int32_t v = number_target(e, "btnwaitの第一引数は数字変数です。");
    set_number(e, v, button_wait(e, ButtonWaitMode::Plain));
}

void cmd_textbtnwait(Engine& e) {
    const int32_t v = number_target(e, "textbtnwaitの第一引数は数字変数です。");
    set_number(e, v, button_wait(e, ButtonWaitMode::Text));
}

void cmd_selectbtnwait(Engine& e) {
    const int32_t v = number_target(e, "textbtnwaitの第一引数は数字変数です。");
    set_number(e, v, button_wait(e, ButtonWaitMode::Selection));
}

void cmd_tbtnwait(Engine& e) {
    const int32_t v = number_target(e, "tbtnwaitの第一引数は数字変数です。");
    // Does not wait: it stores 0 at once and discards the text buttons.
    set_number(e, v, 0);
    e.text.buttons.clear();
}

void cmd_textbtnstart(Engine& e) {
    const int32_t n = read_int(e);
    e.text.text_button_start = n;
    // The running number is moved along with the start, so the new numbering applies from the next
    // text button on.
    e.text.next_button_number = n;
}

void cmd_textbtnoff(Engine& e) {
    e.buttons.settings.text_buttons_enabled = false;
}

void cmd_gettextbtnstr(Engine& e) {
    const int32_t v = read_str_var(e, SJ("構文エラー"), SJ("gettextbtnstrの第１引数は文字変数です。"));
    const int32_t n = next_int(e);
    // The first button with the number wins; if none matches, the variable is overwritten with an
    // empty string.
    std::string text;
    for (const TextButton& t : e.text.buttons)
        if (t.number == n) {
            text = t.text;
            break;
        }
    e.vars.strings[static_cast<size_t>(v)] = std::move(text);
}

void cmd_erasetextbtn(Engine& e) {
    const int32_t i = e.buttons.results.chosen_text_button;
    // chosen_text_button is an index into the list, not a button number. It is negative when
    // nothing is chosen and may be out of range once the list has been cleared, for example by
    // tbtnwait.
    if (i < 0 || static_cast<size_t>(i) >= e.text.buttons.size()) return;
    draw_button(e, ButtonHover{ButtonHover::Kind::Text, static_cast<size_t>(i), 0}, false);
    show_buttons(e);
}

void cmd_usewheel(Engine& e) {
    e.buttons.use_wheel = true;
}
void cmd_useescspc(Engine& e) {
    e.buttons.use_esc_space = true;
}

// ---- the event-button set

void cmd_bclear(Engine& e) {
    // Assigning a fresh set drops the entries, the default string and the timeout settings
    // together.
    e.buttons.events = EventButtonSet{};
}

void cmd_bsp(Engine& e) {
    EventButtonSet& set = e.buttons.events;
    const int32_t n = read_int(e);
    const Sprite& s = sprite_at(e, n);
    EventButton entry;
    entry.sprite = n;
    // The strings are positional: normal, hover, pressed. Reading stops at the first missing
    // comma, and fields not given stay empty.
    std::string* fields[] = {&entry.normal, &entry.hover, &entry.pressed};
    int given = 0;
    for (std::string* f : fields) {
        if (skip_blanks(e) != ',') break;
        expect_comma(e);
        read_str(e, *f);
        check_name(e, *f, "bsp");
        check_sprite_commands(e, *f);
        ++given;
    }
    // Defaults apply only when no string was given; an explicit empty string counts as given.
    // Sprite 5 with three cells gets "P5,0", "P5,1" and "P5,2"; with two cells, pressed stays
    // empty.
    if (given == 0) {
        const std::string num = std::to_string(n);
        entry.normal = "P" + num + ",0";
        entry.hover = "P" + num + ",1";
        if (s.image.cell_count > 2) entry.pressed = "P" + num + ",2";
    }
    if (set.entries.size() >= max_event_buttons) report_error(e, SJ("エラー"), SJ("ボタンが多すぎます。"));
    set.entries.push_back(std::move(entry));
}

void cmd_bdef(Engine& e) {
    read_str(e, e.buttons.events.default_string);
    check_name(e, e.buttons.events.default_string, "bdef");
    check_sprite_commands(e, e.buttons.events.default_string);
}

void cmd_btime(Engine& e) {
    EventButtonSet& set = e.buttons.events;
    set.timeout = read_int(e);
    // Discards the start value of an earlier timing along with its timeout.
    set.start = -1;
    set.timeout_waits_voice = false;
    // The second argument is optional; without it the voice is not waited for.
    if (skip_blanks(e) == ',') set.timeout_waits_voice = next_int(e) != 0;
}

void cmd_bexec(Engine& e) {
    // The wait comes first and the targets are read afterwards. At least one target is required,
    // and each further one follows a comma; all receive the same result, as a string or as a
    // number.
    const std::string name = event_button_wait(e);
    for (bool first = true;; first = false) {
        if (!first) {
            if (skip_blanks(e) != ',') break;
            expect_comma(e);
        }
        const char c = skip_blanks(e);
        if (c == '$') {
            const int32_t v = read_str_var(e, SJ("構文エラー"), SJ("bexecの引数は文字変数か数値変数です。"));
            e.vars.strings[static_cast<size_t>(v)] = name;
        } else if (c == '%') {
            const int32_t v = number_target(e, "bexecの引数は文字変数か数値変数です。");
            // Stays -1 for a result that names no sprite. "S12" gives 12 and "SPACE" gives -1. A
            // lone "S" is excluded by the size test, since the digit test would pass on an empty
            // rest and stol would then throw.
            int32_t n = -1;
            // "S" and a sprite number; "SKIP", "SPACE" and "SHIFT" are no sprites.
            if (name.size() > 1 && name[0] == 'S' &&
                std::all_of(name.begin() + 1, name.end(), [](char d) { return d >= '0' && d <= '9'; }))
                n = static_cast<int32_t>(std::stol(name.substr(1)));
            set_number(e, v, n);
        } else {
            report_error(e, SJ("構文エラー"), SJ("bexecの引数は文字変数か数値変数です。"));
        }
    }
}

// Some names share a handler: existspbtn runs as spbtn and btntimer as btntime. The phase column
// says in which part of the script a command is accepted.
const CommandRow rows[] = {
    {"btndef", Phase::Game, cmd_btndef},
    {"btn", Phase::Game, cmd_btn},
    {"spbtn", Phase::Game, cmd_spbtn},
    {"existspbtn", Phase::Game, cmd_spbtn},
    {"spbtn2", Phase::Game, cmd_spbtn2},
    {"cellcheckspbtn", Phase::Game, cmd_cellcheckspbtn},
    {"exbtn", Phase::Game, cmd_exbtn},
    {"cellcheckexbtn", Phase::Game, cmd_cellcheckexbtn},
    {"exbtn_d", Phase::Game, cmd_exbtn_d},
    {"textexbtn", Phase::Game, cmd_textexbtn},
    {"delbtn", Phase::Game, cmd_delbtn},
    {"btncancel", Phase::Game, cmd_btncancel},
    {"maskbtn", Phase::Game, cmd_maskbtn},
    {"btnarea", Phase::Game, cmd_btnarea},
    {"btndown", Phase::Game, cmd_btndown},
    {"btn0down", Phase::Game, cmd_btn0down},
    {"transbtn", Phase::Any, cmd_transbtn},
    {"spclclk", Phase::Game, cmd_spclclk},
    {"getmouseover", Phase::Game, cmd_getmouseover},
    {"btntime", Phase::Game, cmd_btntime},
    {"btntimer", Phase::Game, cmd_btntime},
    {"btntime2", Phase::Game, cmd_btntime2},
    {"getbtntimer", Phase::Game, cmd_getbtntimer},
    {"btnwait", Phase::Game, cmd_btnwait},
    {"btnwait2", Phase::Game, cmd_btnwait2},
    {"textbtnwait", Phase::Game, cmd_textbtnwait},
    {"selectbtnwait", Phase::Game, cmd_selectbtnwait},
    {"tbtnwait", Phase::Game, cmd_tbtnwait},
    {"textbtnstart", Phase::Any, cmd_textbtnstart},
    {"textbtnoff", Phase::Game, cmd_textbtnoff},
    {"gettextbtnstr", Phase::Game, cmd_gettextbtnstr},
    {"erasetextbtn", Phase::Game, cmd_erasetextbtn},
    {"usewheel", Phase::Definition, cmd_usewheel},
    {"useescspc", Phase::Definition, cmd_useescspc},
    {"bclear", Phase::Game, cmd_bclear},
    {"bsp", Phase::Game, cmd_bsp},
    {"bdef", Phase::Game, cmd_bdef},
    {"btime", Phase::Game, cmd_btime},
    {"bexec", Phase::Game, cmd_bexec},
};

} // namespace

std::span<const CommandRow> button_commands() {
    // The span points into the static array, so it stays valid for the whole run.
    return rows;
}

} // namespace velmor
