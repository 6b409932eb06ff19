// Test picture writers, golden comparison and picture game runs.
#include "graphics/image_fixtures.h"

#include "core/cp932.h"
#include "core/error_report.h"
#include "core/lifecycle.h"
#include "graphics/screenshot.h"

#include <gtest/gtest.h>
#include <jpeglib.h>
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace velmor::test {
namespace {

// Builds small BMP, PNG and JPEG files in memory from 0xRRGGBB pixel lists, and checks frames
// against stored golden pictures. The BMP writer lays out its bytes by hand with two little-endian
// appenders, so tests can vary depth, row order, masks, palette length and data offset; PNG and
// JPEG go through libpng and libjpeg. Pixel lists are top-down and must hold w * h entries, which
// the writers do not check. On the checking side, a frame comes from the engine or a PNG file and
// is compared by size and bytes.
void le16(std::string& s, uint32_t v) {
    s += static_cast<char>(v);
    s += static_cast<char>(v >> 8);
}
// Takes the value as unsigned, so a negative number cast by the caller is stored in two's
// complement: -3 becomes fd ff ff ff.
void le32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s += static_cast<char>(v >> (8 * i));
}

} // namespace

Pixels solid(int w, int h, uint32_t rgb) {
    return Pixels(static_cast<size_t>(w) * h, rgb);
}

