// The PNG reader through libpng, with the colour|mask layout of alpha-mode pictures.
#include "graphics/image_decoders.h"

#include <png.h>

#include <algorithm>
#include <vector>

namespace velmor {
namespace {

// Frees libpng's read state on every way out.
struct PngImage {
    png_image image{};
    PngImage() { image.version = PNG_IMAGE_VERSION; }
    ~PngImage() { png_image_free(&image); }
    PngImage(const PngImage&) = delete;
    PngImage& operator=(const PngImage&) = delete;
};

// Deflate expands at most about 1032 times: a header asking for more raw bytes than the file
// can hold is damaged, and is refused before anything is allocated. The alpha layout makes a
// picture twice as wide, and that picture must stay within the pixel bound too (else 8 KB of
// zeros would ask for a 384 MiB surface).
bool plausible(const png_image& image, size_t file_bytes, bool alpha_layout) {
    const uint64_t w = image.width, h = image.height;
    if (!w || !h || w > max_picture_side || h > max_picture_side ||
        w * h * (alpha_layout ? 2 : 1) > max_picture_pixels)
        return false;
    // The smallest format has one bit a pixel: rows of ceil(w / 8) bytes after their filter byte.
    const uint64_t least_raw = h * (1 + (w + 7) / 8);
    return least_raw / 1032 <= file_bytes;
}

// libpng allocates the length a chunk states before it reads the chunk, so a few bytes can ask
// for 2 GiB: every chunk whose header is in the file must also end inside it.
bool chunks_inside(std::span<const uint8_t> file) {
    constexpr size_t signature = 8, header = 8, crc = 4;
    size_t at = signature;
    while (file.size() - at >= header) {
        const uint8_t* p = file.data() + at;
        const uint32_t length = uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
        if (length > file.size() - at - header || file.size() - at - header - length < crc) return false;
        if (std::equal(p + 4, p + 8, "IEND")) break;
        at += header + length + crc;
    }
    return true;
}

} // namespace

bool decode_png(std::span<const uint8_t> file, Surface& out, bool alpha_layout, int cells) {
    if (file.size() < 8 || !chunks_inside(file)) return false;
    PngImage png;
    if (!png_image_begin_read_from_memory(&png.image, file.data(), file.size())) return false;
    if (!plausible(png.image, file.size(), alpha_layout)) return false;
    png.image.format = PNG_FORMAT_BGRA;
    const int w = static_cast<int>(png.image.width), h = static_cast<int>(png.image.height);
    std::vector<uint8_t> bgra(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
    if (!png_image_finish_read(&png.image, nullptr, bgra.data(), 0, nullptr)) return false;

    Surface pic;
    const int cell_count = std::clamp(cells, 1, w);
    const int cw = w / cell_count;
    pic.create(alpha_layout ? 2 * w : w, h);
    for (int y = 0; y < h; ++y) {
        const uint8_t* s = bgra.data() + static_cast<size_t>(y) * static_cast<size_t>(w) * 4;
        uint8_t* d = pic.row(y);
        for (int x = 0; x < w; ++x) {
            int colour_x = x, mask_x = -1;
            if (alpha_layout) {
                // Cell i holds its colour columns, then their masks; columns past the last whole
                // cell form one more pair at the end.
                const int cell = std::min(x / cw, cell_count);
                const int width = cell < cell_count ? cw : w - cell_count * cw;
                const int inner = x - cell * cw;
                colour_x = 2 * cell * cw + inner;
                mask_x = colour_x + width;
            }
            uint8_t* c = d + 3 * colour_x;
            c[0] = s[4 * x];
            c[1] = s[4 * x + 1];
            c[2] = s[4 * x + 2];
            if (mask_x >= 0) {
                const auto m = static_cast<uint8_t>(255 - s[4 * x + 3]);
                uint8_t* k = d + 3 * mask_x;
                k[0] = k[1] = k[2] = m;
            }
        }
    }
    out = std::move(pic);
    return true;
}

} // namespace velmor
