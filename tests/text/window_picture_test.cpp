// The message window's background picture through the image loader: every tag, format and
// transparency mode, the window rectangle it gives, and the loader's errors.
#include "graphics/image_fixtures.h"

#include <gtest/gtest.h>

namespace velmor {
namespace {

using test::Files;
using test::Pixels;

constexpr uint32_t blue = 0x0000ff, magenta = 0xff00ff, red = 0xc00000, green = 0x00c800;

// 60 x 30: magenta (the top-left key) in columns 0..39, red from 40 on.
Pixels keyed_picture() {
    Pixels p(60 * 30);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 60; ++x) p[static_cast<size_t>(y * 60 + x)] = x < 40 ? magenta : red;
    return p;
}

// 120 x 30 in the alpha layout: green colour half, mask opaque (black) in columns 0..39 and
// transparent (white) from 40 on.
Pixels alpha_picture() {
    Pixels p(120 * 30);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 120; ++x)
            p[static_cast<size_t>(y * 120 + x)] = x < 60 ? green : x < 100 ? 0x000000u : 0xffffffu;
    return p;
}

// 60 x 30 green, opaque in columns 0..39 and fully transparent from 40 on.
std::string alpha_png() {
    std::vector<uint8_t> alpha(60 * 30);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 60; ++x) alpha[static_cast<size_t>(y * 60 + x)] = x < 40 ? 255 : 0;
    return test::make_png(60, 30, test::solid(60, 30, green), alpha);
}

const Files& files() {
    static const Files f = {{"win.bmp", test::make_bmp(60, 30, keyed_picture())},
                            {"wina.bmp", test::make_bmp(120, 30, alpha_picture())},
                            {"win.png", test::make_png(60, 30, keyed_picture())},
                            {"wina.png", alpha_png()}};
    return f;
}

// A blue screen, the window picture at (20, 30) and one character of text inside it at (22, 32).
std::string script(const std::string& tag) {
    return "*define\ngame\n*start\nbg #0000ff,1\nsetwindow 22,32,3,2,16,16,0,0,0,0,0,\"" + tag +
           "\",20,30\nあ\nend\n";
}

// Screen points right of the text: picture columns 35 and 50.
constexpr int left_x = 55, right_x = 70, y = 45;

TEST(WindowPicture, EveryTagOfTheImageLoader) {
    const struct {
        const char* tag;
        uint32_t left, right;
        int window_right, window_bottom;
    } cases[] = {
        {":l;win.bmp", blue, red, 79, 59},    // the top-left colour is transparent
        {":c;win.bmp", magenta, red, 79, 59}, // copied whole
        {"win.bmp", blue, red, 79, 59},       // no option part: `transmode`'s default, leftup
        {":a;wina.bmp", green, blue, 79, 59}, // mask half: the window is the visible half wide
        {":c;win.png", magenta, red, 79, 59}, // PNG
        {":a;wina.png", green, blue, 79, 59}, // PNG alpha in the alpha layout
        {":c;>60,30,#00c800", green, green, 79, 59},
        // Two cells: one cell is drawn, and the window is one cell wide.
        {":c;>80,30,#00c800#c80000", green, blue, 59, 59},
    };
    for (const auto& c : cases) {
        auto run = test::run_pictures(files(), script(c.tag));
        ASSERT_FALSE(run->failed) << c.tag << ": " << run->error_message;
        const MessageWindow& w = run->engine().message_window;
        EXPECT_EQ(w.window_right, c.window_right) << c.tag;
        EXPECT_EQ(w.window_bottom, c.window_bottom) << c.tag;
        const test::Frame f = test::shown_frame(run->engine());
        EXPECT_EQ(f.at(left_x, y), c.left) << c.tag;
        EXPECT_EQ(f.at(right_x, y), c.right) << c.tag;
        EXPECT_EQ(f.at(right_x, 25), blue) << c.tag << ": above the window";
    }
}

TEST(WindowPicture, LoaderErrorsNameTheFile) {
    const struct {
        const char* tag;
        const char* title;
        const char* message;
    } cases[] = {
        {":c;nope.bmp", "ロードエラー", "ファイルnope.bmpを開けません。"},
        {":c;win.xyz", "ロードエラー", "ファイルwin.xyzを開けません。"},
    };
    Files with_unknown = files();
    with_unknown.emplace_back("win.xyz", "not a picture");
    for (const auto& c : cases) {
        auto run = test::run_pictures(with_unknown, script(c.tag));
        ASSERT_TRUE(run->failed) << c.tag;
        EXPECT_EQ(run->error_title, c.title) << c.tag;
        EXPECT_EQ(run->error_message, c.message) << c.tag;
    }
}

} // namespace
} // namespace velmor