// The last cell takes the columns left over by the integer division: 10 columns in 3 colours give
// widths 3, 3 and 4. There must be at least one colour and no more colours than columns, or the
// division is by zero.
Pixels strip(int w, int h, const std::vector<uint32_t>& colours) {
    Pixels p(static_cast<size_t>(w) * h);
    const int cw = w / static_cast<int>(colours.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p[static_cast<size_t>(y * w + x)] =
                colours[static_cast<size_t>(std::min<int>(x / cw, static_cast<int>(colours.size()) - 1))];
    return p;
}

std::string make_bmp(int w, int h, const Pixels& pixels, const BmpOptions& o) {
    std::vector<uint32_t> palette;
    std::vector<uint8_t> index(pixels.size());
    // Deeper pictures leave the palette empty, so no colour table is written for them.
    if (o.bits <= 8) {
        for (size_t i = 0; i < pixels.size(); ++i) {
            auto it = std::find(palette.begin(), palette.end(), pixels[i]);
            if (it == palette.end()) it = palette.insert(palette.end(), pixels[i]);
            index[i] = static_cast<uint8_t>(it - palette.begin());
        }
        // Unused entries are filled with black: five colours at 8 bits are followed by 251 zero
        // entries, while colors_used = 5 stores just the five. A count below the number of
        // distinct colours would cut entries that pixels still refer to.
        palette.resize(o.colors_used ? static_cast<size_t>(o.colors_used) : size_t{1} << o.bits, 0);
    }
    const bool fields = o.bitfields && (o.bits == 16 || o.bits == 32);
    // Rows are padded to a multiple of 4 bytes: 5 pixels of 24 bits are 120 bits, or 15 bytes,
    // stored in 16.
    const int stride = (w * o.bits + 31) / 32 * 4;
    std::string bits;
    for (int r = 0; r < h; ++r) {
        // The file's first row is the picture's bottom one unless top_down is set.
        const int y = o.top_down ? r : h - 1 - r;
        std::string row(static_cast<size_t>(stride), '\0');
        for (int x = 0; x < w; ++x) {
            const size_t i = static_cast<size_t>(y * w + x);
            const uint32_t c = pixels[i];
            const uint32_t R = c >> 16 & 255, G = c >> 8 & 255, B = c & 255;
            switch (o.bits) {
            case 1:
                // The leftmost pixel sits in the highest bit, so pixel 8 starts the second byte at
                // bit 7. The index must be 0 or 1; a third colour would spill into the
                // neighbouring pixel's bit.
                row[static_cast<size_t>(x / 8)] |= static_cast<char>(index[i] << (7 - x % 8));
                break;
            case 4:
                // Even columns go in the high half of the byte, odd ones in the low half.
                row[static_cast<size_t>(x / 2)] |= static_cast<char>(index[i] << (x % 2 ? 0 : 4));
                break;
            case 8:
                row[static_cast<size_t>(x)] = static_cast<char>(index[i]);
                break;
            case 16: {
                // Red 0xff0000 becomes 0xf800 with the 565 masks and 0x7c00 in plain 555, where
                // the top bit stays clear.
                const uint32_t v = fields ? (R >> 3) << 11 | (G >> 2) << 5 | B >> 3
                                          : (R >> 3) << 10 | (G >> 3) << 5 | B >> 3;
                row[static_cast<size_t>(2 * x)] = static_cast<char>(v);
                row[static_cast<size_t>(2 * x + 1)] = static_cast<char>(v >> 8);
                break;
            }
            case 24:
                row[static_cast<size_t>(3 * x)] = static_cast<char>(B);
                row[static_cast<size_t>(3 * x + 1)] = static_cast<char>(G);
                row[static_cast<size_t>(3 * x + 2)] = static_cast<char>(R);
                break;
            case 32: {
                // With masks: red in the low byte, to prove the masks are read.
                const uint32_t v = fields ? R | G << 8 | B << 16 : B | G << 8 | R << 16;
                for (int k = 0; k < 4; ++k)
                    row[static_cast<size_t>(4 * x + k)] = static_cast<char>(v >> (8 * k));
                break;
            }
            }
        }
        bits += row;
    }
    std::string info;
    // DamagedFilesAreRefused patches fields by their place in the whole file: this size is at 14,
    // width at 18, height at 22, depth at 28 and compression at 30. Moving a field would make
    // those cases damage something else.
    le32(info, 40);
    le32(info, static_cast<uint32_t>(w));
    // A negative height is what marks the rows as top-down; it must agree with the order chosen in
    // the row loop.
    le32(info, static_cast<uint32_t>(o.top_down ? -h : h));
    le16(info, 1);
    le16(info, static_cast<uint32_t>(o.bits));
    le32(info, fields ? 3 : 0);
    le32(info, static_cast<uint32_t>(bits.size()));
    le32(info, 2835);
    le32(info, 2835);
    le32(info, static_cast<uint32_t>(o.colors_used));
    le32(info, 0);
    // The masks follow the header, whose stated size remains 40, and come before any gap bytes.
    if (fields) {
        if (o.bits == 16) {
            le32(info, 0xf800);
            le32(info, 0x07e0);
            le32(info, 0x001f);
        } else {
            le32(info, 0x0000ff);
            le32(info, 0x00ff00);
            le32(info, 0xff0000);
        }
    }
    // Little-endian 0xRRGGBB lands as blue, green, red, zero, the byte order of a BMP colour
    // table.
    for (uint32_t c : palette) le32(info, c & 0xffffff);
    info += std::string(static_cast<size_t>(o.gap), '\x55');
    std::string file = "BM";
    le32(file, static_cast<uint32_t>(14 + info.size() + bits.size()));
    le32(file, 0);
    // The offset counts masks, palette and gap, so a reader that follows it finds the pixels after
    // any filler. A plain 5 x 3 picture at 24 bits has offset 54 and a total size of 54 + 48 =
    // 102.
    le32(file, static_cast<uint32_t>(14 + info.size()));
    return file + info + bits;
}

// Returns an empty string when libpng cannot write the picture. A non-empty alpha list needs one
// value per pixel.
std::string make_png(int w, int h, const Pixels& pixels, const std::vector<uint8_t>& alpha) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(w);
    image.height = static_cast<png_uint_32>(h);
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> rgba;
    for (size_t i = 0; i < pixels.size(); ++i) {
        rgba.push_back(static_cast<uint8_t>(pixels[i] >> 16));
        rgba.push_back(static_cast<uint8_t>(pixels[i] >> 8));
        rgba.push_back(static_cast<uint8_t>(pixels[i]));
        rgba.push_back(alpha.empty() ? 255 : alpha[i]);
    }
    png_alloc_size_t size = 0;
    // With no buffer this call only reports the size needed; the second call writes the bytes. A
    // row stride of 0 lets libpng derive it from width and format.
    png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr);
    std::string out(size, '\0');
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, rgba.data(), 0, nullptr)) return {};
    out.resize(size);
    return out;
}

