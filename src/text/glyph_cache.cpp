// The glyph rasterizer and its cache.
#include "text/glyph_cache.h"

#include <algorithm>

namespace velmor {
namespace {

// More distinct cells than this are a script cycling through sizes; start over rather than grow.
constexpr size_t max_cached_cells = 32768;

} // namespace

void rasterize_unit(FontLibrary& fonts, const GlyphStyle& style, std::string_view unit, Coverage& scratch,
                    Coverage& cell) {
    const int w = style.width, h = style.height;
    cell.create(w, h);
    if (w <= 0 || h <= 0) return;
    scratch.create(3 * w, 3 * h);
    std::vector<char32_t> chars;
    cp932_unit_chars(unit, chars);
    FontRequest request{style.face, 3 * h, 3 * w / 2, style.vertical};
    fonts.render(request, chars, 0, scratch);
    if (style.bold) {
        // Weight 700 on a face without a bold design is a one-pixel overstrike, and bold draws
        // the text once more one pixel to the right: each scratch pixel takes the brightest of
        // itself and the two to its left.
        for (int y = 0; y < scratch.height; ++y) {
            uint8_t* row = &scratch.at(0, y);
            for (int x = scratch.width - 1; x >= 1; --x) {
                uint8_t m = std::max(row[x], row[x - 1]);
                if (x >= 2) m = std::max(m, row[x - 2]);
                row[x] = m;
            }
        }
    }
    reduce_thirds(scratch, cell);
}

void reduce_thirds(const Coverage& scratch, Coverage& cell) {
    // Each output pixel is its 3 x 3 block weighted 1 2 1 / 2 4 2 / 1 2 1, divided by 16.
    const int w = std::min(cell.width, scratch.width / 3), h = std::min(cell.height, scratch.height / 3);
    for (int j = 0; j < h; ++j) {
        const uint8_t* r0 = scratch.values.data() + static_cast<size_t>(3 * j) * scratch.width;
        const uint8_t* r1 = r0 + scratch.width;
        const uint8_t* r2 = r1 + scratch.width;
        for (int i = 0; i < w; ++i) {
            const int x = 3 * i;
            int sum = r0[x] + 2 * r0[x + 1] + r0[x + 2] + 2 * r1[x] + 4 * r1[x + 1] + 2 * r1[x + 2] + r2[x] +
                      2 * r2[x + 1] + r2[x + 2];
            cell.at(i, j) = static_cast<uint8_t>(sum / 16);
        }
    }
}

uint32_t GlyphCache::face_id(std::string_view face) {
    for (size_t i = 0; i < faces_.size(); ++i)
        if (faces_[i] == face) return static_cast<uint32_t>(i);
    faces_.emplace_back(face);
    return static_cast<uint32_t>(faces_.size() - 1);
}

const Coverage& GlyphCache::cell(FontLibrary& fonts, const GlyphStyle& style, std::string_view unit) {
    uint16_t code = 0;
    if (!unit.empty()) code = static_cast<uint16_t>(static_cast<unsigned char>(unit[0]) << 8);
    if (unit.size() > 1) code |= static_cast<unsigned char>(unit[1]);
    // face 16 bits | width 12 | height 12 | bold 1 | vertical 1 | unit 16
    uint64_t key = (uint64_t{face_id(style.face)} & 0xffff) << 42 | (uint64_t(style.width) & 0xfff) << 30 |
                   (uint64_t(style.height) & 0xfff) << 18 | uint64_t{style.bold} << 17 |
                   uint64_t{style.vertical} << 16 | code;
    auto it = cells_.find(key);
    if (it != cells_.end()) return it->second;
    if (cells_.size() >= max_cached_cells) cells_.clear();
    Coverage cell;
    rasterize_unit(fonts, style, unit.substr(0, 2), scratch_, cell);
    return cells_.emplace(key, std::move(cell)).first->second;
}

} // namespace velmor
