// Sprites: their places in the composition, cell animation on the virtual clock, the commands'
// arithmetic and their errors, text sprites and spwait.
#include "graphics/image_fixtures.h"

#include "core/cp932.h"
#include "graphics/sprites.h"

#include <gtest/gtest.h>

#include <limits>

namespace velmor {
namespace {

using test::Files;

// Wraps a test's commands into a whole script: a define block closed by "game", then the body from
// *start to "end". Nothing is put between the pieces, so a non-empty body or define must end in
// its own newline; without it the last command would run together with "end" or "game".
std::string game(const std::string& body, const std::string& define = "") {
    return "*define\n" + define + "game\n*start\n" + body + "end\n";
}

// Three 10 x 10 cells: red, green, blue.
std::string strip_bmp() {
    // Cell n covers x from 10n to 10n + 9, so a pixel 5 to the right of the sprite's left edge
    // tells by its colour which cell is shown.
    return test::make_bmp(30, 10, test::strip(30, 10, {0xff0000, 0x00ff00, 0x0000ff}));
}

// Colour half white, mask half black above (opaque) and mid-grey below (half transparent).
std::string alpha_bmp() {
    // The bitmap is 40 wide, but the right 20 columns are the mask, so the sprite made from it is
    // 20 x 20. Its rows 0 to 9 get mask 0 and rows 10 to 19 get mask 0x80.
    test::Pixels p(static_cast<size_t>(40) * 20);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x)
            p[static_cast<size_t>(y * 40 + x)] = x < 20 ? 0xffffffu : (y < 10 ? 0u : 0x808080u);
    return test::make_bmp(40, 20, p);
}

// Built on the first call and then shared, so the tests get the same pictures by reference and
// must not rely on changing them. A test needing another picture passes its own Files to
// run_pictures.
const Files& files() {
    static const Files f = {{"strip.bmp", strip_bmp()},
                            {"alpha.bmp", alpha_bmp()},
                            {"one.bmp", test::make_bmp(10, 10, test::solid(10, 10, 0xffff00))},
                            {"man.bmp", test::make_bmp(60, 100, test::solid(60, 100, 0x808080))}};
    return f;
}

// A failed script is reported with EXPECT, so the caller still gets its run and goes on to its own
// checks. The returned pointer owns the engine: references taken into its tables or records are
// good only while that run is kept.
std::unique_ptr<test::PictureRun> run_ok(const std::string& body, const std::string& define = "") {
    auto run = test::run_pictures(files(), game(body, define));
    EXPECT_FALSE(run->failed) << run->error_title << ": " << run->error_message;
    return run;
}

TEST(SpriteAnimation, LoopModesOnTheClock) {
    struct Case {
        int32_t loop_mode;
        std::vector<int32_t> cells; // after each 101 ms step, starting with the cell at load
    };
    // Three cells in modes 0, 1 and 2: mode 0 goes from cell 2 back to 0, mode 1 stays on cell 2,
    // and mode 2 turns round at both ends without showing the end cell twice.
    const Case cases[] = {{0, {0, 1, 2, 0, 1, 2, 0}},
                          {1, {0, 1, 2, 2, 2, 2}},
                          {2, {0, 1, 2, 1, 0, 1, 2, 1}},
                          {3, {0, 1, 2, 3, 4}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.loop_mode);
        ImageRecord im;
        im.surface = std::make_unique<Surface>();
        im.surface->create(30, 10);
        im.cell_count = 3;
        im.cell_wait = 100;
        im.loop_mode = c.loop_mode;
        uint32_t now = 1000;
        im.animation_start = now;
        // This probe at 1100 has to leave the record alone, since the steps below are still
        // counted from the start at 1000.
        EXPECT_FALSE(advance_cell(im, now + 100)) << "due only after the wait has passed";
        std::vector<int32_t> seen{im.current_cell};
        for (size_t i = 1; i < c.cells.size(); ++i) {
            // With a wait of 100, 101 ms is the smallest step that counts as past it; a step of
            // 100 would leave the cell where it was.
            now += 101;
            advance_cell(im, now);
            seen.push_back(im.current_cell);
        }
        EXPECT_EQ(seen, c.cells);
    }
}

// Cell numbers outside the list must pick a wait from its ends. Cell 1000000 takes the last wait,
// 500: nothing happens at 400, and at 501 the animation goes to cell 0 and its clock restarts
// there. Cell -7 takes the first wait, 10: at 511 exactly 10 ms have passed, which is not yet more
// than the wait.
TEST(SpriteAnimation, ACellBeyondTheWaitListWaitsAsTheLastCell) {
    ImageRecord im;
    im.surface = std::make_unique<Surface>();
    im.surface->create(30, 10);
    im.cell_count = 3;
    im.cell_wait = per_cell_waits;
    im.wait_list = {10, 20, 500};
    im.current_cell = 1000000;
    im.animation_start = 0;
    EXPECT_FALSE(advance_cell(im, 400));
    EXPECT_TRUE(advance_cell(im, 501));
    EXPECT_EQ(im.current_cell, 0);
    im.current_cell = -7;
    EXPECT_FALSE(advance_cell(im, 501 + 10)) << "the first cell's wait";
}

// The idle waits sleep as long as cell_due_in says: the step must come exactly then, never later,
// and nothing may change before it.
TEST(SpriteAnimation, TheDueTimeIsTheFirstMomentAStepChangesTheRecord) {
    struct Case {
        const char* name;
        int32_t loop_mode, current_cell, cell_wait;
        std::vector<int32_t> wait_list;
    };
    // The rows cover both kinds of answer from cell_due_in: a time until the next step, and the
    // largest int32_t for a record that has no step coming. For "per cell" the current cell is 1,
    // so its wait is 300, and 3 ms of that are already gone when the question is asked.
    const Case cases[] = {{"looping", 0, 0, 100, {}},
                          {"the last cell loops", 0, 2, 100, {}},
                          {"held at the end", 1, 2, 100, {}},
                          {"running to the end", 1, 0, 40, {}},
                          {"back and forth", 2, 2, 100, {}},
                          {"no wait", 0, 0, 0, {}},
                          {"per cell", 0, 1, per_cell_waits, {10, 300, 5}},
                          {"per cell, none given", 0, 1, per_cell_waits, {}},
                          {"a cell beyond the end", 1, 7, 100, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImageRecord im;
        im.surface = std::make_unique<Surface>();
        im.surface->create(30, 10);
        im.cell_count = 3;
        im.cell_wait = c.cell_wait;
        im.wait_list = c.wait_list;
        im.loop_mode = c.loop_mode;
        im.current_cell = c.current_cell;
        // The start lies 16 ms before the 32-bit clock returns to 0. For a wait of 100, now is 3
        // ms after the start, so the first step is due in 98 ms, at 101 ms elapsed. That moment is
        // past the wrap, and only unsigned subtraction gives the right elapsed time there.
        im.animation_start = 0xfffffff0u; // the clock wraps in between
        const uint32_t now = im.animation_start + 3;
        const int32_t due = cell_due_in(im, now);
        // Tries advance_cell at time t on a copy, because the call alters its record and im must
        // stay as it was for the next probe. The copy is filled field by field, with a surface of
        // its own; a field that advance_cell comes to read must be added here, or the probe runs
        // on its default. A change of cell, start time or step counts, so a turn in direction is
        // noticed too.
        const auto changes_at = [&](uint32_t t) {
            ImageRecord copy;
            copy.surface = std::make_unique<Surface>(*im.surface);
            copy.cell_count = im.cell_count, copy.cell_wait = im.cell_wait, copy.wait_list = im.wait_list;
            copy.loop_mode = im.loop_mode, copy.current_cell = im.current_cell;
            copy.animation_start = im.animation_start, copy.cell_step = im.cell_step;
            advance_cell(copy, t);
            return copy.current_cell != im.current_cell || copy.animation_start != im.animation_start ||
                   copy.cell_step != im.cell_step;
        };
        // The largest value means that no step will come. That can't be proved by one probe, so
        // the record is sampled every 7 ms over 2 seconds, many times the waits used here.
        if (due == std::numeric_limits<int32_t>::max()) {
            for (uint32_t t = 0; t < 2000; t += 7) EXPECT_FALSE(changes_at(now + t)) << t;
            continue;
        }
        EXPECT_TRUE(changes_at(now + static_cast<uint32_t>(due))) << due;
        // With due at 0 the step is already possible now, and one less would ask about a moment
        // before now, so the lower bound is tested only for a positive time.
        if (due > 0) {
            EXPECT_FALSE(changes_at(now + static_cast<uint32_t>(due) - 1)) << due;
        }
    }
}

// Loop mode 2 in the window: the cells shown follow 0, 1, 2, 1, 0, 1, 2.
TEST(SpriteAnimation, ThePictureShowsTheTurningAnimation) {
    const uint32_t colours[] = {0xff0000, 0x00ff00, 0x0000ff};
    const int expected[] = {0, 1, 2, 1, 0, 1, 2};
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        // A fresh run for each moment, stopped about halfway through the cell's 100 ms so that the
        // extra millisecond per step does not matter. For i = 3 the wait is 350: steps at about
        // 101, 202 and 303 have led through 1 and 2 back to cell 1, which is green. Pixel (25, 35)
        // is 5 in from the sprite's corner at (20, 30).
        auto run = run_ok("lsp 5,\":c/3,100,2;strip.bmp\",20,30\nprint 1\nwait " +
                          std::to_string(50 + 100 * i) + "\n");
        EXPECT_EQ(test::shown_frame(run->engine()).at(25, 35), colours[expected[i]]);
    }
}

// The centre image is standing[1]. At 150 ms one step of 100 has passed and the second has not, so
// cell 1 is due both in the record and on the screen. The place is read from the record because ld
// is given no coordinates.
TEST(SpriteAnimation, StandingImagesAnimateToo) {
    auto run = run_ok("ld c,\":c/3,100,0;strip.bmp\",1\nwait 150\n");
    const auto& s = run->engine().graphics.standing[1];
    EXPECT_EQ(s.image.current_cell, 1);
    EXPECT_EQ(test::shown_frame(run->engine()).at(s.x + 5, s.y + 5), 0x00ff00u);
}

// Back to front: sprite 600 behind the standing image, sprite 10 in front of it, the alpha
// picture and the text sprite on top.
TEST(SpriteComposition, LayerOrderGolden) {
    // The places are chosen so that neighbours in the order overlap: sprite 600 lies within the
    // standing image, 601 beside it, and sprites 10 and 3 cover parts of it. Sprite 601 shows that
    // a sprite behind the image is drawn at all, so that the missing yellow of 600 really means it
    // is covered. Wait 0 with mode 3 leaves sprite 10 on the cell chosen by the cell command.
    auto run = run_ok("bg #204060,0\n"
                      "ld c,\":c;man.bmp\",0\n"
                      "lsp 600,\":c;one.bmp\",300,400\n"
                      "lsp 601,\":c;one.bmp\",250,400\n"
                      "lsp 10,\":c/3,0,3;strip.bmp\",325,420\n"
                      "cell 10,2\n"
                      "lsp 3,\":a;alpha.bmp\",340,430\n"
                      "strsp 0,\"あい\",10,10,4,1,20,20,2,2,0,1,#ffffff,#ff8000\n"
                      "cell 0,1\n"
                      "print 1\n");
    const test::Frame f = test::shown_frame(run->engine());
    test::expect_golden("sprites_order", f);
    EXPECT_EQ(f.at(255, 405), 0xffff00u) << "sprite 601 beside the standing image";
    EXPECT_EQ(f.at(305, 405), 0x808080u) << "sprite 600 is behind the standing image";
    EXPECT_EQ(f.at(330, 425), 0x0000ffu) << "sprite 10 in front, cell 2";
    EXPECT_EQ(f.at(345, 435), 0xffffffu) << "opaque alpha half";
    EXPECT_EQ(f.at(345, 445), 0xbfbfbfu) << "mask 128 over grey 128: 127 + 64";
}

// Same overlap as in the golden picture, where sprite 600 is hidden by the standing image. With
// the split at 700 the number 600 falls on the front side, and its yellow shows at the same pixel.
TEST(SpriteComposition, HumanzMovesTheSplit) {
    auto run = run_ok("ld c,\":c;man.bmp\",0\nlsp 600,\":c;one.bmp\",300,400\nprint 1\n", "humanz 700\n");
    EXPECT_EQ(test::shown_frame(run->engine()).at(305, 405), 0xffff00u);
}

TEST(SpriteComposition, HiddenRangeAndAllHidden) {
    // Sprite 15 lies inside the range 10 to 20 and sprite 21 just past its end, so one run shows
    // both sides of the limit. getspmode still answers 1 for 15, as the range is kept apart from
    // the sprite's own flag.
    auto run = run_ok("lsp 15,\":c;one.bmp\",0,0\nlsp 21,\":c;one.bmp\",20,0\nsphide 10,20\nprint 1\n"
                      "getspmode %1,15\n");
    const test::Frame f = test::shown_frame(run->engine());
    EXPECT_EQ(f.at(5, 5), 0u) << "inside the hidden range";
    EXPECT_EQ(f.at(25, 5), 0xffff00u);
    EXPECT_EQ(run->num(1), 1) << "sphide leaves the visible flag";

    auto all = run_ok("ld c,\":c;man.bmp\",0\nlsp 21,\":c;one.bmp\",20,0\nallsphide\nprint 1\n");
    const test::Frame g = test::shown_frame(all->engine());
    EXPECT_EQ(g.at(25, 5), 0u);
    EXPECT_EQ(g.at(320, 470), 0u) << "the standing images go too";
    // With noteraseman in the define block, allsphide leaves the standing images on the screen.
    auto keep = run_ok("ld c,\":c;man.bmp\",0\nallsphide\nprint 1\n", "noteraseman\n");
    EXPECT_EQ(test::shown_frame(keep->engine()).at(320, 470), 0x808080u);
    // The two ways of hiding are lifted separately. allspresume ends the first; sphide 0,30 then
    // takes in sprite 21 again, and spresume ends that. The sprite comes back only if both are
    // undone.
    auto back = run_ok("lsp 21,\":c;one.bmp\",20,0\nallsphide\nprint 1\nallspresume\nsphide 0,30\n"
                       "spresume\nprint 1\n");
    EXPECT_EQ(test::shown_frame(back->engine()).at(25, 5), 0xffff00u);
}

// Only the dirty rectangle is recomposed: the old place must be among it.
TEST(SpriteComposition, MovingRepaintsTheOldPlace) {
    // Six ways to take the sprite from its place: loading it elsewhere, a relative and an absolute
    // move, hiding, clearing the one slot and clearing the whole table. The first print puts it on
    // the screen, so the second has something to remove at (5, 5).
    for (const char* move : {"lsp 1,\":c;one.bmp\",100,100\n", "msp 1,100,100\n", "amsp 1,100,100\n",
                             "vsp 1,0\n", "csp 1\n", "csp -1\n"}) {
        SCOPED_TRACE(move);
        auto run = run_ok("lsp 1,\":c;one.bmp\",0,0\nprint 1\n" + std::string(move) + "print 1\n");
        EXPECT_EQ(test::shown_frame(run->engine()).at(5, 5), 0u);
    }
    // The other direction: lsph loads the sprite hidden, the first print draws nothing of it, and
    // vsp alone must mark its place for the second print.
    auto shown = run_ok("lsph 1,\":c;one.bmp\",0,0\nprint 1\nvsp 1,1\nprint 1\n");
    EXPECT_EQ(test::shown_frame(shown->engine()).at(5, 5), 0xffff00u);
}

TEST(SpriteComposition, PlacesAtTheEndsOfTheNumbersDrawNothingAndDoNotOverflow) {
    // At 2147483647 adding the width of 10 would pass the int32_t range, so the edges need wider
    // arithmetic or a check first. The relative move from -2147483648 by 2147483647 ends at -1,
    // where the picture does reach pixel (0, 0); the closing csp and print are needed to bring the
    // background back there.
    auto run = run_ok("bg #204060,1\nlsp 1,\":c;one.bmp\",2147483647,2147483647\nprint 1\n"
                      "amsp 1,-2147483648,-2147483648\nprint 1\nmsp 1,2147483647,2147483647\nprint 1\n"
                      "csp 1\nprint 1\n");
    const test::Frame f = test::shown_frame(run->engine());
    EXPECT_EQ(f.at(0, 0), 0x204060u);
    EXPECT_EQ(f.at(639, 479), 0x204060u);
}

TEST(SpriteCommands, OpacityArithmetic) {
    struct Case {
        const char* body;
        int32_t opacity;
    };
    // An opacity of -1 stands for none given and counts as 255 in msp's sum: 255 - 55 = 200, while
    // 255 + 100 and 255 - 300 are held to 255 and 0. amsp sets the value itself, within the same
    // limits. Without the argument msp moves the sprite and leaves -1 in place.
    const Case cases[] = {{"msp 1,0,0,-55\n", 200},  {"msp 1,0,0,100\n", 255}, {"msp 1,0,0,-300\n", 0},
                          {"amsp 1,0,0,300\n", 255}, {"amsp 1,0,0,-5\n", 0},   {"amsp 1,0,0,77\n", 77},
                          {"msp 1,3,4\n", -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        auto run = run_ok("lsp 1,\":c;one.bmp\",10,20\n" + std::string(c.body));
        EXPECT_EQ(run->engine().sprites.table[1].image.opacity, c.opacity);
    }
    // Relative moves add up: 10 + 3 - 1 = 12 and 20 + 4 - 1 = 23.
    auto moved = run_ok("lsp 1,\":c;one.bmp\",10,20\nmsp 1,3,4\nmsp 1,-1,-1\n");
    EXPECT_EQ(moved->engine().sprites.table[1].x, 12);
    EXPECT_EQ(moved->engine().sprites.table[1].y, 23);
    // Yellow over white differs only in blue, so opacity 128 shows there alone: the background
    // keeps 127 of its 255, which gives 0x7f.
    auto half = run_ok("bg white,0\nlsp 1,\":c;one.bmp\",0,0,128\nprint 1\n");
    EXPECT_EQ(test::shown_frame(half->engine()).at(5, 5), 0xffff7fu);
}

TEST(SpriteCommands, ClearingKeepsOrMovesThePosition) {
    // Clearing one slot empties it but leaves its coordinates at 10, 20 and does not touch its
    // neighbour. Clearing with -1 below also sends the slots that were defined to -1000, -1000.
    auto one = run_ok("lsp 1,\":c;one.bmp\",10,20\nlsp 2,\":c;one.bmp\",30,40\ncsp 1\n");
    const auto& t = one->engine().sprites.table;
    EXPECT_FALSE(t[1].defined());
    EXPECT_EQ(std::pair(t[1].x, t[1].y), std::pair(10, 20));
    EXPECT_TRUE(t[2].defined());
    auto all = run_ok("lsp 1,\":c;one.bmp\",10,20\nlsp 999,\":c;one.bmp\",30,40\ncsp -1\n");
    for (int n : {1, 999}) {
        const Sprite& s = all->engine().sprites.table[static_cast<size_t>(n)];
        EXPECT_FALSE(s.defined());
        EXPECT_FALSE(s.image.has_picture());
        EXPECT_EQ(std::pair(s.x, s.y), std::pair(-1000, -1000));
    }
    EXPECT_EQ(all->engine().sprites.table[2].x, 0) << "undefined slots keep their place";
}

TEST(SpriteCommands, ResetEmptiesTheTable) {
    auto run =
        run_ok("if %300 == 1 goto *after\nmov %300,1\nlsp 7,\":c;one.bmp\",10,20\nsphide 1,2\nallsphide\n"
               "reset\n*after\ngetspmode %2,7\n");
    const Engine& e = run->engine();
    EXPECT_FALSE(e.sprites.table[7].defined());
    EXPECT_EQ(run->num(2), 0);
    EXPECT_FALSE(e.sprites.in_hidden_range(1));
    EXPECT_FALSE(e.graphics.all_sprites_hidden);
}

// A picture over the whole screen: the background copy is skipped, the picture is the same.
TEST(SpriteComposition, AFullScreenSpriteCoversTheBackground) {
    const Files f = {{"full.bmp", test::make_bmp(640, 480, test::solid(640, 480, 0x123456))}};
    // The background is white so that a spot the picture failed to cover would stand out; the two
    // opposite corners are checked.
    auto run = test::run_pictures(f, game("bg white,0\nlsp 900,\":c;full.bmp\",0,0\nprint 1\n"));
    ASSERT_FALSE(run->failed) << run->error_message;
    const test::Frame fr = test::shown_frame(run->engine());
    EXPECT_EQ(fr.at(0, 0), 0x123456u);
    EXPECT_EQ(fr.at(639, 479), 0x123456u);
}

TEST(SpriteCommands, Queries) {
    // The mask takes half of the 40 columns and the two cells share the other 20, so a cell is 10
    // wide and 20 high. getspsize also works without the variable for the cell count. getspmode
    // gives 0 both for a hidden sprite and for the empty slot 500, which is no error.
    auto run = run_ok("lsp 1,\":a/2,0,3;alpha.bmp\",0,0\ngetspsize 1,%1,%2,%3\ngetspsize 1,%4,%5\n"
                      "lsph 2,\":c;one.bmp\",0,0\ngetspmode %6,2\ngetspmode %7,1\ngetspmode %8,500\n");
    EXPECT_EQ(run->num(1), 10);
    EXPECT_EQ(run->num(2), 20);
    EXPECT_EQ(run->num(3), 2);
    EXPECT_EQ(run->num(4), 10);
    EXPECT_EQ(run->num(6), 0);
    EXPECT_EQ(run->num(7), 1);
    EXPECT_EQ(run->num(8), 0);
}

TEST(SpriteCommands, ReloadRewindsTheRecord) {
    // Cell 2 and opacity 100 are set first so that the reload has something to undo. It goes back
    // to cell 0 and to no opacity, not to the 100 given to lsp, and the image's tag still matches
    // the sprite's.
    auto run = run_ok("lsp 1,\":c/3,0,3;strip.bmp\",0,0,100\ncell 1,2\nspreload 1\n");
    const ImageRecord& im = run->engine().sprites.table[1].image;
    EXPECT_EQ(im.current_cell, 0);
    EXPECT_EQ(im.opacity, -1);
    EXPECT_EQ(im.tag, run->engine().sprites.table[1].tag);
}

TEST(SpriteCommands, RgbGradationRecolorsTheKeyBand) {
    // Rows 2..4 of a black picture hold the white key colour; the mask goes to 0 there.
    test::Pixels p(static_cast<size_t>(8) * 6, 0);
    // Only x 0 to 3 is painted: columns 4 to 7 are the mask half and stay black.
    for (int y = 2; y <= 4; ++y)
        for (int x = 0; x < 4; ++x) p[static_cast<size_t>(y * 8 + x)] = 0xffffff;
    const Files f = {{"g.bmp", test::make_bmp(8, 6, p)}};
    // After the sprite number come the upper colour 200,0,100, the lower colour 0,200,50, the key
    // 255,255,255 and the mask value 7. The band spans rows 2 to 4, so its ends get the two
    // colours and row 3 the middle: 100, 100, 75, or 0x64644b. Row 1 does not hold the key and
    // stays black, while the mask pixel beside the band becomes 7.
    auto run = test::run_pictures(f, game("lsp 1,\":a;g.bmp\",0,0\n"
                                          "sp_rgb_gradation 1,200,0,100,0,200,50,255,255,255,7\n"));
    ASSERT_FALSE(run->failed) << run->error_message;
    const Surface& s = *run->engine().sprites.table[1].image.surface;
    // The surface stores three bytes a pixel in the order blue, green, red; this puts them
    // together as 0xRRGGBB for comparison.
    auto px = [&](int x, int y) {
        const uint8_t* q = s.row(y) + 3 * x;
        return static_cast<uint32_t>(q[2]) << 16 | q[1] << 8 | q[0];
    };
    EXPECT_EQ(px(0, 2), 0xc80064u);
    EXPECT_EQ(px(1, 3), 0x64644bu);
    EXPECT_EQ(px(3, 4), 0x00c832u);
    EXPECT_EQ(px(0, 1), 0u);
    EXPECT_EQ(px(4, 3), 0x070707u);
}

TEST(SpriteCommands, Errors) {
    struct Case {
        const char* body;
        const char* title;
        const char* message; // the start of it
    };
    // The size cases reach the limit in different ways: too many columns, 1000 columns of 200
    // pixels, and a glyph width plus gap that passes int32_t before it is multiplied. In the
    // overflow case three full-width characters meet one column of two lines. testfunc ends the
    // run with the sprite's place as its error text, which makes 7 and 9 readable here.
    const Case cases[] = {
        {"lsp 1000,\"one.bmp\",0,0\n", "エラー", "スプライト番号1000は範囲外です"},
        {"cell -1,0\n", "エラー", "スプライト番号-1は範囲外です"},
        {"vsp 5000,1\n", "エラー", "スプライト番号5000は範囲外です"},
        {"getspmode %1,1000\n", "エラー", "スプライト番号1000は範囲外です"},
        {"spwait 1000\n", "エラー", "スプライト番号1000は範囲外です"},
        {"msp 3,1,1\n", "エラー", "定義されていないスプライト3を使おうとしました。"},
        {"amsp 4,1,1\n", "エラー", "定義されていないスプライト4を使おうとしました。"},
        {"getspsize 1,1,%2\n", "構文エラー", "getspsizeの第ニ引数は数字変数です。"},
        {"getspsize 1,%1,2\n", "構文エラー", "getspsizeの第三引数は数字変数です。"},
        {"getspsize 1,%1,%2,3\n", "構文エラー", "getspsizeの第四引数は数字変数です。"},
        {"spstr \"C1,2\"\n", "エラー", "拡張ボタン指定が間違っています：C1,2"},
        {"strsp 1,\"あ\",0,0,100000,100000,20,20,0,0,0,0\n", "エラー",
         "text sprite too large: 100000 columns"},
        {"strsp 1,\"あ\",0,0,1000,1000,200,200,0,0,0,0\n", "エラー", "text sprite too large"},
        {"strsp 1,\"あ\",0,0,1,1,2147483647,20,2147483647,0,0,0\n", "エラー", "text sprite too large"},
        {"strsp 1,\"あいう\",0,0,1,2,20,20,0,0,0,0\n", "エラー", "文字が枠をはみ出してしまいました。"},
        {"strsp 1,\"あ{%1,2\",0,0,1,1,20,20,0,0,0,0\n", "エラー", "表示文中の{}の指定が間違っています。"},
        {"lsp 1,\":c;one.bmp\",7,9\ntestfunc\n", "7 9", "7 9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        // run_pictures is called directly because run_ok would report the failure that is wanted
        // here. The ASSERT that follows leaves the whole test, so the rows after a script that did
        // not fail are not tried.
        auto run = test::run_pictures(files(), game(c.body));
        ASSERT_TRUE(run->failed);
        EXPECT_EQ(run->error_title, c.title);
        // rfind with start 0 can match only at the beginning, so this compares a prefix and lets a
        // message carry further details.
        EXPECT_EQ(run->error_message.rfind(c.message, 0), 0u) << run->error_message;
    }
}

TEST(TextSprites, CellsPerColourAndTheirRecord) {
    // After the place come 2 columns and 2 rows, glyphs of 16 x 16, gaps of 4 and 2, then bold and
    // shadow. The width is (16 + 4) * 2 + 3 = 43 and the height (16 + 2) * 2 + 3 = 39. The three
    // colours become three cells, to be chosen with the cell command.
    auto run = run_ok("strsph 2,\"あいう\",5,6,2,2,16,16,4,2,0,0,#ff0000,#00ff00,#0000ff\n"
                      "getspsize 2,%1,%2,%3\ngetspmode %4,2\nlogsp 3,\"あ\",0,0\n");
    EXPECT_EQ(run->num(1), 20 * 2 + 2 + 1);
    EXPECT_EQ(run->num(2), 18 * 2 + 2 + 1);
    EXPECT_EQ(run->num(3), 3);
    EXPECT_EQ(run->num(4), 0);
    const Sprite& s = run->engine().sprites.table[2];
    EXPECT_EQ(s.tag, "bklg");
    EXPECT_EQ(s.image.mode, Transparency::Alpha);
    EXPECT_EQ(s.image.opacity, 255);
    EXPECT_EQ(s.image.loop_mode, 3);
    EXPECT_EQ(s.image.cell_wait, 16777215);
    EXPECT_EQ(std::pair(s.x, s.y), std::pair(5, 6));
    EXPECT_EQ(run->engine().sprites.table[3].image.cell_count, 1) << "white without a list";
}

// Pixels where two frames of one size differ, and pixels of the first unlike its top-left corner.
struct FrameDifference {
    size_t differ = 0, text = 0;
};
// Walks the size of a and reads b at the same coordinates, so callers must make sure first that
// the frames match in size.
FrameDifference compare_frames(const test::Frame& a, const test::Frame& b) {
    FrameDifference d;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
            d.differ += a.at(x, y) != b.at(x, y);
            d.text += a.at(x, y) != a.at(0, 0);
        }
    return d;
}

// A text sprite is the window's own text drawing: the same text in a window of the same layout
// (a white window colour draws no background; "/" keeps the window's line from ending) gives the same picture
// over black and over white, where the sprite's blend and the window's agree exactly.
TEST(TextSprites, DrawnAsTheWindowDrawsItsText) {
    struct Case {
        const char* what;
        const char* define;
        const char* text;
        int bold, shadow;
    };
    const Case cases[] = {
        {"single-byte pairs and a colour tag", "", "AB#ff8000あい#3050ffう", 0, 1},
        {"bold with the one-pixel shadow", "", "かなカナ漢字、", 1, 1},
        {"an offset shadow", "shadedistance 3,2\n", "影#40c0ffのある字", 1, 1},
        {"no shadow, wrapped by the line-breaking rules", "", "#2040a0あいうえおかきく「け」", 0, 0},
        {"ruby", "rubyon 10,10\n", "(漢字/かんじ)と字", 0, 1},
    };
    for (const Case& c : cases) {
        for (const char* bg : {"#000000", "#ffffff"}) {
            SCOPED_TRACE(std::string(c.what) + " over " + bg);
            const std::string style = "," + std::to_string(c.bold) + "," + std::to_string(c.shadow);
            // The window starts at 41,31 and the sprite at 40,30, because the sprite's surface has
            // a margin of one pixel before its text. Layout, bold and shadow are the same numbers
            // in both scripts.
            auto window = run_ok(std::string("bg ") + bg + ",1\nsetwindow 41,31,8,2,20,20,2,12,0" + style +
                                     ",#ffffff,0,0,639,479\nputtext \"" + c.text + "/\"\n",
                                 c.define);
            auto sprite = run_ok(std::string("bg ") + bg + ",1\nstrsp 1,\"" + c.text +
                                     "\",40,30,8,2,20,20,2,12" + style + "\nprint 1\n",
                                 c.define);
            const test::Frame a = test::shown_frame(window->engine()),
                              b = test::shown_frame(sprite->engine());
            ASSERT_EQ(a.rgb.size(), b.rgb.size());
            const FrameDifference d = compare_frames(a, b);
            EXPECT_EQ(d.differ, 0u);
            // Two empty frames would be equal as well, so the text must also have left a fair
            // number of pixels.
            EXPECT_GT(d.text, 200u) << "the text was drawn";
        }
    }
}

// A string tag is a text sprite of one line as long as its text, its colours the cells, in the
// window's weight; without a layout it takes the window's glyphs, with style 2 the one-pixel shadow.
TEST(TextSprites, AStringTagIsTheTextSpriteOfItsLine) {
    struct Case {
        const char* tag;
        const char* sprite;
    };
    // Columns count full-width characters, two single bytes to a column and rounded up: "Start"
    // has five bytes and takes 3 columns, with a blank to fill the pair. The fourth number in a
    // layout is the style. In 字$3 the variable stays as plain text, so 2 columns are enough; the
    // expanded text would need 3. When $3 is the whole text, its value 漢字 is used.
    const Case cases[] = {
        {":s/20,20,2;#ff8000#00ff00あい", "\"あい\",40,30,2,1,20,20,2,0,1,0,#ff8000,#00ff00"},
        {":s/16,18,-2,2;#ffffffかなA", "\"かなA \",40,30,3,1,16,18,-2,0,1,1,#ffffff"},
        {":s/24,24,0;#80ff80Start", "\"Start \",40,30,3,1,24,24,0,0,1,0,#80ff80"},
        {":s#40c0ff字$3", "\"字$3\",40,30,2,1,26,26,0,0,1,0,#40c0ff"},
        {":s#40c0ff$3", "$3,40,30,2,1,26,26,0,0,1,0,#40c0ff"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        const std::string set = "mov $3,\"漢字\"\nbg #204060,1\n";
        auto tag = run_ok(set + "lsp 1,\"" + c.tag + "\",40,30\nprint 1\ngetspsize 1,%1,%2,%3\n");
        auto sprite = run_ok(set + "strsp 1," + c.sprite + "\nprint 1\ngetspsize 1,%1,%2,%3\n");
        for (int v = 1; v <= 3; ++v) EXPECT_EQ(tag->num(v), sprite->num(v)) << "getspsize " << v;
        const test::Frame a = test::shown_frame(tag->engine()), b = test::shown_frame(sprite->engine());
        ASSERT_EQ(a.rgb.size(), b.rgb.size());
        const FrameDifference d = compare_frames(a, b);
        EXPECT_EQ(d.differ, 0u);
        EXPECT_GT(d.text, 50u) << "the text was drawn";
        const ImageRecord& im = tag->engine().sprites.table[1].image;
        EXPECT_TRUE(im.string_flag);
        EXPECT_EQ(im.mode, Transparency::Alpha);
        EXPECT_EQ(im.loop_mode, 3);
    }
}

// Single-byte text, colour tags, ruby, vertical text and a bold sprite with an offset shadow.
TEST(TextSprites, InlineControlsGolden) {
    // The order of the commands matters: ruby is on for sprite 2 and off again before 3, the
    // shadow distance changes only after the first two, and vertical writing comes last so that it
    // affects sprite 4 alone.
    auto run = run_ok("bg #204060,0\n"
                      "strsp 1,\"Velmor#ffc040テキスト#80ff80です\",10,10,12,2,20,20,0,4,0,1\n"
                      "rubyon 10,10\n"
                      "strsp 2,\"(文字/もじ)の#ff8080絵\",10,80,6,1,24,24,2,12,1,1,#ffffff,#80c0ff\n"
                      "cell 2,1\n"
                      "rubyoff\nshadedistance 3,3\n"
                      "strsp 3,\"太字#ffff00と影\",10,140,6,1,32,32,2,2,1,1\n"
                      "tateyoko 1\n"
                      "strsp 4,\"縦書き、#ff80ffです\",300,10,2,5,24,24,4,2,0,1\n"
                      "print 1\n");
    test::expect_golden("text_sprites", test::shown_frame(run->engine()));
}

// The window's layout, cursor, page and colour are as they were after a text sprite.
TEST(TextSprites, TheWindowsLayoutIsPutBack) {
    // Two characters of 22 with a gap of 1 leave the cursor at column 2, so x is 21 + 2 * 23 = 67.
    // The first text sprite differs in glyph size and carries a colour, a speed and a button; none
    // of them may remain in the window afterwards.
    auto run = run_ok("setwindow 21,16,10,4,22,22,1,3,0,1,1,#000000,0,0,639,479\n"
                      "puttext \"あい/\"\n"
                      "strsp 1,\"#ff0000うえお!s5<かき>\",0,0,3,3,16,16,0,0,0,0\n"
                      "logsp 2,\"#00ff00く\",0,100\n"
                      "getcursorpos %1,%2\n");
    const Engine& e = run->engine();
    EXPECT_EQ(e.text.column, 2);
    EXPECT_EQ(e.text.line, 0);
    EXPECT_EQ(e.text.chars_per_line, 10);
    EXPECT_TRUE(e.text.buttons.empty());
    EXPECT_EQ(e.message_window.text_color, 0xffffffu);
    EXPECT_EQ(e.message_window.text_speed, 0);
    EXPECT_EQ(e.message_window.glyph_width, 22);
    EXPECT_EQ(e.message_window.window_right, 639);
    EXPECT_EQ(run->num(1), 21 + 2 * 23);
    EXPECT_EQ(run->num(2), 16);
    // logsp takes the window's layout: 10 columns of 23 and 4 rows of 25.
    EXPECT_EQ(e.sprites.table[2].image.visible_cell_width(), 10 * 23 + 2 + 1);
    EXPECT_EQ(e.sprites.table[2].image.height(), 4 * 25 + 2 + 1);
}

TEST(Spwait, WaitsForTheTargetOrReturnsAtOnce) {
    struct Case {
        const char* tag;
        const char* before;
        int32_t low, high; // engine time spent
    };
    // The lower bounds are whole waits of 100 and the upper ones leave room for the extra
    // millisecond per step. Mode 2 takes four steps, 1, 2, 1, 0, and one more wait, about 505 ms
    // in total.
    const Case cases[] = {
        {":c/3,100,1;strip.bmp", "", 300, 340},      // to the last cell, then its wait once more
        {":c/3,100,0;strip.bmp", "", 300, 340},      // to the last cell, held for its wait
        {":c/3,100,2;strip.bmp", "", 500, 560},      // out and back to cell 0
        {":c/3,100,3;strip.bmp", "", 0, 5},          // never moves
        {":c;one.bmp", "", 0, 5},                    // one cell
        {":c/3,100,0;strip.bmp", "vsp 1,0\n", 0, 5}, // hidden: not animated
        {":c/3,100,0;strip.bmp", "csp 1\n", 0, 5},   // cleared
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag + std::string(" ") + c.before);
        // The timer is reset right before spwait and read right after it, so the loading of the
        // picture is not counted.
        auto run = run_ok("lsp 1,\"" + std::string(c.tag) + "\",0,0\n" + c.before +
                          "resettimer\nspwait 1\ngettimer %1\n");
        EXPECT_GE(run->num(1), c.low);
        EXPECT_LE(run->num(1), c.high);
    }
    // Holding a looping sprite on its last cell changes its record for a while, so the record is
    // checked once the command is over.
    auto held = run_ok("lsp 1,\":c/3,100,0;strip.bmp\",0,0\nspwait 1\n");
    const ImageRecord& im = held->engine().sprites.table[1].image;
    EXPECT_EQ(im.cell_wait, 100) << "the wait is restored";
    EXPECT_EQ(im.animation_start, 0u) << "the next cell follows at once";
}

} // namespace
} // namespace velmor
