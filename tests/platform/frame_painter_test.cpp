// The window's picture: only presented areas are taken, presents between paints cost one
// scaling, a scaled screen is centred between black bars, and the converter and scaler are right.
#include "platform/desktop/frame_painter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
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

TEST(FramePainter, PresentsBetweenTwoPaintsAreScaledOnce) {
    FramePainter painter;
    painter.resize(64, 48);
    Frame f(64, 48, black);
    painter.present(f.view(), 128, 96);
    painter.paint_to_pixels(128, 96);
    const int before = painter.scalings();
    const struct {
        int x, y;
        uint32_t rgb;
    } steps[] = {{0, 0, red}, {30, 10, blue}, {50, 40, green}};
    for (const auto& s : steps) {
        f.fill(s.x, s.y, 4, 4, s.rgb);
        painter.present(f.view(FrameArea{s.x, s.y, 4, 4}), 128, 96);
    }
    EXPECT_EQ(painter.scalings(), before);
    const auto px = painter.paint_to_pixels(128, 96);
    EXPECT_EQ(painter.scalings(), before + 1);
    for (const auto& s : steps) EXPECT_EQ(at(px, 128, 2 * s.x + 3, 2 * s.y + 3), s.rgb) << s.x;
    // A paint with nothing presented scales nothing; at 1:1 nothing is ever scaled.
    painter.paint_to_pixels(128, 96);
    painter.present(f.view(), 64, 48);
    painter.paint_to_pixels(64, 48);
    EXPECT_EQ(painter.scalings(), before + 1);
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

TEST(FramePainter, ThePresentedFrameIsKeptWhateverThePresenterDoesNext) {
    FramePainter painter;
    painter.resize(64, 48);
    std::vector<uint8_t> rgb;
    int w = 0, h = 0;
    EXPECT_FALSE(painter.shown_rgb(rgb, w, h)) << "nothing presented yet";
    Frame f(64, 48, red);
    f.fill(0, 0, 8, 8, green);
    painter.present(f.view(), 64, 48);
    // The presenter draws on before it presents again: neither the paint nor the kept frame sees it.
    f.fill(0, 0, 64, 48, blue);
    const auto px = painter.paint_to_pixels(64, 48);
    EXPECT_EQ(at(px, 64, 2, 2), green);
    EXPECT_EQ(at(px, 64, 30, 30), red);
    ASSERT_TRUE(painter.shown_rgb(rgb, w, h));
    ASSERT_EQ(w, 64);
    ASSERT_EQ(h, 48);
    EXPECT_EQ(rgb[(2 * 64 + 2) * 3 + 1], 0xff) << "top-down rows: green at the top left";
    EXPECT_EQ(rgb[(30 * 64 + 30) * 3], 0xff) << "red elsewhere";
    EXPECT_EQ(rgb[(30 * 64 + 30) * 3 + 2], 0);
}

TEST(FramePainter, RowsConvertAtEveryLengthAndOffset) {
    std::vector<uint8_t> bgr(3 * 64 + 16);
    for (size_t i = 0; i < bgr.size(); ++i) bgr[i] = static_cast<uint8_t>(i * 37 + 11);
    for (int offset = 0; offset < 4; ++offset)
        for (int n = 0; n <= 40; ++n) {
            std::vector<uint32_t> out(static_cast<size_t>(n) + 1, 0xdeadbeef);
            // The row alone in a buffer of its own size, so a read past either end shows under ASan.
            const std::vector<uint8_t> row(bgr.begin() + 3 * offset, bgr.begin() + 3 * (offset + n));
            bgr_to_xrgb(row.data(), out.data(), n);
            for (int x = 0; x < n; ++x) {
                const uint8_t* p = bgr.data() + 3 * (offset + x);
                ASSERT_EQ(out[static_cast<size_t>(x)],
                          uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16)
                    << n << " " << x;
            }
            EXPECT_EQ(out[static_cast<size_t>(n)], 0xdeadbeefu) << "nothing written past the row";
        }
}

// The scaler against the bilinear filter worked out in floating point, pixel centres matched and
// the edges extended; any part of the destination comes out as it does in the whole.
TEST(FramePainter, TheScalerIsBilinearAndPartsMatchTheWhole) {
    const struct {
        int sw, sh, dw, dh;
    } sizes[] = {{40, 30, 72, 54}, {40, 30, 97, 61}, {7, 5, 7, 5}, {40, 30, 20, 15}, {1, 1, 9, 4}};
    for (const auto& z : sizes) {
        SCOPED_TRACE(std::to_string(z.dw) + "x" + std::to_string(z.dh));
        std::vector<uint32_t> src(static_cast<size_t>(z.sw) * z.sh);
        for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint32_t>(i * 2654435761u) & 0xffffff;
        std::vector<uint32_t> whole(static_cast<size_t>(z.dw) * z.dh, 0), part(whole.size(), 0);
        scale_bilinear(src.data(), z.sw, z.sh, z.sw * 4, whole.data(), z.dw, z.dh, z.dw * 4, 0, 0, z.dw,
                       z.dh);
        const int px0 = z.dw / 3, py0 = z.dh / 4, px1 = z.dw - z.dw / 5, py1 = z.dh - 1;
        scale_bilinear(src.data(), z.sw, z.sh, z.sw * 4, part.data(), z.dw, z.dh, z.dw * 4, px0, py0, px1,
                       py1);
        int worst = 0;
        for (int y = 0; y < z.dh; ++y)
            for (int x = 0; x < z.dw; ++x) {
                const size_t i = static_cast<size_t>(y) * z.dw + x;
                const bool inside = x >= px0 && x < px1 && y >= py0 && y < py1;
                ASSERT_EQ(part[i], inside ? whole[i] : 0u) << x << "," << y;
                const double u = std::clamp((x + 0.5) * z.sw / z.dw - 0.5, 0.0, z.sw - 1.0);
                const double v = std::clamp((y + 0.5) * z.sh / z.dh - 0.5, 0.0, z.sh - 1.0);
                const int u0 = static_cast<int>(u), v0 = static_cast<int>(v);
                const int u1 = std::min(u0 + 1, z.sw - 1), v1 = std::min(v0 + 1, z.sh - 1);
                for (int shift = 0; shift < 24; shift += 8) {
                    const auto c = [&](int sx, int sy) {
                        return (src[static_cast<size_t>(sy) * z.sw + sx] >> shift) & 0xff;
                    };
                    const double fu = u - u0, fv = v - v0;
                    const double want = (c(u0, v0) * (1 - fu) + c(u1, v0) * fu) * (1 - fv) +
                                        (c(u0, v1) * (1 - fu) + c(u1, v1) * fu) * fv;
                    worst = std::max(worst, std::abs(static_cast<int>((whole[i] >> shift) & 0xff) -
                                                     static_cast<int>(std::lround(want))));
                }
                EXPECT_EQ(whole[i] >> 24, 0u);
            }
        EXPECT_LE(worst, 3) << "8-bit weights, truncated twice";
    }
}

// The AVX2 kernels against the plain ones: scaling up (the permutes), nearly 1:1, down (the
// gathers), widths that leave a tail, and parts that start at odd columns.
TEST(FramePainter, TheVectorScalerGivesThePlainScalersBytes) {
    const struct {
        int sw, sh, dw, dh;
    } sizes[] = {{800, 600, 1440, 1080}, {320, 240, 1067, 800}, {40, 30, 41, 31}, {40, 30, 40, 77},
                 {800, 600, 640, 480},   {37, 21, 1001, 77},    {9, 3, 8, 2},     {1, 1, 13, 3}};
    for (const auto& z : sizes) {
        SCOPED_TRACE(std::to_string(z.sw) + "x" + std::to_string(z.sh) + " to " + std::to_string(z.dw) + "x" +
                     std::to_string(z.dh));
        std::vector<uint32_t> src(static_cast<size_t>(z.sw) * z.sh);
        for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint32_t>(i * 2654435761u) & 0xffffff;
        const int parts[][4] = {{0, 0, z.dw, z.dh}, {z.dw / 3 + 1, z.dh / 4, z.dw - z.dw / 5, z.dh - 1},
                                {z.dw - 1, 0, z.dw, z.dh}};
        for (const auto& r : parts) {
            std::vector<uint32_t> best(static_cast<size_t>(z.dw) * z.dh, 0), plain(best.size(), 0);
            scale_bilinear(src.data(), z.sw, z.sh, z.sw * 4, best.data(), z.dw, z.dh, z.dw * 4, r[0], r[1], r[2],
                           r[3]);
            scale_bilinear(src.data(), z.sw, z.sh, z.sw * 4, plain.data(), z.dw, z.dh, z.dw * 4, r[0], r[1], r[2],
                           r[3], ScalerKernels::Plain);
            size_t differ = 0;
            for (size_t i = 0; i < best.size() && differ == 0; ++i)
                if (best[i] != plain[i]) differ = i + 1;
            EXPECT_EQ(differ, 0u) << "first difference at " << (differ - 1) % z.dw << "," << (differ - 1) / z.dw
                                  << " in the part from " << r[0] << "," << r[1];
        }
    }
}

// A caller that puts the picture on the display itself keeps it in its own memory, at 1:1 too,
// and learns what changed; memory of a size the placement no longer has is given up.
TEST(FramePainter, ThePictureAtItsShownSizeLiesInTheCallersMemory) {
    const struct {
        int aw, ah;
    } widgets[] = {{64, 48}, {128, 96}};
    for (const auto& z : widgets) {
        SCOPED_TRACE(z.aw);
        FramePainter painter;
        painter.resize(64, 48);
        Frame f(64, 48, red);
        painter.present(f.view(), z.aw, z.ah);
        const FramePainter::Placement p = painter.placement(z.aw, z.ah);
        const int stride = p.width * 4 + 16; // wider rows than the picture's
        std::vector<uint8_t> memory(static_cast<size_t>(stride) * p.height, 0xee);
        painter.use_shown_memory(memory.data(), p.width, p.height, stride);
        ASSERT_TRUE(painter.uses_shown_memory());
        const auto shown = [&](int x, int y) {
            uint32_t v;
            std::memcpy(&v, &memory[static_cast<size_t>(y) * stride + 4 * static_cast<size_t>(x)], 4);
            return v & 0xffffff;
        };
        // The first update fills the memory whole.
        const FrameArea first = painter.update_shown(z.aw, z.ah);
        EXPECT_EQ(first.width, p.width);
        EXPECT_EQ(first.height, p.height);
        EXPECT_EQ(shown(0, 0), red);
        EXPECT_EQ(shown(p.width - 1, p.height - 1), red);
        EXPECT_EQ(memory[static_cast<size_t>(stride) - 1], 0xee) << "nothing written past a row";
        EXPECT_TRUE(painter.update_shown(z.aw, z.ah).empty()) << "nothing presented since";

        f.fill(10, 20, 8, 4, blue);
        painter.present(f.view(FrameArea{10, 20, 8, 4}), z.aw, z.ah);
        const FrameArea a = painter.update_shown(z.aw, z.ah);
        const int k = p.width / 64;
        EXPECT_LE(a.x, 10 * k);
        EXPECT_LE(a.y, 20 * k);
        EXPECT_GE(a.x + a.width, 18 * k);
        EXPECT_GE(a.y + a.height, 24 * k);
        EXPECT_LE(a.width, 8 * k + 2);
        EXPECT_EQ(shown(12 * k, 22 * k), blue);
        EXPECT_EQ(shown(40 * k, 10 * k), red);
        // The painter paints from the same memory.
        EXPECT_EQ(at(painter.paint_to_pixels(z.aw, z.ah), z.aw, p.x + 12 * k, p.y + 22 * k), blue);

        // The widget grows: the memory is of the wrong size now and is no longer touched.
        std::fill(memory.begin(), memory.end(), uint8_t{0xee});
        f.fill(0, 0, 64, 48, green);
        painter.present(f.view(), 2 * z.aw, 2 * z.ah);
        const auto px = painter.paint_to_pixels(2 * z.aw, 2 * z.ah);
        EXPECT_FALSE(painter.uses_shown_memory());
        EXPECT_EQ(at(px, 2 * z.aw, z.aw, z.ah), green);
        EXPECT_EQ(memory[0], 0xee);
    }
}

// What of an area lies outside a hole, in pieces that neither overlap nor leave a gap.
TEST(FramePainter, AnAreaLessAHoleIsCoveredOnceByItsPieces) {
    const struct {
        FrameArea a, hole;
        size_t pieces;
    } cases[] = {
        {{0, 0, 20, 10}, {0, 0, 20, 3}, 1},   // a menu bar across the top
        {{5, 5, 10, 10}, {8, 8, 2, 2}, 4},    // a hole inside
        {{5, 5, 10, 10}, {0, 0, 3, 3}, 1},    // apart
        {{5, 5, 10, 10}, {0, 0, 40, 40}, 0},  // all covered
        {{5, 5, 10, 10}, {12, 0, 10, 40}, 1}, // the right side
        {{5, 5, 10, 10}, {0, 8, 40, 2}, 2},   // a band through
        {{}, {0, 0, 4, 4}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.hole.x) + "," + std::to_string(c.hole.y));
        const auto pieces = subtract_area(c.a, c.hole);
        EXPECT_EQ(pieces.size(), c.pieces);
        const FrameArea both = intersect_areas(c.a, c.hole);
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x) {
                const auto in = [&](const FrameArea& r) {
                    return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
                };
                int covered = 0;
                for (const auto& r : pieces) covered += in(r) ? 1 : 0;
                ASSERT_EQ(covered, in(c.a) && !in(c.hole) ? 1 : 0) << x << "," << y;
                ASSERT_EQ(in(both), in(c.a) && in(c.hole)) << x << "," << y;
            }
    }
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
