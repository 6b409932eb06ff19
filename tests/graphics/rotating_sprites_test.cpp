// Rotating sprites: the transform's exact pixels at scale and angle, the blends, the slot commands'
// arithmetic and errors, and their place in the composition.
#include "graphics/image_fixtures.h"

#include "graphics/sprites.h"
#include "graphics/transform.h"

#include <gtest/gtest.h>

namespace velmor {
namespace {

using test::Files;

// The body must end with a newline, because `end` is appended directly and has to stand on its own
// line.
std::string game(const std::string& body) {
    return "*define\ngame\n*start\n" + body + "end\n";
}

// 4 x 4 red with a blue top-left pixel, so that turns show.
std::string marked_square() {
    test::Pixels p = test::solid(4, 4, 0xff0000);
    p[0] = 0x0000ff;
    return test::make_bmp(4, 4, p);
}

// Colour half white; mask half black (opaque) on the left two columns, 255 (clear) on the right.
std::string alpha_square() {
    // The file is 8 wide for a 4-wide sprite: columns 0 to 3 are colour, 4 and 5 the opaque part
    // of the mask, 6 and 7 the clear part. Drawn, only the left two columns show.
    test::Pixels p(static_cast<size_t>(8) * 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x)
            p[static_cast<size_t>(y * 8 + x)] = x < 4 ? 0xffffffu : (x < 6 ? 0u : 0xffffffu);
    return test::make_bmp(8, 4, p);
}

// Built once and shared by all tests, hence const; a test that needs another file adds it to a
// copy. The colour of tone.bmp is (100, 50, 0), chosen apart per channel so that the sums in the
// blend tests can be told apart.
const Files& files() {
    static const Files f = {{"red.bmp", test::make_bmp(4, 4, test::solid(4, 4, 0xff0000))},
                            {"mark.bmp", marked_square()},
                            {"white.bmp", test::make_bmp(4, 4, test::solid(4, 4, 0xffffff))},
                            {"tone.bmp", test::make_bmp(4, 4, test::solid(4, 4, 0x643200))},
                            {"alpha.bmp", alpha_square()},
                            {"big.bmp", test::make_bmp(64, 32, test::solid(64, 32, 0x00ff00))},
                            {"wide.bmp", test::make_bmp(4000, 1, test::solid(4000, 1, 0xffffff))}};
    return f;
}

// Records a failure when the script stops with an error but still returns the run, since a
// function with a result cannot use ASSERT. Scripts that are meant to fail call run_pictures
// directly.
std::unique_ptr<test::PictureRun> run_ok(const std::string& body) {
    auto run = test::run_pictures(files(), game(body));
    EXPECT_FALSE(run->failed) << run->error_title << ": " << run->error_message;
    return run;
}

// The box of the pixels that differ from `background`: left, top, right, bottom.
Rect drawn_box(const test::Frame& f, uint32_t background) {
    // Starts as an inverted, empty box, which is also the result when no pixel differs. The first
    // differing pixel is united with Rect{}, which has to count as nothing, or the box would
    // stretch to the corner of the screen. Right and bottom are inclusive.
    Rect r{f.width, f.height, -1, -1};
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x)
            if (f.at(x, y) != background) r = unite(r.empty() ? Rect{} : r, {x, y, x, y});
    return r;
}

TEST(RotatingSprites, ScaleAndAngleGiveTheFormulasPixels) {
    struct Case {
        const char* place; // x, y, scale x, scale y, angle
        Rect box;
        int marker_x, marker_y; // where the blue top-left source pixel lands
    };
    // A 4 x 4 picture centred on 20 covers 20 - 2 = 18 to 21. Doubled it covers 16 to 23. A
    // quarter turn runs anticlockwise, taking the top-left pixel to the bottom left, and the box
    // then lies one row lower, 19 to 22. 450 is 360 + 90 and must equal the plain quarter turn.
    const Case cases[] = {
        {"20,20,100,100,0", {18, 18, 21, 21}, 18, 18},  // top-left at (x - w/2, y - h/2)
        {"20,20,200,200,0", {16, 16, 23, 23}, 16, 16},  // 2 x 2 blocks
        {"20,20,100,100,90", {18, 19, 21, 22}, 18, 22}, // the top edge faces left
        {"20,20,200,200,90", {16, 17, 23, 24}, 16, 23},
        {"20,20,100,100,450", {18, 19, 21, 22}, 18, 22}, // the angle's remainder
        {"20,20,-100,100,0", {19, 18, 22, 21}, 22, 18},  // a negative scale mirrors round the centre
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.place);
        auto run = run_ok("lsp2 0,\":c;mark.bmp\"," + std::string(c.place) + "\nprint 1\n");
        const test::Frame f = test::shown_frame(run->engine());
        // The screen is black here, so the red and the blue pixels both count as drawn.
        const Rect box = drawn_box(f, 0);
        EXPECT_EQ(std::tuple(box.left, box.top, box.right, box.bottom),
                  std::tuple(c.box.left, c.box.top, c.box.right, c.box.bottom));
        EXPECT_EQ(f.at(c.marker_x, c.marker_y), 0x0000ffu);
    }
}

