// Face names matched through fontconfig, the font menu's list, and the rasterizer's edge cases.
#include "core/cp932.h"
#include "text/glyph_cache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace velmor {
namespace {

TEST(FontLibrary, ScriptFaceNamesFindTheIpaFonts) {
    FontLibrary fonts;
    const std::pair<const char*, const char*> cases[] = {
        {"ＭＳ ゴシック", "ipag.ttf"},    {"ＭＳ 明朝", "ipam.ttf"},
        {"ＭＳ Ｐゴシック", "ipagp.ttf"}, {"", "ipag.ttf"},
        {"IPAMincho", "ipam.ttf"},
    };
    for (const auto& [face, file] : cases) {
        // Debian links fonts-japanese-*.ttf to the IPA files.
        std::string path = std::filesystem::canonical(fonts.face_file(utf8_to_cp932(face))).string();
        EXPECT_NE(path.find(file), std::string::npos) << face << " -> " << path;
    }
    // A face nobody installed still gets a face that covers Japanese.
    EXPECT_FALSE(fonts.face_file(utf8_to_cp932("存在しない書体")).empty());
}

TEST(FontLibrary, MenuListsFixedPitchJapaneseFamiliesByTheirJapaneseNames) {
    FontLibrary fonts;
    auto families = fonts.font_menu_families();
    auto has = [&](const char* name) {
        return std::find(families.begin(), families.end(), name) != families.end();
    };
    EXPECT_TRUE(std::is_sorted(families.begin(), families.end()));
    EXPECT_TRUE(has("IPAゴシック"));
    EXPECT_TRUE(has("IPA明朝"));
    EXPECT_FALSE(has("IPAGothic")) << "the Japanese name stands for the face";
    EXPECT_FALSE(has("IPA Pゴシック")) << "proportional faces are not offered";
}

TEST(GlyphCache, CellsPerStyleAndFallback) {
    FontLibrary fonts;
    GlyphCache cache;
    const std::string face = SJ("ＭＳ ゴシック");
    GlyphStyle plain{face, 26, 26, false, false};
    GlyphStyle bold{face, 26, 26, true, false};
    const Coverage& a = cache.cell(fonts, plain, SJ("あ"));
    ASSERT_EQ(a.width, 26);
    ASSERT_EQ(a.height, 26);
    auto ink = [](const Coverage& c) {
        long sum = 0;
        for (uint8_t v : c.values) sum += v;
        return sum;
    };
    EXPECT_GT(ink(a), 0);
    EXPECT_GT(ink(cache.cell(fonts, bold, SJ("あ"))), ink(a));
    EXPECT_EQ(cache.size(), 2u);
    cache.cell(fonts, plain, SJ("あ"));
    EXPECT_EQ(cache.size(), 2u);
    // User-defined characters the face lacks draw its missing-glyph shape, the same each time.
    const Coverage& u1 = cache.cell(fonts, plain, "\xf0\x40");
    const Coverage& u2 = cache.cell(fonts, plain, "\xf0\x41");
    EXPECT_EQ(u1.values, u2.values);
    // A blank and two half-width letters in one cell.
    EXPECT_EQ(ink(cache.cell(fonts, plain, SJ("　"))), 0);
    EXPECT_GT(ink(cache.cell(fonts, plain, "ab")), 0);
}

} // namespace
} // namespace velmor
