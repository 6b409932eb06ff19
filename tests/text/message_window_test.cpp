// The message window drawn into a picture: background blend, page text, shadows, and one golden
// picture of a page in the default font.
#include "graphics/screenshot.h"
#include "support/test_support.h"
#include "text/message_window.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace velmor {
namespace {

// Blends a message window into a small picture of one colour and compares single pixels with
// values worked out by hand, then compares a whole rendered page with a stored picture. The
// fixture sets up the window, a text layer and a picture of the same size; a test changes
// settings, may place text pixels, draws, and reads pixels back. Drawing blends into what the
// picture already holds, so it must be filled again before a second draw. Pixels are written blue,
// green, red, whereas window_color is 0xRRGGBB.
struct Pixel {
    int b, g, r;
    bool operator==(const Pixel&) const = default;
};

Pixel at(const Surface& s, int x, int y) {
    const uint8_t* p = s.row(y) + 3 * x;
    return {p[0], p[1], p[2]};
}

// Values must lie in 0 to 255, as the casts keep only the low eight bits. Coordinates are not
// checked against the surface.
void set(Surface& s, int x, int y, Pixel v) {
    uint8_t* p = s.row(y) + 3 * x;
    p[0] = static_cast<uint8_t>(v.b);
    p[1] = static_cast<uint8_t>(v.g);
    p[2] = static_cast<uint8_t>(v.r);
}

// googletest finds this operator through Pixel's namespace and uses it to print the channels when
// a comparison fails.
std::ostream& operator<<(std::ostream& o, const Pixel& p) {
    return o << p.b << "," << p.g << "," << p.r;
}

// The order of the members matters: the engine fixture is built from the directory's path, and e
// refers to the engine inside it. Destruction runs in reverse, so the directory outlives the
// engine.
struct WindowFixture : ::testing::Test {
    test::TempDir dir;
    test::EngineFixture f{dir.path()};
    Engine& e = *f.engine;
    Surface picture;

