// Text sprites (`strsp`, `strsph`, `logsp`, `logsph`): the text drawn by the message window's
// text walk under the sprite's layout into an alpha picture, one cell per colour.
#include "core/cp932.h"
#include "core/engine.h"
#include "core/error_report.h"
#include "graphics/composition.h"
#include "graphics/layers.h"
#include "graphics/sprites.h"
#include "script/command_table.h"
#include "script/readers.h"
#include "text/message_window.h"
#include "text/text_sprites.h"
#include "text/text_walk.h"

#include <algorithm>
#include <string>
#include <vector>

namespace velmor {
namespace {

constexpr size_t max_text_sprite_colours = 256;
constexpr int32_t max_text_sprite_cells = 1024;                      // columns and rows
constexpr int64_t max_text_sprite_bytes = int64_t{64} * 1024 * 1024; // the whole picture

struct TextSpriteLayout {
    int32_t columns = 0, rows = 0;
    int32_t glyph_width = 0, glyph_height = 0;
    int32_t pitch_x = 0, pitch_y = 0;
    int32_t bold = 0, shadow = 0;
};

// The text starts one pixel in from the picture's top-left corner.
constexpr int32_t text_margin = 1;

[[noreturn]] void size_error(Engine& engine, const TextSpriteLayout& l, size_t colours) {
    report_error(engine, SJ("エラー"),
                 "text sprite too large: " + std::to_string(l.columns) + " columns, " +
                     std::to_string(l.rows) + " rows, glyphs " + std::to_string(l.glyph_width) + "x" +
                     std::to_string(l.glyph_height) + ", pitch " + std::to_string(l.pitch_x) + "x" +
                     std::to_string(l.pitch_y) + ", " + std::to_string(colours) + " colours");
}

// The window's text state while a text sprite is drawn: its layout replaced by the sprite's and
// the page empty, the rest (line-breaking rules, ruby, direction, shadow offset) as the window
// has it. Put back however the drawing ends.
class TemporaryLayout {
public:
    TemporaryLayout(Engine& engine, const TextSpriteLayout& l, int width, int height)
        : engine_(engine), text_(engine.text), window_(engine.message_window.game()) {
        TextState& t = engine.text;
        t.chars_per_line = l.columns;
        t.window_lines = l.rows;
        MessageWindow& w = engine.message_window;
        w.text_left = w.text_top = text_margin;
        w.glyph_width = l.glyph_width;
        w.glyph_height = l.glyph_height;
        w.pitch_x = l.pitch_x;
        w.pitch_y = l.pitch_y;
        w.bold = l.bold;
        w.shadow = l.shadow;
        w.window_left = w.window_top = 0;
        w.window_right = width - 1;
        w.window_bottom = height - 1;
        // `textmode` hides the window's text, not the sprites'.
        w.text_visible = true;
        if (w.sprite_font_set) w.font_face = w.sprite_font_face;
    }
    ~TemporaryLayout() {
        engine_.text = std::move(text_);
        engine_.message_window.game() = std::move(window_);
    }
    TemporaryLayout(const TemporaryLayout&) = delete;
    TemporaryLayout& operator=(const TemporaryLayout&) = delete;

