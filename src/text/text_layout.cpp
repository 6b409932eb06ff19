// The text walk: a line's inline controls, line breaking, ruby, text buttons and glyph drawing
// into a text layer, and the redraw of a stored page through the same walk.
#include "text/text_walk.h"

#include "core/cp932.h"
#include "core/engine.h"
#include "core/error_report.h"
#include "graphics/surface.h"
#include "text/backlog.h"
#include "text/message_window.h"
#include "text/text_output.h"

#include <algorithm>

namespace velmor {
namespace {

// Limits bytes and pairs looked at, not characters found, so markup uses up steps too. It is also
// the size of the arrays in Lookahead, which therefore cannot overflow.
constexpr int max_lookahead_steps = 32;

[[noreturn]] void overflow(Engine& e) {
    report_error(e, SJ("エラー"), SJ("文字が枠をはみ出してしまいました。"));
}

// Steps by two bytes, so a match never straddles two table entries. `unit` must hold at least two
// bytes.
bool in_pairs(std::string_view table, std::string_view unit) {
    for (size_t k = 0; k + 1 < table.size(); k += 2)
        if (table[k] == unit[0] && table[k + 1] == unit[1]) return true;
    return false;
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// A negative setting means half the window's glyph, so glyphs 20 wide get ruby 10 wide.
int32_t ruby_glyph_width(const Engine& e) {
    return e.text.ruby_width < 0 ? e.message_window.glyph_width / 2 : e.text.ruby_width;
}
int32_t ruby_glyph_height(const Engine& e) {
    return e.text.ruby_height < 0 ? e.message_window.glyph_height / 2 : e.text.ruby_height;
}

// Bytes of the page as it is shown; the backlog keeps them too while the story is read.
void page_append(Walk& w, std::string_view bytes) {
    w.e.text.page_text += bytes;
    if (w.driver.records()) backlog_append(w.e, bytes);
}

// Bytes only the backlog keeps: the markup of a ruby group.
void backlog_markup(Walk& w, std::string_view bytes) {
    if (w.driver.records()) backlog_append(w.e, bytes);
}

void end_line(Engine& e, bool record) {
    TextState& t = e.text;
    t.page_text += '\n';
    if (record) backlog_append(e, "\n");
    ++t.line;
    t.column = 0;
    if (e.message_window.vertical ? t.line >= t.chars_per_line : t.line >= t.window_lines) overflow(e);
}

void place(Walk& w) {
    cursor_to_screen(w.e, w.e.text.column, w.e.text.line, w.ruby_line, w.x, w.y);
}

// Automatic wrap: a line feed, the indent, and the new line's position. Running past the last
// line is reported when a character is drawn there, so a page whose last line is full can still
// end in a page wait.
void wrap(Walk& w) {
    TextState& t = w.e.text;
    ++t.line;
    t.column = 0;
    // With an indent, the break and its spaces are stored as text, so a redraw gets them from the
    // page. Without one nothing is stored, and the walk finds the break again by itself.
    if (t.indent_columns > 0) {
        t.column += t.indent_columns;
        page_append(w, "\n");
        for (int k = 0; k < t.indent_columns; ++k) page_append(w, SJ("　"));
    }
    place(w);
    if (t.ruby_mode2 && !w.e.message_window.vertical)
        w.y = w.e.message_window.text_top + ruby_glyph_height(w.e) +
              t.line * (w.e.message_window.pitch_y + ruby_glyph_height(w.e));
}

// The drawing area of a target: the layer, and the screen too when one is given.
void target_size(const TextTarget& target, int& width, int& height) {
    width = target.layer.width;
    height = target.layer.height;
    if (target.screen) {
        width = std::min(width, target.screen->width);
        height = std::min(height, target.screen->height);
    }
}

// The cell goes into the target's layer and, when it has a screen, onto that with its shadow.
// Both are clipped to the target's size, so the layer is the same either way.
void blend_cell(Engine& e, const TextTarget& target, const Coverage& cell, int x0, int y0, uint32_t colour,
                bool shadow) {
    Surface* screen = target.screen;
    TextLayer& layer = target.layer;
    const MessageWindow& w = e.message_window;
    // The table is symmetric: T[255 - a] is one row for all three channels of a pixel.
    const auto& t = mul_table();
    int width = 0, height = 0;
    target_size(target, width, height);
    // One table row per channel, holding that channel scaled by coverage. The lowest byte of the
    // colour goes into the first byte of a pixel.
    const auto& tb = t[colour & 0xff];
    const auto& tg = t[(colour >> 8) & 0xff];
    const auto& tr = t[(colour >> 16) & 0xff];
    // With a set distance the whole shadow is laid down before any text pixel, so text covers its
    // own shadow where they overlap. Only the screen gets it; the layer holds text without shadow.
    if (screen && shadow && w.shade_distance_set) {
        for (int j = 0; j < cell.height; ++j) {
            const int y = y0 + j + w.shade_dy;
            if (y < 0 || y >= height) continue;
            uint8_t* row = screen->row(y);
            // Cuts the cell to the target: a start of -3 skips 3 columns, and a start of 630 in a
            // width of 640 leaves 10.
            const int i0 = std::max(0, -(x0 + w.shade_dx)),
                      i1 = std::min(cell.width, width - (x0 + w.shade_dx));
            for (int i = i0; i < i1; ++i) {
                const uint8_t a = cell.at(i, j);
                if (!a) continue;
                uint8_t* p = row + 3 * (x0 + w.shade_dx + i);
                const auto& ta = t[255 - a];
                // Darkens by coverage: full coverage gives black, light coverage leaves most of
                // the background.
                p[0] = ta[p[0]];
                p[1] = ta[p[1]];
                p[2] = ta[p[2]];
            }
        }
    }
    // Without a set distance each text pixel darkens its right-hand neighbour instead, in the same
    // pass as the text.
    const bool edge_shadow = screen && shadow && !w.shade_distance_set;
    for (int j = 0; j < cell.height; ++j) {
        const int y = y0 + j;
        if (y < 0 || y >= height) continue;
        uint8_t* row = screen ? screen->row(y) : nullptr;
        uint8_t* crow = layer.colour.row(y);
        uint8_t* cov = &layer.coverage[static_cast<size_t>(y) * layer.width];
        const uint8_t* src = &cell.values[static_cast<size_t>(j) * cell.width];
        // Column `cell.width` is the pixel right of the cell, which only the edge shadow reaches.
        const int i0 = std::max(0, -x0), i1 = std::min(cell.width + (edge_shadow ? 1 : 0), width - x0);
        uint8_t left = i0 > 0 ? src[i0 - 1] : 0;
        for (int i = i0; i < i1; ++i) {
            const uint8_t a = i < cell.width ? src[i] : 0;
            if (!a && !(edge_shadow && left)) {
                left = 0;
                continue;
            }
            uint8_t* p = row ? row + 3 * (x0 + i) : nullptr;
            if (edge_shadow && left) {
                // The shadow of the pixel to the left falls here before this pixel's own text.
                const auto& tl = t[255 - left];
                p[0] = tl[p[0]];
                p[1] = tl[p[1]];
                p[2] = tl[p[2]];
            }
            // Kept for the next column, where this pixel's shadow falls.
            left = a;
            if (!a) continue;
            uint8_t* c = crow + 3 * (x0 + i);
            // The layer is overwritten, not mixed: coverage and scaled colour replace what was
            // there. This is what lets a choice be recoloured by drawing it again.
            cov[x0 + i] = a;
            c[0] = tb[a];
            c[1] = tg[a];
            c[2] = tr[a];
            if (!p) continue;
            const auto& ta = t[255 - a];
            // The darkened background plus the scaled colour; the cap keeps rounding in the two
            // parts from wrapping a bright byte to a dark one.
            p[0] = static_cast<uint8_t>(std::min(255, ta[p[0]] + c[0]));
            p[1] = static_cast<uint8_t>(std::min(255, ta[p[1]] + c[1]));
            p[2] = static_cast<uint8_t>(std::min(255, ta[p[2]] + c[2]));
        }
    }
}

// Uses the walk's colour, not the window's, so text inside a button gets the link colour. Ruby
// comes through here too, with its own style.
void draw_unit(Walk& w, std::string_view unit, int x, int y, const GlyphStyle& style) {
    Engine& e = w.e;
    const Coverage& cell = e.glyphs.cell(e.fonts, style, unit);
    blend_cell(e, w.target, cell, x, y, w.colour, e.message_window.shadow != 0);
}

GlyphStyle window_style(const Engine& e) {
    const MessageWindow& w = e.message_window;
    return {w.font_face, w.glyph_width, w.glyph_height, w.bold != 0, w.vertical};
}

// "\" or a click character near the page's end: the page wait, then the next page.
void page_break(Walk& w) {
    Engine& e = w.e;
    e.text.skip_to_page_end = false;
    e.message_window.vertical = e.message_window.vertical_requested;
    if (!e.message_window.text_visible) return;
    // If the driver turns the wait down, the page stays and the walk goes on where it was.
    if (!w.driver.page_wait(w)) return;
    w.driver.new_page(w);
    // The new page moved the cursor, so the pixel position has to be worked out again.
    place(w);
    // Tells lay_out_line that the fresh page needs no line end. The next character drawn clears
    // it.
    w.page_cleared = true;
    w.drew = false;
}

struct Lookahead {
    std::string_view chars[max_lookahead_steps];
    // True for characters of a ruby base, which after_character keeps together.
    bool base[max_lookahead_steps] = {};
    int count = 0;
    // Set when a wait mark comes before any further two-byte character.
    bool wait_follows = false;
};

// The two-byte characters that follow on the line, for the line-breaking rules.
void look_ahead(const Walk& w, Lookahead& out) {
    // Starts from the walk's own state, so a look from the middle of a ruby base still marks the
    // rest as base.
    int ruby = w.ruby_state;
    const bool english = w.e.script_state.english_mode;
    size_t pos = w.i;
    for (int step = 0; step < max_lookahead_steps && pos < w.s.size(); ++step) {
        auto c = static_cast<unsigned char>(w.s[pos]);
        if (is_lead_byte(c) && pos + 1 < w.s.size()) {
            // Ruby text takes no cells on the line, so it is left out of the count.
            if (ruby != 2) {
                out.chars[out.count] = w.s.substr(pos, 2);
                out.base[out.count++] = ruby == 1;
            }
            pos += 2;
            continue;
        }
        if (c == '@' || c == '\\') {
            if (out.count == 0) out.wait_follows = true;
        } else if (!english) {
            if (c == '(')
                ruby = 1;
            else if (c == '/' && ruby == 1)
                ruby = 2;
            else if (c == ')')
                ruby = 0;
        }
        ++pos;
    }
}

// After a character: wrap early when the characters that must stay together would not fit, and
// make the automatic wait of a click character.
void after_character(Walk& w, std::string_view unit) {
    Engine& e = w.e;
    TextState& t = e.text;
    const MessageWindow& win = e.message_window;
    Lookahead next;
    look_ahead(w, next);
    int count = 0;
    if (!t.kinsoku_off) {
        while (count < next.count) {
            // Counts the characters that must move together. At column 19 of 20, an ordinary
            // character followed by a full stop that may not start a line counts as 1; that passes
            // the last cell, so both go to the next line. The test looks one character further
            // because at the full stop itself it would be too late.
            bool keep = in_pairs(t.line_end_forbidden, next.chars[count]) || next.base[count] ||
                        (count + 1 < next.count && in_pairs(t.line_start_forbidden, next.chars[count + 1]));
            if (!keep) break;
            ++count;
        }
    }
    // `count` further cells must still start within the last cell of the line; with a count of 0
    // this is the plain wrap at the line's end.
    bool wraps = win.vertical
                     ? w.y + count * win.pitch_y > win.text_top + (t.window_lines - 1) * win.pitch_y
                     : w.x + count * win.pitch_x > win.text_left + (t.chars_per_line - 1) * win.pitch_x;
    if (wraps) wrap(w);

    // No wait of its own when an explicit mark follows, when "_" forbade it, or when another click
    // character comes next, so a run of them waits only after its last.
    bool click_char = !t.click_chars.empty() && !next.wait_follows && !w.no_click &&
                      in_pairs(t.click_chars, unit) &&
                      !(next.count > 0 && in_pairs(t.click_chars, next.chars[0]));
    // "_" holds for one character only.
    w.no_click = false;
    if (!click_char) return;
    w.driver.before_click_character_wait(w);
    if (t.line < t.window_lines - t.click_lines)
        w.driver.line_wait(w);
    else
        page_break(w);
}

void draw_character(Walk& w, std::string_view unit) {
    Engine& e = w.e;
    TextState& t = e.text;
    MessageWindow& win = e.message_window;
    // Ruby text is only recorded here; end_ruby draws it once the width of the base is known.
    if (w.ruby_state == 2) {
        page_append(w, unit);
        return;
    }
    if (!win.text_visible)
        report_error(e, SJ("エラー！"), SJ("textmodeが非表示設定なのに文字を書こうとしました。"));
    // The check that wrap() puts off: only a character drawn past the last line is an error.
    if (win.vertical ? t.line >= t.chars_per_line : t.line >= t.window_lines) overflow(e);
    int width = 0, height = 0;
    target_size(w.target, width, height);
    // The glyph must lie inside both the target and the window frame. The frame's right and bottom
    // are pixels inside it, hence the - 1, while width and height are counts.
    if (w.x < 0 || w.y < 0 || w.x + win.glyph_width > width || w.y + win.glyph_height > height ||
        w.x < win.window_left || w.y < win.window_top || w.x + win.glyph_width - 1 > win.window_right ||
        w.y + win.glyph_height - 1 > win.window_bottom)
        report_error(e, SJ("エラー！"), SJ("文字がウィンドウからはみ出ました"));
    if (unit.size() < 2 || unit[0] == '\0' || unit[1] == '\0') {
        // A half unit ends the line: moving to the end of the string makes the walk stop.
        w.i = w.s.size();
        return;
    }
    page_append(w, unit);
    w.driver.before_glyph(w);
    draw_unit(w, unit, w.x, w.y, window_style(e));
    w.drew = true;
    w.page_cleared = false;
    w.driver.after_glyph(w);
    // Saved before the cursor advances, so `getcursorpos2` finds the character just drawn.
    t.previous_column = t.column;
    t.previous_line = t.line;
    ++t.column;
    if (win.vertical)
        w.y += win.pitch_y;
    else
        w.x += win.pitch_x;
    after_character(w, unit);
}

// "(base/ruby)": measures the group, wraps before it when it would cross the right edge, and
// centres a base narrower than its ruby.
void start_ruby(Walk& w) {
    Engine& e = w.e;
    const MessageWindow& win = e.message_window;
    const TextState& t = e.text;
    // A lead byte that ends the line is a unit of one byte: no scan steps past the line's end.
    auto unit = [&](size_t at) {
        return is_lead_byte(static_cast<unsigned char>(w.s[at])) && at + 1 < w.s.size() ? 2 : 1;
    };
    size_t pos = w.i;
    size_t base_bytes = 0;
    while (pos < w.s.size() && w.s[pos] != '/' && w.s[pos] != ')') {
        const size_t n = unit(pos);
        pos += n;
        base_bytes += n;
    }
    if (pos < w.s.size() && w.s[pos] == '/') ++pos;
    w.ruby_begin = pos;
    while (pos < w.s.size() && w.s[pos] != ')') pos += unit(pos);
    w.ruby_end = pos;
    w.base_units = static_cast<int32_t>((base_bytes + 1) / 2);
    const auto ruby_units = static_cast<int32_t>((w.ruby_end - w.ruby_begin + 1) / 2);
    const int32_t ruby_w = ruby_units * ruby_glyph_width(e);
    const int32_t base_extent = w.base_units * (win.vertical ? win.glyph_height : win.glyph_width);
    if (!win.vertical) {
        const int32_t edge = win.text_left + t.chars_per_line * win.pitch_x;
        if (w.x + (w.base_units + 1) * win.pitch_x >= edge ||
            (ruby_w > base_extent && w.x + win.pitch_x + ruby_w >= edge))
            wrap(w);
    }
    w.excess = std::max(0, ruby_w - base_extent);
    w.group_x = w.x;
    w.group_y = w.y;
    if (win.vertical)
        w.y += w.excess / 2;
    else
        w.x += w.excess / 2;
    w.ruby_state = 1;
    backlog_markup(w, "(");
}

// ")": the ruby text over its base, spread across the base (or centred on it when wider).
void end_ruby(Walk& w) {
    Engine& e = w.e;
    const MessageWindow& win = e.message_window;
    TextState& t = e.text;
    w.ruby_state = 0;
    backlog_markup(w, ")");
    const int32_t rw = ruby_glyph_width(e), rh = ruby_glyph_height(e);
    std::string_view ruby = w.s.substr(w.ruby_begin, w.ruby_end - w.ruby_begin);
    const auto n = static_cast<int32_t>((ruby.size() + 1) / 2);
    if (n > 0 && rw > 0 && rh > 0) {
        const bool v = win.vertical;
        const int32_t pitch = v ? win.pitch_y : win.pitch_x;
        const int32_t glyph = v ? win.glyph_height : win.glyph_width;
        const int32_t base_start = (v ? w.group_y : w.group_x) + w.excess / 2;
        // From the start of the first base glyph to the end of the last, so the gap behind the
        // last one does not push the ruby off centre.
        const int32_t base_len = std::max(0, (w.base_units - 1) * pitch + glyph);
        const int32_t ruby_len = n * rw;
        GlyphStyle style{t.ruby_font_face.empty() ? std::string_view(win.font_face) : t.ruby_font_face, rw,
                         rh, true, v};
        for (int32_t k = 0; k < n; ++k) {
            // Each ruby glyph is centred in its share of the base: length 40 with 2 glyphs of 10
            // gives offsets 5 and 25. Wider ruby is set without gaps and centred: 3 glyphs of 10
            // over a base of 20 start at -5, which is the group's start.
            int32_t along = ruby_len <= base_len ? base_start + (2 * k + 1) * base_len / (2 * n) - rw / 2
                                                 : base_start + base_len / 2 - ruby_len / 2 + k * rw;
            // Vertical text has its ruby to the right of the base, horizontal text above it.
            int32_t rx = v ? w.group_x + win.glyph_width : along;
            int32_t ry = v ? along : w.group_y - rh;
            draw_unit(w, ruby.substr(static_cast<size_t>(2 * k), 2), rx, ry, style);
        }
    }
    // Only whole cells of the excess count: with pitch 20, an excess of 50 adds 2 and one of 10
    // adds none. The pixel position below is moved separately.
    if (int32_t pitch = win.vertical ? win.pitch_y : win.pitch_x; pitch > 0) t.column += w.excess / pitch;
    if (win.vertical)
        w.y += w.excess / 2;
    else
        w.x += w.excess / 2;
}

void brace_error(Engine& e) {
    report_error(e, SJ("エラー"), SJ("表示文中の{}の指定が間違っています。"));
}

// "{%n,value,$n,text}": variable assignments, all within the line; the driver makes them.
void brace_assignments(Walk& w) {
    Engine& e = w.e;
    auto skip = [&] {
        while (w.i < w.s.size() && (w.s[w.i] == ' ' || w.s[w.i] == '\t' || w.s[w.i] == '\n')) ++w.i;
    };
    for (;;) {
        skip();
        char c = w.at(w.i);
        if (c == '}') {
            ++w.i;
            return;
        }
        if (c != '%' && c != '$') brace_error(e);
        ++w.i;
        if (!is_digit(w.at(w.i))) brace_error(e);
        int32_t n = w.digits();
        skip();
        if (w.at(w.i) != ',') brace_error(e);
        ++w.i;
        skip();
        if (c == '%') {
            // Both bounds are needed, since a very long number can come out of digits() negative.
            if (n < 0 || n >= variable_count)
                report_error(e, SJ("エラー"), SJ("変数番号が範囲外をさしています。"));
            bool negative = w.at(w.i) == '-';
            if (negative) ++w.i;
            if (!is_digit(w.at(w.i))) brace_error(e);
            int32_t v = w.digits();
            // Negated as unsigned, because the smallest 32-bit number has no positive counterpart.
            w.driver.assign_number(w, n, negative ? static_cast<int32_t>(0u - static_cast<uint32_t>(v)) : v);
        } else {
            if (n < 0 || n >= variable_count)
                report_error(e, SJ("エラー"), SJ("文字列変数番号が範囲外です。"));
            std::string text;
            while (w.i < w.s.size() && w.s[w.i] != ',' && w.s[w.i] != '}') {
                text += w.s[w.i];
                // The second byte of a CP932 character can have the code of "}", so it is taken
                // along unexamined.
                if (is_lead_byte(static_cast<unsigned char>(w.s[w.i])) && w.i + 1 < w.s.size())
                    text += w.s[++w.i];
                ++w.i;
            }
            w.driver.assign_string(w, n, std::move(text));
        }
        skip();
        if (w.at(w.i) == ',')
            ++w.i;
        else if (w.at(w.i) != '}')
            brace_error(e);
    }
}

void start_button(Walk& w) {
    TextState& t = w.e.text;
    w.button = TextButton{};
    // Without digits the next automatic number is used; a number given in the text does not
    // advance that counter.
    w.button.number = is_digit(w.at(w.i)) ? w.digits() : t.next_button_number++;
    w.button.start_x = w.x;
    w.button.start_y = w.y;
    // Only copies the label. w.i stays in front of it, so the walk draws the same text afterwards
    // in the link colour.
    for (size_t pos = w.i; pos < w.s.size() && w.s[pos] != '>'; ++pos) {
        w.button.text += w.s[pos];
        if (is_lead_byte(static_cast<unsigned char>(w.s[pos])) && pos + 1 < w.s.size())
            w.button.text += w.s[++pos];
    }
    w.in_button = true;
    w.colour = w.e.message_window.link_color_normal;
}

void end_button(Walk& w) {
    Engine& e = w.e;
    // A ">" without an open button is ignored.
    if (!w.in_button) return;
    const MessageWindow& win = e.message_window;
    w.button.end_x = w.x - 1;
    // If the label filled the line and the text wrapped, x is back at the left edge and the end
    // would lie before the text. The right edge of the text area is used instead, 399 for
    // text_left 0 and 20 cells of 20.
    if (w.button.end_x < win.text_left)
        w.button.end_x = win.text_left + win.pitch_x * e.text.chars_per_line - 1;
    e.text.buttons.push_back(std::move(w.button));
    w.in_button = false;
    // Back to the window's present colour, which an inline colour inside the label may have
    // changed.
    w.colour = win.text_color;
}

void inline_bang(Walk& w) {
    Engine& e = w.e;
    char kind = w.at(w.i + 1);
    if (kind == 'w' || kind == 'd') {
        w.i += 2;
        int32_t ms = w.digits();
        w.driver.pause(w, std::max(ms, 0), kind == 'd');
    } else if (kind == 's') {
        w.i += 2;
        if (w.at(w.i) == 'd') {
            ++w.i;
            e.message_window.text_speed = default_text_speed(e);
        } else {
            e.message_window.text_speed = w.digits();
        }
        w.instant = current_text_speed(e) == 0;
    } else {
        ++w.i;
    }
}

void walk(Walk& w) {
    Engine& e = w.e;
    const bool english = e.script_state.english_mode;
    while (w.i < w.s.size() && !w.stop && !e.core.closing) {
        const char c = w.s[w.i];
        const auto uc = static_cast<unsigned char>(c);
        // Blanks in a line have no width, except that English mode draws spaces.
        if (c == '\t' || (c == ' ' && !english)) {
            ++w.i;
        } else if (c == '@') {
            ++w.i;
            w.driver.line_wait(w);
        } else if (c == '\\') {
            ++w.i;
            page_break(w);
        } else if (is_lead_byte(uc) || english) {
            // The order of the branches matters. In English mode this one takes whatever is not a
            // tab, "@" or a backslash, so the controls below are plain text there; "_" is drawn
            // and still holds back the click wait.
            if (english && c == '_') w.no_click = true;
            std::string_view unit = w.s.substr(w.i, 2);
            w.i += 2;
            draw_character(w, unit);
        } else if (c == '!') {
            inline_bang(w);
        } else if (c == '#') {
            uint32_t v = 0;
            // A byte that is no hex digit counts as 0.
            for (size_t k = 1; k <= 6; ++k)
                v = v << 4 | static_cast<uint32_t>(std::max(hex_digit(w.at(w.i + k)), 0));
            // The sign and six digits are passed over, but never beyond the end of a short line.
            w.i = std::min(w.s.size(), w.i + 7);
            // The window's colour changes as well, so the new colour lasts beyond this line.
            e.message_window.text_color = v;
            w.colour = v;
        } else if (c == '&') {
            ++w.i;
            int32_t n = w.digits();
            // A number outside the table leaves the colour as it is.
            if (n >= 0 && n < 256) {
                e.message_window.text_color =
                    static_cast<uint32_t>(e.text.colour_table[static_cast<size_t>(n)]) & 0xffffff;
                w.colour = e.message_window.text_color;
            }
        } else if (c == '(') {
            ++w.i;
            start_ruby(w);
        } else if (c == '/') {
            ++w.i;
            // "/" has two uses: inside a group it starts the ruby text, and as the last byte of a
            // line it keeps the line open, so the next text goes on behind it.
            if (w.ruby_state == 1) {
                w.ruby_state = 2;
                backlog_markup(w, "/");
            } else if (w.i == w.s.size()) {
                w.no_line_end = true;
            } else {
                report_error(e, SJ("エラー"), SJ("表示文中の、/の次は改行文字でなければなりません。"));
            }
        } else if (c == ')') {
            ++w.i;
            if (w.ruby_state) end_ruby(w);
        } else if (c == '<') {
            ++w.i;
            start_button(w);
        } else if (c == '>') {
            ++w.i;
            end_button(w);
        } else if (c == '{') {
            ++w.i;
            brace_assignments(w);
        } else if (c == '_') {
            ++w.i;
            w.no_click = true;
            // A wait mark right behind "_" is stepped over and makes no wait.
            if (w.at(w.i) == '@' || w.at(w.i) == '\\') ++w.i;
        } else {
            std::string_view unit = w.s.substr(w.i, 2);
            w.i += 2;
            draw_character(w, unit);
        }
    }
    // A ruby group left open at the line's end is closed there.
    if (w.ruby_state && !w.stop) end_ruby(w);
}

} // namespace

// Moves i past the digits and returns 0 when there are none. Unsigned arithmetic lets an overlong
// number wrap round without undefined behaviour.
int32_t Walk::digits() {
    uint32_t v = 0;
    while (i < s.size() && is_digit(s[i])) v = v * 10 + static_cast<uint32_t>(s[i++] - '0');
    return static_cast<int32_t>(v);
}

void WalkDriver::new_page(Walk& w) {
    clear_page(w.e);
    // A requested font takes effect only with a new page, so one page keeps one face.
    w.e.message_window.font_face = w.e.message_window.requested_font_face;
}

std::vector<std::string_view> glyph_units(std::string_view s) {
    std::vector<std::string_view> units;
    for (size_t i = 0; i < s.size();) {
        size_t n = 2;
        if (!is_lead_byte(static_cast<unsigned char>(s[i])) &&
            (i + 1 >= s.size() || is_lead_byte(static_cast<unsigned char>(s[i + 1]))))
            n = 1;
        n = std::min(n, s.size() - i);
        units.push_back(s.substr(i, n));
        i += n;
    }
    return units;
}

const Coverage& window_glyph(Engine& e, std::string_view unit) {
    // Uses the same style as the walk, so choices look like the window's text.
    return e.glyphs.cell(e.fonts, window_style(e), unit);
}

void blend_into_text_layer(Engine& e, const Coverage& cell, int x, int y, uint32_t colour) {
    // The target has no screen and the shadow is off; the caller must refresh the area to make the
    // glyph visible.
    blend_cell(e, TextTarget{e.text_layer}, cell, x, y, colour, false);
}

void lay_out_line(Engine& e, std::string_view line, WalkDriver& driver, TextTarget target) {
    TextState& t = e.text;
    MessageWindow& win = e.message_window;
    Walk w(e, line, driver, target);
    w.instant = current_text_speed(e) == 0;
    t.line_char_count = static_cast<int32_t>(line.size() / 2);
    w.colour = win.text_color;
    // Must come before place(), because the direction decides how a cell becomes pixels.
    if (t.at_page_start()) win.vertical = win.vertical_requested;
    // The first mode makes room for ruby on any line, the second only where a "(" occurs.
    w.ruby_line = t.ruby_mode || (t.ruby_mode2 && line.find('(') != std::string_view::npos);
    place(w);
    walk(w);
    // A button still open at the end of the line is closed, so it enters the list with a valid
    // end.
    if (w.in_button) end_button(w);
    // A line end is due only if the cursor has left column 0: a line of mere controls adds no
    // blank line, nor does one that was filled exactly and wrapped without an indent.
    if (!w.stop && !e.core.closing && !w.page_cleared && !w.no_line_end && t.column != 0 &&
        driver.ends_line(w))
        end_line(e, driver.records());
    driver.line_done(w);
}

void cursor_to_screen(const Engine& e, int32_t column, int32_t line, bool ruby_line, int32_t& x, int32_t& y) {
    const MessageWindow& w = e.message_window;
    const TextState& t = e.text;
    if (w.vertical) {
        x = w.text_left + (t.chars_per_line - line - 1) * w.pitch_x;
        // Uses the gap between lines: the glyph moves left by it, which leaves the room on its
        // right for ruby.
        if (ruby_line) x += w.glyph_width - w.pitch_x;
        y = w.text_top + column * w.pitch_y;
        return;
    }
    x = w.text_left + column * w.pitch_x;
    y = w.text_top + line * w.pitch_y;
    if (ruby_line) {
        // The glyph goes to the bottom of its row, so the gap is above it: pitch 30 and glyph
        // height 20 move it down by 10.
        y += w.pitch_y - w.glyph_height;
        if (t.ruby_mode2) y += ruby_glyph_height(e);
    }
}

void text_line_end(Engine& e) {
    end_line(e, true);
}

// Sends a stored page line by line through the ordinary walk, into the layer only. The walk
// appends to page_text again, so `page_bytes` must not be a view of that string.
void redraw_page(Engine& e, std::string_view page_bytes) {
    clear_page(e);
    WalkDriver quiet;
    while (!page_bytes.empty() && !e.core.closing) {
        const size_t end = page_bytes.find('\n');
        lay_out_line(e, page_bytes.substr(0, end), quiet, {e.text_layer});
        // The last piece has no line feed behind it; removing a prefix beyond it would step past
        // the end.
        if (end == std::string_view::npos) break;
        page_bytes.remove_prefix(end + 1);
    }
}

} // namespace velmor
