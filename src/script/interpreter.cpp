// The interpreter loop: one statement at a time at the Script cursor, by its first byte.
#include "script/interpreter.h"

#include "core/cp932.h"
#include "core/engine.h"
#include "core/error_report.h"
#include "core/pump.h"
#include "ext/lua_bridge.h"
#include "input/traps.h"
#include "save/read_flags.h"
#include "script/control_flow.h"
#include "script/dispatcher.h"
#include "script/readers.h"
#include "text/text_output.h"
#include "ui/debug_window.h"

namespace velmor {
namespace {

// Assembled text lines stop growing here; a longer one is an error, never an overflow.
constexpr size_t max_text_line = 8190;

// The index is unchecked, so `d` must be 0 to 9. The strings are built on the first call, and the
// returned reference stays valid for the rest of the run.
const std::string& full_width_digit(int d) {
    static const std::string digits[10] = {SJ("０"), SJ("１"), SJ("２"), SJ("３"), SJ("４"),
                                           SJ("５"), SJ("６"), SJ("７"), SJ("８"), SJ("９")};
    return digits[d];
}

void append_full_width_number(std::string& out, int32_t value) {
    // Widened before the sign is turned, because -2147483648 has no positive counterpart in 32
    // bits. A value of -12 becomes the full-width minus, １ and ２: six bytes.
    int64_t v = value;
    if (v < 0) {
        out += SJ("－");
        v = -v;
    }
    std::string digits = std::to_string(v);
    for (char c : digits) out += full_width_digit(c - '0');
}

// A line of exactly 8190 bytes still passes; 8191 is reported.
void check_line_length(Engine& e, const std::string& line) {
    if (line.size() > max_text_line) report_error(e, SJ("エラー"), SJ("表示文が長すぎます。"));
}

// At cursor 0 the answer is true, whatever the byte read before it was.
bool starts_line(const ScriptImage& img) {
    char before = img.at(img.cursor - 1);
    return img.cursor == 0 || before == '\n' || before == '\r';
}

// At most one save point per statement: run_interpreter clears the flag before each one, so
// callers may ask from several places.
void take_save_point_if(Engine& e, bool condition) {
    if (condition && !e.script_state.save_point_taken) take_save_point(e);
}

void deferred_page_reset(Engine& e) {
    ScriptState& st = e.script_state;
    if (!st.deferred_page_reset) return;
    // The flag goes down before the reset, so one request resets the page once. The save point
    // follows the reset and so belongs to the fresh page.
    st.deferred_page_reset = false;
    reset_text_page(e);
    take_save_point_if(e, !st.lua_text_mode && e.save_point.enabled);
}

// Runs the tag subroutine: the return position stays on the tag (or the line) for `gettag`.
void call_tag_subroutine(Engine& e) {
    ScriptState& st = e.script_state;
    push_return(e, e.script.cursor, SJ("gosub文のせいでスタックが溢れました。"));
    jump_to_label(e, st.tag_label);
    // Callers test this flag before they take a save point, so from here on their requests are
    // refused until something enables it again.
    e.save_point.enabled = false;
    // When the subroutine returns to a text line, this flag makes run_text_line show the line
    // instead of calling the subroutine again.
    st.tag_handled = true;
}

void run_name_tag(Engine& e) {
    ScriptImage& img = e.script;
    ScriptState& st = e.script_state;
    take_save_point_if(e, !st.lua_text_mode && e.save_point.enabled);
    deferred_page_reset(e);
    // For `[[name]]` the cursor moves to the second bracket, so the name starts one byte after the
    // cursor in both forms.
    if (img.at(img.cursor + 1) == '[') ++img.cursor;
    std::string tag;
    int32_t end = img.cursor + 1;
    for (; img.at(end) != ']' && img.at(end) != '\n' && img.at(end) != '\0'; ++end) {
        tag += img.at(end);
        // The second byte of a cp932 character can have the value of ']', so it is copied together
        // with its lead byte and not tested as the end of the tag.
        if (is_lead_byte(static_cast<unsigned char>(img.at(end))) && img.at(end + 1) != '\n' &&
            img.at(end + 1) != '\0')
            tag += img.at(++end);
    }
    st.current_tag = std::move(tag);
    if (lua_event_registered(e, ":tag")) {
        call_lua_event(e, ":tag", st.current_tag, SJ("タグ処理コールバックでエラーになりました。"));
        // No subroutine will consume the tag here, so the cursor passes it along with one or more
        // closing brackets. A tag cut off by the line end leaves the cursor on that end.
        img.cursor = end;
        while (img.current() == ']') ++img.cursor;
        st.tag_handled = true;
        return;
    }
    call_tag_subroutine(e);
}

// 【name】 becomes [[name]] in place, so the tag reads like the bracket form.
void rewrite_full_width_tag(ScriptImage& img) {
    // Each two-byte bracket is replaced by two one-byte ones, so the script keeps its length and
    // offsets into it stay valid. The change is lasting: a later pass over this tag takes the '['
    // branch.
    img.bytes[img.cursor] = '[';
    img.bytes[img.cursor + 1] = '[';
    for (int32_t i = img.cursor + 2; img.at(i) != '\n' && img.at(i) != '\0'; ++i) {
        auto c = static_cast<unsigned char>(img.at(i));
        if (c == 0x81 && static_cast<unsigned char>(img.at(i + 1)) == 0x7a) {
            img.bytes[i] = ']';
            img.bytes[i + 1] = ']';
            return;
        }
        // Stepping over the second byte keeps the search on character boundaries, so half of one
        // character is not taken for the start of 】.
        if (is_lead_byte(c)) ++i;
    }
}

// A ":text" callback takes the assembled line instead of the text pipeline.
void show_or_hand_to_lua(Engine& e, const std::string& line) {
    if (lua_event_registered(e, ":text"))
        call_lua_event(e, ":text", line, SJ("textのコールバックでエラーが発生しました。"));
    else
        show_text_line(e, line);
}

void run_english_line(Engine& e) {
    ScriptImage& img = e.script;
    ++img.cursor;
    std::string line;
    for (;;) {
        char c = img.current();
        if (c == '\n' || c == '\r' || c == '\0' || c == '@' || c == '\\') break;
        line += c;
        ++img.cursor;
    }
    check_line_length(e, line);
    // The text pipeline works in two-byte units.
    if (line.size() % 2) line += ' ';
    // The marker is added after the padding so that it stays last: `abc@` gives "abc", a space and
    // '@'. Text behind the marker is left for the next statement.
    if (img.current() == '@' || img.current() == '\\') line += img.at(img.cursor++);
    show_or_hand_to_lua(e, line);
}

void run_text_line(Engine& e, bool definition_mode) {
    ScriptImage& img = e.script;
    ScriptState& st = e.script_state;
    deferred_page_reset(e);
    // A line without a name tag still raises a tag event, with an empty name. The subroutine path
    // returns without consuming the line, which is reached again with tag_handled set; the Lua
    // path goes straight on to the text below.
    if (st.tag_mode && !st.tag_handled && starts_line(img)) {
        if (!definition_mode)
            take_save_point_if(e, !st.lua_text_mode && e.text.at_page_start() && e.save_point.enabled);
        st.current_tag.clear();
        if (!lua_event_registered(e, ":tag")) {
            call_tag_subroutine(e);
            return;
        }
        call_lua_event(e, ":tag", std::string_view(), SJ("タグ処理コールバックでエラーになりました。"));
    }
    if (definition_mode)
        report_error(e, SJ("定義ブロックエラー"), SJ("*defineブロックには、表示文はおけません。"));
    st.tag_handled = false;
    take_save_point_if(e, !st.lua_text_mode && !st.tag_mode && e.text.at_page_start());
    // This callback gets the line as written, with variables unreplaced and without its newline,
    // and it replaces both assembly and display.
    if (lua_event_registered(e, ":text0")) {
        const int32_t from = img.cursor;
        while (img.current() != '\n' && img.current() != '\0') ++img.cursor;
        const std::string raw(img.bytes.data() + from, static_cast<size_t>(img.cursor - from));
        if (img.current() == '\n') ++img.cursor;
        call_lua_event(e, ":text0", raw, SJ("text0のコールバックでエラーが発生しました。"));
        return;
    }
    show_or_hand_to_lua(e, assemble_text_line(e));
}

void check_run_bounds(CoreState& core) {
    // A bound of 0 means no limit. With a bound of 3, three statements run and the fourth check
    // throws.
    if (core.statement_bound != 0 && ++core.statements_run > core.statement_bound)
        throw TimeBoundReached{"the bound of " + std::to_string(core.statement_bound) + " statements was reached"};
    if (core.deadline && std::chrono::steady_clock::now() > *core.deadline)
        throw TimeBoundReached{"the run's real-time deadline was reached"};
}

// Read-skip mode reached text the player has not seen.
void stop_skipping(Engine& engine) {
    engine.input.skip_mode = 0;
}

} // namespace

std::string assemble_text_line(Engine& e) {
    ScriptImage& img = e.script;
    ScriptState& st = e.script_state;
    std::string line;
    std::string value;
    // Between '{' and '}' single bytes are copied as they are, so '$', '%', '@' and '\' have no
    // special meaning there.
    bool brace = false;
    for (;;) {
        check_line_length(e, line);
        auto c = static_cast<unsigned char>(img.current());
        if (c == '\0') break;
        if (c == '\n') {
            if (!e.text.page_tag_mode) break;
            int32_t per_line = e.text.chars_per_line;
            // With page tags a newline does not end the text; the row is filled with full-width
            // blanks instead. At 20 characters per line, a row of 5 gets 15 blanks, and a full row
            // gets none.
            if (per_line > 0)
                while ((line.size() / 2) % static_cast<size_t>(per_line) != 0) line += SJ("　");
            ++img.cursor;
            continue;
        }
        // Tested ahead of the symbols below, because a second byte can equal '\', '@' or '{': 表 is
        // 0x95 0x5C, and 0x5C is the backslash.
        if (is_lead_byte(c)) {
            line += static_cast<char>(c);
            ++img.cursor;
            // A lead byte right before the line end keeps the terminator for the loop.
            if (img.current() != '\n' && img.current() != '\0') line += img.at(img.cursor++);
            continue;
        }
        if (brace || c == '{' || c == '}') {
            if (c == '{') brace = true;
            if (c == '}') brace = false;
            line += static_cast<char>(c);
            ++img.cursor;
            continue;
        }
        if ((c == '@' || c == '\\') && (st.text_gosub_mode || e.text.page_tag_mode)) {
            line += static_cast<char>(c);
            ++img.cursor;
            break;
        }
        if (c == '$') {
            read_str(e, value);
            line += value;
            continue;
        }
        // A '!' two bytes back marks a sequence such as `!s%1`, whose '%' is copied unreplaced.
        if ((c == '%' || c == '?') && img.at(img.cursor - 2) != '!') {
            append_full_width_number(line, read_int_atom(e));
            continue;
        }
        line += static_cast<char>(c);
        ++img.cursor;
    }
    if (e.text.line_page_mode == 1)
        line += '\\';
    else if (e.text.line_page_mode == 2)
        line += e.text.page_nearly_full() ? '\\' : '@';
    // Repeated because a marker or the last piece may have been added since the check at the top
    // of the loop.
    check_line_length(e, line);
    return line;
}

void run_interpreter(Engine& engine) {
    ScriptImage& img = engine.script;
    ScriptState& st = engine.script_state;
    CoreState& core = engine.core;
    const bool definition_mode = core.phase == 1;
    if (definition_mode) {
        // The label scan left the cursor at the end; a missing *define is reported at line 1.
        img.cursor = 0;
        jump_to_label(engine, "define");
        core.definition_ended = false;
    }
    skip_blanks(engine);

    uint32_t since_poll = 0;
    for (;;) {
        check_run_bounds(core);
        // A script that loops without waiting would otherwise not notice that its window was
        // closed.
        if (++since_poll == busy_poll_statements) {
            since_poll = 0;
            poll_close_while_busy(engine);
        }
        test_traps(engine);
        st.save_point_taken = false;
        // In Lua text mode the save point is taken here, at the start of a line holding a command
        // or text; the text functions above leave it out in that mode.
        if (st.lua_text_mode && engine.save_point.enabled && starts_line(img)) {
            char c = img.current();
            if (c != '\0' && c != '\t' && c != ' ' && c != ':' && c != '~' && c != '*' && c != ';')
                take_save_point(engine);
        }
        // Marking the read flag also tells when read-skip mode meets unread text.
        if (mark_read_position(engine, img.cursor)) stop_skipping(engine);

        auto c = static_cast<unsigned char>(img.current());
        bool command = false;
        if (c == '\0') {
            report_error(engine, SJ("スクリプトエラー"), SJ("ファイルの終端に達しました。"));
        } else if (c == '\t' || c == '\n' || c == ' ' || c == ':' || c == '~') {
            // One byte per round, so each blank also counts as a statement towards the bound in
            // check_run_bounds.
            ++img.cursor;
        } else if (c == ';') {
            while (img.current() != '\n' && img.current() != '\0') ++img.cursor;
        } else if (c == '*') {
            std::string name;
            read_label(engine, name);
            if (engine.logs.label_logging) engine.logs.add_label(name);
        } else if (c == '>' && st.english_mode) {
            run_english_line(engine);
        } else if (c == '[' && st.tag_mode) {
            run_name_tag(engine);
        } else if (c == 0x81 && static_cast<unsigned char>(img.at(img.cursor + 1)) == 0x79 && st.tag_mode &&
                   st.full_width_brackets) {
            rewrite_full_width_tag(img);
            // Moves to the second of the two new brackets, where run_name_tag expects the cursor
            // to be.
            ++img.cursor;
            run_name_tag(engine);
        } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_') {
            command = true;
            // Stored before read_word moves the cursor past the command's name.
            st.statement_start = img.cursor;
            Word word = read_word(engine);
            dispatch(engine, word.view(), definition_mode);
            step_execution(engine);
        } else {
            // Whatever no branch above took is text, including '[' or '>' while their modes are
            // off.
            run_text_line(engine, definition_mode);
        }

        if (command && definition_mode && core.definition_ended) return;
        // Checked after every statement, not only commands: a window closed during a text
        // line's wait must not run the rest of a text-only script to its end. Restarts need no
        // test here: they unwind the loop by themselves.
        if (core.closing) return;
    }
}

} // namespace velmor
