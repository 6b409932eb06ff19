// Control flow: jumps, subroutines, `for` loops, conditions, user commands and their parameters.
#include "script/control_flow.h"

#include "core/cp932.h"
#include "core/engine.h"
#include "core/error_report.h"
#include "script/command_table.h"
#include "script/readers.h"
#include "text/text_output.h"

#include <cstring>

namespace velmor {
namespace {

// Runs the commands that steer the script by moving its cursor, using the cursor and the
// GosubStack that all handlers share through the Engine. A subroutine call pushes one entry, the
// position to return to; a `for` pushes four, the last a negated position, so a negative top entry
// marks a loop. Commands that unwind the stack check which kind is on top first. `getparam` and
// `gettag` look below open loops for the caller's position, read arguments there and move it on.
// The code relies on report_error not returning.
[[noreturn]] void stack_error(Engine& e, std::string_view message) { report_error(e, SJ("スタックエラー"), message); }

GosubStack& stack(Engine& e) { return e.script_state.gosub; }

// Does not check for an empty stack: at depth 0 it would read entry -1, so callers test the depth
// first.
int32_t pop(Engine& e) { return stack(e).entries[--stack(e).depth]; }

std::string read_label_name(Engine& e) {
    std::string name;
    read_label(e, name);
    return name;
}

// Skips the rest of the line: the statements after a false condition.
void skip_line(Engine& e) {
    // The cursor ends on the first character of the next line, or at script.length when no newline
    // is left. The count is held at 0 or more because a negative one would turn into a huge
    // size_t.
    const char* base = e.script.data();
    const char* lf = static_cast<const char*>(
        std::memchr(base + e.script.cursor, '\n', static_cast<size_t>(std::max(e.script.length - e.script.cursor, 0))));
    e.script.cursor = lf ? static_cast<int32_t>(lf - base) + 1 : e.script.length;
}

// The topmost subroutine frame below any `for` frames a subroutine opened. `getparam` and
// `gettag` read their caller through it; outside a subroutine there is none.
int32_t subroutine_frame(Engine& e, const char* command) {
    // The result is an index into the stack entries, not a script position, so the caller can both
    // read the return position and write a new one back.
    const int32_t i = innermost_subroutine_frame(e);
    if (i < 0) report_error(e, SJ("エラー"), std::string(command) + SJ("はサブルーチンの中でしか使えません。"));
    return i;
}

// Expects the cursor just past the `%`. The result lies in 0 to variable_count - 1, which is what
// lets set_number index the store without a test of its own.
int32_t checked_number_var(Engine& e) {
    int32_t n = read_int_atom(e);
    if (n < 0 || n >= variable_count) report_error(e, SJ("エラー"), SJ("変数番号が範囲外をさしています。"));
    return n;
}

int32_t checked_string_var(Engine& e) {
    int32_t n = read_int_atom(e);
    if (n < 0 || n >= variable_count) report_error(e, SJ("エラー"), SJ("文字列変数番号が範囲外です。"));
    return n;
}

// apply_limits runs after the write, so code that needs the final value reads the variable again
// instead of reusing `value`, as cmd_for and cmd_next do.
void set_number(Engine& e, int32_t n, int32_t value) {
    e.vars.numbers[static_cast<size_t>(n)] = value;
    apply_limits(e);
}

// The end value is inclusive: for 1 to 3 the loop still runs at 3 and is done at 4, and with step
// -1 from 3 to 1 it is done at 0. A step of 0 is never done, so such a loop has to be left by
// other means.
bool for_loop_done(int32_t x, int32_t end, int32_t step) { return (x > end && step > 0) || (x < end && step < 0); }

// --- commands

void cmd_goto(Engine& e) { jump_to_label(e, read_label_name(e)); }

void cmd_gosub(Engine& e) {
    if (stack(e).depth > gosub_capacity - 1) stack_error(e, SJ("gosub文のせいでスタックが溢れました。"));
    std::string name = read_label_name(e);
    // The push comes after the label has been read, so the saved position lies behind the argument
    // and `return` continues with what follows it.
    push_return(e, e.script.cursor, SJ("gosub文のせいでスタックが溢れました。"));
    jump_to_label(e, name);
}

void cmd_return(Engine& e) {
    if (stack(e).depth == 0) stack_error(e, SJ("returnとgosub文が正しく対応していません。"));
    const std::string& in_for = SJ("おそらくfor文中からreturnしています。for文中からreturnでループの外に出ないようにしてください。");
    // Anything other than the end of a statement is taken as a label: the return position is then
    // discarded and the script goes on at that label.
    char c = skip_blanks(e);
    if (c != '\n' && c != ':' && c != ';' && c != '\0') {
        std::string name = read_label_name(e);
        // Dropping one entry of a `for` frame would leave the rest of it as return positions.
        if (stack(e).top_is_for_frame()) stack_error(e, in_for);
        pop(e);
        jump_to_label(e, name);
        return;
    }
    int32_t to = pop(e);
    // A negative entry is the negated position at the top of a `for` frame, not a place to return
    // to.
    if (to < 0) stack_error(e, in_for);
    e.script.cursor = to;
    ScriptState& st = e.script_state;
    if (st.resume_wait) {
        // Cleared before the text is shown, so the pending wait is taken up once. Kinds other than
        // 0 and 1 show nothing.
        st.resume_wait = false;
        if (st.resume_wait_kind == 0)
            show_text_line(e, "@");
        else if (st.resume_wait_kind == 1)
            show_text_line(e, "\\");
    }
}

void cmd_noreturn(Engine& e) {
    if (stack(e).depth == 0) stack_error(e, SJ("noreturnとgosub文が正しく対応していません。"));
    if (stack(e).top_is_for_frame())
        stack_error(e, SJ("おそらくfor文中からreturnしています。for文中からreturnでループの外に出ないようにしてください。"));
    // Only the return position is dropped; the cursor stays, and the script runs on after this
    // statement.
    pop(e);
}

void cmd_tablegoto(Engine& e) {
    int32_t n = read_int(e);
    expect_comma(e);
    std::string name;
    // Reads past n labels and their commas, then jumps to the one after them: 0 takes the first
    // label and 2 the third. A negative n skips none and also takes the first.
    for (int32_t i = 0; i < n; ++i) {
        read_label(e, name);
        expect_comma(e);
    }
    read_label(e, name);
    jump_to_label(e, name);
}

void cmd_skip(Engine& e) {
    int32_t n = read_int(e);
    ScriptImage& img = e.script;
    auto out_of_range = [&]() { report_error(e, SJ("構文エラー"), SJ("SKIPがスクリプトの範囲を飛び出しました。")); };
    if (n > 0) {
        // Each pass ends just behind one newline, so `skip 1` lands at the start of the next line.
        for (int32_t i = 0; i < n; ++i) {
            while (img.current() != '\n') {
                if (img.current() == '\0') out_of_range();
                ++img.cursor;
            }
            ++img.cursor;
        }
    } else if (n < 0) {
        // A cursor resting on the newline that ends its own line steps off it, otherwise that
        // newline would count as a line already crossed.
        if (img.current() == '\n') --img.cursor;
        // Going back n lines crosses n + 1 newlines: for -1, first the one before the current
        // line, then the one before the previous line. The closing increment leaves the cursor on
        // that last newline, right before the target line. The count is 64-bit because 1 - n
        // overflows 32 bits for the lowest n.
        for (int64_t i = 0; i < 1 - static_cast<int64_t>(n); ++i) {
            while (img.cursor >= 0 && img.current() != '\n') {
                if (img.cursor == 0) out_of_range();
                --img.cursor;
            }
            --img.cursor;
            if (img.cursor < 0) out_of_range();
        }
        ++img.cursor;
    }
}

void cmd_jumpf(Engine& e) {
    ScriptImage& img = e.script;
    // The search starts at the cursor and runs across lines to the end of the script; on success
    // the cursor lands behind the `~`.
    for (int32_t i = img.cursor;; ++i) {
        auto c = static_cast<unsigned char>(img.at(i));
        if (c == '\0') report_error(e, SJ("エラー"), SJ("jumpf命令が~を見つけられませんでした。"));
        if (c == '~') {
            img.cursor = i + 1;
            return;
        }
        // A trail byte can look like '~' (× is 0x81 0x7E): step over whole characters.
        if (is_lead_byte(c) && img.at(i + 1) != '\0' && img.at(i + 1) != '\n') ++i;
    }
}

void cmd_jumpb(Engine& e) {
    ScriptImage& img = e.script;
    int32_t limit = img.cursor;
    for (;;) {
        // Double-byte text cannot be split into characters reliably from the back, so the search
        // goes back line by line and reads each line forwards from its start.
        int32_t start = limit;
        while (start > 0 && img.at(start - 1) != '\n') --start;
        // Walk the line forwards by characters and keep the last '~' before the limit.
        int32_t found = -1;
        for (int32_t i = start; i < limit; ++i) {
            auto c = static_cast<unsigned char>(img.at(i));
            if (c == '~')
                found = i;
            else if (is_lead_byte(c) && i + 1 < limit)
                ++i;
        }
        if (found >= 0) {
            img.cursor = found + 1;
            return;
        }
        if (start == 0) report_error(e, SJ("エラー"), SJ("jumpb命令が~を見つけられませんでした。"));
        // Makes the newline before this line the new exclusive limit, so the next round covers the
        // preceding line.
        limit = start - 1;
    }
}

void cmd_for(Engine& e) {
    // A loop frame takes four entries, so a depth of gosub_capacity - 4 is the last that still has
    // room.
    if (stack(e).depth > gosub_capacity - 4) stack_error(e, SJ("for文のせいでスタックが溢れました。"));
    auto format_error = [&]() {
        report_error(e, SJ("構文エラー"), SJ("for文の書式が違います。for %変数番号=数字 to 数字 (step 数字)です。"));
    };
    if (skip_blanks(e) != '%') format_error();
    ++e.script.cursor;
    int32_t v = checked_number_var(e);
    if (skip_blanks(e) != '=') format_error();
    ++e.script.cursor;
    // The start value is stored before the end and step are read, so an end written with the loop
    // variable sees the new value.
    set_number(e, v, read_int(e));
    if (read_word(e).view() != "to") format_error();
    int32_t end = read_int(e);
    int32_t step = 1;
    if (skip_blanks(e) == 's') {
        if (read_word(e).view() != "step") format_error();
        step = read_int(e);
    }
    GosubStack& s = stack(e);
    // Frame order is variable, end, step, negated body position: `for %5=1 to 3` with its body at
    // 120 pushes 5, 3, 1, -120. cmd_next and cmd_break depend on this order and size, and
    // innermost_subroutine_frame steps over frames by the same four.
    s.entries[s.depth++] = v;
    s.entries[s.depth++] = end;
    s.entries[s.depth++] = step;
    s.entries[s.depth++] = -e.script.cursor;
    // A start already beyond the end runs the body zero times: the frame is dropped and the cursor
    // moves past a `next`.
    if (for_loop_done(e.vars.numbers[static_cast<size_t>(v)], end, step)) {
        s.depth -= 4;
        skip_to_next_statement(e);
    }
}

void require_for_frame(Engine& e, const char* message_utf8) {
    // The depth test guards the reads at depth - 4 that follow in cmd_next.
    if (!stack(e).top_is_for_frame() || stack(e).depth < 4) stack_error(e, utf8_to_cp932(message_utf8));
}

void cmd_next(Engine& e) {
    require_for_frame(e, "next文とfor文が正しく対応していません。");
    GosubStack& s = stack(e);
    int32_t v = s.entries[s.depth - 4], end = s.entries[s.depth - 3], step = s.entries[s.depth - 2];
    auto& x = e.vars.numbers[static_cast<size_t>(v)];
    // The sum is formed unsigned so that it wraps at the 32-bit edge; signed overflow would be
    // undefined. Since x is a reference, the test below sees the value as apply_limits left it.
    set_number(e, v, static_cast<int32_t>(static_cast<uint32_t>(x) + static_cast<uint32_t>(step)));
    if (for_loop_done(x, end, step))
        s.depth -= 4;
    else
        e.script.cursor = -s.entries[s.depth - 1];
}

void cmd_break(Engine& e) {
    require_for_frame(e, "break文とfor文が正しく対応していません。");
    if (skip_blanks(e) == '*') {
        // The label is read while the frame is still in place, then the whole frame goes before
        // the jump.
        std::string name = read_label_name(e);
        stack(e).depth -= 4;
        jump_to_label(e, name);
        return;
    }
    skip_to_next_statement(e);
    stack(e).depth -= 4;
}

enum class Compare { Eq, Ne, Lt, Le, Gt, Ge };

Compare read_comparison(Engine& e) {
    char c = skip_blanks(e);
    char d = e.script.at(e.script.cursor + 1);
    auto take = [&](int n, Compare r) {
        e.script.cursor += n;
        return r;
    };
    // `=` and `==` mean the same, as do `<>` and `!=`. The second character is examined before a
    // one-character operator is accepted, so `<=` is not taken as `<` with a stray `=`.
    switch (c) {
    case '=': return take(d == '=' ? 2 : 1, Compare::Eq);
    case '>': return d == '=' ? take(2, Compare::Ge) : take(1, Compare::Gt);
    case '<':
        if (d == '=') return take(2, Compare::Le);
        if (d == '>') return take(2, Compare::Ne);
        return take(1, Compare::Lt);
    case '!':
        if (d == '=') return take(2, Compare::Ne);
        break;
    default: break;
    }
    report_error(e, SJ("エラー"), SJ("if条件式が間違っています。"));
}

// Only the sign of cmp counts, so a memcmp result of any size will do.
bool compare(int cmp, Compare op) {
    switch (op) {
    case Compare::Eq: return cmp == 0;
    case Compare::Ne: return cmp != 0;
    case Compare::Lt: return cmp < 0;
    case Compare::Le: return cmp <= 0;
    case Compare::Gt: return cmp > 0;
    case Compare::Ge: return cmp >= 0;
    }
    return false;
}

bool read_condition(Engine& e) {
    char c = skip_blanks(e);
    if (c == 'f' || c == 'l') {
        bool file = c == 'f';
        if (read_word(e).view() != (file ? "fchk" : "lchk")) report_error(e, SJ("エラー"), SJ("if条件式が間違っています。"));
        if (e.core.phase == 1)
            report_error(e, SJ("エラー"), file ? SJ("fchk条件式は、定義ブロックでは使えません。")
                                                : SJ("lchk条件式は、定義ブロックでは使えません。"));
        std::string name;
        if (file) {
            read_str(e, name);
            return e.logs.has_file(name);
        }
        read_label(e, name);
        return e.logs.has_label(name);
    }
    // The compared length is the shorter text plus its terminating zero, so a prefix sorts first:
    // for "ab" and "abc" the third byte pair is 0 against 'c', which gives less.
    if (c == '"' || c == '$') {
        std::string left, right;
        read_str(e, left);
        Compare op = read_comparison(e);
        read_str(e, right);
        // Byte-wise as unsigned bytes, like strcmp.
        return compare(std::memcmp(left.c_str(), right.c_str(), std::min(left.size(), right.size()) + 1), op);
    }
    int32_t left = read_int(e);
    Compare op = read_comparison(e);
    int32_t right = read_int(e);
    // Compared rather than subtracted, because left - right could overflow for values far apart.
    return compare(left < right ? -1 : left > right ? 1 : 0, op);
}

void run_condition(Engine& e, bool is_if) {
    bool flag = false;
    char connective = 0;
    for (;;) {
        bool c = read_condition(e);
        char next = skip_blanks(e);
        if (next == '&' || next == '|') {
            ++e.script.cursor;
            if (e.script.current() == next) ++e.script.cursor;
            if (connective != 0 && connective != next)
                report_error(e, SJ("エラー"), SJ("&と|は混在させないでください。"));
            connective = next;
            // With `&`, `if` goes on only while its terms are true and `notif` only while they are
            // false; the first failing term falls through and skips the line, leaving later terms
            // unread. With `|`, `if` collects true terms in flag: true then false still runs the
            // line, since c || flag holds.
            if (next == '&') {
                if (is_if ? c : !c) continue;
            } else {
                flag = flag || (is_if ? c : !c);
                continue;
            }
        }
        bool run = is_if ? (c || flag) : !c;
        if (!run) skip_line(e);
        return;
    }
}

void cmd_if(Engine& e) { run_condition(e, true); }
void cmd_notif(Engine& e) { run_condition(e, false); }

void cmd_defsub(Engine& e) {
    Word w = read_word(e);
    if (!w.empty() && w.text[0] == '_')
        report_error(e, SJ("エラー"), SJ("defsubサブルーチンの一文字目に_は使えません。"));
    e.script_state.user_commands.emplace(w.view());
}

void cmd_getparam(Engine& e) {
    int32_t frame = subroutine_frame(e, "getparam");
    ScriptImage& img = e.script;
    // The saved return position doubles as the reading position in the caller's arguments. The
    // loop swaps it with the script cursor, so the same readers serve both the target list here
    // and the argument list there.
    int32_t caller = stack(e).entries[frame];
    auto bad_target = [&]() { report_error(e, SJ("エラー"), SJ("getparam指定が間違っています。")); };
    for (;;) {
        enum { Str, Num, VarNumber, StrNumber } kind = Str;
        int32_t n = 0;
        char c = skip_blanks(e);
        if (c == '$') {
            ++img.cursor;
            kind = Str;
            n = checked_string_var(e);
        } else if (c == '%') {
            ++img.cursor;
            kind = Num;
            n = checked_number_var(e);
        } else if (c == 'i' || c == 's') {
            ++img.cursor;
            if (img.current() != '%') bad_target();
            ++img.cursor;
            // `i%` and `s%` store the number of the variable that was passed, not its content:
            // given the argument %12, `getparam i%5` puts 12 into %5, while `getparam %5` puts the
            // value of %12 there.
            kind = c == 'i' ? VarNumber : StrNumber;
            n = checked_number_var(e);
        } else {
            bad_target();
        }
        int32_t here = img.cursor;
        img.cursor = caller;
        switch (kind) {
        case Str: {
            std::string value;
            if (skip_blanks(e) == '*') {
                std::string name;
                read_label(e, name);
                // A label argument keeps its `*` in the string.
                value = "*" + name;
            } else {
                read_str(e, value);
            }
            e.vars.strings[static_cast<size_t>(n)] = std::move(value);
            break;
        }
        case Num: set_number(e, n, read_int(e)); break;
        case VarNumber:
            if (skip_blanks(e) != '%')
                report_error(e, SJ("エラー"), SJ("数字変数があるべきところで数字変数がありません"));
            ++img.cursor;
            set_number(e, n, checked_number_var(e));
            break;
        case StrNumber:
            if (skip_blanks(e) != '$')
                report_error(e, SJ("エラー"), SJ("文字変数があるべきところで数字変数がありません"));
            ++img.cursor;
            set_number(e, n, checked_string_var(e));
            break;
        }
        caller = img.cursor;
        img.cursor = here;
        if (skip_blanks(e) != ',') break;
        expect_comma(e);
        here = img.cursor;
        img.cursor = caller;
        expect_comma(e);
        caller = img.cursor;
        img.cursor = here;
    }
    // Writing the position back makes `return` resume behind the arguments read, and a later
    // `getparam` continue from there.
    stack(e).entries[frame] = caller;
}

void cmd_gettag(Engine& e) {
    int32_t frame = subroutine_frame(e, "gettag");
    ScriptImage& img = e.script;
    int32_t pos = stack(e).entries[frame];
    bool has_tag = img.at(pos) == '[';
    if (has_tag) ++pos;
    // Without a `[` at the caller's position there are no fields: string targets become empty,
    // number targets become 0, and the return position stays as it was.
    bool exhausted = !has_tag;
    auto tag_blanks = [&]() {
        while (img.at(pos) == ' ' || img.at(pos) == '\t') ++pos;
    };
    for (;;) {
        char c = skip_blanks(e);
        if (c != '$' && c != '%') report_error(e, SJ("エラー"), SJ("gettag指定が間違っています。"));
        ++img.cursor;
        bool is_string = c == '$';
        int32_t n = is_string ? checked_string_var(e) : checked_number_var(e);
        if (is_string) {
            std::string value;
            if (!exhausted) {
                tag_blanks();
                for (;;) {
                    auto b = static_cast<unsigned char>(img.at(pos));
                    if (b == '/' || b == ']' || b == '\0' || b == '\n') break;
                    value += static_cast<char>(b);
                    ++pos;
                    // The trail byte is copied unexamined because it can equal a delimiter: ゾ is
                    // 0x83 0x5D, and 0x5D is also `]`.
                    if (is_lead_byte(b) && img.at(pos) != '\0' && img.at(pos) != '\n') value += img.at(pos++);
                }
            }
            e.vars.strings[static_cast<size_t>(n)] = std::move(value);
        } else {
            int32_t value = 0;
            if (!exhausted) {
                int32_t here = img.cursor;
                img.cursor = pos;
                value = read_int_atom(e);
                pos = img.cursor;
                img.cursor = here;
            }
            set_number(e, n, value);
        }
        if (skip_blanks(e) != ',') break;
        expect_comma(e);
        if (!exhausted) {
            tag_blanks();
            // Targets beyond the last field get the empty values. For `[a/12]`, `gettag $1,%2,%3`
            // gives "a", 12 and 0.
            if (img.at(pos) == ']' || img.at(pos) == '\0' || img.at(pos) == '\n') {
                exhausted = true;
            } else {
                ++pos;
                tag_blanks();
            }
        }
    }
    if (has_tag) {
        while (img.at(pos) != ']' && img.at(pos) != '\0' && img.at(pos) != '\n') ++pos;
        while (img.at(pos) == ']') ++pos;
        // Fields nobody asked for are passed over too, so the caller resumes behind the closing
        // bracket.
        stack(e).entries[frame] = pos;
    }
}

void run_texec(Engine& e, bool deferred) {
    ScriptState& st = e.script_state;
    st.text_gosub_pending = false;
    // Kind 1 starts a fresh page, at once or, for `texec2`, by leaving a flag. Kind 0 breaks the
    // line only at a line end with the column past 0, which avoids an extra empty line.
    if (st.text_gosub_kind == 1) {
        if (deferred)
            st.deferred_page_reset = true;
        else
            reset_text_page(e);
    } else if (st.text_gosub_kind == 0 && st.text_gosub_at_line_end && e.text.column != 0) {
        new_text_line(e);
    }
}

void cmd_texec(Engine& e) { run_texec(e, false); }
void cmd_texec2(Engine& e) { run_texec(e, true); }

void cmd_textgosub(Engine& e) {
    // Keeps the label's name and switches the mode on; nothing jumps here. The two commands below
    // work the same way with their own fields.
    read_label(e, e.script_state.text_gosub_label);
    e.script_state.text_gosub_mode = true;
}

void cmd_pretextgosub(Engine& e) {
    read_label(e, e.script_state.tag_label);
    e.script_state.tag_mode = true;
}

void cmd_loadgosub(Engine& e) {
    read_label(e, e.script_state.load_label);
    e.script_state.load_gosub = true;
}

// The handlers above have internal linkage, so a new command needs a row here to be reached. The
// array has static storage, which keeps the span handed out below valid.
const CommandRow rows[] = {
    {"goto", Phase::Any, cmd_goto},           {"gosub", Phase::Any, cmd_gosub},
    {"return", Phase::Any, cmd_return},       {"noreturn", Phase::Any, cmd_noreturn},
    {"tablegoto", Phase::Any, cmd_tablegoto}, {"skip", Phase::Any, cmd_skip},
    {"jumpf", Phase::Any, cmd_jumpf},         {"jumpb", Phase::Any, cmd_jumpb},
    {"for", Phase::Any, cmd_for},             {"next", Phase::Any, cmd_next},
    {"break", Phase::Any, cmd_break},         {"if", Phase::Any, cmd_if},
    {"notif", Phase::Any, cmd_notif},         {"getparam", Phase::Any, cmd_getparam},
    {"gettag", Phase::Any, cmd_gettag},       {"texec", Phase::Any, cmd_texec},
    {"texec2", Phase::Any, cmd_texec2},       {"defsub", Phase::Definition, cmd_defsub},
    {"textgosub", Phase::Definition, cmd_textgosub},
    {"pretextgosub", Phase::Definition, cmd_pretextgosub},
    {"loadgosub", Phase::Definition, cmd_loadgosub},
};

} // namespace

int32_t innermost_subroutine_frame(const Engine& e) {
    const GosubStack& s = e.script_state.gosub;
    // Walks down from the top, four entries per loop frame. With 300, 5, 3, 1, -120 on the stack
    // it goes from index 4 to 0 and returns 0; with the loop alone it goes from 3 to -1, meaning
    // no subroutine.
    int32_t i = s.depth - 1;
    while (i >= 3 && s.entries[i] < 0) i -= 4;
    return i < 0 || s.entries[i] < 0 ? -1 : i;
}

void push_return(Engine& engine, int32_t position, std::string_view overflow_message) {
    GosubStack& s = stack(engine);
    if (s.depth >= gosub_capacity) stack_error(engine, overflow_message);
    // The position must not be negative, or the entry would pass for the top of a `for` frame.
    s.entries[s.depth++] = position;
}

// Moves the cursor only; the stack is left to the caller.
void jump_to_label(Engine& engine, std::string_view name) { engine.script.cursor = find_label(engine, name); }

void skip_to_next_statement(Engine& engine) {
    ScriptImage& img = engine.script;
    for (;;) {
        skip_blanks(engine);
        // The word is tested at the start of each statement, and a match leaves the cursor just
        // behind `next`. Reaching the end of the script stops the search without an error.
        if (read_word(engine).view() == "next") return;
        while (img.current() != '\n' && img.current() != ':' && img.current() != '\0') ++img.cursor;
        if (img.current() == '\0') return;
        ++img.cursor;
    }
}

std::span<const CommandRow> control_flow_commands() { return rows; }

} // namespace velmor
