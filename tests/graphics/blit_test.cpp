// The blit: blend values through the multiplication table, transparency modes, cells and clipping.
#include "graphics/composition.h"

#include <gtest/gtest.h>

namespace velmor {
namespace {

// Draws small pictures built in memory with draw_image and compares single destination pixels with
// values worked out by hand or with the multiplication table. `record` makes the source, `put`
// fills its pixels, `screen` makes a destination of one colour, and `at` reads the result back.
// `at` and `put` keep to the same byte order, blue first, so colours read as 0xRRGGBB everywhere.
// An alpha picture holds its colour in the left half of a cell and its mask in the right half,
// where black is opaque, so its surface is twice as wide as what appears.
uint32_t at(const Surface& s, int x, int y) {
    const uint8_t* p = s.row(y) + 3 * x;
    return static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[0];
}

void put(Surface& s, int x, int y, uint32_t rgb) {
    uint8_t* p = s.row(y) + 3 * x;
    p[0] = static_cast<uint8_t>(rgb);
    p[1] = static_cast<uint8_t>(rgb >> 8);
    p[2] = static_cast<uint8_t>(rgb >> 16);
}

// `w` is the width of the whole surface: it covers all cells and, for Alpha, the mask halves too.
// A record of 6 with 3 alpha cells therefore shows 1 pixel per cell.
ImageRecord record(int w, int h, Transparency mode, int cells = 1) {
    ImageRecord r;
    r.surface = std::make_unique<Surface>();
    r.surface->create(w, h);
    r.mode = mode;
    r.cell_count = cells;
    r.tag = "x";
    return r;
}

// Surface::fill takes blue, green, red, so the bytes of 0xRRGGBB go in from the lowest up.
Surface screen(int w, int h, uint32_t rgb) {
    Surface s;
    s.create(w, h);
    s.fill(static_cast<uint8_t>(rgb), static_cast<uint8_t>(rgb >> 8), static_cast<uint8_t>(rgb >> 16));
    return s;
}

// A clip rectangle far larger than any surface here, so only the destination's own edges limit the
// drawing.
const Rect everything{-100000, -100000, 100000, 100000};

// The other tests take their expected values from this table, so its rounding is pinned first: 128
// * 204 / 255 is 102.4 and must be stored as 102.
TEST(MultiplicationTable, EveryEntryIsTheTruncatedProduct) {
    const MulTable& t = mul_table();
    for (int b = 0; b < 256; ++b)
        for (int a = 0; a < 256; ++a) ASSERT_EQ(t[b][a], a * b / 255) << a << " " << b;
}

TEST(Blit, AlphaWithOpacityOverWhite) {
    // Black colour, black mask (opaque), opacity 128 over white: 255 * 127 / 255 in each byte.
    ImageRecord im = record(2, 1, Transparency::Alpha);
    put(*im.surface, 0, 0, 0x000000);
    put(*im.surface, 1, 0, 0x000000);
    im.opacity = 128;
    Surface dst = screen(1, 1, 0xffffff);
    draw_image(dst, im, 0, 0, everything);
    EXPECT_EQ(at(dst, 0, 0), 0x7f7f7fu);
}

// Every mask value and opacity against the formulas written with the table, so the shortcuts
// for fully opaque and fully transparent pixels cannot drift from them.
TEST(Blit, AlphaMatchesTheTableForEveryMaskValue) {
    const MulTable& t = mul_table();
    // Opacity -1 means that none is set and the mask alone decides. 0, 254 and 255 lie at or
    // beside the ends, where a shortcut would most easily go wrong.
    for (int o : {-1, 0, 77, 128, 254, 255}) {
        ImageRecord im = record(512, 1, Transparency::Alpha);
        im.opacity = o;
        for (int m = 0; m < 256; ++m) {
            // The three bytes differ from each other and change with m, so swapped channels would
            // show up.
            put(*im.surface, m, 0,
                static_cast<uint32_t>((m * 7) & 255) << 16 | static_cast<uint32_t>(m) << 8 | (255 - m));
            put(*im.surface, 256 + m, 0, static_cast<uint32_t>(m) * 0x010101);
        }
        Surface dst = screen(256, 1, 0x40c020);
        draw_image(dst, im, 0, 0, everything);
        for (int m = 0; m < 256; ++m) {
            const uint32_t s = at(*im.surface, m, 0), d0 = 0x40c020;
            uint32_t want = 0;
            for (int shift = 0; shift < 24; shift += 8) {
                const int sb = static_cast<int>(s >> shift & 255), db = static_cast<int>(d0 >> shift & 255);
                int v;
                if (o < 0) {
                    // The mask weighs the background and its complement the picture: mask 0 gives
                    // the source byte unchanged, 255 the destination byte.
                    v = t[sb][255 - m] + t[db][m];
                } else {
                    // Opacity scales the coverage first, and the background gets the rest up to
                    // 255. Mask 128 with opacity 128 gives a = 127 * 128 / 255 = 63, so the
                    // background weighs 192.
                    const int a = t[255 - m][o];
                    v = t[sb][a] + t[db][255 - a];
                }
                want |= static_cast<uint32_t>(v) << shift;
            }
            ASSERT_EQ(at(dst, m, 0), want) << "mask " << m << " opacity " << o;
        }
    }
}

// Runs of opaque and transparent mask pixels of every length up to 20, at every alignment.
TEST(Blit, AlphaRunsMatchTheTable) {
    const MulTable& t = mul_table();
    std::vector<int> masks;
    // Each length adds a run of opaque pixels, one partial value and a run of clear ones. The
    // extra pixel after every third length shifts the runs that follow and separates a clear run
    // from the next opaque one; without it the two touch.
    for (int len = 1; len <= 20; ++len) {
        masks.insert(masks.end(), static_cast<size_t>(len), 0);
        masks.push_back(len * 12);
        masks.insert(masks.end(), static_cast<size_t>(len), 255);
        if (len % 3 == 0) masks.push_back(255 - len);
    }
    const int n = static_cast<int>(masks.size());
    for (int o : {-1, 90}) {
        ImageRecord im = record(2 * n, 1, Transparency::Alpha);
        im.opacity = o;
        for (int x = 0; x < n; ++x) {
            // The product is unsigned and wraps, which is well defined. The multiplier is odd, so
            // no two pixels share a colour.
            put(*im.surface, x, 0, static_cast<uint32_t>(x * 2654435761u) & 0xffffff);
            put(*im.surface, n + x, 0, static_cast<uint32_t>(masks[static_cast<size_t>(x)]) * 0x010101);
        }
        Surface dst = screen(n, 1, 0x30d070);
        draw_image(dst, im, 0, 0, everything);
        for (int x = 0; x < n; ++x) {
            const int m = masks[static_cast<size_t>(x)];
            const uint32_t sp = at(*im.surface, x, 0);
            uint32_t want = 0;
            for (int shift = 0; shift < 24; shift += 8) {
                const int sb = static_cast<int>(sp >> shift & 255),
                          db = static_cast<int>(0x30d070u >> shift & 255);
                const int a = o < 0 ? 255 - m : t[255 - m][o];
                want |= static_cast<uint32_t>(o < 0 ? t[sb][255 - m] + t[db][m] : t[sb][a] + t[db][255 - a])
                        << shift;
            }
            ASSERT_EQ(at(dst, x, 0), want) << "pixel " << x << " opacity " << o;
        }
    }
}

TEST(Blit, TransparencyModes) {
    // 3 x 1 pictures: key colour at the left, another at the right, one plain pixel between.
    struct Case {
        const char* name;
        Transparency mode;
        int opacity;
        // Read only for the cases without an opacity; the one with opacity is checked by formula
        // below.
        uint32_t expected[3];
    };
    const Case cases[] = {
        {"copy", Transparency::Copy, -1, {0xff0000, 0x00ff00, 0x0000ff}},
        {"copy with opacity", Transparency::Copy, 51, {0, 0, 0}},
        {"leftup", Transparency::LeftUp, -1, {0x808080, 0x00ff00, 0x0000ff}},
        {"rightup", Transparency::RightUp, -1, {0xff0000, 0x00ff00, 0x808080}},
        {"key colour", Transparency::KeyColor, -1, {0xff0000, 0x808080, 0x0000ff}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ImageRecord im = record(3, 1, c.mode);
        put(*im.surface, 0, 0, 0xff0000);
        put(*im.surface, 1, 0, 0x00ff00);
        put(*im.surface, 2, 0, 0x0000ff);
        // Set for every case, yet only KeyColor may obey it: in the corner modes the green middle
        // pixel must still be drawn.
        im.key_green = 255;
        im.opacity = c.opacity;
        Surface dst = screen(3, 1, 0x808080);
        draw_image(dst, im, 0, 0, everything);
        if (c.opacity >= 0) {
            // d = T[s][o] + T[d][255 - o] per byte.
            const MulTable& t = mul_table();
            // Red is 51 + 102 = 153, while green and blue get only the background's 102, which
            // makes 0x996666.
            EXPECT_EQ(at(dst, 0, 0), static_cast<uint32_t>(t[255][51] + t[128][204]) << 16 |
                                         static_cast<uint32_t>(t[128][204]) << 8 | t[128][204]);
            continue;
        }
        for (int x = 0; x < 3; ++x) EXPECT_EQ(at(dst, x, 0), c.expected[x]) << x;
    }
}

// The key is compared by index, not by colour: pixel 1 (index 0) is left out, while pixel 2 is
// drawn although its palette colour is the same.
TEST(Blit, IndexedPicturesUseTheirPaletteAndIndexKey) {
    ImageRecord im;
    im.surface = std::make_unique<Surface>();
    im.surface->create_indexed(3, 1);
    im.surface->palette[0] = 0x112233;
    im.surface->palette[1] = 0x445566;
    im.surface->palette[2] = 0x112233; // the same colour as index 0, a different index
    im.surface->row(0)[0] = 1;
    im.surface->row(0)[1] = 0;
    im.surface->row(0)[2] = 2;
    im.mode = Transparency::KeyColor;
    im.key_is_index = true;
    im.key_index = 0;
    Surface dst = screen(3, 1, 0x000000);
    draw_image(dst, im, 0, 0, everything);
    EXPECT_EQ(at(dst, 0, 0), 0x445566u);
    EXPECT_EQ(at(dst, 1, 0), 0x000000u);
    EXPECT_EQ(at(dst, 2, 0), 0x112233u);
}

TEST(Blit, CellsAndTextAlpha) {
    // Three alpha cells of 2 pixels (1 visible): cell 1's colour is green and half transparent.
    ImageRecord im = record(6, 1, Transparency::Alpha, 3);
    // Cell 1 starts at column 6 / 3 = 2, so column 2 is its colour and column 3 its mask. Mask 128
    // leaves weight 127 for the green and 128 for the blue behind it: 0x007f80.
    put(*im.surface, 2, 0, 0x00ff00);
    put(*im.surface, 3, 0, 0x808080);
    im.current_cell = 1;
    Surface dst = screen(1, 1, 0x0000ff);
    draw_image(dst, im, 0, 0, everything);
    const MulTable& t = mul_table();
    EXPECT_EQ(at(dst, 0, 0), static_cast<uint32_t>(t[255][127]) << 8 | t[255][128]);
    // With string_flag the colour is added at full strength and only the background is dimmed by
    // the mask: green 255, blue 128, or 0x00ff80.
    im.string_flag = true;
    dst = screen(1, 1, 0x0000ff);
    draw_image(dst, im, 0, 0, everything);
    EXPECT_EQ(at(dst, 0, 0), static_cast<uint32_t>(std::min(255, 0 + 255)) << 8 | t[255][128]);
}

// A picture partly or wholly outside the screen, and cells outside the cell range, read and
// write nothing outside the buffers (the sanitizer build checks the bytes).
TEST(Blit, ClipsOnEverySide) {
    ImageRecord im = record(8, 8, Transparency::Copy, 2);
    im.surface->fill(0, 0, 255);
    // Cells -5 and 7 do not exist, but a full cell must still appear. Both cells are the same red,
    // so the test does not tell which one is taken.
    for (int cell : {-5, 0, 1, 7}) {
        im.current_cell = cell;
        for (auto [x, y] : {std::pair{-3, -3}, {6, 6}, {-10, 0}, {0, -10}, {9, 2}, {-2, 7}}) {
            Surface dst = screen(8, 8, 0x000000);
            draw_image(dst, im, x, y, everything);
            for (int yy = 0; yy < 8; ++yy)
                for (int xx = 0; xx < 8; ++xx) {
                    // 4 x 8 is one cell's size. At (-3, -3) only column 0 and rows 0..4 remain; at
                    // (-10, 0) nothing does.
                    const bool inside = xx >= x && xx < x + 4 && yy >= y && yy < y + 8;
                    ASSERT_EQ(at(dst, xx, yy), inside ? 0xff0000u : 0u) << cell << " " << x << "," << y;
                }
        }
    }
    // Here the clip rectangle does the limiting: (1, 2) lies within the picture at (0, 0) and
    // stays black only because of it.
    Surface dst = screen(8, 8, 0x000000);
    draw_image(dst, im, 0, 0, {2, 2, 3, 3});
    EXPECT_EQ(at(dst, 2, 2), 0xff0000u);
    EXPECT_EQ(at(dst, 1, 2), 0u);
    EXPECT_EQ(at(dst, 4, 3), 0u);
}

} // namespace
} // namespace velmor
