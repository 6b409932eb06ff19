// Selections: reading the choice lists, drawing them in the window, the choice wait, and the
// custom-choice commands.
#include "text/selection.h"

#include "core/cp932.h"
#include "core/engine.h"
#include "core/error_report.h"
#include "core/pump.h"
#include "graphics/composition.h"
#include "input/buttons.h"
#include "input/queued_input.h"
#include "input/waits.h"
#include "script/command_table.h"
#include "script/control_flow.h"
#include "script/readers.h"
#include "sound/sound.h"
#include "text/backlog.h"
#include "text/message_window.h"
#include "text/text_output.h"
#include "text/text_walk.h"
#include "text/window_refresh.h"
#include "ui/right_click.h"
#include "ui/system_menu.h"

#include <algorithm>
#include <cctype>
#include <climits>

namespace velmor {
namespace {

// How often Up and Down move to the next choice while held.
constexpr uint32_t key_repeat_ms = 125;
// Choice sounds play where menu sounds do.
constexpr int32_t choice_voice_channel = 10;
// The interrupted wait a `return` redoes: none, the selection runs again from its own word.
constexpr int32_t resume_nothing = 3;

// Script-facing pairs: every text with its label (empty labels for `selnum`).
struct ChoiceList {
    // Parallel vectors with one entry per script item, empty ones included, so an index here is
    // the item's position as the script counts it.
    std::vector<std::string> texts, labels;
    // Leads from a position on the screen back to the script's numbering: texts "A", "", "C" give
    // {0, 2}, so taking the second visible choice means item 2.
    std::vector<int32_t> shown; // indexes of the non-empty texts, in order
    std::vector<std::string> shown_texts;
};

// After an item: a comma continues the list, also on the next line.
bool list_continues(Engine& e) {
    if (skip_blanks(e) != ',') return false;
    // Line ends are skipped only after a comma has been taken, so an item without one closes the
    // list on its own line.
    ++e.script.cursor;
    for (char c = e.script.current(); c == ' ' || c == '\t' || c == '\n' || c == '\r'; c = e.script.current())
        ++e.script.cursor;
    return true;
}

ChoiceList read_choices(Engine& e, bool with_labels) {
    ChoiceList list;
    do {
        std::string text, label;
        read_str(e, text);
        if (with_labels) {
            expect_comma(e);
            read_label(e, label);
        }
        if (!text.empty()) {
            // Taken before the push below, so the current size is the index this text is about to
            // get.
            list.shown.push_back(static_cast<int32_t>(list.texts.size()));
            list.shown_texts.push_back(text);
        }
        // The text is moved from here, so the copy for shown_texts has to be made first. Without
        // labels an empty one is still pushed, which keeps both vectors the same length.
        list.texts.push_back(std::move(text));
        list.labels.push_back(std::move(label));
    } while (list_continues(e));
    return list;
}

// An empty name means no sound was set for this event, and the list stays silent.
void play_choice_voice(Engine& e, const std::string& name) {
    if (!name.empty()) start_effect(e, choice_voice_channel, name, false);
}

// Every choice gets the width of the widest one. The extra 2 pixels make room for shadows: with
// text_left 21, column 0, widest 5 and pitch 26 the right edge is 21 + 130 + 2 = 153.
ScreenRect choice_rect(const Engine& e, const ChoiceLayout& layout, const ChoicePlace& p) {
    const MessageWindow& w = e.message_window;
    return {w.text_left + layout.column * w.pitch_x, w.text_top + p.first_row * w.pitch_y,
            w.text_left + (layout.column + layout.widest) * w.pitch_x + 2,
            w.text_top + (p.first_row + p.rows) * w.pitch_y + 2};
}

// One glyph in the window's letter mode: smoothed, plain, or plain over a black copy one pixel
// right and below.
void draw_choice_unit(Engine& e, std::string_view unit, int x, int y, uint32_t colour) {
    // window_glyph is given two bytes, so a one-byte character is padded with a blank. The unit
    // must not be empty.
    char pair[2] = {unit[0], unit.size() > 1 ? unit[1] : ' '};
    const Coverage& cell = window_glyph(e, std::string_view(pair, 2));
    const int32_t mode = e.message_window.letter_mode;
    if (mode != 1 && mode != 2) {
        blend_into_text_layer(e, cell, x, y, colour);
        return;
    }
    // Worked on as a copy, since the glyph is held by a const reference and must keep its smooth
    // edges for other uses.
    Coverage plain = cell;
    // Turns smoothing into a hard edge: coverage from 128 up becomes full, anything below becomes
    // none.
    for (uint8_t& a : plain.values) a = a >= 128 ? 255 : 0;
    // The black copy goes in first, so the coloured glyph covers it where they overlap.
    if (mode == 2) blend_into_text_layer(e, plain, x + 1, y + 1, 0);
    blend_into_text_layer(e, plain, x, y, colour);
}

// Draws choice `k` of the layout into the text layer; the caller shows the area.
void draw_choice(Engine& e, const ChoiceLayout& layout, const std::vector<std::string>& texts, size_t k,
                 uint32_t colour) {
    const MessageWindow& w = e.message_window;
    const ChoicePlace& p = layout.places[k];
    int32_t column = layout.column, row = p.first_row;
    for (std::string_view unit : glyph_units(texts[static_cast<size_t>(p.text)])) {
        // The second condition puts at least one glyph in each row. With 10 columns and a list
        // starting at column 10, the first glyph would otherwise slip to the next row and disagree
        // with the row counts of lay_out_choices.
        if (column >= e.text.chars_per_line && column > layout.column) {
            column = layout.column;
            ++row;
        }
        draw_choice_unit(e, unit, w.text_left + column * w.pitch_x, w.text_top + row * w.pitch_y, colour);
        ++column;
    }
}

void show_choice(Engine& e, const ChoiceLayout& layout, const std::vector<std::string>& texts, int32_t k,
                 uint32_t colour) {
    // -1 stands for no choice, which lets run_list pass its previous or new highlight without
    // testing it.
    if (k < 0) return;
    draw_choice(e, layout, texts, static_cast<size_t>(k), colour);
    refresh_area(e, choice_rect(e, layout, layout.places[static_cast<size_t>(k)]));
}

// Moves the pointer onto a choice, near the list's left edge.
void point_at_choice(Engine& e, const ChoiceLayout& layout, int32_t k) {
    const MessageWindow& w = e.message_window;
    // One pixel to the right because choice_at leaves out the left edge itself; the top edge
    // counts as inside and needs no shift.
    e.platform.warp_pointer(w.text_left + layout.column * w.pitch_x + 1,
                            w.text_top + layout.places[static_cast<size_t>(k)].first_row * w.pitch_y);
}

// A list on the screen: the window layout at the text cursor, or the menu layout of the system
// menus, centred on the screen in the menu look.
struct ShownList {
    // A reference, so the caller's vector has to outlive the list.
    const std::vector<std::string>& texts;
    bool menu = false;
    ChoiceLayout layout;            // the window layout
    std::vector<ScreenRect> places; // the menu layout: each entry's area