TEST(RotatingSprites, GoldenScalesAndAngles) {
    auto run = run_ok("bg #808080,0\n"
                      "lsp2 0,\":c;red.bmp\",20,20,100,100,0\n"
                      "lsp2 1,\":c;red.bmp\",40,20,200,200,0\n"
                      "lsp2 2,\":c;red.bmp\",20,40,100,100,90\n"
                      "lsp2 3,\":c;red.bmp\",40,40,200,200,90\n"
                      "lsp2 4,\":c;mark.bmp\",70,30,300,150,30\n"
                      "lsp2add 5,\":c;tone.bmp\",20,60,100,100,0\n"
                      "lsp2sub 6,\":c;white.bmp\",40,60,100,100,0,128\n"
                      "lsp2 7,\":a;alpha.bmp\",60,60,200,200,0,128\n"
                      "print 1\n");
    // The golden file covers the whole frame; the single pixels below pin the blend sums
    // independently of it. The background is 128 in each channel, and tone.bmp adds (100, 50, 0)
    // to give (228, 178, 128). The doubled alpha sprite covers 56 to 63, so x 57 lies in its
    // opaque half and x 62 in its clear half.
    const test::Frame f = test::shown_frame(run->engine());
    test::expect_golden("sprite2_scales_angles", f);
    EXPECT_EQ(f.at(20, 60), 0xe4b280u) << "additive: min(255, 128 + s)";
    EXPECT_EQ(f.at(40, 60), 0x000000u) << "subtractive: 128 - 128";
    EXPECT_EQ(f.at(57, 57), 0xbfbfbfu) << "alpha at opacity 128 over grey 128";
    EXPECT_EQ(f.at(62, 57), 0x808080u) << "the clear half of the mask";
}

TEST(RotatingSprites, BlendsOverGrey) {
    struct Case {
        const char* command;
        uint32_t expected;
    };
    // The background is 200 in each channel. The opacity is the optional last argument and scales
    // the source before it is blended: at 128 the tone (100, 50, 0) counts as (50, 25, 0). The
    // last case repeats the first one turned and doubled, so the blend must not depend on the
    // transform.
    const Case cases[] = {
        {"lsp2sub 0,\":c;white.bmp\",20,20,100,100,0,128", 0x484848}, // 200 - 128 = 72
        {"lsp2add 0,\":c;tone.bmp\",20,20,100,100,0", 0xfffac8},      // min(255, 200 + 100), 250, 200
        {"lsp2add 0,\":c;tone.bmp\",20,20,100,100,0,128", 0xfae1c8},  // 200 + 50, 200 + 25, 200
        {"lsp2 0,\":c;white.bmp\",20,20,100,100,0,128", 0xe3e3e3},    // 128 + 99
        {"lsp2sub 0,\":c;white.bmp\",20,20,200,200,30,128", 0x484848},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        auto run = run_ok("bg #c8c8c8,0\n" + std::string(c.command) + "\nprint 1\n");
        EXPECT_EQ(test::shown_frame(run->engine()).at(20, 20), c.expected);
    }
}

