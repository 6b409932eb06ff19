// Glyph cells of the message window: characters drawn three times larger, smoothed down to the
// glyph size, kept per (face, size, weight, direction, character).
#pragma once

#include "text/font_library.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace velmor {

struct GlyphStyle {
    std::string_view face; // cp932
    int width = 0, height = 0;
    bool bold = false;
    bool vertical = false;
};

class GlyphCache {
public:
    // The coverage cell (style.width x style.height) of a two-byte text unit.
    const Coverage& cell(FontLibrary& fonts, const GlyphStyle& style, std::string_view unit);
    size_t size() const { return cells_.size(); }
    void clear() { cells_.clear(); }

private:
    uint32_t face_id(std::string_view face);

    std::vector<std::string> faces_;
    std::unordered_map<uint64_t, Coverage> cells_;
    Coverage scratch_;
};

// The rasterizer without the cache: drawn at three times the size, thickened for bold, then
// smoothed down with the 1 2 1 filter.
void rasterize_unit(FontLibrary& fonts, const GlyphStyle& style, std::string_view unit, Coverage& scratch,
                    Coverage& cell);
// Reduces coverage drawn three times larger 3 : 1 with the weights 1 2 1 / 2 4 2 / 1 2 1.
void reduce_thirds(const Coverage& scratch, Coverage& cell);

} // namespace velmor
