// The message window's, the text pipeline's and the click cursors' fields of a saved game.
#include "core/cp932.h"
#include "core/engine.h"
#include "graphics/image_loader.h"
#include "save/saved_game.h"
#include "text/click_cursor.h"

#include <algorithm>

namespace velmor {

void capture_text(const Engine& engine, SavedGame& g) {
    const MessageWindow& w = engine.message_window;
    const TextState& t = engine.text;
    SavedText& a = g.text;
    g.extras.backlog_enabled = engine.backlog.recording ? 1 : 0;
    a.bold = w.bold;
    a.shadow = w.shadow;
    a.page_lines = t.line;
    a.right_click_mode = engine.right_click.enabled;
    a.red = static_cast<int32_t>((w.text_color >> 16) & 0xff);
    a.green = static_cast<int32_t>((w.text_color >> 8) & 0xff);
    a.blue = static_cast<int32_t>(w.text_color & 0xff);
    for (int i = 0; i < 2; ++i) {
        const ClickCursor& c = engine.waits.cursors[i];
        a.cursor_tag[i] = c.tag;
        a.cursor_relative[i] = c.relative ? 1 : 0;
        a.cursor_x[i] = c.x;
        a.cursor_y[i] = c.y;
    }
    a.text_left = w.text_left;
    a.text_top = w.text_top;
    a.columns = t.chars_per_line;
    a.rows = t.window_lines;
    a.glyph_width = w.glyph_width;
    a.glyph_height = w.glyph_height;
    a.pitch_x = w.pitch_x;
    a.pitch_y = w.pitch_y;
    a.window_color = w.window_color;
    a.text_speed = w.text_speed;
    a.window_left = w.window_left;
    a.window_top = w.window_top;
    a.window_right = w.window_right;
    a.window_bottom = w.window_bottom;
    a.window_image = w.window_image_name;
    g.sound.erase_mode = w.erase_mode;
    g.sound.text_visible = w.text_visible ? 1 : 0;

    SavedExtras& h = g.extras;
    h.erase_spares_standing = w.erase_spares_standing_images ? 1 : 0;
    h.ruby_on = t.ruby_mode;
    h.ruby_width = t.ruby_width;
    h.ruby_height = t.ruby_height;
    h.ruby_face = t.ruby_font_face;
    h.ruby_mode2 = t.ruby_mode2;
    h.line_length = t.line_char_count;
}

void capture_page_log(const Engine& engine, SavedTail& t) {
    const BacklogState& b = engine.backlog;
    // A page longer than a saved string is cut where a reader cuts it, so a load writes it back
    // the same; the newest pages are the ones kept when there are more than a file may count.
    auto add = [&](const std::string& page, const std::string& tag) {
        t.page_lines.emplace_back(whole_characters(page, saved_string_bytes));
        t.page_tags.emplace_back(whole_characters(tag, saved_name_bytes));
    };
    const size_t pending = b.current_text.empty() ? 0 : 1;
    const size_t keep = std::min(b.pages.size(), max_page_log_lines - pending);
    for (size_t i = b.pages.size() - keep; i < b.pages.size(); ++i)
        add(b.pages[i], i < b.tags.size() ? b.tags[i] : std::string{});
    // Text of the page before a save point inside it (a name tag): kept as a page of its own, as
    // the load shows the page from the save point on.
    if (pending) add(b.current_text, b.current_tag);
}

namespace {

// The backlog comes back from the page log. Empty entries are no pages (a commit never makes
// one), and a file whose tag count differs from its page count gives the missing tags empty.
void restore_page_log(Engine& engine, const SavedTail& t) {
    BacklogState& b = engine.backlog;
    const bool recording = b.recording;
    b.game() = BacklogGame{};
    b.recording = recording;
    const size_t limit = static_cast<size_t>(std::max(b.max_pages, 0));
    for (size_t i = 0; i < t.page_lines.size(); ++i) {
        if (t.page_lines[i].empty()) continue;
        b.pages.push_back(t.page_lines[i]);
        b.tags.emplace_back(i < t.page_tags.size() ? whole_characters(t.page_tags[i], max_backlog_tag_bytes)
                                                   : std::string_view{});
        if (b.pages.size() > limit) {
            b.pages.pop_front();
            b.tags.pop_front();
        }
    }
}

} // namespace

void restore_text(Engine& engine, const SavedGame& g) {
    MessageWindow& w = engine.message_window;
    TextState& t = engine.text;
    const SavedText& a = g.text;
    const SavedExtras& h = g.extras;
    w.bold = a.bold;
    w.shadow = a.shadow;
    engine.right_click.enabled = a.right_click_mode;
    w.text_color = (static_cast<uint32_t>(a.red & 0xff) << 16) |
                   (static_cast<uint32_t>(a.green & 0xff) << 8) | static_cast<uint32_t>(a.blue & 0xff);
    // A damaged save's geometry is held to what setwindow accepts.
    auto offset = [](int32_t x) { return std::clamp(x, -max_window_offset, max_window_offset); };
    w.text_left = offset(a.text_left);
    w.text_top = offset(a.text_top);
    t.chars_per_line = std::clamp(a.columns, 1, max_window_cells);
    t.window_lines = std::clamp(a.rows, 1, max_window_cells);
    w.glyph_width = std::clamp(a.glyph_width, 1, max_glyph_size);
    w.glyph_height = std::clamp(a.glyph_height, 1, max_glyph_size);
    w.pitch_x = std::clamp(a.pitch_x, -max_window_offset, max_glyph_size + max_window_offset);
    w.pitch_y = std::clamp(a.pitch_y, -max_window_offset, max_glyph_size + max_window_offset);
    w.window_color = a.window_color;
    w.text_speed = a.text_speed;
    w.window_left = offset(a.window_left);
    w.window_top = offset(a.window_top);
    w.window_right = offset(a.window_right);
    w.window_bottom = offset(a.window_bottom);
    w.window_image_name = a.window_image;
    w.erase_mode = g.sound.erase_mode;
    w.text_visible = g.sound.text_visible != 0;
    w.erase_spares_standing_images = h.erase_spares_standing != 0;
    t.ruby_mode = h.ruby_on != 0;
    t.ruby_width = std::min(h.ruby_width, max_glyph_size);
    t.ruby_height = std::min(h.ruby_height, max_glyph_size);
    t.ruby_font_face = h.ruby_face;
    t.ruby_mode2 = h.ruby_mode2 != 0;

    // The cursors: a game without cursor pictures loads with blank ones, as it starts.
    for (int i = 0; i < 2; ++i) {
        ClickCursor& cur = engine.waits.cursors[i];
        const std::string built_in = standard_click_cursor(i).tag;
        cur.tag = a.cursor_tag[0].empty() ? built_in : a.cursor_tag[i];
        cur.relative = a.cursor_relative[i] != 0;
        cur.x = offset(a.cursor_x[i]);
        cur.y = offset(a.cursor_y[i]);
        cur.image.release();
        load_click_cursor(engine, i, cur.tag == built_in);
    }
    engine.waits.shown_kind = 0;
    engine.waits.cursor_shown = ShownCursor{};

    // The page starts empty; the window stays hidden until the text resumes.
    clear_page(engine);
    t.page_text.clear();
    // Automatic mode's wait for the line before the save point, until a line is shown.
    t.line_char_count = std::max(0, h.line_length);
    w.shown = w.drawn = false;
    w.window_image.release();
    if (!w.window_image_name.empty() && w.window_color == -1)
        load_image(engine, w.window_image, w.window_image_name);
    engine.backlog.recording = g.extras.backlog_enabled != 0;
    restore_page_log(engine, g.tail);
}

} // namespace velmor
