// The window's picture: only presented areas are taken, presents between paints cost one
// conversion, and a scaled screen is centred between black bars.
#include "platform/desktop/frame_painter.h"

#include <gtest/gtest.h>

#include <vector>

namespace velmor::test {
namespace {

constexpr uint32_t red = 0xff0000, blue = 0x0000ff, green = 0x00ff00, black = 0;

// A frame in the engine's layout (bottom-up BGR rows) of one colour.
struct Frame {
    int w, h, stride;
    std::vector<uint8_t> pixels;
    Frame(int width, int height, uint32_t rgb) : w(width), h(height), stride((width * 3 + 3) / 4 * 4) {
        pixels.assign(static_cast<size_t>(stride) * h, 0);
        fill(0, 0, w, h, rgb);
    }
    void fill(int x0, int y0, int fw, int fh, uint32_t rgb) {
        for (int y = y0; y < y0 + fh; ++y)
            for (int x = x0; x < x0 + fw; ++x) {
                uint8_t* p = &pixels[static_cast<size_t>(h - 1 - y) * stride + 3 * x];
                p[0] = rgb & 0xff;
                p[1] = (rgb >> 8) & 0xff;
                p[2] = (rgb >> 16) & 0xff;
            }
    }
    FrameView view(std::optional<FrameArea> changed = std::nullopt) const {
        return {pixels.data(), w, h, stride, changed};
    }
};

uint32_t at(const std::vector<uint32_t>& px, int aw, int x, int y) {
    return px[static_cast<size_t>(y) * aw + x];
}

TEST(FramePainter, OnlyTheChangedAreaOfAPresentIsTaken) {
    FramePainter painter;
    painter.resize(64, 48);
    Frame f(64, 48, red);
    painter.present(f.view(), 64, 48);
    painter.paint_to_pixels(64, 48);
    // The frame changes in two places, but the present names only one of them.
    f.fill(10, 20, 8, 4, blue);
    f.fill(40, 5, 4, 4, green);
    const FrameArea widget = painter.present(f.view(FrameArea{10, 20, 8, 4}), 64, 48);
    const auto px = painter.paint_to_pixels(64, 48);
    EXPECT_EQ(at(px, 64, 10, 20), blue);
    EXPECT_EQ(at(px, 64, 17, 23), blue);
    EXPECT_EQ(at(px, 64, 41, 6), red);
    // The part of the widget to draw again holds the area (a pixel more each way at 1:1).
    EXPECT_LE(widget.x, 10);
    EXPECT_LE(widget.y, 20);
    EXPECT_GE(widget.x + widget.width, 18);
    EXPECT_GE(widget.y + widget.height, 24);
    EXPECT_LE(widget.width, 10);
    EXPECT_LE(widget.height, 6);
    // Nothing changed: nothing to draw.
    EXPECT_TRUE(painter.present(f.view(FrameArea{}), 64, 48).empty());
}

TEST(FramePainter, PresentsBetweenTwoPaintsAreConvertedOnce) {
    FramePainter painter;
    painter.resize(64, 48);
    Frame f(64, 48, black);
    painter.present(f.view(), 64, 48);
    painter.paint_to_pixels(64, 48);
    const int before = painter.conversions();
    const struct {
        int x, y;
        uint32_t rgb;
    } steps[] = {{0, 0, red}, {30, 10, blue}, {50, 40, green}};
    for (const auto& s : steps) {
        f.fill(s.x, s.y, 4, 4, s.rgb);
        painter.present(f.view(FrameArea{s.x, s.y, 4, 4}), 64, 48);
    }
    EXPECT_EQ(painter.conversions(), before);
    const auto px = painter.paint_to_pixels(64, 48);
    EXPECT_EQ(painter.conversions(), before + 1);
    for (const auto& s : steps) EXPECT_EQ(at(px, 64, s.x + 1, s.y + 1), s.rgb) << s.x;
    // A paint with nothing presented converts nothing.
    painter.paint_to_pixels(64, 48);
    EXPECT_EQ(painter.conversions(), before + 1);
}

TEST(FramePainter, AScaledScreenIsCentredBetweenBlackBars) {
    FramePainter painter;
    painter.resize(320, 240);
    Frame f(320, 240, red);
    f.fill(160, 0, 160, 240, blue);
    painter.present(f.view(), 1280, 800);
    // 320x240 in 1280x800: scale 10/3, a 1067x800 picture with bars of 106 and 107 pixels.
    const auto placed = painter.placement(1280, 800);
    EXPECT_EQ(placed.width, 1067);
    EXPECT_EQ(placed.height, 800);
    EXPECT_EQ(placed.x, 106);
    const auto px = painter.paint_to_pixels(1280, 800);
    EXPECT_EQ(at(px, 1280, 50, 400), black);
    EXPECT_EQ(at(px, 1280, 1230, 400), black);
    EXPECT_EQ(at(px, 1280, 120, 5), red);
    EXPECT_EQ(at(px, 1280, 1160, 795), blue);
    // A later small change is scaled over its own area only and lands where it should.
    f.fill(0, 0, 16, 16, green);
    const FrameArea widget = painter.present(f.view(FrameArea{0, 0, 16, 16}), 1280, 800);
    EXPECT_LE(widget.width, 16 * 10 / 3 + 3);
    const auto again = painter.paint_to_pixels(1280, 800);
    EXPECT_EQ(at(again, 1280, 106 + 20, 20), green);
    EXPECT_EQ(at(again, 1280, 106 + 200, 200), red);
    // Widget points map back to the screen.
    int x = 0, y = 0;
    painter.to_screen(106 + 1066, 799, 1280, 800, x, y);
    EXPECT_EQ(x, 319);
    EXPECT_EQ(y, 239);
    painter.to_screen(10, 10, 1280, 800, x, y);
    EXPECT_EQ(x, 0);
}

TEST(FramePainter, ALentFrameIsReadAtThePaintAndCopiedWhenAnotherFollows) {
    FramePainter painter;
    painter.resize(64, 48);
    auto lent = std::make_shared<Frame>(64, 48, red);
    FrameView view = lent->view();
    view.owner = lent;
    painter.present(view, 64, 48);
    painter.paint_to_pixels(64, 48);
    // The presenter changes its frame only right before its next present.
    lent->fill(0, 0, 8, 8, green);
    view.changed = FrameArea{0, 0, 8, 8};
    painter.present(view, 64, 48);
    auto px = painter.paint_to_pixels(64, 48);
    EXPECT_EQ(at(px, 64, 2, 2), green);
    EXPECT_EQ(at(px, 64, 30, 30), red);
    // A frame that is not lent names a small area: the rest comes from the lent frame, copied.
    Frame own(64, 48, black);
    painter.present(own.view(FrameArea{60, 40, 4, 8}), 64, 48);
    lent.reset();
    view = {};
    px = painter.paint_to_pixels(64, 48);
    EXPECT_EQ(at(px, 64, 2, 2), green);
    EXPECT_EQ(at(px, 64, 61, 41), black);
}

TEST(FramePainter, AFrameOfAnotherSizeIsIgnored) {
    FramePainter painter;
    painter.resize(64, 48);
    Frame f(32, 32, red);
    EXPECT_TRUE(painter.present(f.view(), 64, 48).empty());
    EXPECT_EQ(at(painter.paint_to_pixels(64, 48), 64, 5, 5), black);
}

} // namespace
} // namespace velmor::test
