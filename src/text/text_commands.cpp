// The text pipeline's commands: speeds, line breaking, ruby, colours, the cursor and its queries.
#include "core/cp932.h"
#include "core/engine.h"
#include "core/error_report.h"
#include "script/command_table.h"
#include "script/readers.h"
#include "text/message_window.h"
#include "text/text_output.h"

namespace velmor {
namespace {

// Tells ruby_on whether arguments follow: a line end, a colon, a comment or the end of the script
// closes a statement.
bool statement_ends(char c) {
    return c == '\n' || c == ':' || c == ';' || c == '\0';
}

void cmd_textspeed(Engine& e) {
    e.message_window.text_speed = read_int(e);
}

void cmd_defaultspeed(Engine& e) {
    for (size_t k = 0; k < 3; ++k) {
        if (k) expect_comma(e);
        e.text.menu_speeds[k] = read_int(e);
    }
}

void cmd_textspeeddefault(Engine& e) {
    e.message_window.text_speed = default_text_speed(e);
}

void cmd_settextspeed(Engine& e) {
    e.text.slider_min = read_int(e);
    expect_comma(e);
    e.text.slider_max = read_int(e);
}

// The characters are kept as one string of two-byte codes, which the text walk compares pair by
// pair. The number says how many lines at the bottom of the window turn a click character into a
// page wait.
void cmd_clickstr(Engine& e) {
    read_str(e, e.text.click_chars);
    expect_comma(e);
    e.text.click_lines = read_int(e);
}

void read_two(Engine& e, std::string& a, std::string& b) {
    read_str(e, a);
    expect_comma(e);
    read_str(e, b);
}

// Replaces both tables, first the characters that may not start a line, then those that may not
// end one.
void cmd_setkinsoku(Engine& e) {
    read_two(e, e.text.line_start_forbidden, e.text.line_end_forbidden);
}

void cmd_addkinsoku(Engine& e) {
    // Appended to what is there. The tables are read in steps of two bytes, so each piece must
    // hold whole two-byte characters; an odd length would shift whatever is added after it.
    std::string a, b;
    read_two(e, a, b);
    e.text.line_start_forbidden += a;
    e.text.line_end_forbidden += b;
}

// Only switches the rules on or off; the character tables stay for the next `kinsoku on`.
void cmd_kinsoku(Engine& e) {
    skip_blanks(e);
    Word w = read_word(e);
    if (w.view() == "on")
        e.text.kinsoku_off = false;
    else if (w.view() == "off")
        e.text.kinsoku_off = true;
    else
        report_error(e, SJ("エラー"), SJ("kinsoku命令にはonかoffを指定してください。"));
}

void cmd_linepage(Engine& e) {
    e.text.line_page_mode = 1;
}
void cmd_linepage2(Engine& e) {
    e.text.line_page_mode = 2;
    // This is the same value that `clickstr` sets, so whichever command runs last decides.
    e.text.click_lines = read_int(e);
}
void cmd_pagetag(Engine& e) {
    e.text.page_tag_mode = true;
}
// The indent applies to lines begun by an automatic wrap, not to those that follow an ordinary
// line end.
void cmd_indent(Engine& e) {
    e.text.indent_columns = read_int(e);
}

void ruby_on(Engine& e) {
    TextState& t = e.text;
    t.ruby_width = t.ruby_height = -1;
    if (statement_ends(skip_blanks(e))) return;
    t.ruby_width = read_int(e);
    expect_comma(e);
    t.ruby_height = read_int(e);
    // Negative sizes mean half the main glyph; above the glyph bound the ruby line's offsets and
    // widths would leave 32 bits.
    if (t.ruby_width > max_glyph_size || t.ruby_height > max_glyph_size) {
        t.ruby_width = t.ruby_height = -1;
        report_error(e, SJ("エラー"), SJ("ルビの文字サイズ指定が間違っています。"));
    }
    if (skip_blanks(e) != ',') return;
    expect_comma(e);
    std::string face;
    read_str(e, face);
    if (face.size() > max_face_name_bytes) report_error(e, SJ("エラー"), SJ("ルビフォント名が長すぎます。"));
    t.ruby_font_face = std::move(face);
}

// This mode gives ruby room to each line, whereas `rubyon2` does so only for lines that contain
// "(". Neither switches the other off.
void cmd_rubyon(Engine& e) {
    e.text.ruby_mode = true;
    ruby_on(e);
}
void cmd_rubyon2(Engine& e) {
    e.text.ruby_mode2 = true;
    ruby_on(e);
}
void cmd_rubyoff(Engine& e) {
    // Sizes and font stay stored; the next `rubyon` sets the sizes anew but keeps the face unless
    // it names one.
    e.text.ruby_mode = e.text.ruby_mode2 = false;
}

void cmd_setcolor(Engine& e) {
    int32_t n = read_int(e);
    expect_comma(e);
    skip_blanks(e);
    uint32_t colour = read_color(e);
    // The number is checked before it indexes the table. The inline "&n" of a text line reads the
    // entry back.
    if (n < 0 || n > 255) report_error(e, SJ("エラー"), SJ("setcolorの番号は0-255です"));
    e.text.colour_table[static_cast<size_t>(n)] = static_cast<int32_t>(colour);
}

void cmd_clickskippage(Engine& e) {
    e.text.page_skip_armed = true;
}

void cmd_tateyoko(Engine& e) {
    bool v = read_int(e) != 0;
    e.message_window.vertical_requested = v;
    // The direction changes at once only on an empty page, since a page cannot mix both. Otherwise
    // the request waits until the page ends or a line starts a new one.
    if (e.text.at_page_start()) e.message_window.vertical = v;
}

void cmd_locate(Engine& e) {
    int32_t column = read_int(e);
    expect_comma(e);
    int32_t line = read_int(e);
    // Beyond the largest window no text can go, and the layout's sums would leave 32 bits.
    auto fits = [](int32_t v) { return v >= -max_window_cells && v <= max_window_cells; };
    if (!fits(column) || !fits(line)) report_error(e, SJ("エラー"), SJ("locateの位置指定が間違っています。"));
    e.text.column = column;
    e.text.line = line;
}

void cmd_puttext(Engine& e) {
    std::string text;
    read_str(e, text);
    show_text_line(e, text);
}

// Ends the line even when nothing stands on it, so two in a row leave a blank line. Going past the
// last line is an error.
void cmd_br(Engine& e) {
    text_line_end(e);
}

void cmd_textclear(Engine& e) {
    commit_backlog_page(e);
    text_reset(e);
}

void cmd_textcommit(Engine& e) {
    commit_backlog_page(e);
}

void cmd_textmode(Engine& e) {
    int32_t n = read_int(e);
    erase_window_forced(e);
    // While this is false a page break does nothing, and drawing a character is reported as an
    // error.
    e.message_window.text_visible = n != 0;
}

void cmd_gettext(Engine& e) {
    int32_t v = read_str_var(e, SJ("構文エラー"), SJ("gettextの引数は文字変数です。"));
    const std::string& page = e.text.page_text;
    std::string out;
    for (size_t k = 0; k < page.size(); ++k) {
        auto c = static_cast<unsigned char>(page[k]);
        // Two-byte characters are copied whole. In CP932 the second byte can be 0x5C, the code of
        // the backslash, and the test below would tear such a character apart.
        if (is_lead_byte(c) && k + 1 < page.size()) {
            out += page[k];
            out += page[++k];
        } else if (c != '\n' && c != '\\') {
            out += page[k];
        }
    }
    e.vars.strings[static_cast<size_t>(v)] = std::move(out);
}

// Both variables are read before either is written. The cell becomes screen pixels through
// cursor_to_screen, the conversion the text walk uses too.
void store_position(Engine& e, int32_t column, int32_t line, std::string_view message) {
    int32_t vx = read_num_var(e, SJ("構文エラー"), message);
    expect_comma(e);
    int32_t vy = read_num_var(e, SJ("構文エラー"), message);
    int32_t x = 0, y = 0;
    cursor_to_screen(e, column, line, e.text.ruby_mode, x, y);
    e.vars.numbers[static_cast<size_t>(vx)] = x;
    e.vars.numbers[static_cast<size_t>(vy)] = y;
    apply_limits(e);
}

void cmd_getcursorpos(Engine& e) {
    store_position(e, e.text.column, e.text.line, SJ("getcurposの第１，２引数は数字変数です。"));
}
void cmd_getcursorpos2(Engine& e) {
    // The previous cell is the one of the character drawn last, saved before the cursor moved on.
    store_position(e, e.text.previous_column, e.text.previous_line,
                   SJ("getcurpos2の第１，２引数は数字変数です。"));
}

void cmd_getnextline(Engine& e) {
    const std::string& message = SJ("getnextlineの第１，２引数は数字変数です。");
    int32_t vx = read_num_var(e, SJ("構文エラー"), message);
    expect_comma(e);
    int32_t vy = read_num_var(e, SJ("構文エラー"), message);
    e.vars.numbers[static_cast<size_t>(vx)] = e.message_window.text_left;
    e.vars.numbers[static_cast<size_t>(vy)] = e.message_window.text_top + (e.text.line + 1) * e.message_window.pitch_y;
    apply_limits(e);
}

void cmd_ispage(Engine& e) {
    int32_t v = read_num_var(e, SJ("構文エラー"), SJ("ispageの引数は数字変数です。"));
    e.vars.numbers[static_cast<size_t>(v)] = e.script_state.text_gosub_kind;
    apply_limits(e);
}

const CommandRow rows[] = {
    {"textspeed", Phase::Game, cmd_textspeed},
    {"defaultspeed", Phase::Definition, cmd_defaultspeed},
    {"textspeeddefault", Phase::Game, cmd_textspeeddefault},
    {"settextspeed", Phase::Definition, cmd_settextspeed},
    {"clickstr", Phase::Definition, cmd_clickstr},
    {"setkinsoku", Phase::Definition, cmd_setkinsoku},
    {"addkinsoku", Phase::Definition, cmd_addkinsoku},
    {"kinsoku", Phase::Game, cmd_kinsoku},
    {"linepage", Phase::Definition, cmd_linepage},
    {"linepage2", Phase::Definition, cmd_linepage2},
    {"pagetag", Phase::Definition, cmd_pagetag},
    {"indent", Phase::Game, cmd_indent},
    {"rubyon", Phase::Any, cmd_rubyon},
    {"rubyon2", Phase::Any, cmd_rubyon2},
    {"rubyoff", Phase::Any, cmd_rubyoff},
    {"setcolor", Phase::Any, cmd_setcolor},
    {"clickskippage", Phase::Definition, cmd_clickskippage},
    {"tateyoko", Phase::Game, cmd_tateyoko},
    {"locate", Phase::Game, cmd_locate},
    {"puttext", Phase::Game, cmd_puttext},
    {"br", Phase::Game, cmd_br},
    {"textclear", Phase::Game, cmd_textclear},
    {"textcommit", Phase::Game, cmd_textcommit},
    {"textmode", Phase::Game, cmd_textmode},
    {"gettext", Phase::Game, cmd_gettext},
    {"getcursorpos", Phase::Game, cmd_getcursorpos},
    {"getcursorpos2", Phase::Game, cmd_getcursorpos2},
    {"getnextline", Phase::Game, cmd_getnextline},
    {"ispage", Phase::Game, cmd_ispage},
};

} // namespace

std::span<const CommandRow> text_commands() {
    return rows;
}

} // namespace velmor
