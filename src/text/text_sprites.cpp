// Text sprites (`strsp`, `strsph`, `logsp`, `logsph`): the text drawn with the glyph cache into
// an alpha picture, one cell per colour, shown as a sprite.
#include "core/cp932.h"
#include "core/engine.h"
#include "core/error_report.h"
#include "graphics/composition.h"
#include "graphics/layers.h"
#include "graphics/sprites.h"
#include "script/command_table.h"
#include "script/readers.h"
#include "text/glyph_cache.h"
#include "text/message_window.h"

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

// One pixel of shadow to the right and below.
constexpr int shadow_allowance = 1;

[[noreturn]] void size_error(Engine& engine, const TextSpriteLayout& l, size_t colours) {
    report_error(engine, SJ("エラー"),
                 "text sprite too large: " + std::to_string(l.columns) + " columns, " +
                     std::to_string(l.rows) + " rows, glyphs " + std::to_string(l.glyph_width) + "x" +
                     std::to_string(l.glyph_height) + ", pitch " + std::to_string(l.pitch_x) + "x" +
                     std::to_string(l.pitch_y) + ", " + std::to_string(colours) + " colours");
}

// Draws `text` into `image`: per colour one cell of colour half (already multiplied by the
// coverage, as the string flag's blend expects) and mask half.
void build_text_picture(Engine& engine, ImageRecord& image, std::string_view text, const TextSpriteLayout& l,
                        const std::vector<uint32_t>& colours) {
    const bool sane = l.columns >= 1 && l.rows >= 1 && l.columns <= max_text_sprite_cells &&
                      l.rows <= max_text_sprite_cells && l.glyph_width >= 1 && l.glyph_height >= 1 &&
                      l.glyph_width <= max_glyph_size && l.glyph_height <= max_glyph_size && l.pitch_x >= 0 &&
                      l.pitch_y >= 0 && l.pitch_x <= 2 * max_glyph_size && l.pitch_y <= 2 * max_glyph_size;
    if (!sane) size_error(engine, l, colours.size());
    const int64_t half = int64_t{l.pitch_x} * l.columns + 2 + shadow_allowance;
    const int64_t height = int64_t{l.pitch_y} * l.rows + 2 + shadow_allowance;
    const int64_t width = 2 * half * static_cast<int64_t>(colours.size());
    if (width * 3 * height > max_text_sprite_bytes) size_error(engine, l, colours.size());

    // The coverage of the whole text and of its shadow, once for every colour.
    const int hw = static_cast<int>(half), h = static_cast<int>(height);
    std::vector<uint8_t> cover(static_cast<size_t>(hw) * h, 0), shade(cover.size(), 0);
    const MessageWindow& w = engine.message_window;
    const std::string_view face =
        w.sprite_font_set ? std::string_view(w.sprite_font_face) : std::string_view(w.font_face);
    const GlyphStyle style{face, l.glyph_width, l.glyph_height, l.bold != 0, false};
    int32_t column = 0, row = 0;
    for (size_t i = 0; i < text.size() && row < l.rows;) {
        const size_t len = is_lead_byte(static_cast<unsigned char>(text[i])) && i + 1 < text.size() ? 2 : 1;
        const std::string_view unit = text.substr(i, len);
        i += len;
        if (unit.size() < 2) continue; // the window's text is two-byte units; others are skipped
        const Coverage& cell = engine.glyphs.cell(engine.fonts, style, unit);
        const int x0 = 1 + column * l.pitch_x, y0 = 1 + row * l.pitch_y;
        for (int y = 0; y < cell.height && y0 + y < h; ++y)
            for (int x = 0; x < cell.width && x0 + x < hw; ++x) {
                const uint8_t a = cell.at(x, y);
                uint8_t& c = cover[static_cast<size_t>(y0 + y) * hw + x0 + x];
                c = std::max(c, a);
                if (l.shadow && x0 + x + 1 < hw && y0 + y + 1 < h) {
                    uint8_t& s = shade[static_cast<size_t>(y0 + y + 1) * hw + x0 + x + 1];
                    s = std::max(s, a);
                }
            }
        if (++column >= l.columns) {
            column = 0;
            ++row;
        }
    }

    image.release();
    image.surface = std::make_unique<Surface>();
    Surface& p = *image.surface;
    p.create(static_cast<int>(width), h);
    const MulTable& t = mul_table();
    for (size_t k = 0; k < colours.size(); ++k) {
        const uint32_t rgb = colours[k];
        const uint8_t cb = static_cast<uint8_t>(rgb), cg = static_cast<uint8_t>(rgb >> 8),
                      cr = static_cast<uint8_t>(rgb >> 16);
        const int left = static_cast<int>(k) * 2 * hw;
        for (int y = 0; y < h; ++y) {
            uint8_t* r = p.row(y);
            for (int x = 0; x < hw; ++x) {
                const uint8_t a = cover[static_cast<size_t>(y) * hw + x];
                const uint8_t s = shade[static_cast<size_t>(y) * hw + x];
                uint8_t* col = r + 3 * (left + x);
                uint8_t* mask = r + 3 * (left + hw + x);
                col[0] = t[cb][a];
                col[1] = t[cg][a];
                col[2] = t[cr][a];
                // What stays of the picture below: the shadow's share, then the text's.
                const uint8_t m = t[255 - s][255 - a];
                mask[0] = mask[1] = mask[2] = m;
            }
        }
    }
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
    define_text_sprite(engine, n, text, x, y, l, colours, visible);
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

const CommandRow rows[] = {
    {"strsp", Phase::Game, cmd_strsp},
    {"strsph", Phase::Game, cmd_strsph},
    {"logsp", Phase::Game, cmd_logsp},
    {"logsph", Phase::Game, cmd_logsph},
};

} // namespace

std::span<const CommandRow> text_sprite_commands() {
    return rows;
}

} // namespace velmor
