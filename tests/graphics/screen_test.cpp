// Composed screens through scripts: golden pictures, placement, stacking, effects 0 and 1, sizes.
#include "graphics/image_fixtures.h"

#include "archive/archive_state.h"
#include "core/cp932.h"
#include "core/engine.h"
#include "graphics/image_loader.h"
#include "graphics/screenshot.h"
#include "support/archive_writer.h"

#include <gtest/gtest.h>

#include <functional>

namespace velmor {
namespace {

using test::Files;
using test::Pixels;

// Calls f for each pixel in row-major order and stores the result at y * w + x, so the picture is
// a flat vector of w * h colours written as 0xRRGGBB.
Pixels paint(int w, int h, const std::function<uint32_t(int, int)>& f) {
    // The cast comes before the multiplication so that the product is computed in size_t.
    Pixels p(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) p[static_cast<size_t>(y * w + x)] = f(x, y);
    return p;
}

// header goes before the *define line, define between *define and the "game" line, and body after
// *start. The pieces are joined as they are, so a non-empty one must end in its own newline, or
// its last command would run into the "*define", "game" or "end" that follows.
std::string game(const std::string& body, const std::string& header = "", const std::string& define = "") {
    return header + "*define\n" + define + "game\n*start\n" + body + "end\n";
}

// A framed figure: magenta border (the leftup key), dark red inside.
std::string figure_bmp() {
    // The border is 10 pixels wide on each side, so the top-left pixel is magenta and the dark red
    // area covers columns 10 to 89 and rows 10 to 189. The pixel checks in the tests depend on
    // these sizes.
    return test::make_bmp(100, 200, paint(100, 200, [](int x, int y) {
                              return x < 10 || y < 10 || x >= 90 || y >= 190 ? 0xff00ffu : 0xc00000u;
                          }));
}

// Colour half green, mask half a left-to-right ramp: opaque at the left, transparent at the right.
std::string alpha_bmp() {
    // The file is 240 wide but shows only 120 columns, as the right half is the mask. The ramp
    // runs from 0 at x = 120 to 119 * 255 / 119 = 255 at x = 239. Multiplying by 0x010101 puts the
    // same value in all three channels, so x = 179 gives 126, or 0x7e7e7e.
    return test::make_bmp(240, 150, paint(240, 150, [](int x, int) {
                              if (x < 120) return 0x00c000u;
                              const uint32_t m = static_cast<uint32_t>((x - 120) * 255 / 119);
                              return m * 0x010101u;
                          }));
}

// Four bands, each 160 pixels wide, with 0 to 7 added to blue going down in steps of 60 rows. Each
// position thus has a colour that tells its band and its step: (115, 285) lies in band 0, step 4,
// and is 0x204064.
std::string background_png() {
    return test::make_png(640, 480, paint(640, 480, [](int x, int y) {
                              const uint32_t bands[] = {0x204060, 0x406080, 0x6080a0, 0x80a0c0};
                              return bands[x / 160] + static_cast<uint32_t>(y / 60);
                          }));
}

// The pictures are encoded once, on first use, and shared by the two tests that compare with the
// same golden picture.
const Files& standing_files() {
    static const Files files = {{"bg.png", background_png()},
                                {"a.bmp", figure_bmp()},
                                {"b.bmp", alpha_bmp()},
                                {"c.jpg", test::make_jpeg(80, 120, test::solid(80, 120, 0x3050e0))}};
    return files;
}

// The first two ld lines use effect 0 and stay pending. The last one uses effect 1 and brings all
// three figures to the screen together.
const char* const standing_script =
    "bg \"bg.png\",1\nld l,\"a.bmp\",0\nld c,\":a;b.bmp\",0\nld r,\":c;c.jpg\",1\n";

TEST(Screen, StandingImagesOverTheBackground) {
    auto run = test::run_pictures(standing_files(), game(standing_script));
    ASSERT_FALSE(run->failed) << run->error_message;
    const test::Frame f = test::shown_frame(run->engine());
    test::expect_golden("standing_640", f);
    // The figure is 100 x 200, centred on x = 160 and standing on the bottom edge, so its corner
    // is at (110, 280). The probe at (115, 285) is inside the 10 pixel border, where the
    // background is in band 0, and 285 / 60 = 4 is added to its blue.
    EXPECT_EQ(f.at(160 - 50 + 5, 480 - 200 + 5), 0x204060u + 4); // leftup border shows the background
    EXPECT_EQ(f.at(160, 400), 0xc00000u);
    // The visible half is 120 wide and centred on 320, so column 260 is its first one, where the
    // ramp is still 0 and the green is fully opaque.
    EXPECT_EQ(f.at(320 - 60, 400), 0x00c000u); // mask 0 at the alpha picture's left edge
}

// Runs the same script through the program itself, as 0.txt in a game directory, and compares its
// screenshot with the golden picture of the test above. A change that alters that picture must
// hold for both paths.
TEST(Screen, TheBinaryWritesTheSameScreen) {
    test::TempDir dir;
    for (const auto& [name, bytes] : standing_files()) dir.write(name, bytes);
    dir.write("0.txt", game(standing_script));
    const auto shot = dir.path() / "shot.png";
    auto r = test::run_velmor({"--headless", "--screenshot", shot.string(), dir.path().string()});
    // The status is checked first because a failed run may leave no screenshot to read. The
    // program's error output then explains the failure.
    ASSERT_EQ(r.status, 0) << r.err;
    test::expect_golden("standing_640", test::read_png_frame(shot));
}

// With default settings the centres are 160, 320 and 480 and the base line is 480. A 200 x 300
// picture therefore lands at x = 160 - 100 = 60, 220 and 380, and at y = 480 - 300 = 180.
TEST(Screen, StandingImagePlacement) {
    const Files files = {{"p.bmp", test::make_bmp(200, 300, test::solid(200, 300, 0x808080))}};
    auto run = test::run_pictures(files, game("ld l,\"p.bmp\",0\nld c,\"p.bmp\",0\nld r,\"p.bmp\",0\n"));
    ASSERT_FALSE(run->failed) << run->error_message;
    const auto& s = run->engine().graphics.standing;
    EXPECT_EQ(std::pair(s[0].x, s[0].y), std::pair(60, 180));
    EXPECT_EQ(std::pair(s[1].x, s[1].y), std::pair(220, 180));
    EXPECT_EQ(std::pair(s[2].x, s[2].y), std::pair(380, 180));
    // humanpos and underline move the lines; alpha pictures are placed by their visible half.
    auto moved = test::run_pictures({{"p.bmp", test::make_bmp(200, 300, test::solid(200, 300, 0))}},
                                    game("humanpos 100,200,300\nunderline 400\nld c,\":a;p.bmp\",0\n"));
    ASSERT_FALSE(moved->failed) << moved->error_message;
    // The centre position is now 200 and the visible half is 100 wide, so x = 200 - 50 = 150. With
    // the line at 400, y = 400 - 300 = 100. Using the full width of 200 would give x = 100
    // instead.
    EXPECT_EQ(std::pair(moved->engine().graphics.standing[1].x, moved->engine().graphics.standing[1].y),
              std::pair(150, 100));
}

// The margins are (640 - 320) / 2 = 160 and (480 - 240) / 2 = 120, so the picture covers columns
// 160 to 479 and rows 120 to 359. The probes sit on both sides of two opposite corners to catch a
// shift by one pixel.
TEST(Screen, SmallBackgroundIsCentredOnBlack) {
    const Files files = {{"small.bmp", test::make_bmp(320, 240, test::solid(320, 240, 0x336699))}};
    auto run = test::run_pictures(files, game("bg \"small.bmp\",1\n"));
    ASSERT_FALSE(run->failed) << run->error_message;
    const test::Frame f = test::shown_frame(run->engine());
    EXPECT_EQ(f.at(159, 119), 0u);
    EXPECT_EQ(f.at(160, 120), 0x336699u);
    EXPECT_EQ(f.at(479, 359), 0x336699u);
    EXPECT_EQ(f.at(480, 360), 0u);
}

TEST(Screen, ScreenSizes) {
    const Files files = {{"a.bmp", figure_bmp()}};
    // The mode line has to be passed as the header because it stands before *define. An empty
    // header gives the default of 640 x 480.
    for (auto [header, w, h] :
         {std::tuple{";mode320\n", 320, 240}, {"", 640, 480}, {";mode800\n", 800, 600}}) {
        SCOPED_TRACE(w);
        auto run = test::run_pictures(files, game("bg #204060,0\nld c,\"a.bmp\",0\nld r,\"a.bmp\",1\n"
                                                  "getwindowsize %1,%2\n",
                                                  header));
        ASSERT_FALSE(run->failed) << run->error_message;
        // getwindowsize writes to %1 and %2, which are read back here as numbers[1] and
        // numbers[2].
        EXPECT_EQ(run->engine().vars.numbers[1], w);
        EXPECT_EQ(run->engine().vars.numbers[2], h);
        test::expect_golden("size_" + std::to_string(w), test::shown_frame(run->engine()));
    }
}

TEST(Screen, HumanorderPutsTheFirstLetterInFront) {
    const Files files = {{"r.bmp", test::make_bmp(100, 100, test::solid(100, 100, 0xff0000))},
                         {"g.bmp", test::make_bmp(100, 100, test::solid(100, 100, 0x00ff00))},
                         {"b.bmp", test::make_bmp(100, 100, test::solid(100, 100, 0x0000ff))}};
    // The squares are 100 wide and 20 pixels apart: left covers columns 250 to 349, centre 270 to
    // 369 and right 290 to 389, all on rows 380 to 479. At x = 320 all three overlap, while at x =
    // 275 only left and centre do, since right starts at 290.
    const std::string load =
        "humanpos 300,320,340\nld l,\":c;r.bmp\",0\nld c,\":c;g.bmp\",0\nld r,\":c;b.bmp\",1\n";
    auto plain = test::run_pictures(files, game(load));
    ASSERT_FALSE(plain->failed) << plain->error_message;
    EXPECT_EQ(test::shown_frame(plain->engine()).at(320, 440), 0x0000ffu); // right drawn last
    auto ordered = test::run_pictures(files, game(load + "humanorder \"rcl\",1\n"));
    ASSERT_FALSE(ordered->failed) << ordered->error_message;
    const test::Frame f = test::shown_frame(ordered->engine());
    EXPECT_EQ(f.at(320, 440), 0x0000ffu);
    EXPECT_EQ(f.at(275, 440), 0x00ff00u); // left and centre overlap: centre before left
    // The letters are accepted in upper case too. With left named first, red covers the point
    // where all three squares meet.
    auto reversed = test::run_pictures(files, game(load + "humanorder \"LCR\",1\n"));
    EXPECT_EQ(test::shown_frame(reversed->engine()).at(320, 440), 0xff0000u);
    test::expect_golden("humanorder_lcr", test::shown_frame(reversed->engine()));
}

TEST(Screen, OpaqueStandingImageHidesWhatIsUnder) {
    const Files files = {{"full.bmp", test::make_bmp(640, 480, test::solid(640, 480, 0x123456))},
                         {"a.bmp", figure_bmp()}};
    // The full-size picture is centred on 320 and stands on row 480, so it starts at (0, 0) and
    // covers the whole screen.
    auto run = test::run_pictures(files, game("bg #ffffff,0\nld l,\"a.bmp\",0\nld c,\":c;full.bmp\",1\n"));
    ASSERT_FALSE(run->failed) << run->error_message;
    const test::Frame f = test::shown_frame(run->engine());
    // The middle point lies on the left figure and the other two are opposite corners, so neither
    // the figure nor the white background may show through.
    for (auto [x, y] : {std::pair{0, 0}, {160, 400}, {639, 479}}) EXPECT_EQ(f.at(x, y), 0x123456u);
}

// Effect 0 changes the pending picture without showing it, and a later command with a real effect,
// or repaint, brings up everything that has gathered.
TEST(Screen, EffectZeroWaitsForPrint) {
    const Files files = {{"a.bmp", figure_bmp()}};
    struct Case {
        const char* body;
        uint32_t centre; // what the screen shows at its centre at the end
    };
    // A screen that has shown nothing is black, which is why the first two cases expect 0. In the
    // fourth, red was shown with effect 1 and stays, although a green background and a figure are
    // already pending. In the last two, removing the figure or setting its opacity to 0 with
    // effect 1 uncovers the green.
    const Case cases[] = {
        {"bg #ff0000,0\n", 0x000000},
        {"bg #ff0000,0\nprint 0\n", 0x000000},
        {"bg #ff0000,0\nprint 1\n", 0xff0000},
        {"bg #ff0000,1\nbg #00ff00,0\nld c,\":c;a.bmp\",0\n", 0xff0000},
        {"bg #ff0000,0\nld c,\":c;a.bmp\",0\nprint 1\n", 0xc00000},
        {"bg white,0\nprint 1,0\n", 0xffffff},
        {"bg \"BLACK\",1\nbg \"#0000ff\",0\nrepaint\n", 0x0000ff},
        {"bg #00ff00,1\nld c,\":c;a.bmp\",1\ncl c,1\n", 0x00ff00},
        {"bg #00ff00,1\nld c,\":c;a.bmp\",1\ntal c,0,1\n", 0x00ff00},
    };
    // Each case runs in an engine of its own, so nothing pending or shown carries over to the
    // next.
    for (const auto& c : cases) {
        auto run = test::run_pictures(files, game(c.body));
        ASSERT_FALSE(run->failed) << c.body << run->error_message;
        // (320, 380) is the middle of the centre figure, which covers columns 270 to 369 and rows
        // 280 to 479. It is well inside the border, so a figure on show gives 0xc00000 there.
        EXPECT_EQ(test::shown_frame(run->engine()).at(320, 380), c.centre) << c.body;
    }
}

TEST(Screen, TalBlendsTheStandingImage) {
    const Files files = {{"w.bmp", test::make_bmp(100, 100, test::solid(100, 100, 0xffffff))}};
    // A value of 300 must not stop the script. The opacity it leaves is not checked, as the second
    // tal replaces it with 128 before anything is compared.
    auto run = test::run_pictures(files, game("bg black,1\nld c,\":c;w.bmp\",0\ntal c,300,0\ntal c,128,1\n"));
    ASSERT_FALSE(run->failed) << run->error_message;
    EXPECT_EQ(run->engine().graphics.standing[1].image.opacity, 128);
    // White at opacity 128 over black gives 255 * 128 / 255 = 128, or 0x80 in each channel.
    EXPECT_EQ(test::shown_frame(run->engine()).at(320, 430), 0x808080u);
}

TEST(Screen, BackgroundArea) {
    // bgalia is a definition command, so it goes in the third argument and the header is passed
    // empty. Its numbers are left, top, width and height: columns 100 to 299 and rows 50 to 149.
    auto run = test::run_pictures({}, game("bg #ff0000,1\n", "", "bgalia 100,50,200,100\n"));
    ASSERT_FALSE(run->failed) << run->error_message;
    const test::Frame f = test::shown_frame(run->engine());
    EXPECT_EQ(f.at(99, 50), 0u);
    EXPECT_EQ(f.at(100, 50), 0xff0000u);
    EXPECT_EQ(f.at(299, 149), 0xff0000u);
    EXPECT_EQ(f.at(300, 149), 0u);
    EXPECT_EQ(f.at(100, 150), 0u);
}

TEST(Screen, TransparencyModesFromTags) {
    // A 60x60 picture: top-left pixel magenta, top-right cyan, a green square, the rest grey.
    const Pixels keyed = paint(60, 60, [](int x, int y) {
        // Outside the green square, column 30 divides the picture: magenta on the left, cyan on
        // the right. The leftup key thus clears the left part, the rightup key the right part, and
        // the explicit #00ff00 key only the square, so the three results are easy to tell apart.
        if (y == 0 && x == 0) return 0xff00ffu;
        if (y == 0 && x == 59) return 0x00ffffu;
        if (x >= 20 && x < 40 && y >= 20 && y < 40) return 0x00ff00u;
        return x < 30 ? 0xff00ffu : 0x00ffffu;
    });
    // The mask ramp reaches 59 * 4 = 236 in the last column, so no channel overflows into the
    // next. The PNG carries one alpha byte for each of its 60 * 60 = 3600 pixels, all of them 100.
    const Files files = {
        {"k.bmp", test::make_bmp(60, 60, keyed)},
        {"k8.bmp", test::make_bmp(60, 60, keyed, {.bits = 8})},
        {"m.bmp", test::make_bmp(60, 60, paint(60, 60, [](int x, int) { return x * 4u * 0x010101u; }))},
        {"p.png", test::make_png(60, 60, test::solid(60, 60, 0xffff00), std::vector<uint8_t>(3600, 100))}};
    // The 8 bit copy goes through the rightup mode, so keying is also tested on a picture with a
    // palette.
    auto first = test::run_pictures(files, game("bg #404040,0\nld l,\":l;k.bmp\",0\nld c,\":r;k8.bmp\",0\n"
                                                "ld r,\":#00ff00;k.bmp\",1\n"));
    ASSERT_FALSE(first->failed) << first->error_message;
    test::expect_golden("modes_leftup_rightup_key", test::shown_frame(first->engine()));
    auto second =
        test::run_pictures(files, game("bg #404040,0\nld l,\":c;k.bmp\",0\nld c,\":mm.bmp;k.bmp\",0\n"
                                       "ld r,\":a;p.png\",1\n"));
    ASSERT_FALSE(second->failed) << second->error_message;
    const test::Frame f = test::shown_frame(second->engine());
    test::expect_golden("modes_copy_mask_png", f);
    // PNG alpha 100 over 0x40: T[255][100] + T[64][155] in red and green, T[64][155] in blue.
    EXPECT_EQ(f.at(480, 450), 0x8a8a26u);
}

TEST(Screen, CellsAndColourFilters) {
    const Files files = {
        {"s.bmp", test::make_bmp(300, 10, test::strip(300, 10, {0x808080, 0x808080, 0x808080}))}};
    auto run = test::run_pictures(files, game("ld l,\":a/3;s.bmp\",0\nld c,\"<b128>:c/3,100,0;s.bmp\",0\n"
                                              "ld r,\"<RGB255,0,510>:c/2,<10 20>,2;s.bmp\",0\n"));
    ASSERT_FALSE(run->failed) << run->error_message;
    const auto& s = run->engine().graphics.standing;
    // 300 columns in 3 cells make 100 each, and in the alpha mode half of every cell is mask,
    // which leaves 50 visible.
    EXPECT_EQ(s[0].image.cell_width(), 100);
    EXPECT_EQ(s[0].image.visible_cell_width(), 50);
    // The tag gives neither a wait nor a loop mode, so these two values are the defaults for a
    // picture with cells.
    EXPECT_EQ(s[0].image.cell_wait, never_advance);
    EXPECT_EQ(s[0].image.loop_mode, 3);
    const Surface& c = *s[1].image.surface;
    // 128 * 128 / 255 = 64. Rows hold three bytes per pixel, so 3 * 99 is the last column of cell
    // 0 and 3 * 100 the first of cell 1.
    EXPECT_EQ(c.row(0)[0], 0x80 * 128 / 255);
    EXPECT_EQ(c.row(0)[3 * 99], 0x80 * 128 / 255);
    EXPECT_EQ(c.row(0)[3 * 100], 0x80); // only the first cell is filtered
    EXPECT_EQ(s[1].image.cell_wait, 100);
    const Surface& r = *s[2].image.surface;
    // The bytes are in the order blue, green, red, the reverse of the filter's arguments. Blue is
    // 128 * 510 / 255 = 256, which would wrap to 0 in a byte without the cap.
    EXPECT_EQ(r.row(0)[0], 255);  // blue doubled, capped
    EXPECT_EQ(r.row(0)[1], 0);    // green by 0
    EXPECT_EQ(r.row(0)[2], 0x80); // red by 255
    // With a list of waits, cell_wait holds only a marker and the times themselves are in
    // wait_list.
    EXPECT_EQ(s[2].image.cell_wait, per_cell_waits);
    EXPECT_EQ(s[2].image.wait_list, (std::vector<int32_t>{10, 20}));
    EXPECT_EQ(s[2].image.loop_mode, 2);
}

TEST(Screen, FillsBlankAndTheSameTagAgain) {
    auto run = test::run_pictures({{"a.bmp", figure_bmp()}},
                                  game("ld l,\":c;>30,20,#ff0000#00ff00#0000ff\",0\nld c,\"*\",0\n"
                                       "ld r,\"a.bmp\",0\n"));
    ASSERT_FALSE(run->failed) << run->error_message;
    auto& g = run->engine().graphics;
    EXPECT_EQ(g.standing[0].image.cell_count, 3);
    // The width of 30 is shared by the three colours, so each cell is 10 wide and cell 1 starts at
    // column 10. The + 1 picks the green byte.
    EXPECT_EQ(g.standing[0].image.surface->row(0)[3 * 10 + 1], 0xff); // cell 1 green
    // The "*" picture still gets a surface, one pixel wide, so it can be read like any other.
    EXPECT_EQ(g.standing[1].image.surface->width, 1);
    // The same tag into the same record only rewinds its cell: the file is not read again.
    std::filesystem::remove(run->dir.path() / "a.bmp");
    // A cell other than 0 is set by hand so that the rewind can be seen. With the file gone, a
    // second read could not succeed, and the unchanged surface pointer shows that the pixels were
    // kept.
    g.standing[2].image.current_cell = 5;
    ImageRecord& r = g.standing[2].image;
    const Surface* before = r.surface.get();
    run->engine().script.cursor = 0;
    EXPECT_TRUE(load_image(run->engine(), r, "a.bmp"));
    EXPECT_EQ(r.surface.get(), before);
    EXPECT_EQ(r.current_cell, 0);
}

TEST(Screen, ArchivedPictures) {
    const Pixels p = test::solid(4, 4, 0x20a040);
    std::vector<uint8_t> bgr;
    // The same colour as p, 0x20a040, but as blue, green, red bytes, the order in which the
    // encoder is given its pixels.
    for (int i = 0; i < 16; ++i) bgr.insert(bgr.end(), {0x40, 0xa0, 0x20});
    const std::string bmp = test::make_bmp(4, 4, p);
    const Files files = {
        {"arc.vla",
         test::make_vla({{.name = "lz.bmp",
                          .data = test::lzss_encode(bmp),
                          .kind = 2,
                          .unpacked = static_cast<int64_t>(bmp.size())},
                         {.name = "sp.bmp", .data = test::spb_encode(4, 4, bgr), .kind = 1},
                         {.name = "pic\\x.png", .data = test::make_png(4, 4, p)},
                         {.name = "y.jpg", .data = test::make_jpeg(4, 4, test::solid(4, 4, 0xffffff))}})},
    };
    // The script's names differ from the stored ones on purpose: "LZ.BMP" must find lz.bmp, and
    // "pic/x.png" must find the entry stored with a backslash.
    auto run = test::run_pictures(files, game("bg \"y.jpg\",0\nld l,\"LZ.BMP\",0\nld c,\"sp.bmp\",0\n"
                                              "ld r,\"pic/x.png\",0\n",
                                              "", "vla\nfilelog\n"));
    ASSERT_FALSE(run->failed) << run->error_message;
    for (const auto& s : run->engine().graphics.standing) {
        ASSERT_TRUE(s.image.has_picture()) << s.image.tag << run->error_message;
        // The last row is read, so a picture that was unpacked only in part would show up. Byte 0
        // is blue and byte 2 is red.
        EXPECT_EQ(s.image.surface->row(3)[0], 0x40);
        EXPECT_EQ(s.image.surface->row(3)[2], 0x20);
    }
    // The log holds names in lower case and with forward slashes, however the script or the
    // archive writes them.
    EXPECT_TRUE(run->engine().logs.has_file("pic/x.png"));
    EXPECT_TRUE(run->engine().logs.has_file("lz.bmp"));
}

TEST(Screen, JpegModeRetriesWithTheJpegName) {
    const Files files = {{"a.jpg", test::make_jpeg(8, 8, test::solid(8, 8, 0))}};
    // Only a.jpg exists, so the width of 8 can come from nowhere else. When the second name fails
    // too, the load ends in the JPEGMODE error tested in DefinitionAndArchiveErrors.
    auto run = test::run_pictures(files, game("ld c,\"a.bmp\",0\n", "", "jpegmode\n"));
    ASSERT_FALSE(run->failed) << run->error_message;
    EXPECT_EQ(run->engine().graphics.standing[1].image.surface->width, 8);
}

TEST(Screen, GrptestCountsNeighbourDifferences) {
    auto run = test::run_pictures({{"red.bmp", test::make_bmp(4, 4, test::solid(4, 4, 0xff0000))}},
                                  game("grptest \":c;red.bmp\"\n"));
    ASSERT_FALSE(run->failed) << run->error_message;
    // One difference is counted per channel of each screen pixel, 640 * 480 * 3 = 921600 in all.
    // Only the red channel changes, once up and once down in each of the picture's 4 rows, which
    // gives 4 of 255, 4 of -255 and 921592 zeros. The file is in CP932 and is converted before
    // comparing.
    EXPECT_EQ(cp932_to_utf8(run->dir.read("out.txt")),
              "\":c;red.bmp\" 解析結果\n-255 = 4\n0 = " + std::to_string(640 * 480 * 3 - 8) + "\n255 = 4\n");
}

TEST(Screen, GetbgnameKeepsTheArgument) {
    // This run only shows that a string variable is accepted. The number variable %1 is refused in
    // DefinitionAndArchiveErrors.
    auto run = test::run_pictures({}, "*define\ngetbgname $3\ngame\n*start\nend\n");
    ASSERT_FALSE(run->failed) << run->error_message;
    auto named = test::run_pictures({}, game("bg #102030,0\n"));
    EXPECT_EQ(named->engine().graphics.background_name, "#102030");
}

// The pointers own nothing, so any string built for a case must outlive the table.
struct ErrorCase {
    const char* body;
    const char* title;
    const char* message;
};

TEST(Screen, TagAndLoadErrors) {
    std::string many_fills = "ld c,\">40,1,";
    // 33 colours are one more than the 32 that the expected message allows.
    for (int i = 0; i < 33; ++i) many_fills += "#ff0000";
    many_fills += "\",0\n";
    std::string many_text = "ld c,\":s";
    for (int i = 0; i < 12; ++i) many_text += "#ffffff";
    many_text += "abc\",0\n";
    const std::string tag = "タグエラー", bad = "タグの指定がおかしいです。";
    // Titles and messages are compared in full, so rewording one in the engine means changing it
    // here. The oversized rectangles cover both a long side, 32769 x 10 with only 327690 pixels,
    // and a large area, 16384 x 8192 with 134217728.
    const ErrorCase cases[] = {
        {"ld c,\":a/0;a.bmp\",0\n", tag.c_str(), bad.c_str()},
        {"ld c,\":l/3,<10,20>,0;a.bmp\",0\n", tag.c_str(), bad.c_str()},
        {"ld c,\":l/2,10;a.bmp\",0\n", tag.c_str(), bad.c_str()},
        {"ld c,\":l\",0\n", tag.c_str(), bad.c_str()},
        {"ld c,\":#12;a.bmp\",0\n", tag.c_str(), bad.c_str()},
        {"ld c,\"<x1>a.bmp\",0\n", tag.c_str(), bad.c_str()},
        {"ld c,\"<b10\",0\n", tag.c_str(), bad.c_str()},
        {"ld c,\">0,10,#ff0000\",0\n", tag.c_str(), bad.c_str()},
        {"ld c,\">10,-4,#ff0000\",0\n", "エラー", "グラフィックファイルのタグ指定*が間違っています。"},
        {"ld c,\">10,10#ff0000\",0\n", "エラー", "グラフィックファイルのタグ指定*が間違っています。"},
        {"ld c,\">10,10,ff0000\",0\n", "エラー", "グラフィックファイルのタグ指定*が間違っています。"},
        {"ld c,\">10,10,#ff00\",0\n", "エラー", "グラフィックファイルのタグ指定*が間違っています。"},
        {many_fills.c_str(), "エラー", "矩形塗りつぶしの数は32個までです"},
        // A rectangle is held to the size a picture file may claim.
        {"ld c,\">2147483647,1,#ff0000\",0\n", "エラー", "矩形塗りつぶしの大きさが大きすぎます。"},
        {"lsp 1,\":c;>32769,10,#ff0000\",0,0\n", "エラー", "矩形塗りつぶしの大きさが大きすぎます。"},
        {"bg \">16384,8192,#ff0000\",1\n", "エラー", "矩形塗りつぶしの大きさが大きすぎます。"},
        {many_text.c_str(), tag.c_str(), bad.c_str()},
        {"ld c,\":sabc\",0\n", "エラー", "画像タグ:sの次は色指定#rrggbbです。"},
        {"ld c,\":s/10,10\",0\n", tag.c_str(), bad.c_str()},
        {"ld c,\":s/2000,12,2,1;#ffffffab\",0\n", "エラー",
         "text sprite too large: 1 columns, 1 rows, glyphs 2000x12, pitch -1x12, 1 colours"},
        {"ld c,\":mm.bmp/2;a.bmp\",0\n", "エラー",
         "画像指定タグ:mファイル名のときは複数セル画像はサポートしていません。"},
        {"ld c,\"<rgb1,2,3>p8.bmp\",0\n", "エラー", "フルカラー画像以外ではフィルタはかけられません"},
        {"ld c,\"missing.bmp\",0\n", "ロードエラー", "ファイルmissing.bmpを開けません。"},
        {"ld c,\"a.xyz\",0\n", "ロードエラー", "ファイルa.xyzを開けません。"},
        {"ld c,\"bad.bmp\",0\n", "エラー", "ロード失敗!"},
        {"bg \"#12345\",0\n", "構文エラー",
         "カラー指定が間違っています。HTMLと同じ形式（例：#75fe1b）で指定してください。"},
        {"print 7\n", "エラー", "未定義のエフェクトを使いました"},
        {"bg black,0\nprint 20,100\n", "エラー",
         "不正なエフェクト番号です。EFFECT命令をチェックしてください。"},
        {"getwindowsize $1,%2\n", "構文エラー", "getwindowsizeの第一引数は数字変数です。"},
    };
    // m.bmp has to exist because ":mm.bmp" means the mode letter m followed by that file name.
    // bad.bmp is cut to 200 bytes, far too few for its 20000 pixels, so it can be opened but not
    // decoded. a.xyz exists too, yet gives the same message as a missing file.
    const Files files = {{"a.bmp", figure_bmp()},
                         {"m.bmp", figure_bmp()},
                         {"p8.bmp", test::make_bmp(4, 4, test::solid(4, 4, 1), {.bits = 8})},
                         {"a.xyz", "xyz"},
                         {"bad.bmp", figure_bmp().substr(0, 200)}};
    for (const auto& c : cases) {
        auto run = test::run_pictures(files, game(c.body));
        // A case that does not fail ends the whole test here, as there would be no title or
        // message to compare. A wrong text is only recorded, and the remaining cases still run.
        ASSERT_TRUE(run->failed) << c.body;
        EXPECT_EQ(run->error_title, c.title) << c.body;
        EXPECT_EQ(run->error_message, c.message) << c.body;
    }
}

TEST(Screen, DefinitionAndArchiveErrors) {
    std::string spis;
    for (int i = 0; i < 51; ++i) spis += "spi \"abc|x.dll\"\n";
    // The entry names no kind, so the picture is stored as it is, which the archive loader refuses
    // for a BMP.
    const std::string vla = test::make_vla({{.name = "stored.bmp", .data = figure_bmp()}});
    const std::string vl2 = test::make_vl2({{"x.gif", "GIF89a"}});
    // Whole scripts are kept here, not just bodies, because several cases must fail in the
    // definition part, before *start is reached.
    struct Case {
        Files files;
        std::string script;
        const char* title;
        const char* message;
    };
    // The two 00.vl2 cases have no archive command in their definitions, so that archive is picked
    // up by its presence alone. An entry missing from it is still reported with the VLA wording.
    const Case cases[] = {
        {{}, "*define\nhumanz 1000\ngame\n*start\nend\n", "エラー", "humanz指定が範囲外です。"},
        {{},
         "*define\ngetbgname %1\ngame\n*start\nend\n",
         "構文エラー",
         "getbgnameの第一引数は文字変数です。"},
        {{}, "*define\n" + spis + "game\n*start\nend\n", "エラー", "SPI設定が多すぎます。"},
        {{}, game("ld c,\"gone.bmp\",0\n", "", "jpegmode\n"), "ロードエラー(JPEGMODE)", "gone.bmp"},
        {{{"arc.vla", vla}},
         game("ld c,\"stored.bmp\",0\n", "", "vla\n"),
         "エラー",
         "BMPが圧縮されていません"},
        {{{"arc.vla", vla}},
         game("ld c,\"none.bmp\",0\n", "", "vla\n"),
         "エラー",
         "VLAアーカイブからファイルnone.bmpがみつかりません"},
        {{{"00.vl2", vl2}},
         game("ld c,\"x.gif\",0\n"),
         "エラー",
         "VL2形式はBMP,JPEG,PNG以外には対応していません。"},
        {{{"00.vl2", vl2}},
         game("ld c,\"y.jpg\",0\n"),
         "エラー",
         "VLAアーカイブからファイルy.jpgがみつかりません"},
    };
    for (const auto& c : cases) {
        auto run = test::run_pictures(c.files, c.script);
        ASSERT_TRUE(run->failed) << c.script;
        EXPECT_EQ(run->error_title, c.title) << c.script;
        EXPECT_EQ(run->error_message, c.message) << c.script;
    }
}

// A present names what changed: the kept frame (screenshots, and what the window reads) takes
// that area only, and a frame of another size is taken whole.
TEST(Screen, APresentTakesOnlyItsChangedArea) {
    // The script is empty and serves only to set up an engine, whose display the test then fills
    // and presents by hand.
    auto run = test::run_pictures({}, "*define\ngame\n*start\nend\n");
    ASSERT_FALSE(run->failed) << run->error_message;
    Engine& e = run->engine();
    Surface& d = e.graphics.display;
    d.fill(0, 0, 0);
    present_display(e);
    // fill takes blue, green, red, so 0xff in first place is blue.
    d.fill(0xff, 0, 0); // blue everywhere, but only a 10 x 5 area is said to have changed
    // The right and bottom edges of the area are included: columns 20 to 29 and rows 30 to 34. The
    // probes below check its first and last pixels and the neighbours just outside, which must
    // still be black.
    present_display(e, Rect{20, 30, 29, 34});
    test::Frame f = test::shown_frame(e);
    EXPECT_EQ(f.at(20, 30), 0x0000ffu);
    EXPECT_EQ(f.at(29, 34), 0x0000ffu);
    EXPECT_EQ(f.at(30, 34), 0u);
    EXPECT_EQ(f.at(20, 35), 0u);
    // A default Rect is empty and does not stand for the pixel at (0, 0), which therefore stays
    // black although the display is blue there.
    present_display(e, Rect{});
    EXPECT_EQ(test::shown_frame(e).at(0, 0), 0u);
    // Another size: nothing of the kept frame stands.
    Surface small;
    small.create(64, 48);
    small.fill(0, 0xff, 0);
    FrameView v = small.view();
    // The view claims that only a small corner changed. The opposite corner must be green all the
    // same, because the 64 x 48 size does not match the kept frame.
    v.changed = FrameArea{0, 0, 1, 1};
    present_frame(e, v);
    f = test::shown_frame(e);
    EXPECT_EQ(f.width, 64);
    EXPECT_EQ(f.at(63, 47), 0x00ff00u);
}

} // namespace
} // namespace velmor