// The angle-0, scale-100 path and the general loop give the same pixels.
TEST(RotatingSprites, FastPathMatchesTheGeneralLoop) {
    // The script only serves to load three pictures with different transparency modes into slots 0
    // to 2; the drawing below is done directly on their image records.
    auto run = run_ok("lsp 0,\":a;alpha.bmp\",0,0\nlsp 1,\":l;mark.bmp\",0,0\nlsp 2,\":c;big.bmp\",0,0\n");
    for (int n = 0; n < 4; ++n)
        for (int32_t opacity : {-1, 128, 255}) {
            SCOPED_TRACE(n);
            // The fourth: the alpha picture taken as rendered text.
            ImageRecord& im = run->engine().sprites.table[static_cast<size_t>(n % 3)].image;
            im.opacity = opacity;
            // Set anew on every pass, because n 3 uses the record of slot 0 again.
            im.string_flag = n == 3;
            Surface a, b;
            a.create(40, 30);
            a.fill(90, 120, 150);
            // Both surfaces begin with the same coloured ground, so an error in blending shows as
            // well as one in placing.
            b = a;
            const Rect clip{0, 0, 39, 29};
            // Centred on (11, 7), the 64 x 32 picture spans -21 to 42 and -9 to 22, so it is
            // clipped at the left, top and right of the 40 x 30 surface. The small pictures fit
            // inside.
            draw_transformed(a, im, 11, 7, 100, 100, 0, Blend::Normal, clip);
            draw_transformed(b, im, 11, 7, 100, 100, 0, Blend::Normal, clip, {.fast_path = false});
            EXPECT_EQ(a.pixels, b.pixels);
        }
}

// The corner keys come from the current cell: cell 1's top-left blue is clear, its red is not,
// while cell 0's top-left is red.
TEST(RotatingSprites, CornerKeysOfTheCurrentCell) {
    // The record is built by hand as two cells of 2 x 2. Cell 0 is all red; cell 1 has blue at its
    // top left and bottom right and red at the other two places. Bytes are in the order blue,
    // green, red.
    ImageRecord im;
    im.surface = std::make_unique<Surface>();
    im.surface->create(4, 2);
    im.surface->fill(0, 0, 255);
    uint8_t* top = im.surface->row(0);
    top[3 * 2] = 255, top[3 * 2 + 1] = 0, top[3 * 2 + 2] = 0; // cell 1's top-left: blue
    im.surface->row(1)[3 * 3] = 255, im.surface->row(1)[3 * 3 + 1] = 0, im.surface->row(1)[3 * 3 + 2] = 0;
    im.cell_count = 2;
    im.current_cell = 1;
    for (Transparency mode : {Transparency::LeftUp, Transparency::RightUp}) {
        im.mode = mode;
        Surface dst;
        dst.create(8, 8);
        // The 2 x 2 cell centred on (4, 4) lands on columns and rows 3 and 4. A clear pixel keeps
        // the black of the new surface, which is why the checks below look for 0.
        draw_transformed(dst, im, 4, 4, 100, 100, 0, Blend::Normal, {0, 0, 7, 7}, {.fast_path = false});
        const uint8_t* r0 = dst.row(3);
        const uint8_t* r1 = dst.row(4);
        if (mode == Transparency::LeftUp) {
            EXPECT_EQ(r0[3 * 3], 0) << "the cell's own top-left colour is clear";
            EXPECT_EQ(r0[3 * 4 + 2], 255) << "red stays";
            EXPECT_EQ(r1[3 * 4], 0) << "blue elsewhere in the cell is clear too";
        } else {
            EXPECT_EQ(r0[3 * 3], 255) << "the top-right is red: blue is drawn";
            EXPECT_EQ(r0[3 * 4 + 2], 0) << "red is clear";
        }
    }
}

TEST(RotatingSprites, ScaleZeroAndFarPlacesDrawNothing) {
    // These runs check only that the script ends without an error. The msp2 after the first print
    // moves the sprite by 1, which takes the place at 2147483647 past the end of the 32-bit range.
    for (const char* place : {"20,20,0,100,0", "20,20,100,0,45", "-2147483647,2147483647,100,100,30",
                              "20,20,2147483647,2147483647,33", "20,20,1,1,7", "20,20,-2147483647,1,180"}) {
        SCOPED_TRACE(place);
        // The radius of a wide picture at a huge scale does not fit 64-bit squares.
        for (const char* picture : {"white.bmp", "wide.bmp"})
            run_ok("lsp2 0,\":c;" + std::string(picture) + "\"," + std::string(place) +
                   "\nprint 1\nmsp2 0,1,1,0,0,0\n");
    }
    // Scale 0 in one direction is enough to leave the whole screen black.
    auto zero = run_ok("lsp2 0,\":c;white.bmp\",20,20,0,100,0\nprint 1\n");
    EXPECT_EQ(drawn_box(test::shown_frame(zero->engine()), 0).empty(), true);
}

