// The BMP, PNG and JPEG readers: every layout gives the same pixels, damaged files are refused.
#include "graphics/image_decoders.h"
#include "graphics/image_fixtures.h"

#include <gtest/gtest.h>

namespace velmor {
namespace {

using test::BmpOptions;
using test::Pixels;

// The span borrows the string's bytes and owns nothing, so the string must outlive the decoder
// call. Temporaries passed straight into span_of inside the call live until the full expression
// ends, which is long enough.
std::span<const uint8_t> span_of(const std::string& s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// Brings both surface formats to 0xRRGGBB so that one expected picture serves them all. An 8-bit
// surface goes through its palette; anything else is read as three bytes per pixel in the order
// blue, green, red.
uint32_t pixel(const Surface& s, int x, int y) {
    const uint8_t* p = s.row(y);
    if (s.bits == 8) return s.palette[p[x]];
    return static_cast<uint32_t>(p[3 * x + 2]) << 16 | static_cast<uint32_t>(p[3 * x + 1]) << 8 | p[3 * x];
}

// 5 x 3 (odd width, so rows are padded) with four colours that survive 16-bit quantisation.
const Pixels& picture() {
    // In order of first use the palette indices are red 0, green 1, blue 2, white 3 and black 4,
    // so a table of five entries covers the picture. Each channel is 0 or 255, which 5 or 6 bits
    // can hold without loss.
    static const Pixels p = {0xff0000, 0x00ff00, 0x0000ff, 0xffffff, 0x000000, //
                             0x000000, 0xff0000, 0x00ff00, 0x0000ff, 0xffffff, //
                             0xffffff, 0x000000, 0xff0000, 0x00ff00, 0x0000ff};
    return p;
}

struct BmpCase {
    const char* name;
    BmpOptions options;
};

TEST(BmpReader, EveryDepthAndLayoutGivesThePicture) {
    const BmpCase cases[] = {
        {"8-bit", {.bits = 8}},
        {"8-bit top-down", {.bits = 8, .top_down = true}},
        {"8-bit short palette", {.bits = 8, .colors_used = 5}},
        {"8-bit gap before the bits", {.bits = 8, .colors_used = 5, .gap = 7}},
        {"4-bit", {.bits = 4}},
        {"16-bit 555", {.bits = 16}},
        {"16-bit 565 masks", {.bits = 16, .bitfields = true}},
        {"24-bit", {.bits = 24}},
        {"24-bit top-down", {.bits = 24, .top_down = true}},
        {"24-bit gap", {.bits = 24, .gap = 3}},
        {"32-bit", {.bits = 32}},
        {"32-bit masks", {.bits = 32, .bitfields = true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Surface s;
        ASSERT_TRUE(decode_bmp(span_of(test::make_bmp(5, 3, picture(), c.options)), s));
        ASSERT_EQ(s.width, 5);
        ASSERT_EQ(s.height, 3);
        // Indexed files, the 4-bit one included, must come out as 8-bit surfaces with a palette,
        // and the deeper ones as 24-bit surfaces.
        EXPECT_EQ(s.bits, c.options.bits <= 8 ? 8 : 24);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x)
                EXPECT_EQ(pixel(s, x, y), picture()[static_cast<size_t>(y * 5 + x)]) << x << "," << y;
    }
}

TEST(BmpReader, OneBitPictures) {
    // Nine pixels need a second byte per row: pixel 8 sits alone in the top bit of byte 1. The
    // three cells are 3 wide, so the last pixel is black again.
    Pixels p = test::strip(9, 2, {0x000000, 0xffffff, 0x000000});
    Surface s;
    ASSERT_TRUE(decode_bmp(span_of(test::make_bmp(9, 2, p, {.bits = 1})), s));
    for (int x = 0; x < 9; ++x) EXPECT_EQ(pixel(s, x, 1), p[static_cast<size_t>(9 + x)]);
}

TEST(BmpReader, DamagedFilesAreRefused) {
    const std::string good = test::make_bmp(5, 3, picture(), {.bits = 24});
    // Returns a copy of the good file with the low `bytes` bytes of v written at offset `at`,
    // lowest byte first; 0x7fffffff becomes ff ff ff 7f. The good file itself stays unchanged for
    // the next case.
    auto with = [&](size_t at, uint32_t v, int bytes) {
        std::string s = good;
        for (int i = 0; i < bytes; ++i) s[at + static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
        return s;
    };
    // The info header starts at byte 14, which puts the width at 18, the height at 22, the depth
    // at 28 and the compression at 30. The good file is 54 header bytes plus three rows of 16.
    // Width 0xfffffffb is -5, and the 60-byte cut leaves only 6 bytes of the colour table.
    const std::pair<const char*, std::string> cases[] = {
        {"empty", ""},
        {"signature", with(0, 'X', 1)},
        {"short header", good.substr(0, 30)},
        {"last row cut", good.substr(0, good.size() - 4)},
        {"width 0", with(18, 0, 4)},
        {"negative width", with(18, 0xfffffffb, 4)},
        {"huge height", with(22, 0x7fffffff, 4)},
        {"RLE", with(30, 1, 4)},
        {"depth 7", with(28, 7, 2)},
        {"header size past the file", with(14, 0x10000, 4)},
        {"8-bit without its table", test::make_bmp(5, 3, picture(), {.bits = 8}).substr(0, 60)},
    };
    for (const auto& [name, bytes] : cases) {
        Surface s;
        EXPECT_FALSE(decode_bmp(span_of(bytes), s)) << name;
    }
}

TEST(PngReader, ColourAndAlphaLayout) {
    // Two cells of 2 x 1: cell 0 red with alpha 255 and 0, cell 1 blue with alpha 128 and 64.
    const std::string png = test::make_png(4, 1, {0xff0000, 0xff0000, 0x0000ff, 0x0000ff}, {255, 0, 128, 64});
    Surface plain;
    ASSERT_TRUE(decode_png(span_of(png), plain));
    EXPECT_EQ(plain.width, 4);
    EXPECT_EQ(pixel(plain, 2, 0), 0x0000ffu);

    Surface laid;
    // With the alpha layout each cell of 2 pixels becomes 4: its colours, then its mask, hence 8
    // columns in all. The mask is 255 - alpha, so alpha 128 gives 0x7f and alpha 64 gives 0xbf.
    ASSERT_TRUE(decode_png(span_of(png), laid, true, 2));
    ASSERT_EQ(laid.width, 8);
    const uint32_t expected[] = {0xff0000, 0xff0000, 0x000000, 0xffffff,
                                 0x0000ff, 0x0000ff, 0x7f7f7f, 0xbfbfbf};
    for (int x = 0; x < 8; ++x) EXPECT_EQ(pixel(laid, x, 0), expected[x]) << x;
}

// One bit a pixel compresses furthest: a flat picture of a screen's size is a few hundred bytes.
TEST(PngReader, OneBitPicturesOfAScreensSize) {
    for (const bool white : {false, true}) {
        const std::string png = test::make_png_1bit(800, 600, white);
        ASSERT_LT(png.size(), 1000u);
        Surface s;
        ASSERT_TRUE(decode_png(span_of(png), s)) << png.size() << " bytes";
        ASSERT_EQ(s.width, 800);
        EXPECT_EQ(pixel(s, 799, 599), white ? 0xffffffu : 0u);
    }
}

// The alpha layout doubles the width: 8 KB of zeros announcing the largest picture would make a
// surface of twice the pixel bound (384 MiB), so it is refused before anything is allocated.
// A smaller picture still decodes in the layout.
TEST(PngReader, AlphaLayoutStaysWithinThePixelBound) {
    const std::string largest = test::make_png_1bit(8192, 8192, false);
    ASSERT_LT(largest.size(), 10000u);
    Surface s;
    EXPECT_FALSE(decode_png(span_of(largest), s, true, 1));
    EXPECT_TRUE(s.empty()) << "a refused picture leaves the surface alone";
    const std::string half = test::make_png_1bit(2048, 2048, true);
    ASSERT_TRUE(decode_png(span_of(half), s, true, 2));
    EXPECT_EQ(s.width, 4096);
}

TEST(PngReader, DamagedFilesAreRefused) {
    const std::string png = test::make_png(4, 4, test::solid(4, 4, 0x123456));
    Surface s;
    EXPECT_FALSE(decode_png(span_of(png.substr(0, png.size() / 2)), s));
    std::string bomb = png;
    // Byte 16 is the top byte of the big-endian width, after the 8-byte signature and the length
    // and type of the first chunk.
    bomb[16] = 0x7f; // width far beyond what the compressed bytes could hold
    EXPECT_FALSE(decode_png(span_of(bomb), s));
    EXPECT_FALSE(decode_png(span_of(std::string("\x89PNG")), s));
    // A text chunk that claims 2 GiB in a 44-byte file (the fuzz corpus holds it too, where the
    // malloc limit shows what libpng would allocate for it).
    std::string huge = png.substr(0, 33) + std::string("\x7f\xff\xff\xf0tEXtabc", 11);
    // 33 bytes are the signature and the complete header chunk (8 + 25). The 11 added bytes are a
    // length, a type and three bytes of data.
    ASSERT_EQ(huge.size(), 44u);
    EXPECT_FALSE(decode_png(span_of(huge), s));
    EXPECT_TRUE(decode_png(span_of(png + "bytes after the end"), s)) << "what follows IEND is not read";
}

TEST(JpegReader, ColourAndGrey) {
    Surface s;
    ASSERT_TRUE(decode_jpeg(span_of(test::make_jpeg(8, 8, test::solid(8, 8, 0x2080c0))), s));
    ASSERT_EQ(s.width, 8);
    const uint32_t c = pixel(s, 3, 5);
    // JPEG is lossy and converts the colours on the way, so each channel may be off by 2. The flat
    // grey picture below has a single component and must come back exactly.
    EXPECT_NEAR(static_cast<int>(c >> 16), 0x20, 2);
    EXPECT_NEAR(static_cast<int>(c >> 8 & 255), 0x80, 2);
    EXPECT_NEAR(static_cast<int>(c & 255), 0xc0, 2);
    ASSERT_TRUE(decode_jpeg(span_of(test::make_jpeg(8, 8, test::solid(8, 8, 0x909090), true)), s));
    EXPECT_EQ(pixel(s, 0, 0), 0x909090u);
}

TEST(JpegReader, DamagedFilesAreRefused) {
    const std::string jpeg = test::make_jpeg(16, 16, test::solid(16, 16, 0x336699));
    Surface s;
    EXPECT_FALSE(decode_jpeg(span_of(jpeg.substr(0, 40)), s));
    EXPECT_FALSE(decode_jpeg(span_of(std::string("\xff\xd8\xff")), s));
    EXPECT_FALSE(decode_jpeg(span_of(std::string("GIF89a")), s));
    // A header announcing 30000 x 30000 pixels in a file of a few hundred bytes.
    std::string big = jpeg;
    // Finds the baseline frame header. After the two marker bytes come a 2-byte length and one
    // precision byte, so the height is at sof + 5 and the width at sof + 7, both high byte first.
    const size_t sof = big.find("\xff\xc0");
    ASSERT_NE(sof, std::string::npos);
    for (size_t i : {sof + 5, sof + 7}) {
        big[i] = static_cast<char>(30000 >> 8);
        big[i + 1] = static_cast<char>(30000 & 255);
    }
    EXPECT_FALSE(decode_jpeg(span_of(big), s));
}

} // namespace
} // namespace velmor
