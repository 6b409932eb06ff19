// The picture tools for authors: alpha pictures from renderings on black and white, cutting a
// picture into pieces, chaining pictures side by side, and GIF pictures into the background.
#include "archive/resource_lookup.h"
#include "core/atomic_file.h"
#include "core/cp932.h"
#include "core/engine.h"
#include "core/error_report.h"
#include "graphics/bmp_writer.h"
#include "graphics/composition.h"
#include "graphics/image_decoders.h"
#include "graphics/image_loader.h"
#include "script/command_table.h"
#include "script/readers.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <span>
#include <vector>

namespace velmor {
namespace {

// The largest picture a tool makes: 16384 x 16384 pixels.
constexpr int64_t max_tool_side = 16384;
// `bmpcut` writes at most this many pieces.
constexpr int64_t max_pieces = 4096;

// A picture of the game as 24 bits, or false when there is none (the tools stay silent then).
bool read_picture(Engine& engine, const std::string& name, Surface& out) {
    // A missing name ends here, before the loader is called; `out` is only written once a
    // non-empty picture has been loaded.
    if (!resource_exists(engine, name)) return false;
    Surface s;
    if (!load_picture_file(engine, name, false, 1, s) || s.empty()) return false;
    convert_to_24(s, out);
    return true;
}

// Writes a BMP inside the game folder, whole or not at all; its folders are made on the way.
void write_picture(Engine& engine, const std::string& name, const Surface& picture) {
    const std::filesystem::path path = engine.game_files.path_for_write(name);
    std::error_code ec;
    // The overload taking an error code does not throw. The code itself is not examined: a folder
    // that could not be made shows up as a failed write just below.
    std::filesystem::create_directories(path.parent_path(), ec);
    std::string error;
    if (!write_file_atomic(path, encode_bmp(picture), &error))
        report_error(engine, SJ("エラー"), name + SJ("に書き込めません。") + " (" + error + ")");
    // The folder's contents have just changed, so game_files is told after the write and not
    // before it; `chainbmp` asks it for out.bmp on a later call.
    engine.game_files.invalidate();
}

// Gives 0 for opaque and 255 for fully transparent. An opaque pixel looks the same on both
// backgrounds, while a transparent one shows the background itself, so the mean difference of the
// three channels measures transparency: (100, 50, 0) on black against (228, 178, 128) on white
// gives 128. The clamp catches pixels that are darker on white than on black.
uint8_t pixel_mask(const uint8_t* b, const uint8_t* w) {
    if (w) {
        if (b[0] == w[0] && b[1] == w[1] && b[2] == w[2]) return 0;
        const int m = ((w[0] - b[0]) + (w[1] - b[1]) + (w[2] - b[2])) / 3;
        return static_cast<uint8_t>(std::clamp(m, 0, 255));
    }
    // Without a white rendering, white is taken as 255 in each channel, which leaves 255 minus the
    // pixel's mean: (100, 50, 0) gives 205, and pure black gives 255. Dark colours therefore come
    // out largely transparent.
    if (b[0] == 255 && b[1] == 255 && b[2] == 255) return 0;
    return static_cast<uint8_t>(255 - (b[0] + b[1] + b[2]) / 3);
}

// The black rendering beside its mask; `white` null stands for a pure white rendering. With
// `trim`, transparent columns go equally from both sides and transparent rows from the top.
Surface alpha_picture(const Surface& black, const Surface* white, bool trim) {
    const int w = black.width, h = black.height;
    // The mask is computed for the whole picture first, because trimming has to look at entire
    // columns and rows before the output size is known.
    std::vector<uint8_t> mask(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            mask[static_cast<size_t>(y) * w + x] =
                pixel_mask(black.row(y) + 3 * x, white ? white->row(y) + 3 * x : nullptr);
    // `left` and `right` are both inclusive, hence the + 1 in the output width; `top` is the first
    // row kept. Without `trim` they span the whole picture.
    int left = 0, right = w - 1, top = 0;
    if (trim) {
        // Only a mask of exactly 255 counts as clear; a single pixel of 254 keeps its column.
        auto column_clear = [&](int x) {
            for (int y = 0; y < h; ++y)
                if (mask[static_cast<size_t>(y) * w + x] != 255) return false;
            return true;
        };
        auto row_clear = [&](int y) {
            for (int x = 0; x < w; ++x)
                if (mask[static_cast<size_t>(y) * w + x] != 255) return false;
            return true;
        };
        // Columns go in pairs, so the narrower margin decides and the picture's centre stays put.
        // With 10 columns, 3 clear on the left and 2 on the right, two go from each side: left =
        // 2, right = 7, and 6 columns remain.
        while (left < right && column_clear(left) && column_clear(right)) {
            ++left;
            --right;
        }
        while (top < h - 1 && row_clear(top)) ++top;
    }
    const int ow = right - left + 1, oh = h - top;
    Surface out;
    // Colour takes the left half and the mask the right half, so the output is twice as wide as
    // the part kept.
    out.create(2 * ow, oh);
    for (int y = 0; y < oh; ++y) {
        const uint8_t* s = black.row(y + top) + 3 * left;
        uint8_t* d = out.row(y);
        std::memcpy(d, s, static_cast<size_t>(ow) * 3);
        for (int x = 0; x < ow; ++x) {
            const uint8_t m = mask[static_cast<size_t>(y + top) * w + left + x];
            // The mask value is repeated in all three channels, making the right half a grey
            // picture.
            std::memset(d + 3 * (ow + x), m, 3);
        }
    }
    return out;
}

// alpha_picture walks both pictures by the black one's width and height, so the sizes have to
// agree before it reads the white rows.
void same_size_or_error(Engine& engine, const Surface& a, const Surface& b, const std::string& what) {
    if (a.width != b.width || a.height != b.height)
        report_error(engine, SJ("エラー"), what + SJ("：黒背景と白背景の画像の大きさが違います。"));
}

// Takes a base name without extension: for `x` it reads x_b.bmp and x_w.bmp and writes the trimmed
// result to out/x.bmp. If either rendering cannot be read, nothing is written.
void cmd_bw2a(Engine& engine) {
    std::string base;
    read_str(engine, base);
    Surface black, white;
    if (!read_picture(engine, base + "_b.bmp", black) || !read_picture(engine, base + "_w.bmp", white))
        return;
    same_size_or_error(engine, black, white, "bw2a");
    write_picture(engine, "out/" + base + ".bmp", alpha_picture(black, &white, true));
}

// Needs only the `_b.bmp` rendering; the null `white` makes pixel_mask assume a pure white
// counterpart.
void cmd_bw2a2(Engine& engine) {
    std::string base;
    read_str(engine, base);
    Surface black;
    if (!read_picture(engine, base + "_b.bmp", black)) return;
    write_picture(engine, "out/" + base + ".bmp", alpha_picture(black, nullptr, true));
}

// Here the name carries its own extension and the renderings are told apart by folder, b/ and w/.
// Without trimming the output has exactly twice the width and the same height.
void cmd_bw2a3(Engine& engine) {
    std::string name;
    read_str(engine, name);
    Surface black, white;
    if (!read_picture(engine, "b/" + name, black) || !read_picture(engine, "w/" + name, white)) return;
    same_size_or_error(engine, black, white, "bw2a3");
    write_picture(engine, "out/" + name, alpha_picture(black, &white, false));
}

// Cuts one cell of the picture into nx columns by ny rows. All three arguments are read before the
// first early return, so the whole command is consumed even when the picture cannot be loaded.
void cmd_bmpcut(Engine& engine) {
    std::string tag;
    read_str(engine, tag);
    expect_comma(engine);
    const int32_t nx = read_int(engine);
    expect_comma(engine);
    const int32_t ny = read_int(engine);
    ImageRecord image;
    if (!load_image(engine, image, tag)) return;
    const BlitSource cell = blit_source(image, true);
    if (!cell.picture || nx <= 0 || ny <= 0) return;
    // Division truncates, so columns and rows left over at the right and bottom belong to no
    // piece: 100 pixels in 3 columns give pieces of 33, and the last column is dropped. More
    // pieces than pixels in a direction gives 0 and ends the command.
    const int pw = cell.width / nx, ph = cell.height / ny;
    if (pw <= 0 || ph <= 0) return;
    // The product is taken in 64 bits, since two large 32-bit counts would overflow.
    if (int64_t{nx} * ny > max_pieces)
        report_error(engine, SJ("エラー"),
                     "bmpcut: " + std::to_string(int64_t{nx} * ny) + SJ("枚は多すぎます。"));
    Surface picture;
    convert_to_24(*cell.picture, picture);
    // Every piece is cut before the first is written.
    std::vector<std::pair<std::string, Surface>> pieces;
    // `i` is the column and `j` the row, and the file name carries them in that order after the
    // full tag: for the tag a.bmp, column 1 of row 0 becomes _a.bmp10.bmp.
    for (int i = 0; i < nx; ++i)
        for (int j = 0; j < ny; ++j) {
            Surface piece;
            piece.create(pw, ph);
            for (int y = 0; y < ph; ++y)
                std::memcpy(piece.row(y),
                            picture.row(j * ph + y) + static_cast<size_t>(cell.cell_x + i * pw) * 3,
                            static_cast<size_t>(pw) * 3);
            pieces.emplace_back("_" + tag + std::to_string(i) + std::to_string(j) + ".bmp", std::move(piece));
        }
    for (const auto& [name, piece] : pieces) write_picture(engine, name, piece);
}

// Appends the named picture to the right of out.bmp, so repeated calls build a strip. When there
// is no out.bmp yet, the picture itself becomes the first link.
void cmd_chainbmp(Engine& engine) {
    std::string name;
    read_str(engine, name);
    Surface picture;
    if (!read_picture(engine, name, picture)) return;
    Surface chained;
    if (!engine.game_files.file_exists("out.bmp") || !read_picture(engine, "out.bmp", chained)) {
        write_picture(engine, "out.bmp", picture);
        return;
    }
    // The sum is formed in 64 bits and compared with the limit before it is narrowed to int for
    // the new surface.
    const int64_t width = int64_t{chained.width} + picture.width;
    if (width > max_tool_side)
        report_error(engine, SJ("エラー"),
                     "chainbmp: " + std::to_string(width) + SJ("ドットの幅は大きすぎます。"));
    Surface out;
    // The new picture sets the height. Joining 100x150 to a 300x200 out.bmp gives 400x150, and the
    // lower 50 rows of the old strip are not copied; `kept` stops the copy at the shorter of the
    // two.
    out.create(static_cast<int>(width), picture.height);
    const int kept = std::min(chained.height, picture.height);
    for (int y = 0; y < kept; ++y)
        std::memcpy(out.row(y), chained.row(y), static_cast<size_t>(chained.width) * 3);
    for (int y = 0; y < picture.height; ++y)
        std::memcpy(out.row(y) + static_cast<size_t>(chained.width) * 3, picture.row(y),
                    static_cast<size_t>(picture.width) * 3);
    write_picture(engine, "out.bmp", out);
}

// The reading position over bytes owned by the caller. `at` never passes data.size(), which keeps
// the subtraction in read_gif_bytes from wrapping around.
struct GifBytes {
    std::span<const uint8_t> data;
    size_t at = 0;
};

// giflib's input callback. Near the end it hands over only what is left, and giflib treats a count
// shorter than it asked for as a read error. A negative request counts as 0.
int read_gif_bytes(GifFileType* gif, GifByteType* buf, int n) {
    auto* in = static_cast<GifBytes*>(gif->UserData);
    const size_t k = std::min(static_cast<size_t>(std::max(n, 0)), in->data.size() - in->at);
    std::memcpy(buf, in->data.data() + in->at, k);
    in->at += k;
    return static_cast<int>(k);
}

// Reads the records up to the first picture and its pixels, deinterlaced. The frame's size is
// checked before its pixels are allocated: DGifSlurp would allocate whatever every frame claims
// (a 52-byte file can ask for 350 MB). Each LZW code takes at least 3 bits and stands for at
// most 4096 pixels, so a frame the remaining bytes cannot fill is damaged.
bool read_first_frame(GifFileType* gif, size_t file_bytes, std::vector<GifPixelType>& pixels) {
    for (;;) {
        GifRecordType type;
        if (DGifGetRecordType(gif, &type) == GIF_ERROR || type == TERMINATE_RECORD_TYPE) return false;
        if (type == EXTENSION_RECORD_TYPE) {
            // An extension is a chain of sub-blocks ended by a null block. All of them must be
            // consumed, or the next record type would be read from the middle of the extension.
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) return false;
            while (block)
                if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return false;
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE) continue;
        // Fills gif->Image with the frame's place, size and own colour map, which decode_gif uses
        // after this function returns.
        if (DGifGetImageDesc(gif) == GIF_ERROR) return false;
        const GifImageDesc& d = gif->Image;
        // The file_bytes test bounds the area by the whole file: 52 bytes are 416 bits, at most
        // 138 codes, hence at most 565248 pixels.
        const int64_t area = int64_t{d.Width} * d.Height;
        if (d.Width <= 0 || d.Height <= 0 || d.Width > max_picture_side || d.Height > max_picture_side ||
            area > max_picture_pixels || area > static_cast<int64_t>(file_bytes) * 8 / 3 * 4096)
            return false;
        pixels.assign(static_cast<size_t>(area), 0);
        // Lines come from the stream in stored order; `y` only chooses where the next one lands.
        auto line = [&](int y) {
            return DGifGetLine(gif, pixels.data() + static_cast<size_t>(y) * d.Width, d.Width) == GIF_OK;
        };
        // For a height of 10 the stored lines go to rows 0, 8, then 4, then 2, 6, then 1, 3, 5, 7,
        // 9, so each row is filled once.
        if (d.Interlace) {
            // Rows 0, 8, 16...; then 4, 12...; then 2, 6...; then the odd ones.
            static constexpr int first[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
            for (int pass = 0; pass < 4; ++pass)
                for (int y = first[pass]; y < d.Height; y += step[pass])
                    if (!line(y)) return false;
        } else {
            for (int y = 0; y < d.Height; ++y)
                if (!line(y)) return false;
        }
        return true;
    }
}

} // namespace

// Draws the first frame onto a picture of the GIF's logical screen size, at the frame's offset.
// Later frames are not read, and the transparent index is not consulted, so such pixels get their
// palette colour.
bool decode_gif(std::span<const uint8_t> file, Surface& out) {
    GifBytes in{file};
    int error = 0;
    // giflib keeps the pointer to `in` as UserData, so `in` must outlive the handle.
    GifFileType* gif = DGifOpen(&in, read_gif_bytes, &error);
    if (!gif) return false;
    std::vector<GifPixelType> pixels;
    // The screen size is checked before the frame is read, and `out` is created only if both pass.
    const bool ok = gif->SWidth > 0 && gif->SHeight > 0 &&
                    int64_t{gif->SWidth} * gif->SHeight <= max_picture_pixels &&
                    gif->SWidth <= max_picture_side && gif->SHeight <= max_picture_side &&
                    read_first_frame(gif, file.size(), pixels);
    if (ok) {
        const GifImageDesc& d = gif->Image;
        // The frame's own palette takes precedence over the global one. With neither, the loop
        // below draws nothing.
        const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
        out.create(gif->SWidth, gif->SHeight);
        for (int y = 0; y < d.Height && map; ++y) {
            const int oy = d.Top + y;
            // A frame may reach beyond the screen; rows and columns outside it are skipped, as are
            // indices past the end of the palette.
            if (oy < 0 || oy >= out.height) continue;
            for (int x = 0; x < d.Width; ++x) {
                const int ox = d.Left + x;
                if (ox < 0 || ox >= out.width) continue;
                const int idx = pixels[static_cast<size_t>(y) * d.Width + x];
                if (idx >= map->ColorCount) continue;
                const GifColorType c = map->Colors[idx];
                uint8_t* p = out.row(oy) + 3 * ox;
                // Pixels are stored blue, green, red.
                p[0] = c.Blue;
                p[1] = c.Green;
                p[2] = c.Red;
            }
        }
    }
    // Closing frees the palettes and the frame description, so it comes after the copying, and it
    // runs on failure as well.
    DGifCloseFile(gif, &error);
    return ok && !out.empty();
}

namespace {

void cmd_convgif(Engine& engine) {
    std::string name;
    read_str(engine, name);
    std::vector<uint8_t> bytes;
    if (!resource_exists(engine, name) || !read_resource(engine, name, bytes)) return;
    Surface picture;
    // The four bytes cover both GIF87a and GIF89a, whose signature is six bytes long. Other data
    // goes through read_picture under the same name.
    const bool gif = bytes.size() >= 6 && std::memcmp(bytes.data(), "GIF8", 4) == 0;
    if (gif ? !decode_gif(bytes, picture) : !read_picture(engine, name, picture)) return;
    GraphicsState& g = engine.graphics;
    if (!g.background.surface) return;
    // The rectangle's right and bottom edges are inclusive, hence the - 1. It limits the copy to
    // the background when the picture is larger.
    copy_block(*g.background.surface, picture, 0, 0, picture.width, picture.height,
               {0, 0, g.background.surface->width - 1, g.background.surface->height - 1});
    add_dirty(engine, {0, 0, picture.width - 1, picture.height - 1});
}

constexpr Phase A = Phase::Any;

const CommandRow rows[] = {
    {"bw2a", A, cmd_bw2a},     {"bw2a2", A, cmd_bw2a2},       {"bw2a3", A, cmd_bw2a3},
    {"bmpcut", A, cmd_bmpcut}, {"chainbmp", A, cmd_chainbmp}, {"convgif", A, cmd_convgif},
};

} // namespace

// The span refers to the static table above, so it stays valid for the whole run.
std::span<const CommandRow> picture_tool_commands() {
    return rows;
}

} // namespace velmor
