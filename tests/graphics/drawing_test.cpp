// Screen filters, bars and number displays, the drawing commands, and the picture tools' files.
#include "graphics/image_fixtures.h"

#include "core/cp932.h"
#include "graphics/image_decoders.h"
#include "graphics/sprites.h"

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <filesystem>

namespace velmor {
namespace {

using test::Files;

// The body is pasted between the fixed header and "end", so its last statement must close with a
// newline; without one, "end" would run on into that statement.
std::string game(const std::string& body) {
    return "*define\ngame\n*start\n" + body + "end\n";
}

const Files& files() {
    static const Files f = {{"one.bmp", test::make_bmp(10, 10, test::solid(10, 10, 0xffff00))},
                            {"red.bmp", test::make_bmp(4, 4, test::solid(4, 4, 0xff0000))}};
    return f;
}

// Plays a script that is expected to succeed and hands back the finished run for its pixels,
// engine state and written files. The check is an EXPECT, since a gtest ASSERT cannot stand in a
// function that returns a value, so the caller goes on even after a failed run. Tests that want a
// failure call test::run_pictures directly.
std::unique_ptr<test::PictureRun> run_ok(const std::string& body, const Files& extra = {}) {
    Files all = files();
    // The copy is needed because files() is one shared constant list; a test's own pictures are
    // added to this run's copy and never reach the other tests.
    all.insert(all.end(), extra.begin(), extra.end());
    auto run = test::run_pictures(all, game(body));
    EXPECT_FALSE(run->failed) << run->error_title << ": " << run->error_message;
    return run;
}

TEST(ScreenFilters, MonocroAndNegaValues) {
    // Background red 64, green 32, blue 16; tint #ff8000.
    struct Case {
        const char* filters;
        uint32_t expected;
    };
    // The greys match the truncated mean of the three channels: (64 + 32 + 16) / 3 gives 37, and
    // after inversion (191 + 223 + 239) / 3 gives 217. The tint truncates too: 37 * 128 / 255 is
    // 18.57, stored as 0x12, and 217 * 128 / 255 is 108.9, stored as 0x6c.
    const Case cases[] = {
        {"monocro #ff8000\n", 0x251200},         // g = 37: 37, 37 * 128 / 255, 0
        {"monocro \"#ff8000\"\n", 0x251200},     // the colour in a string
        {"nega 1\n", 0xbfdfef},                  // 255 - v
        {"nega 1\nmonocro #ff8000\n", 0xd96c00}, // inverted first: g = 217
        {"nega 2\nmonocro #ff8000\n", 0xdaedff}, // tinted first, then inverted
        {"monocro #ff8000\nmonocro off\n", 0x402010},
        {"monocro #ff8000\nmonocro \"OFF\"\n", 0x402010},
        {"nega 1\nnega 0\n", 0x402010},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filters);
        // The filters are set before the print, so the frame that is read was painted with them in
        // force.
        auto run = run_ok("bg #402010,0\n" + std::string(c.filters) + "print 1\n");
        EXPECT_EQ(test::shown_frame(run->engine()).at(100, 100), c.expected);
    }
    // "on" is neither a colour nor "off". This goes round run_ok, which would count the wanted
    // failure as an error of the test.
    auto bad = test::run_pictures(files(), game("monocro on\n"));
    EXPECT_TRUE(bad->failed);
    EXPECT_EQ(bad->error_message,
              "monocro命令の次は#rrggbbで色指定、もしくは、offでモノクロ指定を解除、です。");
}

// The filters cover the rotating sprites unless windowback puts them behind.
TEST(ScreenFilters, FilterIsOverTheRotatingSprites) {
    auto run = run_ok("lsp2 0,\":c;red.bmp\",20,20,100,100,0\nnega 1\nprint 1\n");
    // Cyan is red inverted. It rules out both mistakes: a filter applied beneath the sprite would
    // leave 0xff0000, and a missing sprite would show the inverted black background, 0xffffff.
    EXPECT_EQ(test::shown_frame(run->engine()).at(20, 20), 0x00ffffu);
}

TEST(Bars, EdgesValuesAndClearing) {
    // The arguments are number, value, x, y, width, height, full value and colour; the drawn width
    // is value * width / full value. Bar 0 gives 50 * 100 / 100 = 50 columns, 10 to 59. Bar 2
    // gives 150, columns 10 to 159. Bar 4 asks for 100 x 100 pixels at 630,470, of which 10 x 10
    // fit on the screen.
    auto run = run_ok("bar 0,50,10,20,100,8,100,#ff0000\nbar 1,0,10,40,100,8,100,#00ff00\n"
                      "bar 2,150,10,60,100,8,100,#0000ff\nbar 3,5,10,80,100,8,0,#ffffff\n"
                      "bar 4,100,630,470,100,100,100,#ffff00\nprint 1\n");
    const test::Frame f = test::shown_frame(run->engine());
    test::expect_golden("bars", f);
    EXPECT_EQ(f.at(10, 20), 0xff0000u);
    EXPECT_EQ(f.at(59, 27), 0xff0000u) << "50 of 100 on 100 pixels: 50 x 8";
    // This and the next two probes sit one pixel outside bar 0, to its right, below it and to its
    // left, so an error of one in an edge shows.
    EXPECT_EQ(f.at(60, 20), 0u);
    EXPECT_EQ(f.at(10, 28), 0u);
    EXPECT_EQ(f.at(9, 20), 0u);
    EXPECT_EQ(f.at(10, 40), 0u) << "value 0 draws nothing";
    EXPECT_EQ(f.at(159, 60), 0x0000ffu) << "above the full value: wider than the full width";
    EXPECT_EQ(f.at(10, 80), 0u) << "full value 0 draws nothing";
    EXPECT_EQ(f.at(639, 479), 0xffff00u) << "clipped at the screen's edge";

    // The second print has just the new sprite at 300,300 to bring up, far from the bar, so the
    // bar's old pixels stay on screen although the bar is gone from the table.
    auto cleared = run_ok("bar 0,50,10,20,100,8,100,#ff0000\nprint 1\nbarclear\n"
                          "lsp 1,\":c;one.bmp\",300,300\nprint 1\n");
    EXPECT_EQ(test::shown_frame(cleared->engine()).at(10, 20), 0xff0000u) << "barclear repaints nothing";
    // Here a new background repaints the screen after barclear, and the bar must not come back
    // with it.
    auto later = run_ok("bar 0,50,10,20,100,8,100,#ff0000\nprint 1\nbarclear\nbg black,1\n");
    EXPECT_EQ(test::shown_frame(later->engine()).at(10, 20), 0u);
    // Setting a bar number again moves that bar, so the print has to repaint the place it left as
    // well as the new one.
    auto moved =
        run_ok("bar 0,50,10,20,100,8,100,#ff0000\nprint 1\nbar 0,50,300,20,100,8,100,#ff0000\nprint 1\n");
    EXPECT_EQ(test::shown_frame(moved->engine()).at(10, 20), 0u) << "the old place is repainted";
}

TEST(NumberDisplays, DrawnInTheirColourAndCleared) {
    auto run = run_ok("prnum 0,1234,10,10,16,32,#00ff00\nprint 1\n");
    const test::Frame f = test::shown_frame(run->engine());
    test::expect_golden("prnum_1234", f);
    int lit = 0, fourth = 0;
    // The scanned box holds four characters of 16 x 32 pixels from 10,10: columns 10 to 73 and
    // rows 10 to 41. The fourth character begins at column 10 + 3 * 16 = 58, which is where the
    // two counters part.
    for (int y = 10; y < 42; ++y)
        for (int x = 10; x < 74; ++x) {
            const uint32_t c = f.at(x, y);
            // The mask keeps red and blue, so a glyph edge in a darker green passes while a tint
            // from another colour does not.
            EXPECT_EQ(c & 0xff00ffu, 0u) << "only green is drawn";
            if (c) x < 58 ? ++lit : ++fourth;
        }
    EXPECT_GT(lit, 50);
    EXPECT_GT(fourth, 10) << "four characters in a three-character field";
    auto cleared = run_ok("prnum 5,7,10,10,16,32,#00ff00\nprnumclear\nbg black,1\n");
    EXPECT_EQ(test::shown_frame(cleared->engine()).at(20, 20), 0u);
    // An x of -1 is what prnumclear leaves in the slot, so the entry itself is checked as well as
    // the pixels.
    EXPECT_EQ(cleared->engine().graphics.numbers[5].x, -1);
}

TEST(Overlays, NumbersOutsideTheTablesAreErrors) {
    struct Case {
        const char* body;
        const char* message;
    };
    // The numbers 100 and -1 are the nearest ones outside 0 to 99 on either side, which catches a
    // bound that is off by one.
    const Case cases[] = {
        {"bar 100,1,0,0,1,1,1,#ffffff\n", "バー番号100は範囲外です（0～99）。"},
        {"bar -1,1,0,0,1,1,1,#ffffff\n", "バー番号-1は範囲外です（0～99）。"},
        {"prnum 100,1,0,0,1,1,#ffffff\n", "数字表示番号100は範囲外です（0～99）。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        auto run = test::run_pictures(files(), game(c.body));
        EXPECT_TRUE(run->failed);
        EXPECT_EQ(run->error_message, c.message);
    }
    // Extreme values must neither fail the run nor crash it; no pixel is compared, as run_ok makes
    // the check. In the first bar value * width is about 2 to the power 62, far past 32 bits. In
    // the second a negative value over a negative full value gives a huge positive width.
    for (const char* wild : {"bar 0,2147483647,-2147483647,-5,2147483647,2147483647,1,#ffffff\nprint 1\n",
                             "bar 0,-2147483647,0,0,2147483647,5,-1,#ffffff\nprint 1\n",
                             "prnum 0,-2147483647,630,470,100000,100000,#ffffff\nprint 1\n"}) {
        SCOPED_TRACE(wild);
        run_ok(wild);
    }
}

TEST(DrawingCommands, DrawspLeavesTheOpacityDrawsp2RestoresIt) {
    // The sprite is loaded hidden with lsph, so what shows comes from the drawing command. Yellow
    // at opacity 128 over white keeps red and green at 255 and leaves blue at 255 * (255 - 128) /
    // 255 = 127, which is 0x7f.
    auto run = run_ok("lsph 1,\":c;one.bmp\",0,0\ndrawfill 255,255,255\ndrawsp 1,0,128,0,0\ndraw\n");
    EXPECT_EQ(test::shown_frame(run->engine()).at(5, 5), 0xffff7fu);
    EXPECT_EQ(run->engine().sprites.table[1].image.opacity, 128);
    // The sprite's own opacity is 200 and the command's is 128. The pixel must show 128 (0x80),
    // and the table must hold 200 again afterwards. At 200 percent the 10 x 10 picture covers 10
    // to 29 around its centre 20,20; unscaled it would begin at 15 and miss the probe at 11,11.
    auto two = run_ok("lsph 1,\":c;one.bmp\",0,0,200\ndrawclear\ndrawsp2 1,0,128,20,20,200,200,0\ndraw\n");
    EXPECT_EQ(test::shown_frame(two->engine()).at(20, 20), 0x808000u) << "128 of yellow over black";
    EXPECT_EQ(test::shown_frame(two->engine()).at(11, 11), 0x808000u) << "scaled to 20 x 20";
    EXPECT_EQ(two->engine().sprites.table[1].image.opacity, 200);
    // The last four numbers are a matrix in thousandths: 2000,0,0,1000 doubles the width and keeps
    // the height. Around 20,20 the picture then covers columns 10 to 29 and rows 15 to 24, so row
    // 26 is outside.
    auto three = run_ok("lsph 1,\":c;one.bmp\",0,0\ndrawclear\ndrawsp3 1,0,255,20,20,2000,0,0,1000\ndraw\n");
    const test::Frame f = test::shown_frame(three->engine());
    EXPECT_EQ(f.at(11, 16), 0xffff00u) << "twice as wide";
    EXPECT_EQ(f.at(28, 24), 0xffff00u);
    EXPECT_EQ(f.at(20, 26), 0u) << "as high as before";
    // The determinant is 1 * 1 - 1 * 1 = 0, so the matrix has no inverse to map screen pixels back
    // to the picture; the command must cope with that without an error.
    auto flat =
        run_ok("lsph 1,\":c;one.bmp\",0,0\ndrawclear\ndrawsp3 1,0,255,20,20,1000,1000,1000,1000\ndraw\n");
    EXPECT_EQ(test::shown_frame(flat->engine()).at(20, 20), 0u) << "a flat matrix draws nothing";
}

TEST(DrawingCommands, BackgroundCopiesAndTheBuffer) {
    auto run = run_ok("bg #102030,1\ndrawclear\ndraw\n");
    EXPECT_EQ(test::shown_frame(run->engine()).at(5, 5), 0u);
    // After drawclear the buffer is black, so the colour can be in the drawn frame only because
    // drawbg copied the background in again.
    auto bg = run_ok("bg #102030,0\ndrawclear\ndrawbg\ndraw\n");
    EXPECT_EQ(test::shown_frame(bg->engine()).at(5, 5), 0x102030u);
    auto turned = run_ok("bg \":c;red.bmp\",0\ndrawclear\ndrawbg2 100,100,100,100,0\ndraw\n");
    EXPECT_EQ(test::shown_frame(turned->engine()).at(100, 100), 0xff0000u) << "the picture's centre";
    // The csp removes the sprite before the last print, so yellow at 5,5 has to come from the
    // background that bgcpy took from the screen.
    auto copy = run_ok("bg #102030,1\nlsp 1,\":c;one.bmp\",0,0\nprint 1\nbgcpy\ncsp 1\nprint 1\n");
    EXPECT_EQ(test::shown_frame(copy->engine()).at(5, 5), 0xffff00u) << "the sprite is in the background";
    EXPECT_EQ(copy->engine().graphics.background_name, "*bgcpy");
}

TEST(DrawingCommands, PanoramaKeepsTheMiddleColumnAndBendsTheSides) {
    // The bar serves as a ruler: 640 of 640 on 640 pixels is a white stripe across the whole width
    // in rows 0 to 9. Rows 9 and 11 of the middle column show that its edge has not moved, and the
    // corner shows how far the side is bent.
    auto run = run_ok("bg #000000,0\nbar 0,640,0,0,640,10,640,#ffffff\npanoramatest\n");
    const test::Frame f = test::shown_frame(run->engine());
    EXPECT_EQ(f.at(320, 9), 0xffffffu);
    EXPECT_EQ(f.at(320, 11), 0u);
    EXPECT_EQ(f.at(0, 0), 0u) << "the side's top rows are stretched away";
}

// A 24-bit BMP file as the tools write it, from top-down pixels.
std::string expected_bmp(int w, int h, const test::Pixels& top_down) {
    // BMP rows are padded to a multiple of four bytes: a width of 1 gives 3 bytes and a stride of
    // 4, a width of 6 gives 18 and a stride of 20. The padding stays zero, and as whole files are
    // compared the tools must write zeros there too.
    const int stride = (w * 3 + 3) / 4 * 4;
    std::string rows;
    // A positive height in the header means that the bottom row is stored first, so the top-down
    // pixels are walked from the last row up.
    for (int y = h - 1; y >= 0; --y) {
        std::string row(static_cast<size_t>(stride), '\0');
        for (int x = 0; x < w; ++x) {
            const uint32_t c = top_down[static_cast<size_t>(y * w + x)];
            // Pixels are 0xRRGGBB here, while the file stores blue, green, red.
            row[static_cast<size_t>(3 * x)] = static_cast<char>(c & 0xff);
            row[static_cast<size_t>(3 * x + 1)] = static_cast<char>((c >> 8) & 0xff);
            row[static_cast<size_t>(3 * x + 2)] = static_cast<char>(c >> 16);
        }
        rows += row;
    }
    // Writes the low n bytes of v, least significant first, whatever the byte order of the
    // machine.
    auto le = [](uint32_t v, int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += static_cast<char>((v >> (8 * i)) & 0xff);
        return s;
    };
    const auto size = static_cast<uint32_t>(rows.size());
    // The pixels start at byte 54, after a file header of 14 bytes and an information header of
    // 40. Each field counts in the comparison, including the resolution of 2835 pixels a metre,
    // about 72 dpi.
    return "BM" + le(54 + size, 4) + le(0, 4) + le(54, 4) + le(40, 4) + le(static_cast<uint32_t>(w), 4) +
           le(static_cast<uint32_t>(h), 4) + le(1, 2) + le(24, 2) + le(0, 4) + le(size, 4) + le(2835, 4) +
           le(2835, 4) + le(0, 4) + le(0, 4) + rows;
}

TEST(PictureTools, Bw2aMasksAndTrims) {
    // 4 x 2: a clear column each side, a clear top row; inside an opaque red pixel and a half
    // covered one (black 0 on black, 128 on white: mask 128) and one whose white rendering is
    // darker than the black one (the mask stays 0, never negative).
    const test::Pixels black = {0, 0, 0, 0, 0, 0xff0000, 0x000000, 0};
    const test::Pixels white = {0xffffff, 0xffffff, 0xffffff, 0xffffff,
                                0xffffff, 0xff0000, 0x808080, 0xffffff};
    const test::Pixels dark_black = {0xffffff, 0xffffff};
    const test::Pixels dark_white = {0x000000, 0xffffff};
    auto run = run_ok("bw2a \"p\"\nbw2a \"q\"\n", {{"p_b.bmp", test::make_bmp(4, 2, black)},
                                                   {"p_w.bmp", test::make_bmp(4, 2, white)},
                                                   {"q_b.bmp", test::make_bmp(2, 1, dark_black)},
                                                   {"q_w.bmp", test::make_bmp(2, 1, dark_white)}});
    // The output is the colour from the black rendering on the left and the mask, white rendering
    // minus black, on the right. Trimming leaves 2 x 1 pixels, hence a file of 4 x 1. Red is the
    // same on both grounds, so its mask is 0; the half covered pixel gives 0x80 - 0x00 = 0x80. A
    // clear pixel would give 255.
    EXPECT_EQ(run->dir.read("out/p.bmp"), expected_bmp(4, 1, {0xff0000, 0x000000, 0x000000, 0x808080}));
    // The first pixel would come to 0 - 255 and is held at 0. Its colour is still the white of the
    // black rendering.
    EXPECT_EQ(run->dir.read("out/q.bmp"), expected_bmp(4, 1, {0xffffff, 0xffffff, 0x000000, 0x000000}));
}

TEST(PictureTools, Bw2aVariants) {
    const test::Pixels black = {0xffffff, 0x303030, 0x000000};
    // This variant reads one picture and takes the inverse of its colour as the mask: 0x30 becomes
    // 255 - 48 = 207, which is 0xcf. The last pixel's mask is fully clear, yet its column is kept.
    auto two = run_ok("bw2a2 \"p\"\n", {{"p_b.bmp", test::make_bmp(3, 1, black)}});
    EXPECT_EQ(two->dir.read("out/p.bmp"),
              expected_bmp(6, 1, {0xffffff, 0x303030, 0x000000, 0x000000, 0xcfcfcf, 0xffffff}));
    const test::Pixels clear = {0x000000, 0x000000};
    const test::Pixels on_white = {0xffffff, 0xffffff};
    // The two renderings share a file name and lie in the folders b and w. Both pixels are clear,
    // the kind of column that bw2a cuts away.
    auto three = run_ok("bw2a3 \"c.bmp\"\n", {{"b/c.bmp", test::make_bmp(2, 1, clear)},
                                              {"w/c.bmp", test::make_bmp(2, 1, on_white)}});
    EXPECT_EQ(three->dir.read("out/c.bmp"), expected_bmp(4, 1, {0, 0, 0xffffff, 0xffffff})) << "not trimmed";
}

TEST(PictureTools, Bw2aRefusesDifferentSizesAndWritesNothingWithoutInput) {
    auto run = test::run_pictures(
        {{"p_b.bmp", test::make_bmp(2, 1, {0, 0})}, {"p_w.bmp", test::make_bmp(3, 1, {0, 0, 0})}},
        game("bw2a \"p\"\n"));
    EXPECT_TRUE(run->failed);
    EXPECT_EQ(run->error_message, "bw2a：黒背景と白背景の画像の大きさが違います。");
    // The sizes have to be compared before the target is created, or a refused call would leave a
    // file behind.
    EXPECT_FALSE(std::filesystem::exists(run->dir.path() / "out" / "p.bmp"));
    // The white rendering and the picture to chain do not exist. Neither is an error, so the
    // script runs to its end, and not even the out folder may appear.
    auto missing = run_ok("bw2a \"p\"\nchainbmp \"none.bmp\"\n", {{"p_b.bmp", test::make_bmp(2, 1, {0, 0})}});
    EXPECT_FALSE(std::filesystem::exists(missing->dir.path() / "out"));
    EXPECT_FALSE(std::filesystem::exists(missing->dir.path() / "out.bmp"));
    // Below the out folder, "../../p" climbs one level above the game folder.
    auto outside =
        test::run_pictures({{"p_b.bmp", test::make_bmp(2, 1, {0, 0})}}, game("bw2a2 \"../../p\"\n"));
    EXPECT_TRUE(outside->failed) << "an output name that leads out of the game folder";
}

TEST(PictureTools, BmpcutAndChainbmp) {
    const test::Pixels p = {0xff0000, 0x00ff00, 0x0000ff, 0xffffff, 0x101010, 0x202020};
    // Three columns by one row cut the 3 x 2 picture into pieces of 1 x 2. The two digits in the
    // output name are the column and the row, so "20" is the third column, with the pixels
    // 0x0000ff and 0x202020.
    auto cut = run_ok("bmpcut \"p.bmp\",3,1\n", {{"p.bmp", test::make_bmp(3, 2, p)}});
    EXPECT_EQ(cut->dir.read("_p.bmp00.bmp"), expected_bmp(1, 2, {0xff0000, 0xffffff}));
    EXPECT_EQ(cut->dir.read("_p.bmp20.bmp"), expected_bmp(1, 2, {0x0000ff, 0x202020}));

    // Each call extends the out.bmp that the call before it left, so the order matters. The newest
    // picture sets the height: 1 x 2, then 3 x 1, then 4 x 3.
    auto chain = run_ok("chainbmp \"a.bmp\"\nchainbmp \"b.bmp\"\nchainbmp \"c.bmp\"\n",
                        {{"a.bmp", test::make_bmp(1, 2, {0xff0000, 0x00ff00})},
                         {"b.bmp", test::make_bmp(2, 1, {0x0000ff, 0xffffff})},
                         {"c.bmp", test::make_bmp(1, 3, {0x111111, 0x222222, 0x333333})}});
    // a, then a cut to b's one row beside b, then that beside c with a black row under it.
    EXPECT_EQ(
        chain->dir.read("out.bmp"),
        expected_bmp(4, 3, {0xff0000, 0x0000ff, 0xffffff, 0x111111, 0, 0, 0, 0x222222, 0, 0, 0, 0x333333}));
}

// giflib's writer appends to the std::string in UserData.
struct GifSink {
    // giflib takes any count other than the one it asked for as a write error, so the full n is
    // returned.
    static int write(GifFileType* g, const GifByteType* b, int n) {
        static_cast<std::string*>(g->UserData)->append(reinterpret_cast<const char*>(b), static_cast<size_t>(n));
        return n;
    }
};

// A 2 x 2 GIF (giflib writes it): red, green / blue, white.
std::string make_gif() {
    std::string out;
    int error = 0;
    // giflib keeps the address of the string as UserData, so the string has to stay in place until
    // the file is closed.
    GifFileType* g = EGifOpen(&out, GifSink::write, &error);
    GifColorType colours[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
    ColorMapObject* map = GifMakeMapObject(4, colours);
    EGifPutScreenDesc(g, 2, 2, 2, 0, map);
    EGifPutImageDesc(g, 0, 0, 2, 2, false, nullptr);
    GifPixelType rows[2][2] = {{0, 1}, {2, 3}};
    EGifPutLine(g, rows[0], 2);
    EGifPutLine(g, rows[1], 2);
    // Closing writes the end of the file, so the string is complete only after this call. The map
    // is freed separately because giflib made its own copy for the screen descriptor.
    EGifCloseFile(g, &error);
    GifFreeMapObject(map);
    return out;
}

TEST(PictureTools, ConvgifPutsThePictureIntoTheBackground) {
    // The second convgif names a file that does not exist; run_ok requires the script to go on
    // regardless. The probe at 2,2 lies just outside the 2 x 2 picture and must stay black.
    auto run = run_ok("convgif \"p.gif\"\nprint 1\nconvgif \"none.gif\"\n",
                      {{"p.gif", make_gif()}, {"bad.gif", "GIF89a"}});
    const test::Frame f = test::shown_frame(run->engine());
    EXPECT_EQ(std::tuple(f.at(0, 0), f.at(1, 0), f.at(0, 1), f.at(1, 1), f.at(2, 2)),
              std::tuple(0xff0000u, 0x00ff00u, 0x0000ffu, 0xffffffu, 0u));
    // Every cut of the file is refused or read, never read past its end.
    const std::string whole = make_gif();
    // The result is ignored on purpose, as a late cut may still hold the whole picture. Each cut
    // is a string of its own, so a read past its end does not quietly land on the remaining bytes
    // of the full file.
    for (size_t n = 0; n < whole.size(); ++n) {
        Surface s;
        const std::string cut = whole.substr(0, n);
        decode_gif(std::span(reinterpret_cast<const uint8_t*>(cut.data()), cut.size()), s);
    }
    // The file stops within the screen descriptor, right after the signature. The command must
    // leave the background alone without failing the script.
    auto bad = run_ok("convgif \"bad.gif\"\nprint 1\n", {{"bad.gif", "GIF89a\x02"}});
    EXPECT_EQ(test::shown_frame(bad->engine()).at(0, 0), 0u) << "a damaged file leaves the background";
}

// An interlaced GIF stores rows 0, 8...; 4...; 2, 6...; then the odd ones: the picture comes back
// in screen order.
TEST(PictureTools, GifFramesAreDeinterlaced) {
    // Ten rows give each of the four passes at least one row, and the first pass two: 0 and 8.
    constexpr int h = 10;
    std::string file;
    int error = 0;
    GifFileType* g = EGifOpen(&file, GifSink::write, &error);
    GifColorType colours[16] = {};
    // The red value names the row a pixel was meant for, as row y uses colour y and so gets y *
    // 16. The highest, 15 * 16 = 240, still fits a byte.
    for (int i = 0; i < 16; ++i) colours[i] = {static_cast<GifByteType>(i * 16), 0, 0};
    ColorMapObject* map = GifMakeMapObject(16, colours);
    EGifPutScreenDesc(g, 1, h, 4, 0, map);
    EGifPutImageDesc(g, 0, 0, 1, h, true, nullptr);
    // giflib sets the interlace flag but writes lines in the order it gets them, so the loop has
    // to supply the stored order itself.
    for (const int y : {0, 8, 4, 2, 6, 1, 3, 5, 7, 9}) {
        GifPixelType v = static_cast<GifPixelType>(y);
        EGifPutLine(g, &v, 1);
    }
    EGifCloseFile(g, &error);
    GifFreeMapObject(map);
    Surface s;
    ASSERT_TRUE(decode_gif(std::span(reinterpret_cast<const uint8_t*>(file.data()), file.size()), s));
    // Byte 2 of a pixel is its red, as the surface keeps blue first.
    for (int y = 0; y < h; ++y) EXPECT_EQ(s.row(y)[2], y * 16) << y;
}

// A frame's descriptor may claim any size: one the file cannot fill is refused before its pixels
// are allocated (the fuzz corpus holds this 52-byte file, which once asked for 350 MB).
TEST(PictureTools, GifFramesLargerThanTheFileAreRefused) {
    // The explicit length is needed because the data holds zero bytes, at which a string built
    // from the bare literal would end.
    const std::string tiny("GIF89a\x0c\0\x0a\0\xf0\0\0>?@\x9d\x9e\x9f!\xf9\x04\0\0\0\0\0,\x13\0\x01@"
                           "\x9d\x9e\x9f!\xf9\x04\0\0\0\0\0,\x01\xa3\x9ct\x16\0;",
                           51);
    Surface s;
    EXPECT_FALSE(decode_gif(std::span(reinterpret_cast<const uint8_t*>(tiny.data()), tiny.size()), s));
    // An empty surface shows that the refusal came before any picture was set up in it.
    EXPECT_TRUE(s.empty());
}

TEST(DrawingCommands, BltStretchesTheButtonPictureOntoTheWindow) {
    // Left half red, right half blue, 4 x 2.
    test::Pixels p(8);
    for (int i = 0; i < 8; ++i) p[static_cast<size_t>(i)] = i % 4 < 2 ? 0xff0000u : 0x0000ffu;
    const Files pic = {{"btn.bmp", test::make_bmp(4, 2, p)}};
    // The arguments are the target rectangle and then the source rectangle, whose size may be left
    // out. The first call doubles the picture, so source column 2, the first blue one, lands on 10
    // + 2 * 2 = 14. The second is drawn one to one from x = -1. The third stretches the blue half
    // to 20 x 20, of which 10 x 10 are on screen. The last has a width of 0.
    auto run = run_ok("bg black,1\nbtndef \"btn.bmp\"\nblt 10,10,8,4,0,0,4,2\nblt -1,30,4,2,0,0\n"
                      "blt 630,470,20,20,2,0,2,2\nblt 50,50,0,5,0,0\n",
                      pic);
    const test::Frame f = test::shown_frame(run->engine());
    EXPECT_EQ(f.at(10, 10), 0xff0000u);
    EXPECT_EQ(f.at(13, 13), 0xff0000u);
    EXPECT_EQ(f.at(14, 10), 0x0000ffu) << "twice as wide: the right half starts at 14";
    EXPECT_EQ(f.at(17, 13), 0x0000ffu);
    EXPECT_EQ(f.at(18, 10), 0u);
    EXPECT_EQ(f.at(10, 14), 0u);
    EXPECT_EQ(f.at(0, 30), 0xff0000u) << "clipped at the left: source column 1 lands on x 0";
    EXPECT_EQ(f.at(1, 31), 0x0000ffu);
    EXPECT_EQ(f.at(639, 479), 0x0000ffu) << "clipped at the bottom right";
    EXPECT_EQ(f.at(50, 50), 0u) << "an empty rectangle draws nothing";
    // Without a button picture nothing is drawn.
    auto none = run_ok("bg black,1\nblt 0,0,10,10,0,0\n");
    EXPECT_EQ(test::shown_frame(none->engine()).at(5, 5), 0u);
}

} // namespace
} // namespace velmor