std::string make_png_1bit(int w, int h, bool white) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::string out;
    // libpng hands over its output in pieces, and the callback appends each to `out` through the
    // io pointer, so `out` must live until writing ends.
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, size_t n) {
            static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<const char*>(data), n);
        },
        nullptr);
    png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 1, PNG_COLOR_TYPE_GRAY,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 9);
    png_write_info(png, info);
    // Eight pixels share a byte, rounded up: 800 pixels take 100 bytes. In one-bit grey a set bit
    // is white, so one row buffer serves every line.
    std::vector<uint8_t> row(static_cast<size_t>(w + 7) / 8, white ? 0xff : 0x00);
    for (int y = 0; y < h; ++y) png_write_row(png, row.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

std::string make_jpeg(int w, int h, const Pixels& pixels, bool grey) {
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    // The error manager has to be attached before the compressor is created, since creation
    // already reports errors through it.
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &buffer, &size);
    c.image_width = static_cast<JDIMENSION>(w);
    c.image_height = static_cast<JDIMENSION>(h);
    c.input_components = grey ? 1 : 3;
    c.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
    // The defaults depend on the input colour space, so that must be set first; the quality call
    // then adjusts the tables set up here.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 100, TRUE);
    jpeg_start_compress(&c, TRUE);
    // Sized for RGB in both cases; a grey row uses just its first w bytes.
    std::vector<uint8_t> row(static_cast<size_t>(w) * 3);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const uint32_t p = pixels[static_cast<size_t>(y * w + x)];
            if (grey) {
                // Grey takes the low (blue) byte alone, so the colours given should have equal
                // channels.
                row[static_cast<size_t>(x)] = static_cast<uint8_t>(p);
            } else {
                row[static_cast<size_t>(3 * x)] = static_cast<uint8_t>(p >> 16);
                row[static_cast<size_t>(3 * x + 1)] = static_cast<uint8_t>(p >> 8);
                row[static_cast<size_t>(3 * x + 2)] = static_cast<uint8_t>(p);
            }
        }
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    // The buffer pointer and size are final only after jpeg_finish_compress. libjpeg allocated the
    // buffer with malloc and leaves it to the caller, hence the separate free below.
    std::string out(reinterpret_cast<const char*>(buffer), size);
    jpeg_destroy_compress(&c);
    std::free(buffer);
    return out;
}

// Coordinates must lie inside the frame. At width 4, pixel (2, 1) starts at byte (1 * 4 + 2) * 3 =
// 18.
uint32_t Frame::at(int x, int y) const {
    const size_t i = (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3;
    return static_cast<uint32_t>(rgb[i]) << 16 | static_cast<uint32_t>(rgb[i + 1]) << 8 | rgb[i + 2];
}

Frame shown_frame(Engine& engine) {
    Frame f;
    presented_frame_rgb(engine, f.rgb, f.width, f.height);
    return f;
}

Frame read_png_frame(const std::filesystem::path& path) {
    Frame f;
    // A failed read drops whatever was filled in, so a missing golden file compares as an empty
    // frame and fails the test.
    if (!read_png(path, f.width, f.height, f.rgb)) f = Frame{};
    return f;
}

void expect_golden(const std::string& name, const Frame& frame, const std::string& folder) {
    const std::filesystem::path golden = std::filesystem::path(VELMOR_SOURCE_DIR) / folder / (name + ".png");
    // A failed ASSERT leaves this function only; the calling test goes on.
    ASSERT_GT(frame.width, 0) << name << ": nothing was shown";
    // The variable's presence is enough, whatever its value; nothing is compared in this mode.
    if (std::getenv("VELMOR_UPDATE_GOLDEN")) {
        std::string error;
        ASSERT_TRUE(write_png_rgb(golden.string(), frame.rgb.data(), frame.width, frame.height, &error))
            << error;
        return;
    }
    Frame expected = read_png_frame(golden);
    bool same = expected.width == frame.width && expected.height == frame.height && expected.rgb == frame.rgb;
    if (same) return;
    const std::filesystem::path actual = std::filesystem::path(::testing::TempDir()) / (name + ".actual.png");
    std::string error;
    write_png_rgb(actual.string(), frame.rgb.data(), frame.width, frame.height, &error);
    std::string where;
    // Pixels are searched only when the sizes match, as both frames are indexed with the same
    // coordinates. With different sizes the message names no position.
    if (expected.width == frame.width && expected.height == frame.height)
        for (int y = 0; y < frame.height && where.empty(); ++y)
            for (int x = 0; x < frame.width; ++x)
                if (expected.at(x, y) != frame.at(x, y)) {
                    char text[96];
                    std::snprintf(text, sizeof text, " first difference at (%d, %d): %06x, expected %06x", x,
                                  y, frame.at(x, y), expected.at(x, y));
                    where = text;
                    // Leaves the inner loop; the outer one stops because `where` is no longer
                    // empty.
                    break;
                }
    ADD_FAILURE() << name << " differs from " << golden << where << "; actual picture: " << actual;
}

std::unique_ptr<PictureRun> run_pictures(const Files& files, const std::string& script_utf8,
                                         const std::string& input) {
    return run_game(script_utf8, input, files);
}

} // namespace velmor::test