    // Starts an empty page in `colour`.
    void new_page(uint32_t colour) {
        TextState& t = engine_.text;
        t.column = t.line = 0;
        t.buttons.clear();
        t.page_text.clear();
        t.skip_to_page_end = t.page_instant = false;
        engine_.message_window.text_color = colour;
    }

private:
    Engine& engine_;
    TextState text_;
    MessageWindowGame window_;
};

// The walk for a picture: nothing waits, pauses, assigns or is shown; a page wait turns no
// page (there is only the one), and the text ends where it stops.
class PictureDriver final : public WalkDriver {
public:
    bool page_wait(Walk&) override { return false; }
    bool ends_line(Walk&) override { return false; }
};

// How far the shadow reaches right of and below the text: the window's rule (one pixel to the
// right, or the `shadedistance` offset), and one pixel either way at least.
void shadow_reach(const MessageWindow& w, int32_t& right, int32_t& below) {
    right = below = 1;
    if (!w.shade_distance_set) return;
    right = std::clamp(w.shade_dx, 1, max_glyph_size);
    below = std::clamp(w.shade_dy, 1, max_glyph_size);
}

// Draws `text` with the window's text drawing under the sprite's layout into `image`: per colour
// one cell of colour half (already multiplied by the coverage, as the string flag's blend
// expects) and mask half (what stays of the picture below: the shadow's share, then the text's).
void build_text_picture(Engine& engine, ImageRecord& image, std::string_view text, const TextSpriteLayout& l,
                        const std::vector<uint32_t>& colours) {
    const bool sane = l.columns >= 1 && l.rows >= 1 && l.columns <= max_text_sprite_cells &&
                      l.rows <= max_text_sprite_cells && l.glyph_width >= 1 && l.glyph_height >= 1 &&
                      l.glyph_width <= max_glyph_size && l.glyph_height <= max_glyph_size && l.pitch_x >= 0 &&
                      l.pitch_y >= 0 && l.pitch_x <= 2 * max_glyph_size && l.pitch_y <= 2 * max_glyph_size;
    if (!sane) size_error(engine, l, colours.size());
    const MessageWindow& w = engine.message_window;
    int32_t reach_x = 0, reach_y = 0;
    shadow_reach(w, reach_x, reach_y);
    // A pitch narrower than the glyph still leaves room for the last glyph.
    const int64_t text_w =
        std::max(int64_t{l.pitch_x} * l.columns, int64_t{l.pitch_x} * (l.columns - 1) + l.glyph_width);
    const int64_t text_h =
        std::max(int64_t{l.pitch_y} * l.rows, int64_t{l.pitch_y} * (l.rows - 1) + l.glyph_height);
    const int64_t half = text_w + 2 * text_margin + reach_x;
    const int64_t height = text_h + 2 * text_margin + reach_y;
    const int64_t width = 2 * half * static_cast<int64_t>(colours.size());
    if (width * 3 * height > max_text_sprite_bytes) size_error(engine, l, colours.size());

    const int hw = static_cast<int>(half), h = static_cast<int>(height);
    TextLayer layer;
    layer.create(hw, h);
    auto picture = std::make_unique<Surface>();
    picture->create(static_cast<int>(width), h);
    {
        TemporaryLayout layout(engine, l, hw, h);
        PictureDriver quiet;
        const bool shadow = l.shadow != 0;
        // Offsets beyond any picture are clamped so that the subtraction below cannot wrap.
        constexpr int32_t far = int32_t{1} << 24;
        const int dx = w.shade_distance_set ? std::clamp(w.shade_dx, -far, far) : 1;
        const int dy = w.shade_distance_set ? std::clamp(w.shade_dy, -far, far) : 0;
        const MulTable& t = mul_table();
        for (size_t k = 0; k < colours.size(); ++k) {
            layer.clear();
            layout.new_page(colours[k]);
            lay_out_line(engine, text, quiet, {layer});
            const int left = static_cast<int>(k) * 2 * hw;
            for (int y = 0; y < h; ++y) {
                uint8_t* r = picture->row(y);
                std::copy_n(layer.colour.row(y), 3 * hw, r + 3 * left);
                uint8_t* mask = r + 3 * (left + hw);
                const int sy = y - dy;
                for (int x = 0; x < hw; ++x, mask += 3) {
                    const int sx = x - dx;
                    const uint8_t s =
                        shadow && sx >= 0 && sx < hw && sy >= 0 && sy < h ? layer.at(sx, sy) : uint8_t{0};
                    mask[0] = mask[1] = mask[2] = t[255 - s][255 - layer.at(x, y)];
                }
            }
        }
    }

    image.release();
    image.surface = std::move(picture);
    image.tag = "bklg";
    image.mode = Transparency::Alpha;
    image.string_flag = true;
    image.opacity = 255;
    image.cell_count = static_cast<int32_t>(colours.size());
    image.current_cell = 0;
    image.cell_wait = 16777215;
    image.loop_mode = 3;
}

// The optional colour list: `,` and a colour, as often as given; white without one.
std::vector<uint32_t> read_colours(Engine& engine) {
    std::vector<uint32_t> colours;
    while (skip_blanks(engine) == ',') {
        expect_comma(engine);
        if (colours.size() >= max_text_sprite_colours)
            report_error(engine, SJ("エラー"),
                         "a text sprite takes at most " + std::to_string(max_text_sprite_colours) +
                             " colours");
        colours.push_back(read_color(engine));
    }
    if (colours.empty()) colours.push_back(0xffffff);
    return colours;
}

void define_text_sprite(Engine& engine, int32_t n, const std::string& text, int32_t x, int32_t y,
                        const TextSpriteLayout& layout, const std::vector<uint32_t>& colours,
                        int32_t visible) {
    Sprite& s = sprite_at(engine, n);
    if (s.defined() && s.visible) add_dirty(engine, sprite_rect(s));
    build_text_picture(engine, s.image, text, layout, colours);
    s.tag = "bklg";
    s.x = x;
    s.y = y;
    s.visible = visible;
    engine.sprites.note_defined(n);
    if (visible) add_dirty(engine, sprite_rect(s));
}

void string_sprite(Engine& engine, int32_t visible) {
    before_display_change(engine, DisplayChange::Sprite);
    const int32_t n = read_int(engine);
    expect_comma(engine);
    std::string text;
    read_str(engine, text);
    int32_t v[10];
    for (int32_t& value : v) {
        expect_comma(engine);
        value = read_int(engine);
    }
    const std::vector<uint32_t> colours = read_colours(engine);
    TextSpriteLayout l;
    l.columns = v[2];
    l.rows = v[3];
    l.glyph_width = v[4];
    l.glyph_height = v[5];
    // Sizes beyond the glyph bound are refused before the sums can wrap.
    l.pitch_x = std::abs(v[6]) > max_glyph_size || l.glyph_width > max_glyph_size ? -1 : v[4] + v[6];
    l.pitch_y = std::abs(v[7]) > max_glyph_size || l.glyph_height > max_glyph_size ? -1 : v[5] + v[7];
    l.bold = v[8];
    l.shadow = v[9];
    define_text_sprite(engine, n, text, v[0], v[1], l, colours, visible);
}

// The layout of `logsp`: the message window's own.
TextSpriteLayout window_layout(const Engine& engine) {
    const MessageWindow& w = engine.message_window;
    TextSpriteLayout l;
    l.columns = engine.text.chars_per_line;
    l.rows = engine.text.window_lines;
    l.glyph_width = w.glyph_width;
    l.glyph_height = w.glyph_height;
    l.pitch_x = w.pitch_x;
    l.pitch_y = w.pitch_y;
    l.bold = w.bold;
    l.shadow = w.shadow;
    return l;
}

void log_sprite(Engine& engine, int32_t visible) {
    before_display_change(engine, DisplayChange::Sprite);
    const int32_t n = read_int(engine);
    expect_comma(engine);
    std::string text;
    read_str(engine, text);
    expect_comma(engine);
    const int32_t x = read_int(engine);
    expect_comma(engine);
    const int32_t y = read_int(engine);
    const std::vector<uint32_t> colours = read_colours(engine);
    define_text_sprite(engine, n, text, x, y, window_layout(engine), colours, visible);
}

// `logsp2`: n, text, centre x, centre y, scale x, scale y, angle [, colours]; drawn normally.
void log_sprite2(Engine& engine, int32_t visible) {
    before_display_change(engine, DisplayChange::Sprite);
    const int32_t n = read_int(engine);
    expect_comma(engine);
    std::string text;
    read_str(engine, text);
    int32_t v[5];
    for (int32_t& value : v) {
        expect_comma(engine);
        value = read_int(engine);
    }
    const std::vector<uint32_t> colours = read_colours(engine);
    Sprite2& s = sprite2_at(engine, n);
    if (s.defined() && s.visible) add_dirty(engine, sprite2_rect(s));
    build_text_picture(engine, s.image, text, window_layout(engine), colours);
    s.tag = "bklg";
    s.x = v[0];
    s.y = v[1];
    s.scale_x = v[2];
    s.scale_y = v[3];
    s.angle = v[4];
    s.blend = 0;
    s.visible = visible;
    if (visible) add_dirty(engine, sprite2_rect(s));
}

void cmd_strsp(Engine& engine) {
    string_sprite(engine, 1);
}
void cmd_strsph(Engine& engine) {
    string_sprite(engine, 0);
}
void cmd_logsp(Engine& engine) {
    log_sprite(engine, 1);
}
void cmd_logsph(Engine& engine) {
    log_sprite(engine, 0);
}
void cmd_logsp2(Engine& engine) {
    log_sprite2(engine, 1);
}
void cmd_logsph2(Engine& engine) {
    log_sprite2(engine, 0);
}

const CommandRow rows[] = {
    {"strsp", Phase::Game, cmd_strsp},
    {"strsph", Phase::Game, cmd_strsph},
    {"logsp", Phase::Game, cmd_logsp},
    {"logsph", Phase::Game, cmd_logsph},
    {"logsp2", Phase::Game, cmd_logsp2},
    {"logsph2", Phase::Game, cmd_logsph2},
};

} // namespace

void build_string_picture(Engine& engine, const ImageTag& tag, Surface& out) {
    const MessageWindow& w = engine.message_window;
    // The text walk goes two bytes at a time: an odd last half-width character gets a space.
    std::string text = tag.file;
    if (text.size() % 2 != 0) text += ' ';
    TextSpriteLayout l;
    // One line as long as the text, two bytes a column.
    l.columns = static_cast<int32_t>(std::min<size_t>(text.size() / 2, max_text_sprite_cells + 1));
    l.columns = std::max(l.columns, 1);
    l.rows = 1;
    if (tag.string_layout) {
        l.glyph_width = tag.char_width;
        l.glyph_height = tag.char_height;
        // Sizes beyond the glyph bound are refused before the sums can wrap.
        l.pitch_x = std::abs(tag.char_gap) > max_glyph_size || tag.char_width > max_glyph_size
                        ? -1
                        : tag.char_width + tag.char_gap;
    } else {
        l.glyph_width = w.glyph_width;
        l.glyph_height = w.glyph_height;
        l.pitch_x = w.pitch_x;
    }
    l.pitch_y = l.glyph_height;
    l.bold = w.bold;
    // Style 2 draws the one-pixel shadow; the others none.
    l.shadow = (tag.style_given ? tag.style : w.letter_mode) == 2 ? 1 : 0;
    ImageRecord image;
    build_text_picture(engine, image, text, l, tag.colors);
    out = std::move(*image.surface);
}

std::span<const CommandRow> text_sprite_commands() {
    return rows;
}

} // namespace velmor
