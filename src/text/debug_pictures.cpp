// Developer aids that draw text into picture files: `createdummy` and `font2bmp`.
#include "core/atomic_file.h"
#include "core/cp932.h"
#include "core/engine.h"
#include "core/error_report.h"
#include "graphics/bmp_writer.h"
#include "graphics/surface.h"
#include "script/command_table.h"
#include "script/readers.h"
#include "text/message_window.h"

namespace velmor {
namespace {

// Text drawn straight at the given size (no smoothing pass), as a plain font call draws it.
void draw_plain(Engine& e, Surface& target, std::string_view face, int cell_height, int half_width, bool bold,
                int x, int y, std::string_view text, bool white) {
    Coverage cov;
    // The coverage map begins at the text's own left edge and reaches to the right edge of the
    // target; x is added back when blending.
    cov.create(target.width - std::max(x, 0), cell_height);
    std::vector<char32_t> chars;
    cp932_unit_chars(text, chars);
    e.fonts.render({face, cell_height, half_width, false}, chars, 0, cov);
    const auto& t = mul_table();
    for (int j = 0; j < cov.height; ++j) {
        if (y + j < 0 || y + j >= target.height) continue;
        uint8_t* row = target.row(y + j);
        for (int i = 0; i < cov.width; ++i) {
            int a = cov.at(i, j);
            // Bold is made by widening strokes one pixel to the right: each pixel takes the larger
            // of its own coverage and its left neighbour's, so 0, 200, 0 becomes 0, 200, 200.
            if (bold && i > 0) a = std::max(a, static_cast<int>(cov.at(i - 1, j)));
            if (!a || x + i < 0 || x + i >= target.width) continue;
            uint8_t* p = row + 3 * (x + i);
            // The table entry is the part of the old colour that coverage a leaves; white text
            // adds a on top, black text adds nothing.
            for (int k = 0; k < 3; ++k) p[k] = static_cast<uint8_t>(t[p[k]][255 - a] + (white ? a : 0));
        }
    }
}

void save_bmp(Engine& e, std::string_view name, const Surface& s) {
    std::string error;
    // The error arrives in UTF-8 and is converted before it joins the cp932 message.
    if (!write_file_atomic(e.game_files.path_for_write(name), encode_bmp(s), &error))
        report_error(e, SJ("エラー"), SJ("ファイルに書き込めません。") + utf8_to_cp932(error));
    e.game_files.invalidate();
}

void cmd_createdummy(Engine& e) {
    std::string name;
    read_str(e, name);
    if (name.size() > max_image_name_bytes) report_error(e, SJ("エラー"), SJ("ファイル名が長すぎます。"));
    Surface s;
    s.create(640, 480);
    s.fill(255, 255, 255);
    // The file name is also the text drawn, in black on the white fill. At about 50 pixels per
    // half-width character, some twelve fit into 640 pixels and the rest is cut off.
    draw_plain(e, s, SJ("ＭＳ ゴシック"), 100, 50, true, 0, 180, name, false);
    save_bmp(e, name, s);
}

void cmd_font2bmp(Engine& e) {
    std::string face;
    read_str(e, face);
    expect_comma(e);
    int32_t w = read_int(e);
    expect_comma(e);
    int32_t h = read_int(e);
    if (face.size() > max_face_name_bytes) report_error(e, SJ("エラー"), SJ("フォント名が長すぎます。"));
    if (w <= 0 || h <= 0 || w > max_glyph_size || h > max_glyph_size)
        report_error(e, SJ("エラー"), SJ("font2bmpの文字サイズ指定が間違っています。"));
    static const char signs[] = " 0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ'.?!+-=*/<>[]^\\%&$\":";
    // Leaves out the end mark of the string literal, which would otherwise add a cell.
    constexpr int count = sizeof signs - 1;
    static_assert(count == 57);
    Surface s;
    s.create(count * w, h);
    // Each sign is drawn by its own call, so its start depends on its index and not on earlier
    // advances: "A" is index 11 and starts at x = 176 when w is 16. A glyph wider than w runs on
    // into the next cell.
    for (int i = 0; i < count; ++i)
        draw_plain(e, s, face, h, w, false, i * w, 0, std::string_view(&signs[i], 1), true);
    save_bmp(e, "testfont.bmp", s);
}

const CommandRow rows[] = {
    {"createdummy", Phase::Definition, cmd_createdummy},
    {"font2bmp", Phase::Any, cmd_font2bmp},
};

} // namespace

// The span points at a table with static lifetime, so it stays valid for callers that keep it.
std::span<const CommandRow> debug_picture_commands() {
    return rows;
}

} // namespace velmor