    int32_t count() const { return static_cast<int32_t>(menu ? places.size() : layout.places.size()); }
};

// Gives the entry under a point, or -1 for none. Menu rectangles include their right and bottom
// edges, so the comparisons do too.
int32_t list_hit(const Engine& e, const ShownList& l, int32_t x, int32_t y) {
    if (!l.menu) return choice_at(e, l.layout, x, y);
    for (size_t k = 0; k < l.places.size(); ++k) {
        const ScreenRect& r = l.places[k];
        if (x >= r.left && x <= r.right && y >= r.top && y <= r.bottom) return static_cast<int32_t>(k);
    }
    return -1;
}

void show_list_entry(Engine& e, const ShownList& l, int32_t k, bool hot) {
    if (k < 0) return;
    if (!l.menu) {
        show_choice(e, l.layout, l.texts, k, hot ? e.selection.hover_colour : e.selection.normal_colour);
        return;
    }
    const MenuLook& look = e.window.menu_look;
    const ScreenRect& r = l.places[static_cast<size_t>(k)];
    draw_menu_string(e, l.texts[static_cast<size_t>(k)], r.left, r.top,
                     hot ? look.on_colour : look.off_colour);
    // Widened by 2 pixels right and below, as in choice_rect, so shadows are repainted with the
    // entry.
    refresh_area(e, {r.left, r.top, r.right + 2, r.bottom + 2});
}

void point_at_entry(Engine& e, const ShownList& l, int32_t k) {
    if (!l.menu) {
        point_at_choice(e, l.layout, k);
        return;
    }
    const ScreenRect& r = l.places[static_cast<size_t>(k)];
    e.platform.warp_pointer(r.left + 1, r.top + 1);
}

void list_sound(Engine& e, const ShownList& l, MenuSound sound) {
    if (l.menu) {
        play_menu_sound(e, sound);
        return;
    }
    // Anything but opening and moving plays the click sound. MenuSound::Leave does not arrive here
    // for a window list, as run_list plays it itself and only for menus.
    const SelectionState& s = e.selection;
    play_choice_voice(e, sound == MenuSound::Open   ? s.voice_open
                         : sound == MenuSound::Move ? s.voice_hover
                                                    : s.voice_click);
}

// Shows the window with the choices drawn in it.
void show_window_list(Engine& e, const ShownList& l) {
    MessageWindow& w = e.message_window;
    // All choices are in the text layer before the window is shown or refreshed, so they appear
    // together.
    for (size_t k = 0; k < l.layout.places.size(); ++k)
        draw_choice(e, l.layout, l.texts, k, e.selection.normal_colour);
    if (!w.shown) {
        show_window(e);
        return;
    }
    w.drawn = true;
    // Choices share left and right edges, so the first one's rectangle stretched to the last one's
    // bottom covers them all. The list must not be empty, which the select commands make sure of
    // before they get here.
    ScreenRect all = choice_rect(e, l.layout, l.layout.places.front());
    all.bottom = choice_rect(e, l.layout, l.layout.places.back()).bottom;
    refresh_area(e, all);
}

// Chosen carries an index. Abandoned means a right-click routine has taken over the script,
// Closing that the program is ending, and Left that a menu was dismissed. Callers act on a choice
// only for Chosen.
enum class ListEnd : uint8_t { Chosen, Abandoned, Closing, Left };

struct ListResult {
    ListEnd end = ListEnd::Closing;
    int32_t choice = -1; // index into the shown texts
};

// Shows the list and waits until a choice is taken, or, in the menu layout, the menu is left.
ListResult run_list(Engine& e, ShownList& l) {
    InputState& in = e.input;
    list_sound(e, l, MenuSound::Open);
    // Skipping stops here, as the player has to make the choice.
    in.skip_mode = 0;

    if (l.menu) {
        for (int32_t k = 0; k < l.count(); ++k) show_list_entry(e, l, k, false);
    } else {
        show_window_list(e, l);
    }

    // Clicks made before the list appeared are thrown away, or they could take a choice the player
    // has not seen.
    discard_pending_clicks(e);
    in.left_clicked = in.right_clicked = 0;
    // A made-up mouse move at the current position sends the loop through its hit test, so an
    // entry already under the pointer lights up without the mouse being moved. Brisk mode goes
    // without it.
    if (!e.window.modes.brisk) {
        Event ev;
        ev.type = EventType::MouseMove;
        ev.x = in.pointer_x;
        ev.y = in.pointer_y;
        e.platform.post_event(ev);
    }

    const int32_t count = l.count();
    int32_t hot = -1;
    bool key_held = false;
    uint32_t key_moved_at = 0;
    for (;;) {
        // The default result has end set to Closing and no choice.
        if (e.core.closing) return {};
        e.platform.awaiting_player();
        // Idle, the wait sleeps until the animation or a held key's repeat is due.
        const uint32_t before = e.platform.now_ms();
        int64_t due = animation_due_in(e, before);
        // A held key shortens the sleep to the rest of its repeat time: moved 100 ms ago, 25 ms
        // remain. The unsigned difference stays right when the millisecond counter wraps.
        if (key_held)
            due =
                std::min<int64_t>(due, int64_t{key_repeat_ms} - static_cast<int32_t>(before - key_moved_at));
        const bool handled = pump_or_sleep_until(e, idle_until(before, due), 5);
        const uint32_t now = e.platform.now_ms();

        // Keys count only while the window is in the foreground, so typing in another program does
        // not move the choice.
        const bool up = e.window.foreground && e.platform.key_down(Key::Up);
        const bool down = e.window.foreground && e.platform.key_down(Key::Down);
        // A fresh press moves at once; a held key moves again after key_repeat_ms.
        if ((up || down) && (!key_held || now - key_moved_at >= key_repeat_ms)) {
            // Adding count - 1 modulo count is a step back, so both directions wrap: of 3 entries,
            // Up from 0 gives 2 and Down from 2 gives 0. With nothing highlighted, Down starts at
            // the first and Up at the last. The count must not be 0.
            int32_t next = hot < 0 ? (down ? 0 : count - 1) : (hot + (down ? 1 : count - 1)) % count;
            // A key only moves the pointer. The highlight follows from the mouse move that this
            // causes, so keys and mouse share the code below.
            point_at_entry(e, l, next);
            key_moved_at = now;
        }
        key_held = up || down;

        if (handled && in.last_message == WindowMessage::MouseMove) {
            const int32_t under = list_hit(e, l, in.pointer_x, in.pointer_y);
            if (under != hot) {
                // Sounds on entering an entry, not on leaving one for empty space.
                if (under >= 0) list_sound(e, l, MenuSound::Move);
                show_list_entry(e, l, hot, false);
                show_list_entry(e, l, under, true);
                hot = under;
            }
        }
        if (in.left_clicked) {
            // Cleared even when nothing is highlighted, so a click beside the list is dropped
            // instead of taking the next entry the pointer reaches.
            in.left_clicked = 0;
            if (hot >= 0) {
                list_sound(e, l, MenuSound::Choose);
                show_list_entry(e, l, hot, false);
                return {ListEnd::Chosen, hot};
            }
        }
        // Wheel movement with a positive value opens the backlog, for window lists only. The
        // highlight is removed first, and it takes another mouse move to bring it back.
        if (!l.menu && handled && in.last_message == WindowMessage::Wheel && in.last_wparam > 0) {
            show_list_entry(e, l, hot, false);
            hot = -1;
            open_backlog_viewer(e);
        }
        if (in.right_clicked || e.platform.key_down(Key::Escape)) {
            while (e.platform.key_down(Key::Escape) && !e.core.closing) pump_after_pause(e);
            // Cleared once Escape has been released, so one press or click leads to one reaction.
            in.right_clicked = 0;
            show_list_entry(e, l, hot, false);
            hot = -1;
            if (l.menu) {
                play_menu_sound(e, MenuSound::Leave);
                return {ListEnd::Left, -1};
            }
            // A right-click routine returns to the selection's own word, which shows the list again.
            const int32_t after = e.script.cursor;
            // Set before the call so that the position a routine returns to is the selection's own
            // statement.
            e.script.cursor = e.script_state.statement_start;
            e.script_state.resume_wait_kind = resume_nothing;
            if (right_click_function(e)) return {ListEnd::Abandoned, -1};
            // No routine took over: the cursor goes back behind the choice list and the wait
            // continues with the same list.
            e.script.cursor = after;
        }
        animation_tick(e);
    }
}

// Shows the list at the text cursor and waits until a choice is taken.
ListResult run_choice_list(Engine& e, const std::vector<std::string>& texts) {
    // Starts at the text cursor, so the choices follow the text already on the page.
    ShownList l{texts, false, lay_out_choices(texts, e.text.column, e.text.line, e.text.chars_per_line), {}};
    return run_list(e, l);
}

enum class Then : uint8_t { Goto, Gosub };

void select_command(Engine& e, Then then) {
    ChoiceList list = read_choices(e, true);
    SelectionState& s = e.selection;
    // Stored with the empty entries, and also when there turns out to be nothing to choose from.
    s.choice_texts = list.texts;
    s.choice_labels = list.labels;
    // Nothing to choose from: the story goes on instead of waiting for ever.
    if (list.shown.empty()) return;
    const ListResult r = run_choice_list(e, list.shown_texts);
    // Abandoned or closing: the page, the backlog and the script position are left as they are.
    if (r.end != ListEnd::Chosen) return;
    // The page is committed to the backlog before text_reset empties it; the other way round its
    // text would be lost.
    commit_backlog_page(e);
    text_reset(e);
    // Two steps back: from the place on the screen to the script's item number, then to that
    // item's label.
    const std::string& label = list.labels[static_cast<size_t>(list.shown[static_cast<size_t>(r.choice)])];
    // The cursor now stands behind the whole list, where `return` has to continue. It must be
    // saved before the jump moves it.
    if (then == Then::Gosub) push_return(e, e.script.cursor, SJ("gosub文のせいでスタックが溢れました。"));
    jump_to_label(e, label);
}

void cmd_select(Engine& e) {
    select_command(e, Then::Goto);
}
void cmd_selgosub(Engine& e) {
    select_command(e, Then::Gosub);
}

void cmd_selnum(Engine& e) {
    const int32_t v = read_num_var(e, SJ("構文エラー"), SJ("selnumの第一引数は数字変数です。"));
    expect_comma(e);
    ChoiceList list = read_choices(e, false);
    e.selection.choice_texts = list.texts;
    e.selection.choice_labels = list.labels;
    if (list.shown.empty()) return;
    const ListResult r = run_choice_list(e, list.shown_texts);
    if (r.end != ListEnd::Chosen) return;
    commit_backlog_page(e);
    text_reset(e);
    // Stores the script's item number, counted from 0 with empty texts included: of "A", "", "C",
    // taking C gives 2.
    e.vars.numbers[static_cast<size_t>(v)] = list.shown[static_cast<size_t>(r.choice)];
    // The number was written straight into the array, so the limits are applied afterwards.
    apply_limits(e);
}

// Keeps only the non-empty choices, so custom choice numbers have no gaps: "A", "", "C" become 0
// and 1, whereas `selnum` would count 0 and 2.
void cmd_csel(Engine& e) {
    ChoiceList list = read_choices(e, true);
    SelectionState& s = e.selection;
    s.custom_texts.clear();
    s.custom_labels.clear();
    for (int32_t k : list.shown) {
        s.custom_texts.push_back(list.texts[static_cast<size_t>(k)]);
        s.custom_labels.push_back(list.labels[static_cast<size_t>(k)]);
    }
    MessageWindow& w = e.message_window;
    w.drawn = true;
    refresh_area(e, window_area(e));
    // The script's own `customsel` routine presents the choices. It reads them with the getcsel
    // commands, places them with `cselbtn` and finishes with `cselgoto`.
    jump_to_label(e, "customsel");
}

// A custom choice number, checked against the stored choices.
size_t custom_choice(Engine& e, int32_t n, const char* command) {
    const size_t count = e.selection.custom_texts.size();
    // Valid numbers run from 0 to count - 1. The sign is tested first, as a negative number would
    // turn into a huge size_t.
    if (n < 0 || static_cast<size_t>(n) >= count)
        report_error(e, SJ("エラー"),
                     std::string(command) + SJ("の選択肢番号") + std::to_string(n) +
                         SJ("は範囲外です（選択肢は") + std::to_string(count) + SJ("個）。"));
    return static_cast<size_t>(n);
}

void cmd_getcselnum(Engine& e) {
    const int32_t v = read_num_var(e, SJ("構文エラー"), SJ("getcselnumの第一引数は数字変数です。"));
    e.vars.numbers[static_cast<size_t>(v)] = static_cast<int32_t>(e.selection.custom_texts.size());
    apply_limits(e);
}

void cmd_getcselstr(Engine& e) {
    const int32_t v = read_str_var(e, SJ("構文エラー"), SJ("getcselstrの第一引数は文字変数です。"));
    expect_comma(e);
    const size_t k = custom_choice(e, read_int(e), "getcselstr");
    e.vars.strings[static_cast<size_t>(v)] = e.selection.custom_texts[k];
}

void cmd_cselgoto(Engine& e) {
    const size_t k = custom_choice(e, read_int(e), "cselgoto");
    const std::string label = e.selection.custom_labels[k];
    // The same order as in select_command: commit the page, empty it, then jump.
    commit_backlog_page(e);
    text_reset(e);
    jump_to_label(e, label);
}

// String button k of the button table: custom choice k drawn where its button lies.
void draw_custom_choice(Engine& e, int32_t k, bool hovered) {
    const SelectionState& s = e.selection;
    // Button and choice list are separate state, and a later `csel` may leave fewer choices than a
    // button's number, so a number out of range draws nothing.
    if (k < 0 || static_cast<size_t>(k) >= s.custom_texts.size()) return;
    for (const Button& b : e.buttons.table) {
        if (b.kind() != ButtonKind::String || b.string_index() != k) continue;
        const MessageWindow& w = e.message_window;
        int32_t x = b.x, y = b.y;
        for (std::string_view unit : glyph_units(s.custom_texts[static_cast<size_t>(k)])) {
            draw_choice_unit(e, unit, x, y, hovered ? s.hover_colour : s.normal_colour);
            (w.vertical ? y : x) += w.vertical ? w.pitch_y : w.pitch_x;
        }
        // Only marks the area; putting it on the screen is left to the caller. The text may run
        // past the button's rectangle, so the larger of both ends counts.
        add_dirty(e, {b.x, b.y, std::max(b.right, x) + 2, std::max(b.bottom, y) + 2});
        // Only the first string button for this choice is drawn.
        return;
    }
}

void cmd_cselbtn(Engine& e) {
    const int32_t k = static_cast<int32_t>(custom_choice(e, read_int(e), "cselbtn"));
    int32_t v[3];
    // In order: the button's number, then its x and y.
    for (int32_t& value : v) {
        expect_comma(e);
        value = read_int(e);
    }
    const MessageWindow& w = e.message_window;
    // Two bytes make one full-width cell, so a text of 10 bytes has 5 units and at pitch 26 is 130
    // pixels wide.
    const int64_t units = static_cast<int64_t>(e.selection.custom_texts[static_cast<size_t>(k)].size() / 2);
    const int64_t width = w.vertical ? w.pitch_x : units * w.pitch_x;
    // In vertical writing the text's length runs downwards, so width and height swap roles.
    const int64_t height = w.vertical ? units * w.pitch_y : w.pitch_y;
    Button b;
    b.number = v[0];
    b.x = v[1];
    b.y = v[2];
    b.width = static_cast<int32_t>(std::clamp<int64_t>(width, 0, INT32_MAX));
    b.height = static_cast<int32_t>(std::clamp<int64_t>(height, 0, INT32_MAX));
    // Inclusive, hence the -1. The sum is made in 64 bits and then clamped, as x comes from the
    // script unchecked.
    b.right = static_cast<int32_t>(std::clamp<int64_t>(int64_t{b.x} + width - 1, INT32_MIN, INT32_MAX));
    b.bottom = static_cast<int32_t>(std::clamp<int64_t>(int64_t{b.y} + height - 1, INT32_MIN, INT32_MAX));
    // The choice number is packed below zero, 0 as -1 and 2 as -3, so each choice gives a negative
    // source column.
    b.source_x = -1 - k;
    add_button(e, b);
    // Hands the button code the function that draws choices. Set at each `cselbtn`, before such a
    // button needs drawing.
    e.buttons.draw_string_button = draw_custom_choice;
}

// True when the statement at `at` (blanks, line ends, ':' and comment lines skipped) is `csel`.
bool csel_follows(const Engine& e, int32_t at) {
    const ScriptImage& image = e.script;
    for (;;) {
        const char c = image.at(at);
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ':') {
            ++at;
        } else if (c == ';') {
            while (image.at(at) != '\n' && image.at(at) != '\0') ++at;
        } else {
            break;
        }
    }
    static constexpr std::string_view word = "csel";
    for (size_t k = 0; k < word.size(); ++k)
        if (image.at(at + static_cast<int32_t>(k)) != word[k]) return false;
    // The word must end here, or `cselbtn` and `cselgoto` would count as `csel`.
    const char next = image.at(at + static_cast<int32_t>(word.size()));
    return !(std::isalnum(static_cast<unsigned char>(next)) || next == '_');
}

void cmd_nextcsel(Engine& e) {
    const int32_t v = read_num_var(e, SJ("構文エラー"), SJ("nextcsel命令の第一パラメータは数字変数です。"));
    const int32_t frame = innermost_subroutine_frame(e);
    if (frame < 0) report_error(e, SJ("エラー"), SJ("nextcselはサブルーチンの中でしか使えません。"));
    // The frame holds the place where the subroutine returns to, so the test looks at the
    // statement that will run after `return`.
    const int32_t at = e.script_state.gosub.entries[static_cast<size_t>(frame)];
    e.vars.numbers[static_cast<size_t>(v)] = csel_follows(e, at) ? 1 : 0;
    apply_limits(e);
}

void cmd_selectcolor(Engine& e) {
    // The highlighted colour comes first in the script, the normal one second.
    e.selection.hover_colour = read_color(e);
    expect_comma(e);
    e.selection.normal_colour = read_color(e);
}

void cmd_selectvoice(Engine& e) {
    SelectionState& s = e.selection;
    // The script gives the sounds in the order opening, moving, clicking; an empty string turns
    // one off.
    read_str(e, s.voice_open);
    expect_comma(e);
    read_str(e, s.voice_hover);
    expect_comma(e);
    read_str(e, s.voice_click);
}

const CommandRow rows[] = {
    {"select", Phase::Game, cmd_select},
    {"selgosub", Phase::Game, cmd_selgosub},
    {"selnum", Phase::Game, cmd_selnum},
    {"csel", Phase::Game, cmd_csel},
    {"getcselnum", Phase::Game, cmd_getcselnum},
    {"getcselstr", Phase::Game, cmd_getcselstr},
    {"cselgoto", Phase::Game, cmd_cselgoto},
    {"cselbtn", Phase::Game, cmd_cselbtn},
    {"nextcsel", Phase::Game, cmd_nextcsel},
    {"selectcolor", Phase::Definition, cmd_selectcolor},
    {"selectvoice", Phase::Definition, cmd_selectvoice},
};

} // namespace

