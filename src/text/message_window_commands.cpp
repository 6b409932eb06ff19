// The message window's commands: geometry and background, fonts, colours, visibility.
#include "core/cp932.h"
#include "core/engine.h"
#include "core/error_report.h"
#include "graphics/image_loader.h"
#include "script/command_table.h"
#include "script/readers.h"
#include "text/backlog.h"
#include "text/message_window.h"
#include "text/window_refresh.h"

#include <algorithm>

namespace velmor {
namespace {

// Reads the operands of the message-window script commands and writes them into e.message_window,
// then recomposes the part of the screen where a change has to show at once. Both full window
// definitions go through set_window, which reads every operand, checks the ranges, erases the old
// window and only then stores the new geometry. set_background is the shared step that switches
// between a plain colour and a picture, and an empty tag is what marks a colour on the way there.
// Font, colour and mode commands only store values for later drawing. The table at the end ties
// each script word to its handler and phase.
uint32_t hex_colour(std::string_view text) {
    uint32_t v = 0;
    // Starts at 1 to step over the '#'. Missing or non-hex digits count as 0, so "#fff" gives
    // 0xfff000.
    for (size_t k = 1; k <= 6; ++k) {
        char c = k < text.size() ? text[k] : '0';
        int d = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                       : 0;
        v = v << 4 | static_cast<uint32_t>(d);
    }
    return v;
}

// A colour, or an image tag: `tag` stays empty for a colour.
uint32_t read_background(Engine& e, std::string& tag) {
    tag.clear();
    // A literal colour in the script is read directly; anything else is a string expression, which
    // may still turn out to hold a colour.
    if (skip_blanks(e) == '#') return read_color(e);
    read_str(e, tag);
    // A string such as "#ff0000" is a colour too. The tag is emptied again because callers tell
    // the two cases apart by the tag alone.
    if (!tag.empty() && tag[0] == '#') {
        uint32_t c = hex_colour(tag);
        tag.clear();
        return c;
    }
    if (tag.size() > max_image_name_bytes)
        report_error(e, SJ("エラー"), SJ("ウィンドウ画像名が長すぎます。"));
    return 0;
}

void read_face(Engine& e, std::string& out) {
    read_str(e, out);
    if (out.size() > max_face_name_bytes) report_error(e, SJ("エラー"), SJ("フォント名が長すぎます。"));
}

// Accepts 1 to max_glyph_size. Pitches are a glyph size plus a spacing, so with both bounds a
// pitch stays at or below 1024 + 65535 = 66559.
void check_glyph_size(Engine& e, int32_t w, int32_t h) {
    if (w <= 0 || h <= 0 || w > max_glyph_size || h > max_glyph_size)
        report_error(e, SJ("エラー"), SJ("setwindowの文字サイズ指定が間違っています。"));
}

void set_background(Engine& e, uint32_t colour, const std::string& tag) {
    MessageWindow& w = e.message_window;
    if (tag.empty()) {
        // The mask keeps the value between 0 and 0xffffff, so no colour can collide with -1, the
        // mark for a picture background.
        w.window_color = static_cast<int32_t>(colour & 0xffffff);
        w.window_image.release();
        w.window_image_name.clear();
        return;
    }
    w.window_color = -1;
    w.window_image_name = tag;
    // Every format, tag and transparency mode of the image loader, and its errors. Under
    // `noloaderror` a picture that cannot be loaded leaves the record empty and the window 0 x 0.
    load_image(e, w.window_image, tag);
    // The picture sets the window's size, with inclusive edges: a picture 640 wide at left 0 ends
    // at 639. window_left and window_top must already hold their final values here.
    w.window_right = w.window_left + w.window_image.visible_cell_width() - 1;
    w.window_bottom = w.window_top + w.window_image.height() - 1;
}

void full_refresh(Engine& e) {
    refresh_area(e, {0, 0, e.script.screen_width - 1, e.script.screen_height - 1});
}

// The eleven numbers are the text origin (0, 1), columns and lines (2, 3), glyph size (4, 5),
// spacing (6, 7), speed, bold and shadow (8 to 10).
void set_window(Engine& e) {
    int32_t v[11];
    for (int k = 0; k < 11; ++k) {
        if (k) expect_comma(e);
        v[k] = read_int(e);
    }
    expect_comma(e);
    std::string tag;
    uint32_t colour = read_background(e, tag);
    int32_t rect[4] = {0, 0, 0, 0};
    // A picture brings its own size, so only left and top follow it. The two unread corners stay
    // 0, pass the range check and are replaced in set_background.
    const int corners = tag.empty() ? 4 : 2;
    for (int k = 0; k < corners; ++k) {
        expect_comma(e);
        rect[k] = read_int(e);
    }
    if (v[2] < 0 || v[3] < 0 || v[2] > max_window_cells || v[3] > max_window_cells)
        report_error(e, SJ("エラー"), SJ("setwindowの縦横文字数指定が間違っています。"));
    check_glyph_size(e, v[4], v[5]);
    if (!within_window_offset(v[6]) || !within_window_offset(v[7]))
        report_error(e, SJ("エラー"), SJ("setwindowの文字間隔指定が間違っています。"));
    if (!within_window_offset(v[0]) || !within_window_offset(v[1]) ||
        !std::all_of(rect, rect + 4, within_window_offset))
        report_error(e, SJ("エラー"), SJ("setwindowの位置指定が間違っています。"));

    // Erasing and resetting come before the new geometry is stored, so both still work with the
    // old window's rectangle.
    erase_window_forced(e);
    text_reset(e);
    MessageWindow& w = e.message_window;
    w.text_left = v[0];
    w.text_top = v[1];
    e.text.chars_per_line = v[2];
    e.text.window_lines = v[3];
    w.glyph_width = v[4];
    w.glyph_height = v[5];
    // The script gives the gap between cells, the window keeps the step: a glyph height of 26 with
    // a gap of 2 becomes a pitch of 28.
    w.pitch_x = v[4] + v[6];
    w.pitch_y = v[5] + v[7];
    w.text_speed = v[8];
    w.bold = v[9];
    w.shadow = v[10];
    // The corners go in before set_background, which computes right and bottom from left and top
    // when the background is a picture.
    w.window_left = rect[0];
    w.window_top = rect[1];
    w.window_right = rect[2];
    w.window_bottom = rect[3];
    set_background(e, colour, tag);
    // The old and new windows may lie in different places, so the whole screen is recomposed.
    full_refresh(e);
}

void cmd_setwindow(Engine& e) {
    set_window(e);
    // Pages laid out in the old window would not fit the new one.
    backlog_clear(e);
}
// The same without touching the backlog.
void cmd_setwindow3(Engine& e) {
    set_window(e);
}

// Replaces the background alone: text geometry and the current page stay. The window ends up shown
// even if it was hidden before.
void cmd_setwindow2(Engine& e) {
    std::string tag;
    uint32_t colour = read_background(e, tag);
    MessageWindow& w = e.message_window;
    w.shown = false;
    w.drawn = false;
    // With drawn off, this pass removes the window from its old area. It has to run before the
    // swap, as a new picture may change the window's size and so the result of window_area.
    refresh_area(e, window_area(e));
    set_background(e, colour, tag);
    w.drawn = true;
    refresh_area(e, window_area(e));
    w.shown = true;
}

// Stores a request only. The next text reset takes the face, so the page in progress keeps its
// font.
void cmd_font(Engine& e) {
    read_face(e, e.message_window.requested_font_face);
}
void cmd_defaultfont(Engine& e) {
    read_face(e, e.message_window.default_font_face);
}
void cmd_textcolor(Engine& e) {
    skip_blanks(e);
    e.message_window.text_color = read_color(e);
}

// Both colours belong to the setup half, so `reset` keeps them, unlike the text colour.
void cmd_linkcolor(Engine& e) {
    skip_blanks(e);
    e.message_window.link_color_normal = read_color(e);
    expect_comma(e);
    skip_blanks(e);
    e.message_window.link_color_hover = read_color(e);
}

void cmd_shadedistance(Engine& e) {
    int32_t dx = read_int(e);
    expect_comma(e);
    int32_t dy = read_int(e);
    // Added to every glyph position: held to the window bounds, so the sums stay in 32 bits.
    if (!within_window_offset(dx) || !within_window_offset(dy))
        report_error(e, SJ("エラー"), SJ("shadedistanceの指定が間違っています。"));
    // The flag separates an explicit distance of 0,0 from none given, as both leave zeros in the
    // fields.
    e.message_window.shade_distance_set = true;
    e.message_window.shade_dx = dx;
    e.message_window.shade_dy = dy;
}

void cmd_spfont(Engine& e) {
    MessageWindow& w = e.message_window;
    char c = skip_blanks(e);
    // A quote or '$' begins a string expression, here the face name; otherwise the only word
    // accepted is `clear`, which drops the flag and leaves the other sprite font fields as they
    // were.
    if (c != '"' && c != '$') {
        if (read_word(e).view() != "clear")
            report_error(e, SJ("エラー"), SJ("spfontの引数は、文字列もしくはclearです。"));
        w.sprite_font_set = false;
        return;
    }
    std::string face;
    read_face(e, face);
    // Without further operands the sprite font copies the window's metrics. The gap is recovered
    // as pitch minus size, 28 - 26 = 2, because the sums below add the size back.
    int32_t v[6] = {w.glyph_width, w.glyph_height, w.pitch_x - w.glyph_width, w.pitch_y - w.glyph_height,
                    w.bold,        w.shadow};
    // The six numbers come all together or not at all. This test only looks at the comma; the
    // first expect_comma in the loop consumes it.
    if (skip_blanks(e) == ',') {
        for (int32_t& x : v) {
            expect_comma(e);
            x = read_int(e);
        }
        check_glyph_size(e, v[0], v[1]);
        if (!within_window_offset(v[2]) || !within_window_offset(v[3]))
            report_error(e, SJ("エラー"), SJ("spfontの文字間隔指定が間違っています。"));
    }
    w.sprite_font_set = true;
    w.sprite_font_face = std::move(face);
    w.sprite_glyph_width = v[0];
    w.sprite_glyph_height = v[1];
    w.sprite_pitch_x = v[0] + v[2];
    w.sprite_pitch_y = v[1] + v[3];
    w.sprite_bold = v[4];
    w.sprite_shadow = v[5];
}

void cmd_dllfont(Engine& e) {
    read_face(e, e.message_window.dll_font);
}
void cmd_windowchip(Engine& e) {
    e.message_window.chips.push_back(read_int(e));
}

void cmd_erasetextwindow(Engine& e) {
    int32_t n = read_int(e);
    // 2 is not a mode of its own: it means mode 1 with the standing-image commands spared. Other
    // values are stored as given and end the sparing.
    e.message_window.erase_spares_standing_images = n == 2;
    e.message_window.erase_mode = n == 2 ? 1 : n;
}

void cmd_textoff(Engine& e) {
    // Cleared before the erase, so a redraw caused by it already finds the chips hidden.
    e.message_window.chips_visible = false;
    erase_window_forced(e);
}

// Sets only drawn, so the composition includes the window again, while shown keeps its value.
void cmd_texton(Engine& e) {
    e.message_window.chips_visible = true;
    e.message_window.drawn = true;
    refresh_area(e, window_area(e));
}

// Hides the page text without touching shown or drawn; `textshow` undoes it.
void cmd_texthide(Engine& e) {
    e.message_window.text_hidden = true;
    refresh_area(e, window_area(e));
}

void cmd_textshow(Engine& e) {
    e.message_window.text_hidden = false;
    refresh_area(e, window_area(e));
}

void cmd_mojitype(Engine& e) {
    e.message_window.letter_mode = read_int(e);
}
void cmd_zenkakko(Engine& e) {
    e.script_state.full_width_brackets = true;
}
void cmd_btnnowindowerase(Engine& e) {
    e.message_window.no_erase_at_button_wait = true;
}

// `font` and `setfont` share one handler. The phase column says in which part of the script a word
// is accepted.
const CommandRow rows[] = {
    {"setwindow", Phase::Game, cmd_setwindow},
    {"setwindow3", Phase::Game, cmd_setwindow3},
    {"setwindow2", Phase::Game, cmd_setwindow2},
    {"font", Phase::Game, cmd_font},
    {"setfont", Phase::Game, cmd_font},
    {"defaultfont", Phase::Definition, cmd_defaultfont},
    {"textcolor", Phase::Any, cmd_textcolor},
    {"linkcolor", Phase::Any, cmd_linkcolor},
    {"shadedistance", Phase::Any, cmd_shadedistance},
    {"spfont", Phase::Any, cmd_spfont},
    {"dllfont", Phase::Definition, cmd_dllfont},
    {"windowchip", Phase::Definition, cmd_windowchip},
    {"erasetextwindow", Phase::Game, cmd_erasetextwindow},
    {"textoff", Phase::Game, cmd_textoff},
    {"texton", Phase::Game, cmd_texton},
    {"texthide", Phase::Game, cmd_texthide},
    {"textshow", Phase::Game, cmd_textshow},
    {"mojitype", Phase::Any, cmd_mojitype},
    {"zenkakko", Phase::Definition, cmd_zenkakko},
    {"btnnowindowerase", Phase::Definition, cmd_btnnowindowerase},
};

} // namespace

std::span<const CommandRow> message_window_commands() {
    return rows;
}

} // namespace velmor