TEST(RotatingSprites, MovesAndTheirArithmetic) {
    struct Case {
        const char* body;
        int32_t x, y, scale_x, scale_y, angle, opacity;
    };
    // Each case starts from position 10,20, scale 100,100, angle 350 and opacity 255. msp2 adds
    // its arguments and amsp2 replaces the values. Angles: 350 + 30 = 380 becomes 20, 400 becomes
    // 40, -30 becomes 330. Opacity: 300 is limited to 255, 255 - 55 gives 200, and leaving the
    // argument out keeps 255.
    const Case cases[] = {
        {"msp2 3,1,2,10,20,30\n", 11, 22, 110, 120, 20, 255},  // 350 + 30 = 20
        {"msp2 3,0,0,0,0,-360\n", 10, 20, 100, 100, 350, 255}, // one correction only: -10 + 360
        {"amsp2 3,5,6,50,60,400\n", 5, 6, 50, 60, 40, 255},
        {"amsp2 3,5,6,50,60,-30\n", 5, 6, 50, 60, 330, 255},
        {"amsp2 3,5,6,50,60,0,300\n", 5, 6, 50, 60, 0, 255},
        {"msp2 3,0,0,0,0,0,-55\n", 10, 20, 100, 100, 350, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        auto run = run_ok("lsp2 3,\":c;red.bmp\",10,20,100,100,350\n" + std::string(c.body));
        const Sprite2& s = run->engine().sprites.table2[3];
        EXPECT_EQ(std::tuple(s.x, s.y, s.scale_x, s.scale_y, s.angle, s.image.opacity),
                  std::tuple(c.x, c.y, c.scale_x, c.scale_y, c.angle, c.opacity));
    }
    auto blends = run_ok("lsp2 1,\":c;red.bmp\",0,0,100,100,0\nlsph2add 2,\":c;red.bmp\",0,0,100,100,0,77\n"
                         "lsp2sub 3,\":c;red.bmp\",0,0,100,100,0\n");
    // The blend is stored as 0 for normal, 1 for additive and 2 for subtractive. lsph2add loads
    // the sprite hidden yet still takes its opacity, 77.
    const auto& t = blends->engine().sprites.table2;
    EXPECT_EQ(std::tuple(t[1].blend, t[2].blend, t[3].blend), std::tuple(0, 1, 2));
    EXPECT_EQ(std::tuple(t[2].visible, t[2].image.opacity), std::tuple(0, 77));
}

TEST(RotatingSprites, ClearingHidingAndTheOldPlace) {
    // big.bmp centred on (40, 40) covers 8 to 71 across and 24 to 55 down, so (20, 30) lies inside
    // it. After each change the second print must clear that place too. The quarter turn counts
    // because the sprite is then only 32 wide and starts at x 24.
    for (const char* change : {"amsp2 0,200,200,100,100,0\n", "msp2 0,0,0,0,0,90\n", "vsp2 0,0\n", "csp2 0\n",
                               "csp2 -1\n", "allsp2hide\n", "lsp2 0,\":c;red.bmp\",300,300,100,100,0\n"}) {
        SCOPED_TRACE(change);
        auto run =
            run_ok("lsp2 0,\":c;big.bmp\",40,40,100,100,0\nprint 1\n" + std::string(change) + "print 1\n");
        EXPECT_EQ(test::shown_frame(run->engine()).at(20, 30), 0u);
    }
    // vsp2 changes the sprite's own visibility while all of them are hidden. It must be
    // remembered, and show once allsp2resume lifts the common hiding.
    auto back = run_ok("lsph2 0,\":c;red.bmp\",20,20,100,100,0\nallsp2hide\nvsp2 0,1\nprint 1\n"
                       "allsp2resume\nprint 1\n");
    EXPECT_EQ(test::shown_frame(back->engine()).at(20, 20), 0xff0000u);
    auto all = run_ok("lsp2 5,\":c;red.bmp\",20,20,100,100,0\ncsp2 -1\n");
    // csp2 resets the record at once, without a print: no picture, and the position back at -1000.
    const Sprite2& s = all->engine().sprites.table2[5];
    EXPECT_EQ(std::tuple(s.defined(), s.x, s.y, s.image.has_picture()),
              std::tuple(false, -1000, -1000, false));
}

TEST(RotatingSprites, OrderInTheComposition) {
    // Slot 0 over slot 1; rotating sprites over the front sprites; a windowback game puts them
    // behind the front sprites.
    auto run = run_ok("lsp2 1,\":c;white.bmp\",20,20,100,100,0\nlsp2 0,\":c;red.bmp\",21,20,100,100,0\n"
                      "lsp 0,\":c;big.bmp\",30,0\nlsp2 2,\":c;red.bmp\",32,10,100,100,0\nprint 1\n");
    // Slot 0 covers columns 19 to 22 and slot 1 columns 18 to 21. At 19 both lie and the red of
    // slot 0 wins; 18 belongs to slot 1 alone. At (32, 10) slot 2 overlaps the green sprite, which
    // spans 30 to 93.
    const test::Frame f = test::shown_frame(run->engine());
    EXPECT_EQ(f.at(19, 20), 0xff0000u);
    EXPECT_EQ(f.at(18, 20), 0xffffffu);
    EXPECT_EQ(f.at(32, 10), 0xff0000u) << "over sprite 0";
    // windowback has to stand in the define section, before `game`, so this script is written out
    // instead of going through game().
    auto back = test::run_pictures(files(), "*define\nwindowback\ngame\n*start\nlsp 0,\":c;big.bmp\",30,0\n"
                                            "lsp2 2,\":c;red.bmp\",32,10,100,100,0\nprint 1\nend\n");
    EXPECT_EQ(test::shown_frame(back->engine()).at(32, 10), 0x00ff00u) << "under sprite 0";
}

TEST(RotatingSprites, Errors) {
    struct Case {
        const char* body;
        const char* message;
    };
    // Two kinds of error: a number outside 0 to 255 is refused as such, while 4 and 9 are valid
    // numbers of slots that were never loaded. The messages are compared word for word.
    const Case cases[] = {
        {"lsp2 256,\"red.bmp\",0,0,100,100,0\n", "スプライト２番号256は範囲外です（0～255）。"},
        {"vsp2 -1,1\n", "スプライト２番号-1は範囲外です（0～255）。"},
        {"msp2 4,0,0,0,0,0\n", "定義されていないスプライト２4を使おうとしました。"},
        {"amsp2 9,0,0,0,0,0\n", "定義されていないスプライト２9を使おうとしました。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        auto run = test::run_pictures(files(), game(c.body));
        EXPECT_TRUE(run->failed);
        EXPECT_EQ(run->error_message, c.message);
    }
}

TEST(RotatingSprites, CellsAnimate) {
    // A copy, since the shared list is const. The strip holds a red and a green cell of 4 x 4.
    Files f = files();
    f.push_back({"strip.bmp", test::make_bmp(8, 4, test::strip(8, 4, {0xff0000, 0x00ff00}))});
    auto run =
        test::run_pictures(f, game("lsp2 0,\":c/2,100,0;strip.bmp\",20,20,100,100,0\nprint 1\nwait 150\n"));
    ASSERT_FALSE(run->failed) << run->error_message;
    // The wait of 150 outlasts the 100 given for a cell once but not twice, so the green cell is
    // showing. No print follows, so the wait itself has to bring the new cell to the screen.
    EXPECT_EQ(test::shown_frame(run->engine()).at(20, 20), 0x00ff00u);
}

TEST(RotatingSprites, LogSpriteInASlotIsTheTextSpriteTransformed) {
    // Upright at scale 100 the slot shows exactly what `logsp` shows, centred on its point.
    auto flat = run_ok("bg \"#203040\",1\nlogsp 3,\"あいう#ff0000え\",0,0\ngetspsize 3,%0,%1\n");
    // getspsize left the text's width and height in %0 and %1. Half of each is then the centre
    // that puts the top-left corner of the rotating sprite at 0,0, where logsp drew it.
    const int w = flat->engine().vars.numbers[0], h = flat->engine().vars.numbers[1];
    ASSERT_GT(w, 0);
    auto slot = run_ok("bg \"#203040\",1\nlogsp2 3,\"あいう#ff0000え\"," + std::to_string(w / 2) + "," +
                       std::to_string(h / 2) + ",100,100,0\n");
    const test::Frame a = test::shown_frame(flat->engine()), b = test::shown_frame(slot->engine());
    EXPECT_TRUE(a.rgb == b.rgb);
    // Hidden by logsph2, turned by a quarter with logsp2: the box of the drawn text turns with it.
    auto hidden = run_ok("bg \"#203040\",1\nlogsph2 3,\"あいう\",200,200,100,100,0\n");
    EXPECT_TRUE(drawn_box(test::shown_frame(hidden->engine()), 0x203040).empty());
    auto upright = run_ok("bg black,1\nlogsp2 3,\"ああああ\",320,240,100,100,0\n");
    auto turned = run_ok("bg black,1\nlogsp2 3,\"ああああ\",320,240,100,100,90\n");
    // The glyphs do not fill their cells, so the tests compare proportions, not exact sizes: a row
    // of four characters is about four times as long as it is high, and 3 leaves room for the
    // margins.
    const Rect u = drawn_box(test::shown_frame(upright->engine()), 0);
    const Rect t = drawn_box(test::shown_frame(turned->engine()), 0);
    EXPECT_GT(u.right - u.left, 3 * (u.bottom - u.top)) << "four characters side by side";
    EXPECT_GT(t.bottom - t.top, 3 * (t.right - t.left)) << "the same, turned upright";
    // Text sprites obey the same slot range, 0 to 255.
    auto bad = test::run_pictures(files(), game("logsp2 256,\"a\",0,0,100,100,0\n"));
    EXPECT_TRUE(bad->failed);
}

TEST(Transform, PlainCopiesOfLongSpansMatchThePixelByPixelLoop) {
    // Every pixel a different colour, in pictures whose rows have no padding (the last pixel's
    // bytes end the buffer) and with padding; a key no pixel has, with the vector loops off,
    // sends the same drawing through the pixel loop.
    for (int width : {256, 257}) {
        Surface pic;
        pic.create(width, 130);
        for (int y = 0; y < pic.height; ++y)
            for (int x = 0; x < pic.width; ++x) {
                uint8_t* p = pic.row(y) + 3 * x;
                p[0] = static_cast<uint8_t>(x);
                p[1] = static_cast<uint8_t>(y);
                p[2] = static_cast<uint8_t>(x * 7 + y * 3 + 1);
            }
        for (int angle : {0, 30, 90, 200, 315}) {
            for (int scale : {50, 100, 150, 333}) {
                Surface plain, general;
                plain.create(800, 600);
                general.create(800, 600);
                TransformSource src = copy_source(pic);
                TransformOptions slow;
                slow.fast_path = false;
                draw_transformed(plain, src, 400, 300, scale, scale, angle, Blend::Normal, {0, 0, 799, 599},
                                 slow);
                src.key.enabled = true;
                src.key.b = 1;
                src.key.g = 2;
                src.key.r = 255; // never present: red x*7+y*3+1 at x 1, y 2 is 14
                slow.vectors = false;
                draw_transformed(general, src, 400, 300, scale, scale, angle, Blend::Normal, {0, 0, 799, 599},
                                 slow);
                EXPECT_TRUE(plain.pixels == general.pixels)
                    << width << " wide, angle " << angle << ", scale " << scale;
            }
        }
    }
}

// A picture of `cells` cells, each colour half followed by its mask half when `alpha`: colours
// that differ pixel to pixel, a mask with clear and opaque runs and every weight in between.
Surface varied_picture(int w, int h, bool alpha, int cells) {
    Surface pic;
    pic.create(w * (alpha ? 2 : 1) * cells, h);
    uint32_t seed = 12345;
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return static_cast<uint8_t>(seed >> 16);
    };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < pic.width; ++x) {
            uint8_t* p = pic.row(y) + 3 * x;
            const bool mask = alpha && (x / w) % 2 == 1;
            if (!mask) {
                // Every seventh pixel the key colour of the keyed cases.
                const bool key = (x + y) % 7 == 0;
                p[0] = key ? 1 : next();
                p[1] = key ? 2 : static_cast<uint8_t>(x * 5 + y);
                p[2] = key ? 7 : next();
                continue;
            }
            const int band = (x % w + y) % 24;
            p[0] = p[1] = p[2] = band < 8 ? 255 : band < 14 ? 0 : next();
        }
    return pic;
}

