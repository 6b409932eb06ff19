// `createdummy` and `font2bmp` write BMP pictures of text into the game folder.
#include "support/test_support.h"

#include <gtest/gtest.h>

namespace velmor {
namespace {

TEST(DebugPictures, PlaceholderAndFontSample) {
    auto run = test::run_game(
        "*define\ncreatedummy \"dummy.bmp\"\ngame\n*start\nfont2bmp \"ＭＳ ゴシック\",8,16\nend\n");
    ASSERT_FALSE(run->failed) << run->error_message;
    std::string dummy = run->dir.read("dummy.bmp");
    ASSERT_EQ(dummy.size(), 54u + 640u * 3u * 480u);
    // White, with the name drawn in black over row 180 onwards (bottom-up rows).
    auto pixel = [&](int x, int y) {
        return static_cast<unsigned char>(dummy[54 + (479 - y) * 1920 + 3 * x]);
    };
    EXPECT_EQ(pixel(0, 0), 255);
    int dark = 0;
    for (int y = 180; y < 280; ++y)
        for (int x = 0; x < 400; ++x) dark += pixel(x, y) < 128;
    EXPECT_GT(dark, 1000);
    std::string sample = run->dir.read("testfont.bmp");
    EXPECT_EQ(sample.size(), 54u + 57u * 8u * 3u * 16u);
}

TEST(DebugPictures, SizeMustBePositive) {
    auto run = test::run_game("*define\ngame\n*start\nfont2bmp \"a\",0,16\nend\n");
    ASSERT_TRUE(run->failed);
    EXPECT_EQ(run->error_message, "font2bmpの文字サイズ指定が間違っています。");
}

} // namespace
} // namespace velmor
