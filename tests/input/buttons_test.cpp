// Buttons and the button wait with scripted input: hit tests, result codes, key enables, text
// buttons, the hover highlight, sprite command strings, the event wait and their errors.
#include "graphics/image_fixtures.h"

#include "core/cp932.h"
#include "graphics/composition.h"
#include "graphics/screenshot.h"
#include "input/buttons.h"
#include "input/input_queries.h"
#include "sound/sound.h"

#include <gtest/gtest.h>

namespace velmor {
namespace {

using test::Files;

// The define and body texts are pasted in as they stand, so each must end with its own newline. A
// body of "btnwait2 %0" without one would run into the closing "end" and become "btnwait2 %0end".
std::string game(const std::string& body, const std::string& define = "") {
    return "*define\n" + define + "game\n*start\n" + body + "end\n";
}

// Three 10 x 10 cells: red, green, blue; the top-left pixel of the first is the key colour.
std::string strip_bmp() {
    // Only pixels 0 and 1 of the red cell become magenta. For a sprite placed at 100, 100, a click
    // at 100, 100 therefore meets a key-coloured pixel and one at 105, 105 meets red, which is
    // what the transbtn cases rely on.
    test::Pixels p = test::strip(30, 10, {0xff0000, 0x00ff00, 0x0000ff});
    p[0] = 0xff00ff;
    p[1] = 0xff00ff;
    return test::make_bmp(30, 10, p);
}

// The button image: its top 40 x 20 is yellow with a white first row (the hover pictures).
std::string buttons_bmp() {
    // The fill below indexes by the full image width, 80 pixels to a row, though it paints only
    // columns 0 to 39 and rows 0 to 19. Column 40 is the first blue one, and the clipping checks
    // look for exactly that border.
    test::Pixels p = test::solid(80, 40, 0x204080);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x) p[static_cast<size_t>(y * 80 + x)] = y == 0 ? 0xffffff : 0xffff00;
    return test::make_bmp(80, 40, p);
}

const Files& files() {
    // Built once, on the first call, and shared by the tests that load pictures. The sample vector
    // is a temporary that lives until the initialiser is finished, so the pointer passed to
    // wav_file_bytes holds for the call.
    static const Files f = {{"strip.bmp", strip_bmp()},
                            {"btns.bmp", buttons_bmp()},
                            {"one.bmp", test::make_bmp(10, 10, test::solid(10, 10, 0x00ffff))},
                            {"se.wav", wav_file_bytes(std::vector<int16_t>(2000).data(), 1000)}};
    return f;
}

std::unique_ptr<test::PictureRun> run_ok(const std::string& body, const std::string& input = "",
                                         const std::string& define = "") {
    auto run = test::run_pictures(files(), game(body, define), input);
    // A non-fatal check, because gtest's ASSERT macros need a function returning void. After a
    // script error the run is still returned, and the caller's own checks go on with whatever
    // state it reached.
    EXPECT_FALSE(run->failed) << run->error_title << ": " << run->error_message;
    return run;
}

// Position and size come after the button's number: button 1 covers 10 to 59 on both axes and
// button 2 covers 30 to 79. So 15, 15 lies in button 1 alone, 70, 70 in button 2 alone, 40, 40 in
// both and 300, 300 in neither. The cases choose their points by this.
const char* two_buttons = "btndef \"\"\nbtn 1,10,10,50,50,0,0\nbtn 2,30,30,50,50,0,0\n";

TEST(ButtonWait, ResultCodes) {
    // One row is one complete run. The define member has a default so that rows needing no extra
    // line in the define section can leave it out.
    struct Case {
        const char* what;
        std::string body; // ends with a wait into %0
        std::string input;
        int32_t result;
        std::string define = "";
    };
    // The prefix already contains btndef, which starts a fresh table. A command that btndef
    // resets, such as getcursor, must therefore come after it in a row, and one row puts it before
    // a second btndef to show that the enable is lost.
    const std::string b = two_buttons;
    // The codes depend on the define line as well as on the input. Without usewheel a timeout
    // gives -2; with it -2 means wheel up, so the timeout moves to -5. For btnarea the sign picks
    // the side: 100 reports a pointer at y 50, above the border, and -100 one at y 150, below it,
    // both as -4.
    const Case cases[] = {
        {"a click on a button", b + "btnwait2 %0\n", "click 15 15\n", 1},
        {"the later of two overlapping buttons wins", b + "btnwait2 %0\n", "click 40 40\n", 2},
        {"a click outside every button", b + "btnwait2 %0\n", "click 300 300\n", 0},
        {"right click", b + "btnwait2 %0\n", "rclick 15 15\n", -1},
        {"masked buttons can be neither hovered nor chosen", b + "maskbtn 1\nbtnwait2 %0\n", "click 15 15\n",
         0},
        {"a masked number leaves the others", b + "maskbtn 1\nbtnwait2 %0\n", "click 40 40\n", 2},
        {"delbtn moves a button out of reach", b + "delbtn 1\nbtnwait2 %0\n", "click 15 15\n", 0},
        {"btncancel drops the last entries", b + "btncancel 1\nbtnwait2 %0\n", "click 40 40\n", 1},
        {"timeout", b + "btntime 300\nbtnwait2 %0\n", "", -2},
        {"timeout with usewheel", b + "btntime 300\nbtnwait2 %0\n", "", -5, "usewheel\n"},
        {"wheel up with usewheel", b + "btnwait2 %0\n", "move 300 300\nwheel up\n", -2, "usewheel\n"},
        {"wheel down with usewheel", b + "btnwait2 %0\n", "move 300 300\nwheel down\n", -3, "usewheel\n"},
        {"the wheel is not reported without usewheel", b + "btnwait2 %0\n", "wheel up\nclick 15 15\n", 1},
        {"btnarea above", b + "btnarea 100\nbtnwait2 %0\n", "move 300 300\nmove 300 50\n", -4},
        {"btnarea below", b + "btnarea -100\nbtnwait2 %0\n", "move 300 300\nmove 300 150\n", -4},
        {"hovering in the mouse-over range", b + "getmouseover 2,2\nbtnwait2 %0\n",
         "move 15 15\nmove 70 70\n", 2},
        {"btndown chooses on the press", b + "btndown 1\nbtnwait2 %0\n", "move 40 40\nclick\n", 2},
        {"btn0down only where no button is", b + "btn0down\nbtnwait2 %0\n", "click 300 300\n", 0},
        {"a sprite button",
         "lsp 5,\":l/3,1000000,1;strip.bmp\",100,100\nbtndef \"\"\nspbtn 5,7\nbtnwait2 %0\n",
         "click 105 105\n", 7},
        {"no button for a sprite that is not loaded", "btndef \"\"\nspbtn 5,7\nbtnwait2 %0\n",
         "click 105 105\n", 0},
        {"cellcheckspbtn skips one-cell sprites",
         "lsp 5,\"one.bmp\",100,100\nbtndef \"\"\ncellcheckspbtn 5,7\nbtnwait2 %0\n", "click 105 105\n", 0},
        {"spbtn2 replaces the entry of its number",
         "lsp 5,\":l/3,1000000,1;strip.bmp\",100,100\nbtndef \"\"\nbtn 7,0,0,20,20,0,0\nspbtn2 5,7\nbtnwait2 "
         "%0\n",
         "click 5 5\n", 0},
        {"spbtn2 of a sprite at the far end of the numbers",
         "lsp 5,\":l/3,1000000,1;strip.bmp\",2147483600,2147483600\nbtndef \"\"\nbtn 7,0,0,20,20,0,0\nspbtn2 "
         "5,7\nbtnwait2 %0\n",
         "click 5 5\n", 0},
        {"transbtn: no hit on a transparent pixel",
         "lsp 5,\":l/3,1000000,1;strip.bmp\",100,100\nbtndef \"\"\ntransbtn\nspbtn 5,7\nbtnwait2 %0\n",
         "click 100 100\n", 0},
        {"transbtn: a hit on an opaque one",
         "lsp 5,\":l/3,1000000,1;strip.bmp\",100,100\nbtndef \"\"\ntransbtn\nspbtn 5,7\nbtnwait2 %0\n",
         "click 105 105\n", 7},
        // Keys the script asked for.
        {"getcursor", b + "getcursor\nbtnwait2 %0\n", "key UP\n", -40},
        {"getcursor left", b + "getcursor\nbtnwait2 %0\n", "key LEFT\n", -43},
        {"getpage", b + "getpage\nbtnwait2 %0\n", "key PAGEDOWN\n", -13},
        {"getpageup leaves Page Down alone", b + "getpageup\nbtnwait2 %0\n", "key PAGEDOWN\nkey PAGEUP\n",
         -12},
        {"getenter", b + "getenter\nbtnwait2 %0\n", "key RETURN\n", -19},
        {"gettab", b + "gettab\nbtnwait2 %0\n", "key TAB\n", -20},
        {"getfunction", b + "getfunction\nbtnwait2 %0\n", "key F3\n", -23},
        {"getinsert", b + "getinsert\nbtnwait2 %0\n", "key INSERT\n", -50},
        {"getzxc", b + "getzxc\nbtnwait2 %0\n", "key x\n", -52},
        {"useescspc: Escape", b + "btnwait2 %0\n", "key ESCAPE\n", -10, "useescspc\n"},
        {"useescspc: Space", b + "btnwait2 %0\n", "key SPACE\n", -11, "useescspc\n"},
        {"spclclk: Space clicks instead", b + "spclclk\nbtnwait2 %0\n", "move 15 15\nkey SPACE\n", 1,
         "useescspc\n"},
        {"keys not asked for are not reported", b + "btnwait2 %0\n", "key UP\nkey F3\nclick 40 40\n", 2},
        {"btndef clears the key enables", b + "getcursor\nbtndef \"\"\nbtn 1,10,10,50,50,0,0\nbtnwait2 %0\n",
         "key LEFT\nclick 15 15\n", 1},
        {"getskipoff: skip mode changed", b + "getskipoff\nbtnwait2 %0\n", "menu 40006\n", -60},
        // The keyboard and the controller move between buttons and choose.
        {"Down moves to the first button, Enter chooses it", b + "btnwait2 %0\n",
         "move 300 300\nkey DOWN\nkey RETURN\n", 1},
        {"Up from the first goes round to the last", b + "btnwait2 %0\n",
         "move 300 300\nkey DOWN\nkey UP\nkey RETURN\n", 2},
        {"the controller's pad and A", b + "btnwait2 %0\n", "move 300 300\npad DOWN\npad DOWN\npad A\n", 2},
        {"the controller's B is a right click", b + "btnwait2 %0\n", "pad B\n", -1},
        {"escoutcursor moves the pointer instead of returning", b + "escoutcursor 300,300\nbtnwait2 %0\n",
         "move 15 15\nkey ESCAPE\nclick\n", 0, "useescspc\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The result variable starts at 99, a value no row expects, so a wait that ends without
        // storing a result cannot pass as one of the rows that expect 0.
        auto run = run_ok("mov %0,99\n" + c.body, c.input, c.define);
        EXPECT_EQ(run->num(0), c.result);
    }
}

TEST(ButtonWait, TableLifetimeAndTimer) {
    // btnwait keeps the table after 0 and empties it after a button's number.
    auto run = run_ok(std::string(two_buttons) + "btnwait %0\nbtnwait %1\nbtnwait %2\n",
                      "click 300 300\nclick 15 15\nclick 15 15\n");
    // The first click misses both buttons, so the table stays and the second click can still find
    // button 1. The third click is at the same point as the second but gives 0, because choosing a
    // button emptied the table.
    EXPECT_EQ(run->num(0), 0);
    EXPECT_EQ(run->num(1), 1);
    EXPECT_EQ(run->num(2), 0);
    // The timeout sets the wait's time; a click the time until it.
    auto timed = run_ok(std::string(two_buttons) + "btntime 250\nbtnwait2 %0\ngetbtntimer %1\nbtntime -1\n"
                                                   "btnwait2 %2\ngetbtntimer %3\n",
                        "wait 400\nclick 15 15\n");
    // The first wait ends at its limit of 250 ms, while the scripted input is still inside its own
    // wait of 400 ms.
    EXPECT_EQ(timed->num(0), -2);
    EXPECT_EQ(timed->num(1), 250);
    EXPECT_EQ(timed->num(2), 1);
    // The click comes 400 ms into the input and the first wait used up 250 of them, so about 150
    // ms remain for the second. With btntime -1 that wait ends by the click and not by the old
    // limit.
    EXPECT_GE(timed->num(3), 140);
    EXPECT_LE(timed->num(3), 160);
}

TEST(ButtonWait, EnterHeldAtTheStartAndTheClipboard) {
    // Enter held when the wait begins counts only once it has been released.
    auto run = run_ok(std::string(two_buttons) + "getenter\nlrclick\nbtnwait2 %0\ngetbtntimer %1\n",
                      "keydown RETURN\nclick\nwait 300\nkeyup RETURN\nwait 100\nkey RETURN\n");
    // The lrclick lets the scripted "keydown RETURN" take effect before the button wait starts, so
    // the wait finds Enter already down. The code -19 has to come from the later, fresh press.
    EXPECT_EQ(run->num(0), -19);
    // The key is held for 300 ms, released, and pressed again 100 ms later, about 400 ms in all.
    // Had the held key counted, the timer would read close to 0.
    EXPECT_GE(run->num(1), 390);
    // Shift+C puts the page's text on the clipboard; the wait goes on.
    auto copy = run_ok("あいう\n" + std::string(two_buttons) + "btnwait2 %0\n",
                       "wait 1000\nkeydown SHIFT\nkey c\nkeyup SHIFT\nclick 15 15\n");
    // The click is scripted after the copy, so a result of 1 shows that neither Shift nor C ended
    // the wait.
    EXPECT_EQ(copy->num(0), 1);
    // The comparison is exact and includes the two line ends after the text, so a change in how
    // the page text is put together shows up here.
    EXPECT_EQ(copy->fixture->platform->clipboard_text(), "あいう\n\n");
}

TEST(ButtonWait, HoverHighlightGolden) {
    test::TempDir out;
    // The pictures are written while the script is still waiting, one with the pointer on button 1
    // and one after it has left. The final hover needs no file, as the engine's last shown frame
    // is read once the run is over.
    const auto shot = out.path() / "hover.png";
    const auto idle = out.path() / "idle.png";
    auto run = run_ok("bg \"#303030\",1\nbtndef \"btns.bmp\"\nbtn 1,100,100,40,20,0,0\n"
                      "btn 2,600,460,60,40,20,10\nbtnwait2 %0\n",
                      "move 110 110\nshot " + shot.string() + "\nmove 300 300\nshot " + idle.string() +
                          "\nmove 620 470\nclick\n");
    // The click chooses button 2 while it is highlighted. The highlight stays on the screen
    // afterwards, and the corner checks below read it from there.
    EXPECT_EQ(run->num(0), 2);
    test::expect_golden("button_hover", test::read_png_frame(shot), "tests/input/golden");
    const test::Frame restored = test::read_png_frame(idle);
    // The point 110, 110 lies inside button 1, where the hover picture was drawn before, so the
    // background colour here proves that it was removed again.
    EXPECT_EQ(restored.at(110, 110), 0x303030u) << "the clean screen comes back when the pointer leaves";
    // The copy past the screen's corner and the image's edge is clipped to both.
    const test::Frame corner = test::shown_frame(run->engine());
    // Button 2 shows the image from 20, 10 onward, so the screen point 600, 460 is image pixel 20,
    // 10, inside the yellow part.
    EXPECT_EQ(corner.at(600, 460), 0xffff00u);
    // This is image pixel 39, 19, the last yellow one in both directions. A copy shifted by a
    // single pixel to the right or down would already show blue here.
    EXPECT_EQ(corner.at(619, 469), 0xffff00u);
    EXPECT_EQ(corner.at(620, 469), 0x204080u) << "column 40 of the image lies right of the yellow part";
    // The last pixel of the screen is image pixel 59, 29. The button asks for 60 x 40 from 20, 10,
    // which would reach image row 49 although the image ends at row 39, and of that only 40 x 20
    // fits on the screen.
    EXPECT_EQ(corner.at(639, 479), 0x204080u);
}

// The wait's hover change copies rectangle highlights onto the window buffer and the kept frame
// in one pass: every step must leave both, and the count of presents, as drawing each button and
// then showing them does, also where it falls back to that (a dirty area or an unshown highlight
// waiting, a button that is not a rectangle).
TEST(ButtonWait, HoverMovesShowWhatDrawingAndShowingShow) {
    // A complete engine with its own buttons, built without running a script. The test makes two
    // that start out equal and takes them through the same hover changes by different routes, so
    // any difference between them comes from the route.
    struct Menu {
        // The order of these members matters: they are initialised as declared, the fixture needs
        // the directory's path and the reference needs the fixture's engine.
        test::TempDir dir;
        test::EngineFixture f{dir.path()};
        Engine& e = *f.engine;
        Menu() {
            // The size is set before the surfaces are created so that they are made for this small
            // screen. The button positions below count on 160 x 120: entry 2 at 140, 100 would
            // reach 180, 130.
            e.script.screen_width = 160;
            e.script.screen_height = 120;
            create_screen_surfaces(e);
            // Pictures that change from pixel to pixel, so a copy from or to the wrong place shows.
            Surface& bg = *e.graphics.background.surface;
            // At 200 x 150 the image is too small for entry 3, which asks for 40 x 30 from 180,
            // 130 and would need 220 x 160. Its highlight must be cut at the image's edge as well
            // as at the left of the screen.
            e.buttons.image24.create(200, 150);
            for (Surface* s : {&bg, &e.buttons.image24})
                for (int y = 0; y < s->height; ++y)
                    for (int x = 0; x < s->width * 3; ++x)
                        s->row(y)[x] = static_cast<uint8_t>(x * 7 + y * 13 + (s == &bg ? 0 : 100));
            const Button buttons[] = {
                {1, 10, 10, 40, 30, -1, -1, 0, 0, {}},      // entry 0
                {2, 30, 20, 40, 30, -1, -1, 50, 40, {}},    // 1: over entry 0
                {3, 140, 100, 40, 30, -1, -1, 100, 80, {}}, // 2: past the screen's corner
                {4, -10, 90, 40, 30, -1, -1, 180, 130, {}}, // 3: left of the screen, past the image
                {5, 80, 10, 30, 30, -1, -1, -1, 0, {}},     // 4: a string button, drawn by no one
            };
            // Entries are addressed by their place in the table, so the order of adding is what
            // gives entry 0 to entry 4 their meaning in the walk.
            for (const Button& b : buttons) add_button(e, b);
            // The screen is composed and shown once before any hovering, so that both engines have
            // a first presented frame to start from.
            refresh(e, screen_rect(e));
            run_effect(e, 1, 0, {}, screen_rect(e));
        }
        // Reads back the frame that was presented, which is kept apart from the window buffer in
        // graphics.display. The test compares both, since one could be right while the other is
        // stale.
        std::vector<uint8_t> shown() {
            std::vector<uint8_t> rgb;
            int w = 0, h = 0;
            EXPECT_TRUE(presented_frame_rgb(e, rgb, w, h));
            return rgb;
        }
    };
    auto entry = [](size_t i) {
        // The index starts at 0 and the button's number at 1, matching the table built above:
        // entry 3 is button 4.
        return ButtonHover{ButtonHover::Kind::Entry, i, static_cast<int32_t>(i + 1)};
    };
    const ButtonHover none{};
    // The walk starts from no highlight. It goes between overlapping buttons in both directions,
    // to the two that are clipped, to nothing and back, and to and from the string button, so each
    // kind of change meets the frame left by another.
    const std::vector<ButtonHover> walk = {entry(0), entry(1), entry(0), entry(2), entry(3), none,
                                           entry(1), entry(4), entry(0), entry(4), none};
    // The situations a hover change can start from: nothing pending, an area waiting to be
    // recomposed, or a highlight that was drawn but not yet shown.
    enum class Before { Nothing, DirtyArea, UnshownHighlight };
    for (const Before before : {Before::Nothing, Before::DirtyArea, Before::UnshownHighlight}) {
        // Fresh engines and hover states for each case, so that nothing pending from one case
        // reaches the next.
        Menu one_pass, drawn;
        ButtonHover a, b;
        for (size_t step = 0; step < walk.size(); ++step) {
            SCOPED_TRACE(testing::Message() << "case " << static_cast<int>(before) << ", step " << step);
            for (Menu* m : {&one_pass, &drawn}) {
                // The area is added again before every step of this case, and to both engines. It
                // spans x 20 to 60 and y 15 to 40, which cuts through entries 0 and 1.
                if (before == Before::DirtyArea) add_dirty(m->e, Rect{20, 15, 60, 40});
                // Step 3 moves from entry 0 to entry 2, so the highlight left waiting, entry 3,
                // belongs to neither the old nor the new button. It must still appear together
                // with the move.
                if (before == Before::UnshownHighlight && step == 3) draw_button(m->e, entry(3), true);
            }
            // The call also updates the hover state passed in, which is why only the other
            // engine's state is assigned by hand below.
            move_highlight(one_pass.e, a, walk[step]);
            // The reference route: take away the old highlight, draw the new one, then show both
            // changes together. The old one has to go first, or restoring the background would cut
            // into an overlapping new highlight.
            draw_button(drawn.e, b, false);
            b = walk[step];
            draw_button(drawn.e, b, true);
            show_buttons(drawn.e);
            EXPECT_EQ(a, b);
            // Equal pictures are not enough. The number of presents must agree too, so the single
            // pass may neither add a present nor save one.
            EXPECT_EQ(one_pass.e.presented.presents, drawn.e.presented.presents);
            // Nothing may stay queued after a move, or a later step would show an area that is
            // already on the screen.
            EXPECT_TRUE(one_pass.e.buttons.highlight_areas.empty());
            EXPECT_EQ(one_pass.e.graphics.display.pixels, drawn.e.graphics.display.pixels);
            EXPECT_EQ(one_pass.shown(), drawn.shown());
        }
    }
}

TEST(ButtonWait, ButtonWithoutImageHighlightsNothing) {
    auto run =
        run_ok("bg \"#303030\",1\nbtndef \"\"\nbtn 1,100,100,40,20,0,0\nbtnwait2 %0\n", "move 110 110\n");
    // There is no click in the input, so the run ends with the pointer still on the button and the
    // last shown frame is the hovered one.
    EXPECT_EQ(test::shown_frame(run->engine()).at(110, 110), 0x303030u);
}

TEST(ButtonWait, SpriteAndExtendedButtonsShowTheirCells) {
    // Hovering shows cell 1 and runs the button's string (sprite 6 to 50, 50); leaving restores.
    auto run =
        run_ok("lsp 5,\":l/3,1000000,1;strip.bmp\",100,100\nlsp 6,\"one.bmp\",0,0\nvsp 6,0\nbtndef \"\"\n"
               "exbtn_d \"C6\"\nexbtn 5,3,\"M6,50,50\"\nbtnwait2 %0\n"
               "getspmode %1,6\n",
               "move 105 105\nclick\n");
    // Button 3 is tied to sprite 5, placed at 100, 100. The pointer at 105, 105 is therefore on
    // its first cell when the hover begins.
    EXPECT_EQ(run->num(0), 3);
    // Choosing the button does not undo the hover: the sprite still shows cell 1 after the wait
    // has returned.
    EXPECT_EQ(run->engine().sprites.table[5].image.current_cell, 1);
    // This script hid sprite 6 with vsp before the wait, so a mode of 1 can only come from the M
    // command in the button's string.
    EXPECT_EQ(run->num(1), 1);
    EXPECT_EQ(run->engine().sprites.table[6].x, 50);
    auto left = run_ok("lsp 5,\":l/3,1000000,1;strip.bmp\",100,100\nlsp 6,\"one.bmp\",0,0\nbtndef \"\"\n"
                       "exbtn_d \"C6\"\nexbtn 5,3,\"M6,50,50\"\nbtnwait2 %0\ngetspmode %1,6\n",
                       "move 105 105\nmove 300 300\nclick\n");
    EXPECT_EQ(left->num(0), 0);
    EXPECT_EQ(left->engine().sprites.table[5].image.current_cell, 0);
    // Here sprite 6 was loaded visible, without the vsp line, and hovering moved it. It ends up
    // hidden because leaving the button runs the exbtn_d string "C6".
    EXPECT_EQ(left->num(1), 0);
}

TEST(ButtonWait, HoverSoundsGoThroughTheSoundChannels) {
    // The hover string's "S" plays on an effect channel: a real file plays, a missing one is the
    // sound code's own load error, raised only once the button is hovered.
    const std::string body = "lsp 5,\":l/3,1000000,1;strip.bmp\",100,100\nbtndef \"\"\n";
    // Moving onto the button is what runs the string. The click that follows only ends the wait.
    auto plays = run_ok(body + "exbtn 5,1,\"S1,(se.wav)\"\nbtnwait2 %0\n", "move 105 105\nclick\n");
    EXPECT_EQ(plays->num(0), 1);
    // The same kind of button with a missing file, but the pointer never touches it. The string
    // itself is well formed, so defining the button raises no error.
    auto not_hovered = run_ok(body + "exbtn 5,1,\"S1,(nothere.wav)\"\nbtnwait2 %0\n", "click 300 300\n");
    EXPECT_EQ(not_hovered->num(0), 0);
    // Runs the pictures directly, because run_ok would report the script error that is wanted here
    // as a test failure.
    auto missing = test::run_pictures(files(), game(body + "exbtn 5,1,\"S1,(nothere.wav)\"\nbtnwait2 %0\n"),
                                      "move 105 105\nclick\n");
    ASSERT_TRUE(missing->failed);
    EXPECT_NE(missing->error_message.find("nothere.wav"), std::string::npos) << missing->error_message;
}

// Automatic mode ends a text button wait by itself (a click first ends the mode, a second the
// wait); a per-character time is multiplied in 64 bits.
TEST(ButtonWait, AutomaticModeEndsTextButtonWaits) {
    // The time is kept as text because it is pasted into the script. The limits are engine
    // milliseconds from resettimer to the end of the wait, with the upper one excluded.
    struct Case {
        const char* time;
        int64_t at_least, below;
    };
    // A negative time counts per character and the text has three: -100 gives 300 ms, while 700 is
    // taken as it is. The last row gives 3,000,000,000 ms, more than 32 signed bits hold. A
    // wrapped product would turn negative and end the wait early, whereas the right one lasts
    // until the clicks at 20000 ms.
    const Case cases[] = {{"-100", 300, 1500}, {"700", 700, 1500}, {"-1000000000", 19000, 21000}};
    for (const auto& c : cases) {
        auto run = run_ok(std::string("btndef \"\"\nautomode_time ") + c.time +
                              "\nsystemcall automode\n<1あいう>\nresettimer\ntextbtnwait %0\ngettimer %1\n",
                          "wait 20000\nclick 1 1\nclick 1 1\n");
        EXPECT_GE(run->num(1), c.at_least) << c.time;
        EXPECT_LT(run->num(1), c.below) << c.time;
    }
}

TEST(ButtonWait, TextButtons) {
    // First where the text buttons lie, then clicks on them.
    const std::string body = "<1あいう>と<2えお>\ntextbtnwait %0\ngettextbtnstr $0,2\ngettextbtnstr $1,9\n";
    auto probe = run_ok("btndef \"\"\n" + body, "");
    // Fatal, because the next line takes the second element and must not run on a shorter list.
    ASSERT_EQ(probe->engine().text.buttons.size(), 2u);
    const TextButton second = probe->engine().text.buttons[1];
    // Five pixels in from the corner, since a point exactly at the start x does not count as a
    // hit.
    const std::string at = std::to_string(second.start_x + 5) + " " + std::to_string(second.start_y + 5);
    // After the line is shown: a click while it is drawn only finishes the drawing.
    auto run = run_ok("btndef \"\"\n" + body, "wait 1000\nclick " + at + "\n");
    // The result is the number written in the tag, 2 for "<2えお>", and gettextbtnstr looks the text
    // up by the same number. No button has number 9, so that lookup gives an empty string and no
    // error.
    EXPECT_EQ(run->num(0), 2);
    EXPECT_EQ(run->str(0), "えお");
    EXPECT_EQ(run->str(1), "");
    // This field holds the place in the list, counted from 0, and not the tag's number. The button
    // with number 2 is at place 1.
    EXPECT_EQ(run->engine().buttons.results.chosen_text_button, 1);
    // textbtnoff: the text buttons take no part.
    auto off = run_ok("btndef \"\"\ntextbtnoff\n" + body, "wait 1000\nclick " + at + "\n");
    // The click is at the point that chose button 2 before, so the 0 comes from textbtnoff alone.
    EXPECT_EQ(off->num(0), 0);
    // Hovered, the button's glyphs take the hover colour.
    auto hover = run_ok("btndef \"\"\n" + body, "wait 1000\nmove " + at + "\n");
    const TextLayer& layer = hover->engine().text_layer;
    bool hover_colour = false;
    for (int y = second.start_y; y < second.start_y + 26 && !hover_colour; ++y)
        for (int x = second.start_x; x < second.end_x && !hover_colour; ++x)
            if (layer.at(x, y) == 255) {
                // The bytes lie in the order blue, green, red, so p[2] goes to the top of the
                // 0xRRGGBB value. Only pixels with full coverage are looked at, because the
                // blended edges of a glyph need not have the pure colour.
                const uint8_t* p = layer.colour.row(y) + 3 * x;
                hover_colour = (uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0]) == 0x88ffffu;
            }
    EXPECT_TRUE(hover_colour);
}

TEST(ButtonWait, TextButtonHitTestOnOneAndTwoLines) {
    // An empty script is enough here: the engine is needed for its message window measures, and
    // the buttons are then put in by hand.
    auto run = run_ok("");
    Engine& e = run->engine();
    // Set by hand because no script command or wait has prepared the text buttons in this run.
    e.buttons.settings.text_buttons_enabled = true;
    const MessageWindow& w = e.message_window;
    // The x just past the last character of a full line. The second button starts 60 pixels before
    // it and wraps from there.
    const int line_end = w.text_left + w.pitch_x * e.text.chars_per_line;
    // The values are number, start x, start y and end x. In the second button the end lies left of
    // the start, which is how a button that wraps to the next line looks.
    e.text.buttons = {TextButton{4, 100, 50, 200, "a"},
                      TextButton{5, line_end - 60, 100, w.text_left + 40, "b"}};
    struct Case {
        int x, y;
        int32_t number; // 0: none
    };
    // The first button is hit from x 101 and for exactly pitch_y rows, 50 to 50 + pitch_y - 1. The
    // points at y 130 are meant to be on the second line of the wrapped button, which needs a line
    // pitch from 16 to 30. With another window layout they would have to move.
    const Case cases[] = {
        {150, 50, 4},
        {100, 60, 0}, // start x itself is outside
        {199, 50 + w.pitch_y - 1, 4},
        {150, 50 + w.pitch_y, 0},
        {line_end - 30, 110, 5},    // first line of the wrapped button
        {w.text_left + 20, 130, 5}, // its second line
        {w.text_left + 60, 130, 0}, // past its end on the second line
        {line_end - 80, 110, 0},    // before its start on the first
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        const ButtonHover h = hit_test(e, c.x, c.y);
        // No hit is mapped to 0, which neither of the two buttons uses as its number.
        EXPECT_EQ(h.kind == ButtonHover::Kind::None ? 0 : h.number, c.number);
    }
}

TEST(EventButtons, NamesAndSharedTimeout) {
    auto run = run_ok(
        "lsp 5,\":l/3,1000000,1;strip.bmp\",100,100\nbclear\nbsp 5\nbexec $0,%0\nbexec $1,%1\nbexec $2\n",
        "click 105 105\nclick 300 300\nrclick\n");
    // A sprite button is reported by name and, if a second variable is given, by its sprite
    // number. A click elsewhere names the mouse button and sets that number to -1.
    EXPECT_EQ(run->str(0), "S5");
    EXPECT_EQ(run->num(0), 5);
    EXPECT_EQ(run->str(1), "LCLICK");
    EXPECT_EQ(run->num(1), -1);
    EXPECT_EQ(run->str(2), "RCLICK");
    // Three calls share the three seconds of one btime.
    auto timed = run_ok("bclear\nbtime 3000\nresettimer\nbexec $0\nbexec $1\nbexec $2\ngettimer %0\n",
                        "wait 1000\nkey a\nwait 500\nkey 7\n");
    // The scripted key is a lower-case a, but the name comes back in upper case.
    EXPECT_EQ(timed->str(0), "A");
    EXPECT_EQ(timed->str(1), "7");
    EXPECT_EQ(timed->str(2), "TIMEOUT");
    // The keys arrive at 1000 and 1500 ms, and the third call gets only the 1500 ms that are left.
    // If each call started the time afresh, the total would be about 4500.
    EXPECT_GE(timed->num(0), 3000);
    EXPECT_LE(timed->num(0), 3010);
}

TEST(SpriteCommands, RunBySpstr) {
    auto run = run_ok(
        "lsp 1,\":l/3,1000000,1;strip.bmp\",0,0\nlsp 2,\"one.bmp\",0,0\nlsp 3,\"one.bmp\",0,0\n"
        "spstr \"c2-3 p1,2\tm 2 , 40 , -5\"\ngetspmode %0,2\ngetspmode %1,3\nspstr \"C9 P9 M9,1,1\"\n");
    const auto& t = run->engine().sprites.table;
    // The string shows what the syntax allows: lower-case letters, a range after c, a tab or
    // spaces between commands and spaces around the numbers.
    EXPECT_EQ(t[1].image.current_cell, 2);
    EXPECT_EQ(run->num(0), 1) << "M shows the sprite it moves";
    // The range in "c2-3" hides sprites 2 and 3. Only sprite 2 is named by the later m command, so
    // 3 stays hidden, and the result depends on the commands running from left to right. The
    // second spstr names sprite 9, which is not loaded, and must pass without an error.
    EXPECT_EQ(run->num(1), 0);
    EXPECT_EQ(t[2].x, 40);
    EXPECT_EQ(t[2].y, -5);
}

TEST(Buttons, Errors) {
    struct Case {
        std::string body;
        const char* title;
        const char* message; // the start of it
    };
    // A name of 256 characters is already refused, both by btndef and by exbtn_d.
    const std::string long_name(256, 'a');
    // No row has any input. A malformed button string is thus refused when exbtn, bsp or textexbtn
    // defines it, unlike a missing sound file, which is noticed on hovering. The bsp row passes a
    // good "P1" first, so its message shows that the second string is checked too.
    const Case cases[] = {
        {"btndef \"\"\nfor %1=1 to 513\nbtn %1,0,0,1,1,0,0\nnext\n", "エラー",
         "ボタン定義がオーバーフローしました。btndef命令は適切に使われていますか？"},
        {"spstr \"Q1\"\n", "エラー", "拡張ボタン指定が間違っています：Q1"},
        {"spstr \"M1,2\"\n", "エラー", "拡張ボタン指定が間違っています：M1,2"},
        {"spstr \"C5-3\"\n", "エラー", "拡張ボタン指定が間違っています：C5-3"},
        {"spstr \"C1000\"\n", "エラー", "拡張ボタン指定が間違っています：C1000"},
        {"spstr \"P1,-1\"\n", "エラー", "拡張ボタン指定が間違っています：P1,-1"},
        {"spstr \"P1,99999999999\"\n", "エラー", "拡張ボタン指定が間違っています"},
        {"spstr \"S300,(a.wav)\"\n", "エラー", "拡張ボタン指定が間違っています"},
        {"spstr \"S1,(a.wav\"\n", "エラー", "拡張ボタン指定が間違っています"},
        {"lsp 5,\":l/3,1000000,1;strip.bmp\",100,100\nbtndef \"\"\nexbtn 5,1,\"X\"\n", "エラー",
         "拡張ボタン指定が間違っています：X"},
        {"btndef \"\"\nbtncancel 1\n", "エラー", "btncancelの数"},
        {"btndef \"\"\nbtncancel -1\n", "エラー", "btncancelの数"},
        {"btndef \"\"\nbtn 1,0,0,-1,5,0,0\n", "エラー", "btnの大きさと画像位置は０以上です。"},
        {"btndef \"\"\nspbtn 1000,1\n", "エラー", "スプライト番号1000は範囲外です"},
        {"btndef \"" + long_name + "\"\n", "エラー", "btndefの名前が長すぎます"},
        {"btndef \"\"\nexbtn_d \"" + long_name + "\"\n", "エラー", "exbtn_dの名前が長すぎます"},
        {"btnwait 1\n", "構文エラー", "btnwaitの第一引数は数字変数です。"},
        {"textbtnwait 1\n", "構文エラー", "textbtnwaitの第一引数は数字変数です。"},
        {"selectbtnwait 1\n", "構文エラー", "textbtnwaitの第一引数は数字変数です。"},
        {"tbtnwait 1\n", "構文エラー", "tbtnwaitの第一引数は数字変数です。"},
        {"getbtntimer 1\n", "構文エラー", "getbtntimerの第一引数は数字変数です。"},
        {"gettextbtnstr %1,1\n", "構文エラー", "gettextbtnstrの第１引数は文字変数です。"},
        {"bexec 1\n", "構文エラー", "bexecの引数は文字変数か数値変数です。"},
        {"isdown 1\n", "構文エラー", "isdownの引数は数字変数です。"},
        {"checkkey 1,\"A\"\n", "構文エラー", "checkの第一引数は数字変数です。"},
        {"getmousepos %1,2\n", "構文エラー", "getmouseposの第ニ引数は数字変数です。"},
        {"clickpos 1,%2\n", "構文エラー", "clickposの第一引数は数字変数です。"},
        {"getjoypad %1,%2,%3,%4,%5,%6,%7,%8,%9,10\n", "構文エラー", "getjoypadの第十引数は数字変数です。"},
        {"getjoypad %1,2,%3,%4,%5,%6,%7,%8,%9,%10\n", "構文エラー", "getjoypadの第ニ引数は数字変数です。"},
        {"bclear\nfor %1=1 to 257\nbsp 1\nnext\n", "エラー", "ボタンが多すぎます。"},
        {"bclear\nbsp 1,\"P1\",\"P1,\"\n", "エラー", "拡張ボタン指定が間違っています：P1,"},
        {"textexbtn 1,\"M1\"\n", "エラー", "拡張ボタン指定が間違っています：M1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        auto run = test::run_pictures(files(), game(c.body));
        // Without an error there is no title or message to compare, so the rest of the row is
        // skipped.
        ASSERT_TRUE(run->failed);
        EXPECT_EQ(run->error_title, c.title);
        // A search limited to position 0 acts as "starts with". Rows may therefore give only the
        // start of a message, as the btncancel rows do.
        EXPECT_EQ(run->error_message.rfind(c.message, 0), 0u) << run->error_message;
    }
}

TEST(InputQueries, KeysPointerAndJoypad) {
    // checkkey compares names in upper case; a key held reads 1 until it is released.
    auto keys = run_ok(
        "lrclick\ncheckkey %0,\"a\"\ncheckkey %1,\"A\"\ncheckkey %2,\"b\"\ncheckkey %3,\"\"\n"
        "checkkey %4,\"nosuchkey\"\ncheckkey %5,\"f5\"\ncheckkey %6,\"ESC\"\nlrclick\ncheckkey %7,\"A\"\n",
        "keydown a\nkeydown F5\nclick\nkeyup a\nclick\n");
    // In the order of %0 to %7. An empty or unknown key name reads 0 and is no error, a known key
    // that is not held also reads 0, and the last entry is A again after its release.
    const int32_t expected[] = {1, 1, 0, 0, 0, 1, 0, 0};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(keys->num(i), expected[i]) << i;
    // Keys count only while the window is in front.
    auto behind = run_ok("lrclick\ncheckkey %0,\"a\"\nisdown %1\n", "keydown a\nfocus out\nclick\n");
    // The a key is never released here. It reads 0 because the window lost the focus before the
    // query.
    EXPECT_EQ(behind->num(0), 0);
    EXPECT_EQ(behind->num(1), 0);
    // getmousepos reports a pointer outside the client area as it is; movemousecursor warps it.
    auto pointer = run_ok("lrclick\ngetmousepos %0,%1\nmovemousecursor 50,60\ngetmousepos %2,%3\n"
                          "clickpos %4,%5\n",
                          "move -20 700\nrclick\nclick\n");
    // The point -20, 700 is left of and below the screen. The values are passed on without being
    // clamped to it.
    EXPECT_EQ(pointer->num(0), -20);
    EXPECT_EQ(pointer->num(1), 700);
    EXPECT_EQ(pointer->num(2), 50);
    EXPECT_EQ(pointer->num(3), 60);
    EXPECT_EQ(pointer->num(4), 50) << "a click without a position clicks where the pointer was warped";
    EXPECT_EQ(pointer->num(5), 60);
    // Plug-ins see the pointer only on the screen of a window in front.
    int px = 0, py = 0;
    // The first call is made with the pointer on the screen and the window in front, the one
    // situation here that yields real coordinates.
    plugin_pointer(pointer->engine(), px, py);
    EXPECT_EQ(px, 50);
    EXPECT_EQ(py, 60);
    // Set directly on the finished engine, so the pointer stays at 50, 60 and only the window's
    // state differs from the call before.
    pointer->engine().window.foreground = false;
    plugin_pointer(pointer->engine(), px, py);
    EXPECT_EQ(px, -1);
    EXPECT_EQ(py, -1);
    auto outside = run_ok("lrclick\n", "move 700 20\nrclick\n");
    plugin_pointer(outside->engine(), px, py);
    EXPECT_EQ(px, -1);
    std::string seven;
    // Every variable starts at 7, so the zeros checked below must have been stored by getjoypad.
    for (int i = 0; i < 10; ++i) seven += "mov %" + std::to_string(i) + ",7\n";
    auto joypad = run_ok(seven + "getjoypad %0,%1,%2,%3,%4,%5,%6,%7,%8,%9\n");
    for (int i = 0; i < 10; ++i) EXPECT_EQ(joypad->num(i), 0) << i;
}

TEST(InputQueries, ControllerAPassesAClickWait) {
    auto run = run_ok("click\nmov %0,1\nclick\nmov %1,1\n", "pad A\npad START\n");
    EXPECT_EQ(run->num(0), 1);
    // Start leaves the second click wait standing. The input is then used up and the run closes,
    // so the second mov is never reached.
    EXPECT_EQ(run->num(1), 0) << "Start is no left click";
    // The shoulder buttons switch the modes: skip mode passes the click wait.
    auto skip = run_ok("click\nisskip %0\n", "pad LB\n");
    // No mouse click is scripted, so LB alone has to get the script past the click wait.
    EXPECT_EQ(skip->num(0), 1);
    auto mode = run_ok("click\nisskip %0\n", "pad RB\n");
    // RB gets past the same wait through the other mode, which isskip reports as 2 and not 1.
    EXPECT_EQ(mode->num(0), 2);
}

} // namespace
} // namespace velmor