// The vector loops against the pixel loop: every blend, alpha and keyed or plain colour pictures,
// opacities, scales that magnify and shrink (unequal too), angles, odd sizes, a second cell, and
// places clipped at every edge; the destination a pattern so that the repeat of a run's first
// result shows.
TEST(Transform, VectorLoopsMatchThePixelLoop) {
    struct Case {
        int w, h;
        bool alpha;
        int32_t opacity;
        bool keyed;
    };
    const Case cases[] = {{37, 23, true, -1, false},  {64, 48, true, 128, false},
                          {37, 23, false, -1, true},  {31, 17, false, 100, false},
                          {40, 40, false, 255, true}, {45, 31, false, -1, false}};
    const struct {
        int cx, cy;
        Rect clip;
    } places[] = {{100, 80, {0, 0, 199, 159}},
                  {3, 150, {0, 0, 199, 159}},
                  {190, 5, {0, 0, 199, 159}},
                  {100, 80, {61, 47, 120, 101}}};
    const int32_t scales[][2] = {{100, 100}, {150, 150}, {333, 333}, {50, 50},
                                 {150, 70},  {99, 260},  {700, 450}};
    for (const Case& c : cases) {
        const Surface pic = varied_picture(c.w, c.h, c.alpha, 2);
        TransformSource src;
        src.picture = &pic;
        src.cell_x = c.w * (c.alpha ? 2 : 1);
        src.width = c.w;
        src.height = c.h;
        src.mask_offset = c.w;
        src.mode = c.alpha ? Transparency::Alpha : Transparency::Copy;
        src.opacity = c.opacity;
        src.key.enabled = c.keyed;
        src.key.b = 1;
        src.key.g = 2;
        src.key.r = 7;
        for (Blend blend : {Blend::Normal, Blend::Additive, Blend::Subtractive})
            for (int angle : {0, 30, 90, -45, 200, 333})
                for (const auto& scale : scales)
                    for (const auto& place : places)
                        // The 512-bit loops where the processor has them (reading the cell itself and
                        // a weighted copy), and the 256-bit ones.
                        for (const TransformOptions& loops :
                             {TransformOptions{.fast_path = false, .weighted = Weighted::Never},
                              TransformOptions{.fast_path = false, .weighted = Weighted::Always},
                              TransformOptions{.fast_path = false, .wide = false}}) {
                            Surface vector, pixel;
                            vector.create(200, 160);
                            for (int y = 0; y < vector.height; ++y)
                                for (int x = 0; x < 3 * vector.width; ++x)
                                    vector.row(y)[x] = static_cast<uint8_t>(x * 3 ^ y * 5);
                            pixel = vector;
                            const Surface before = vector;
                            draw_transformed(vector, src, place.cx, place.cy, scale[0], scale[1], angle,
                                             blend, place.clip, loops);
                            draw_transformed(pixel, src, place.cx, place.cy, scale[0], scale[1], angle, blend,
                                             place.clip, {.fast_path = false, .vectors = false});
                            ASSERT_TRUE(vector.pixels == pixel.pixels)
                                << (loops.wide ? "wide, " : "")
                                << (loops.weighted == Weighted::Always ? "weighted, " : "") << c.w << "x"
                                << c.h << (c.alpha ? " alpha" : " colour") << ", opacity " << c.opacity
                                << ", blend " << static_cast<int>(blend) << ", angle " << angle << ", scale "
                                << scale[0] << "/" << scale[1] << ", at " << place.cx << "," << place.cy;
                            if (place.clip.left == 0 && scale[1] > 60) {
                                EXPECT_FALSE(vector.pixels == before.pixels) << "something is drawn";
                            }
                        }
    }
}

} // namespace
} // namespace velmor