// Gives each text its first row and row count, with every wrapped row starting at the same column.
// draw_choice has to wrap by the same rule, or the drawn rows and the clickable ones drift apart.
ChoiceLayout lay_out_choices(const std::vector<std::string>& texts, int32_t column, int32_t row,
                             int32_t chars_per_line) {
    ChoiceLayout layout;
    layout.column = column;
    layout.row = row;
    // At least 1, even when the list starts at or beyond the last column, which also keeps the
    // division below from dividing by zero.
    const int32_t room = std::max(1, chars_per_line - column);
    for (size_t k = 0; k < texts.size(); ++k) {
        const auto units = static_cast<int32_t>(std::min<size_t>(glyph_units(texts[k]).size(), INT32_MAX));
        ChoicePlace p;
        p.text = static_cast<int32_t>(k);
        p.first_row = row;
        // Rounded up: 23 units in a room of 10 take (23 + 9) / 10 = 3 rows. An empty text still
        // takes one.
        p.rows = std::max(1, (units + room - 1) / room);
        layout.widest = std::max(layout.widest, std::min(units, room));
        row += p.rows;
        layout.places.push_back(p);
    }
    return layout;
}

int32_t choice_at(const Engine& engine, const ChoiceLayout& layout, int32_t x, int32_t y) {
    const MessageWindow& w = engine.message_window;
    // Computed in 64 bits, so columns times pitch cannot overflow.
    const int64_t left = w.text_left + int64_t{layout.column} * w.pitch_x;
    const int64_t right = w.text_left + int64_t{layout.column + layout.widest} * w.pitch_x;
    // The left edge is outside and the right edge inside, which is why point_at_choice aims one
    // pixel further right. All choices are tested against the widest one's width.
    if (x <= left || x > right) return -1;
    for (size_t k = 0; k < layout.places.size(); ++k) {
        const ChoicePlace& p = layout.places[k];
        const int64_t top = w.text_top + int64_t{p.first_row} * w.pitch_y;
        const int64_t bottom = w.text_top + int64_t{p.first_row + p.rows} * w.pitch_y;
        // The bottom belongs to the next choice, so a point on the border of two matches only one.
        if (y >= top && y < bottom) return static_cast<int32_t>(k);
    }
    return -1;
}

