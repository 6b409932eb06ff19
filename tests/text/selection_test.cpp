// Selections run headless: choices hit by pixel position, chosen by keys, custom choices, errors.
#include "support/test_support.h"
#include "text/selection.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace velmor {
namespace {

using test::run_game;

// Plays selection scripts with scripted clicks, keys and pad buttons, and tells from the script's
// variables which choice was taken. game() puts a define section and a start section together,
// runs them and expects success; tests of errors call run_game themselves. Most scripts jump to a
// label that stores a number, so a wrong jump shows as a wrong value. Clicks on the list are
// worked out from the default window's cell grid by at_cell(). Where colour matters, the input
// script saves a picture while the script is still waiting, and the test examines its pixels.
std::unique_ptr<test::GameRun> game(const std::string& start, const std::string& input = "",
                                    const std::string& define = "") {
    // The define text has to come before game, which ends that section; selectcolor and rgosub are
    // passed in this way.
    auto run = run_game("*define\n" + define + "game\n*start\n" + start, input);
    EXPECT_FALSE(run->failed) << run->error_title << ": " << run->error_message;
    return run;
}

// The default window: text from (21, 16), cells 26 wide and 28 high.
std::string at_cell(int column, int row) {
    // Five pixels are added to stay clear of the cell's edge: column 1, row 2 gives 52 77.
    return std::to_string(21 + column * 26 + 5) + " " + std::to_string(16 + row * 28 + 5);
}

const std::string three = "select \"はい\",*a,\"いいえ\",*b,\n    \"たぶん\",*c\n"
                          "*a\nmov %0,1:end\n*b\nmov %0,2:end\n*c\nmov %0,3:end\n";

TEST(Selection, TheChoiceUnderThePointerIsTaken) {
    struct Case {
        const char* what;
        std::string before, input;
        int32_t chosen;
    };
    // The texts begin at x 21, and a click at 21 misses while one at 22 hits. Its y of 48 lies in
    // the second row, which starts at 16 + 28 = 44, so choice 2 is taken. Column 5 gives x 156,
    // well past the longest choice of three characters. With nothing hovered, the first Down goes
    // to the first choice, so two of them reach the second.
    const Case cases[] = {
        {"first row", "", "click " + at_cell(0, 0) + "\n", 1},
        {"third row, the list went on over a line end", "", "click " + at_cell(1, 2) + "\n", 3},
        {"after two lines the list starts on the third row", "あ\nい\n", "wait 500\nclick " + at_cell(0, 2) + "\n",
         1},
        {"a click beside the list chooses nothing", "",
         "click " + at_cell(5, 0) + "\nclick " + at_cell(0, 1) + "\n", 2},
        {"the left edge is outside, the first pixel in is inside", "", "click 21 20\nclick 22 48\n", 2},
        {"Down twice and Enter", "", "key DOWN\nkey DOWN\nkey RETURN\n", 2},
        {"Up from nothing wraps to the last", "", "key UP\nkey RETURN\n", 3},
        {"Down after the last wraps to the first", "", "move " + at_cell(0, 2) + "\nkey DOWN\nkey RETURN\n", 1},
    };
    for (const auto& c : cases) {
        auto run = game(c.before + three, c.input);
        EXPECT_EQ(run->num(0), c.chosen) << c.what;
    }
}

TEST(Selection, ALongChoiceWrapsAndIsOneHitArea) {
    // 23 cells to a line: 30 characters take two rows, so the next choice starts on the third.
    std::string long_text;
    // The first row holds 23 of these characters and the second the other 7, so column 3 of the
    // second row still lies on the first choice.
    for (int k = 0; k < 30; ++k) long_text += "あ";
    auto run = game("select \"" + long_text + "\",*a,\"短い\",*b\n*a\nmov %0,1:end\n*b\nmov %0,2:end\n",
                    "click " + at_cell(3, 1) + "\n");
    EXPECT_EQ(run->num(0), 1);
    auto second = game("select \"" + long_text + "\",*a,\"短い\",*b\n*a\nmov %0,1:end\n*b\nmov %0,2:end\n",
                       "click " + at_cell(0, 2) + "\n");
    EXPECT_EQ(second->num(0), 2);
    // Two half-width letters make one unit, so 60 letters are 30 units. Starting at column 3
    // leaves 23 - 3 = 20 units to a row, which gives two rows; the next choice then starts on row
    // 1 + 2 = 3.
    const ChoiceLayout layout = lay_out_choices({std::string(60, 'x'), "yy"}, 3, 1, 23);
    ASSERT_EQ(layout.places.size(), 2u);
    EXPECT_EQ(layout.places[0].rows, 2); // 30 units in rows of 20 from column 3
    EXPECT_EQ(layout.places[1].first_row, 3);
    EXPECT_EQ(layout.widest, 20);
}

TEST(Selection, TheHoveredChoiceIsDrawnInTheHoverColour) {
    test::TempDir out;
    const std::string shot = (out.path() / "hover.png").string();
    // The picture is taken while the pointer rests on the second choice. The click that follows
    // names no position and takes the choice under the pointer.
    auto run = game("bg white,1\n" + three, "move " + at_cell(0, 1) + "\nshot " + shot + "\nclick\n",
                    "selectcolor #ff0000,#0000ff\n");
    EXPECT_EQ(run->num(0), 2);
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;
    ASSERT_TRUE(test::read_png(shot, w, h, rgb));
    // The brightest red and blue in each choice's row: the hovered one red, the others blue.
    auto reddest = [&](int row) {
        int best = 0;
        // A row is 28 pixels apart from the next, but its cells are 26 high, so the gap between
        // rows is left out.
        for (int y = 16 + row * 28; y < 16 + row * 28 + 26; ++y)
            for (int x = 21; x < 21 + 3 * 26; ++x) {
                const uint8_t* p = &rgb[(static_cast<size_t>(y) * w + x) * 3];
                // Red minus blue is 0 for white and grey and negative for blue, so only reddish
                // pixels raise the result above its start of 0.
                best = std::max(best, p[0] - p[2]);
            }
        return best;
    };
    EXPECT_LT(reddest(0), 0 + 1) << "not hovered: blue";
    EXPECT_GT(reddest(1), 100) << "hovered: red";
    EXPECT_LT(reddest(2), 0 + 1);
}

TEST(Selection, SelgosubReturnsAfterTheListAndSelnumCountsWrittenTexts) {
    // The second label sets %0 and returns; %1 becoming 9 shows that the script went on with the
    // line after the list.
    auto sub = game("selgosub \"a\",*s,\"b\",*t\nmov %1,9\nend\n*s\nmov %0,1:return\n*t\nmov %0,2:return\n",
                    "click " + at_cell(0, 1) + "\n");
    EXPECT_EQ(sub->num(0), 2);
    EXPECT_EQ(sub->num(1), 9);
    // The empty text is left out of the list, but keeps its place in the count.
    auto num = game("selnum %5,\"x\",\"\",\"z\"\nend\n", "click " + at_cell(0, 1) + "\n");
    // The click hits the second row, where "z" stands because the empty text takes no row. The
    // result is 2, counted from 0 over all three texts.
    EXPECT_EQ(num->num(5), 2);
    // No text at all: nothing to wait for.
    auto none = game("select \"\",*a\nmov %0,7\nend\n*a\nmov %0,1\nend\n");
    // No input is given. The script falls through to the next line and stores 7 instead of jumping
    // to *a, which would store 1.
    EXPECT_EQ(none->num(0), 7);
}

TEST(Selection, ARightClickRoutineReturnsToTheList) {
    auto run = game(three + "*menu\nadd %7,1\nreturn\n", "rclick\nclick " + at_cell(0, 2) + "\n",
                    "rgosub *menu\n");
    // %7 counts the visits to the routine, and %0 shows that the list still took a click
    // afterwards.
    EXPECT_EQ(run->num(0), 3);
    EXPECT_EQ(run->num(7), 1);
    // Two right clicks in a row check that the list can be left and entered again more than once.
    auto again = run_game("*define\nrgosub *menu\ngame\n*start\n" + three + "*menu\nadd %7,1\nreturn\n",
                          "rclick\nrclick\nclick " + at_cell(0, 0) + "\n");
    EXPECT_FALSE(again->failed) << again->error_message;
    EXPECT_EQ(again->num(7), 2);
    EXPECT_EQ(again->num(0), 1);
}

TEST(Selection, CustomChoices) {
    auto run = game("csel \"甲\",*a,\"乙\",*b,\"丙\",*c\n"
                    "*customsel\ngetcselnum %1\ngetcselstr $1,2\ncselgoto 1\n"
                    "*a\nmov %0,1:end\n*b\nmov %0,2:end\n*c\nmov %0,3:end\n");
    // csel hands control to *customsel, so no click is needed. Choices are numbered from 0: text 2
    // is the third one, and cselgoto 1 jumps to *b, which stores 2.
    EXPECT_EQ(run->num(1), 3);
    EXPECT_EQ(run->str(1), "丙");
    EXPECT_EQ(run->num(0), 2);
    // nextcsel looks at what follows the innermost call. *look is called just before the csel,
    // while *inner is called just before a return, so the csel further out does not count for it.
    auto next = game("gosub *look\ncsel \"a\",*x\nend\n*look\nnextcsel %2\ngosub *inner\nreturn\n"
                     "*inner\nnextcsel %3\nreturn\n*customsel\nend\n*x\nend\n");
    EXPECT_EQ(next->num(2), 1) << "a csel follows the outer call";
    EXPECT_EQ(next->num(3), 0) << "a return follows the inner one";
}

TEST(Selection, CustomChoicesAsStringButtons) {
    // The arguments of cselbtn are the choice, the button number that btnwait reports, and the
    // position. Number 0 matches neither if, so the script ends with %1 still 0.
    const std::string script = "csel \"甲\",*a,\"乙乙\",*b\n"
                               "*customsel\ncselbtn 0,10,100,100\ncselbtn 1,11,100,150\n"
                               "btnwait %0\nif %0 == 10 cselgoto 0\nif %0 == 11 cselgoto 1\nend\n"
                               "*a\nmov %1,1:end\n*b\nmov %1,2:end\n";
    struct Case {
        const char* what;
        std::string input;
        int32_t button, chosen;
    };
    // Cells are 26 pixels wide, so the second button covers x 100 to 151: a click at 150 hits it
    // and one at 152 does not.
    const Case cases[] = {
        {"the first button", "click 110 110\n", 10, 1},
        {"two characters make the second button two cells wide", "click 150 160\n", 11, 2},
        {"past its width nothing is hit: the wait gives 0", "click 152 160\n", 0, 0},
    };
    for (const auto& c : cases) {
        auto run = game(script, c.input);
        EXPECT_EQ(run->num(0), c.button) << c.what;
        EXPECT_EQ(run->num(1), c.chosen) << c.what;
    }
    // Hovered, the button's text is in the hover colour; the other stays in the normal one.
    test::TempDir out;
    const std::string shot = (out.path() / "buttons.png").string();
    auto run = game("bg white,1\n" + script, "move 110 160\nshot " + shot + "\nclick\n",
                    "selectcolor #ff0000,#0000ff\n");
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;
    ASSERT_TRUE(test::read_png(shot, w, h, rgb));
    // Both areas are two cells wide, though the first button fills only one. The white beside it
    // gives 0 in both differences and so does not disturb the checks.
    auto channel_extremes = [&](int y0) {
        // The lowest possible difference, so that any pixel replaces it.
        int red = -255, blue = -255;
        for (int y = y0; y < y0 + 26; ++y)
            for (int x = 100; x < 152; ++x) {
                const uint8_t* p = &rgb[(static_cast<size_t>(y) * w + x) * 3];
                red = std::max(red, p[0] - p[2]);
                blue = std::max(blue, p[2] - p[0]);
            }
        return std::pair{red, blue};
    };
    EXPECT_GT(channel_extremes(150).first, 100) << "hovered: red";
    EXPECT_GT(channel_extremes(100).second, 100) << "not hovered: blue";
    EXPECT_LT(channel_extremes(100).first, 1);
}

TEST(Selection, TheWheelOpensTheBacklogAndAControllerChooses) {
    // The viewer opened from the list closes by a click beside the text; the list is still there.
    test::TempDir out;
    const std::string shot = (out.path() / "viewer.png").string();
    // The first click turns the page and brings up the list. The wheel then opens the viewer, the
    // picture is taken, the click at 600 400 closes the viewer, and the last click takes the
    // second choice.
    auto wheel = game("一頁目\\\n" + three, "wait 500\nclick\nwheel up\nshot " + shot + "\nclick 600 400\nclick " +
                                                   at_cell(0, 1) + "\n");
    EXPECT_EQ(wheel->num(0), 2);
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;
    ASSERT_TRUE(test::read_png(shot, w, h, rgb));
    bool yellow = false; // the old page in the viewer's colour
    // High red and green with low blue counts as yellow, and one such pixel is enough. The loop
    // condition keeps the reads of all three channels inside the buffer.
    for (size_t i = 0; i + 2 < rgb.size(); i += 3) yellow |= rgb[i] > 200 && rgb[i + 1] > 200 && rgb[i + 2] < 100;
    EXPECT_TRUE(yellow);
    // The pad moves as the arrow keys do: two steps down reach the second choice, and A takes it.
    auto pad = game(three, "pad DOWN\npad DOWN\npad A\n");
    EXPECT_EQ(pad->num(0), 2);
}

TEST(Selection, Errors) {
    struct Case {
        std::string script;
        // An empty message means that only the failure itself is checked.
        const char* message;
    };
    // With a single choice, number 1 is already out of range because counting starts at 0. Without
    // a csel before it, cselgoto reports 0 choices.
    const Case cases[] = {
        {"selnum $0,\"a\"", "selnumの第一引数は数字変数です。"},
        {"getcselnum $0", "getcselnumの第一引数は数字変数です。"},
        {"getcselstr %0,0", "getcselstrの第一引数は文字変数です。"},
        {"csel \"a\",*x\n*customsel\ngetcselstr $0,1\n*x\nend", "getcselstrの選択肢番号1は範囲外です（選択肢は1個）。"},
        {"cselgoto -1", "cselgotoの選択肢番号-1は範囲外です（選択肢は0個）。"},
        {"nextcsel %0", "nextcselはサブルーチンの中でしか使えません。"},
        {"nextcsel $0", "nextcsel命令の第一パラメータは数字変数です。"},
        {"selgosub \"a\",*nowhere", ""},
    };
    for (const auto& c : cases) {
        // The click at 30 20 falls on the first choice in the first row. The selgosub case needs
        // it, as its label is looked for only if the list is reached and answered or earlier; the
        // other scripts stop at a faulty command.
        auto run = run_game("*define\ngame\n*start\n" + c.script + "\nend\n", "click 30 20\n");
        EXPECT_TRUE(run->failed) << c.script;
        if (*c.message) {
            EXPECT_EQ(run->error_message, c.message) << c.script;
        }
    }
}

} // namespace
} // namespace velmor