    WindowFixture() {
        e.message_window.window_left = 10;
        e.message_window.window_top = 10;
        e.message_window.window_right = 49;
        e.message_window.window_bottom = 29;
        e.text_layer.create(64, 40);
        picture.create(64, 40);
        picture.fill(50, 100, 200);
    }
    // The rectangle runs to the last column and row, 63 and 39, so the whole picture is redrawn.
    void draw() { draw_message_window(e, picture, {0, 0, 63, 39}); }
    // Writes a text pixel directly, without a font. The colour must already be multiplied by the
    // coverage, and the index relies on the layer being 64 pixels wide.
    void put_text(int x, int y, uint8_t a, Pixel colour_layer) {
        e.text_layer.coverage[static_cast<size_t>(y) * 64 + x] = a;
        set(e.text_layer.colour, x, y, colour_layer);
    }
};

TEST_F(WindowFixture, BackgroundIsAMultiplyInsideTheWindowOnly) {
    // Each channel becomes p * 153 / 255, so 50, 100, 200 turns into 30, 60, 120.
    e.message_window.window_color = 0x999999; // 153: 60 %
    draw();
    EXPECT_EQ(at(picture, 10, 10), (Pixel{30, 60, 120}));
    EXPECT_EQ(at(picture, 49, 29), (Pixel{30, 60, 120})); // right and bottom are inclusive
    EXPECT_EQ(at(picture, 50, 29), (Pixel{50, 100, 200}));
    EXPECT_EQ(at(picture, 9, 10), (Pixel{50, 100, 200}));

    picture.fill(50, 100, 200);
    // Channels are scaled separately: red 200 * 0 / 255 is 0, green 100 * 128 / 255 is 50, and
    // blue 50 * 255 / 255 stays 50.
    e.message_window.window_color = 0x0080ff; // red 0, green 128, blue 255
    draw();
    EXPECT_EQ(at(picture, 20, 20), (Pixel{50, 50, 0}));

    picture.fill(50, 100, 200);
    e.message_window.window_color = 0xffffff;
    draw();
    EXPECT_EQ(at(picture, 20, 20), (Pixel{50, 100, 200}));
}

TEST_F(WindowFixture, DirtyRectangleLimitsTheRedraw) {
    // Column 20 is inside the window but left of the rectangle, so it stays as it was; column 30
    // is the first one redrawn.
    draw_message_window(e, picture, {30, 0, 63, 39});
    EXPECT_EQ(at(picture, 20, 20), (Pixel{50, 100, 200}));
    EXPECT_EQ(at(picture, 30, 20), (Pixel{30, 60, 120}));
}

TEST_F(WindowFixture, TextOverTheBackgroundWithItsShadow) {
    // White leaves the background unchanged, so every difference below comes from text or shadow.
    e.message_window.window_color = 0xffffff;
    e.message_window.shadow = 1;
    put_text(20, 20, 255, {255, 255, 255});
    put_text(21, 20, 128, {0, 0, 128}); // red text at half coverage, already multiplied
    draw();
    EXPECT_EQ(at(picture, 20, 20), (Pixel{255, 255, 255}));
    // Darkened by the full pixel to its left, then half covered: T[0][127] + 128.
    EXPECT_EQ(at(picture, 21, 20), (Pixel{0, 0, 128}));
    // The one-pixel shadow of the half-covered pixel: T[p][127].
    EXPECT_EQ(at(picture, 22, 20), (Pixel{50 * 127 / 255, 100 * 127 / 255, 200 * 127 / 255}));
    // Without a set distance the shadow falls one pixel to the right and not downwards.
    EXPECT_EQ(at(picture, 20, 21), (Pixel{50, 100, 200}));

    // Clearing removes the half-covered pixel as well, whose shadow would otherwise fall on (23,
    // 23). The set distance replaces the one-pixel shadow: (20, 20) now darkens (22, 23) and no
    // longer (21, 20).
    e.text_layer.clear();
    put_text(20, 20, 255, {255, 255, 255});
    picture.fill(50, 100, 200);
    e.message_window.shade_distance_set = true;
    e.message_window.shade_dx = 2;
    e.message_window.shade_dy = 3;
    draw();
    EXPECT_EQ(at(picture, 21, 20), (Pixel{50, 100, 200}));
    EXPECT_EQ(at(picture, 22, 23), (Pixel{0, 0, 0}));
}

TEST_F(WindowFixture, HiddenTextLeavesTheBackground) {
    put_text(20, 20, 255, {255, 255, 255});
    e.message_window.text_hidden = true;
    draw();
    EXPECT_EQ(at(picture, 20, 20), (Pixel{30, 60, 120}));
    picture.fill(50, 100, 200);
    // Reset so that the second draw depends on text_visible alone.
    e.message_window.text_hidden = false;
    e.message_window.text_visible = false; // `textmode 0`: no window at all
    draw();
    EXPECT_EQ(at(picture, 20, 20), (Pixel{50, 100, 200}));
}

// Packs the rows from the top without padding and swaps blue and red, giving the layout that
// read_png and write_png_rgb use here.
std::vector<uint8_t> to_rgb(const Surface& s) {
    std::vector<uint8_t> rgb;
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x) {
            Pixel p = at(s, x, y);
            rgb.insert(rgb.end(),
                       {static_cast<uint8_t>(p.r), static_cast<uint8_t>(p.g), static_cast<uint8_t>(p.b)});
        }
    return rgb;
}

TEST(MessageWindowPicture, PageInTheDefaultFont) {
    auto run = test::run_game(
        "*define\ngame\n*start\nsetwindow 21,16,23,12,26,26,0,14,0,1,1,#999999,0,0,639,479\nrubyon\n"
        "「こんにちは、世界。」これは日本語の表示テストです。漢字、かな、カタカナ、ＡＢＣabc123。\n"
        "#ffc080色を変えた行と(漢字/かんじ)のルビ。\n"
        "shadedistance 2,2\n#ffffff影をずらした行です。@\n");
    ASSERT_FALSE(run->failed) << run->error_message;
    // This refers to a surface inside the run's engine, so run must stay alive until the
    // comparison is done.
    const Surface& screen = run->engine().graphics.display;
    const std::filesystem::path golden =
        std::filesystem::path(VELMOR_SOURCE_DIR) / "tests/text/golden/page_default_font.png";
    std::vector<uint8_t> actual = to_rgb(screen);
    int w = 0, h = 0;
    std::vector<uint8_t> expected;
    const bool have = test::read_png(golden, w, h, expected);
    // The comparison is exact, so a single differing byte fails it. An unreadable golden picture
    // counts as a difference too, and then the sizes are not looked at.
    const bool same = have && w == screen.width && h == screen.height && expected == actual;
    if (!same) {
        auto out = golden.parent_path() / "page_default_font.actual.png";
        write_png_rgb(out.string(), actual.data(), screen.width, screen.height, nullptr);
        ADD_FAILURE() << "the page differs from " << golden << "; the actual picture is " << out;
    }
}

} // namespace
} // namespace velmor
