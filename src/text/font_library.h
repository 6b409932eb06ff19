// Fonts through fontconfig and FreeType: face names as scripts write them matched to installed
// families, and characters rendered as 8-bit coverage.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velmor {

// 8-bit coverage, rows top-down.
struct Coverage {
    int width = 0, height = 0;
    std::vector<uint8_t> values;

    void create(int w, int h) {
        width = w;
        height = h;
        values.assign(static_cast<size_t>(w) * h, 0);
    }
    uint8_t& at(int x, int y) { return values[static_cast<size_t>(y) * width + x]; }
    uint8_t at(int x, int y) const { return values[static_cast<size_t>(y) * width + x]; }
};

// A font as the script asks for it: the cell height and the average half-width character width,
// the two sizes a font is created with.
struct FontRequest {
    std::string_view face; // cp932; empty means the default gothic face
    int cell_height = 0;
    int half_width = 0;
    bool vertical = false; // upright full-width glyphs with vertical punctuation forms
};

class FontLibrary {
public:
    FontLibrary();
    ~FontLibrary();
    FontLibrary(const FontLibrary&) = delete;
    FontLibrary& operator=(const FontLibrary&) = delete;

    // Draws the characters side by side from pen x `x0`, the cell's top at row 0, into `out`
    // (kept where it is brighter: two draws overlap as the light of both). A character the face
    // lacks draws the face's own missing-glyph shape.
    void render(const FontRequest& request, std::span<const char32_t> chars, int x0, Coverage& out);
    // The file the face name resolves to (for tests and the log).
    std::string face_file(std::string_view face_cp932);
    // The font menu's list: installed fixed-pitch families that cover Japanese, by their
    // Japanese names where they have one, UTF-8, sorted.
    std::vector<std::string> font_menu_families();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The Unicode characters of one cp932 text unit (a two-byte character, or single bytes).
void cp932_unit_chars(std::string_view bytes, std::vector<char32_t>& out);

} // namespace velmor
