// The SPB decoder: scan order, round trips through the encoder, damaged streams.
#include "graphics/image_decoders.h"
#include "support/archive_writer.h"

#include <gtest/gtest.h>

#include <random>

namespace velmor {
namespace {

using test::BitWriter;

// The span only looks at the string's bytes, so the string has to live until the call returns.
bool decode(const std::string& bytes, Surface& out) {
    return decode_spb(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), out);
}

// Every value is the previous one plus 1 (3-bit code 7, one more bit 0: m = 1, k = 1), so each
// pixel shows its place in the scan.
TEST(Spb, SerpentineScanOrder) {
    BitWriter bits;
    // The header is width and height, 16 bits each. Every plane then starts with an 8-bit value,
    // and two groups of four differences supply the other eight of its nine pixels. The last put
    // in a group holds four 1-bit differences, each meaning plus 1.
    bits.put(3, 16);
    bits.put(3, 16);
    for (int plane = 0; plane < 3; ++plane) {
        bits.put(10 * plane, 8);
        for (int group = 0; group < 2; ++group) {
            bits.put(7, 3);
            bits.put(0, 1);
            bits.put(0xf, 4);
        }
    }
    Surface s;
    ASSERT_TRUE(decode(bits.bytes(), s));
    ASSERT_EQ(s.width, 3);
    ASSERT_EQ(s.height, 3);
    // Odd rows run from right to left, so (0, 1) is the sixth value. Planes start at 0, 10 and 20
    // and map to bytes 0, 1 and 2 of a pixel, so its third byte is 5 + 20 = 25.
    const int order[3][3] = {{0, 1, 2}, {5, 4, 3}, {6, 7, 8}}; // [y][x]
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            for (int c = 0; c < 3; ++c) EXPECT_EQ(s.row(y)[3 * x + c], order[y][x] + 10 * c) << x << "," << y;
}

TEST(Spb, RoundTrips) {
    std::mt19937 rng(11);
    struct Case {
        int w, h;
        int kind; // 0 flat, 1 gentle gradient, 2 noise
    };
    // The sizes vary how the last group of four fills up: 1 x 1 has no difference at all, 5 x 1
    // exactly one group, and 2 x 2 only three values for its group. The fixed seed keeps the noise
    // the same on each run.
    const Case cases[] = {{1, 1, 2}, {1, 7, 1},  {2, 2, 2},  {3, 3, 1},
                          {7, 4, 2}, {16, 5, 0}, {33, 9, 1}, {5, 1, 2}};
    for (const auto& c : cases) {
        std::vector<uint8_t> bgr(static_cast<size_t>(c.w) * c.h * 3);
        for (size_t i = 0; i < bgr.size(); ++i)
            bgr[i] = c.kind == 0   ? 77
                     : c.kind == 1 ? static_cast<uint8_t>(i * 3 / 2)
                                   : static_cast<uint8_t>(rng());
        Surface s;
        ASSERT_TRUE(decode(test::spb_encode(c.w, c.h, bgr), s)) << c.w << "x" << c.h;
        ASSERT_EQ(s.width, c.w);
        ASSERT_EQ(s.height, c.h);
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w * 3; ++x)
                ASSERT_EQ(s.row(y)[x], bgr[static_cast<size_t>(y) * c.w * 3 + x])
                    << c.w << "x" << c.h << " " << x << "," << y;
    }
}

TEST(Spb, DamagedStreamsAreRefused) {
    std::vector<uint8_t> bgr(8 * 8 * 3);
    for (size_t i = 0; i < bgr.size(); ++i) bgr[i] = static_cast<uint8_t>(i * 37);
    const std::string good = test::spb_encode(8, 8, bgr);
    std::string huge;
    test::put_be(huge, 0xffff, 2);
    test::put_be(huge, 0xffff, 2);
    huge += std::string(64, '\0'); // far fewer bits than 65535 x 65535 pixels need
    std::string zero_width;
    test::put_be(zero_width, 0, 2);
    test::put_be(zero_width, 4, 2);
    zero_width += std::string(16, '\0');
    const std::pair<const char*, std::string> cases[] = {
        {"empty", ""},
        {"short header", good.substr(0, 3)},
        {"huge size", huge},
        {"zero width", zero_width},
        {"cut in the first plane", good.substr(0, 12)},
        {"cut in the last plane", good.substr(0, good.size() - 2)},
    };
    for (const auto& [what, bytes] : cases) {
        Surface s;
        // The target gets a size of its own first, so a decoder that resized it before finding the
        // damage would be noticed.
        s.create(2, 2);
        EXPECT_FALSE(decode(bytes, s)) << what;
        EXPECT_EQ(s.width, 2) << what << ": a failed decode leaves the target alone";
    }
}

} // namespace
} // namespace velmor