std::vector<ScreenRect> lay_out_menu(const Engine& engine, const std::vector<std::string>& texts) {
    const MenuLook& look = engine.window.menu_look;
    const int64_t pitch_x = look.pitch_x(), pitch_y = look.pitch_y();
    const int64_t width = engine.script.screen_width, height = engine.script.screen_height;
    const int64_t count = static_cast<int64_t>(texts.size());
    // Centres the block of entries but keeps it on the screen: height 480 and 3 entries of pitch
    // 40 give 240 - 60 = 180, while a list that is too tall starts at 1.
    const int64_t top = std::max<int64_t>(1, height / 2 - count * pitch_y / 2);
    std::vector<ScreenRect> places;
    for (size_t k = 0; k < texts.size(); ++k) {
        const int64_t w = static_cast<int64_t>(glyph_units(texts[k]).size()) * pitch_x;
        const int64_t x = std::max<int64_t>(1, width / 2 - w / 2);
        const int64_t y = top + static_cast<int64_t>(k) * pitch_y;
        auto clamp = [](int64_t v) {
            return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
        };
        // Inclusive edges again. An empty text still gets a rectangle one pixel wide instead of
        // one that ends before it starts.
        places.push_back(
            {clamp(x), clamp(y), clamp(x + std::max<int64_t>(w, 1) - 1), clamp(y + pitch_y - 1)});
    }
    return places;
}

int32_t run_menu_list(Engine& engine, const std::vector<std::string>& texts) {
    // run_list takes positions modulo the number of entries, so an empty list must not reach it.
    if (texts.empty()) return -1;
    ShownList l{texts, true, {}, lay_out_menu(engine, texts)};
    const ListResult r = run_list(engine, l);
    // Leaving the menu and closing the program both come back as -1.
    return r.end == ListEnd::Chosen ? r.choice : -1;
}

void selection_load_defaults(Engine& engine) {
    // Replaces only the setup half; the choices kept in the game half are untouched, and
    // selection_game_reset does the reverse.
    engine.selection.setup() = SelectionSetup{};
}

void selection_game_reset(Engine& engine) {
    engine.selection.game() = SelectionGame{};
}

// The span points at a static table, so it stays valid for the whole run.
std::span<const CommandRow> selection_commands() {
    return rows;
}

} // namespace velmor
