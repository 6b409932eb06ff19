// Layout of text in the message window, its inline syntax and its errors, through whole scripts.
#include "core/lifecycle.h"
#include "save/saved_game.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

namespace velmor {
namespace {

using test::run_game;

// Three columns, four rows, glyphs 20 x 20 with pitch 22 x 24 from (10, 20); text at once.
const std::string small_window =
    "*define\ngame\n*start\nsetwindow 10,20,3,4,20,20,2,4,0,0,0,#000000,0,0,639,479\n";

// Each case runs as a script of its own that ends by asking for two positions: getcursorpos2 fills
// %2 and %3 with the place of the last character drawn, getcursorpos fills %0 and %1 with the
// place the next one would take. The expected numbers follow from the small window: column c
// stands at x = 10 + 22c and row r at y = 20 + 24r.
TEST(TextLayout, CursorAndLineBreaking) {
    struct Case {
        const char* what;
        std::string body;
        int32_t last_x, last_y, next_x, next_y; // last character drawn, then the cursor
    };
    // Traced for "あいう。": the three letters fill row 0 at x 10, 32 and 54, and "。" may not open row
    // 1. So "う" moves down to 10,44, "。" lands beside it at 32,44, and the line end puts the
    // cursor at 10,68. With kinsoku off "う" stays where it was and "。" itself stands at 10,44.
    const Case cases[] = {
        {"a line ends: the cursor starts the next", "あい", 32, 20, 10, 44},
        {"a full line wraps once, with no empty line after it", "あいう", 54, 20, 10, 44},
        {"\"。\" never starts a line: the character before it moves along", "あいう。", 32, 44, 10, 68},
        {"a closing bracket likewise", "あいう」", 32, 44, 10, 68},
        {"\"「\" never ends a line", "あい「う", 32, 44, 10, 68},
        {"kinsoku off lets \"。\" start the line", "kinsoku off\nあいう。", 10, 44, 10, 68},
        {"kinsoku on again", "kinsoku off\nkinsoku on\nあいう。", 32, 44, 10, 68},
        {"a line ending in / continues on the same line", "あ/\nい", 32, 20, 10, 44},
        {"half-width characters pair up in one cell", "12ab", 32, 20, 10, 44},
        {"blanks and tabs are not drawn", "あ \tい", 32, 20, 10, 44},
        {"locate moves the cursor", "locate 1,2\nあ/", 32, 68, 54, 68},
        {"br ends a line even when it is empty", "br\nbr\nあ/", 10, 68, 32, 68},
        {"indent after an automatic wrap", "indent 1\nあいうえ", 32, 44, 10, 68},
        {"an added kinsoku character", "addkinsoku \"っ\",\"\"\nあいうっ", 32, 44, 10, 68},
    };
    for (const auto& c : cases) {
        // A copy, because the addkinsoku case is cut in two at its first line end. rfind with
        // position 0 matches only at the very start, so it works as a starts-with test. That case
        // can't use small_window, which already holds `game`: its first line goes ahead of `game`
        // and the rest follows a repeated setwindow with the same numbers.
        std::string body = c.body;
        // addkinsoku belongs to the definition block.
        auto run = run_game(
            body.rfind("addkinsoku", 0) == 0
                ? "*define\n" + body.substr(0, body.find('\n')) +
                      "\ngame\n*start\nsetwindow 10,20,3,4,20,20,2,4,0,0,0,#000000,0,0,639,479\n" +
                      body.substr(body.find('\n') + 1) + "\ngetcursorpos2 %2,%3\ngetcursorpos %0,%1\nend\n"
                : small_window + body + "\ngetcursorpos2 %2,%3\ngetcursorpos %0,%1\nend\n");
        ASSERT_FALSE(run->failed) << c.what << ": " << run->error_message;
        EXPECT_EQ(run->num(2), c.last_x) << c.what;
        EXPECT_EQ(run->num(3), c.last_y) << c.what;
        EXPECT_EQ(run->num(0), c.next_x) << c.what;
        EXPECT_EQ(run->num(1), c.next_y) << c.what;
    }
}

// Assignments in braces inside a text line set variables without leaving anything in the page
// text, and the "/" joins the next source line to the same row.
TEST(TextLayout, NextLineAndPageText) {
    auto run = run_game(small_window + "あ{%1,42,$2,値,%3,-7}い/\n表\ngetnextline %4,%5\ngettext $6\nend\n");
    ASSERT_FALSE(run->failed) << run->error_message;
    EXPECT_EQ(run->num(1), 42);
    EXPECT_EQ(run->str(2), "値");
    EXPECT_EQ(run->num(3), -7);
    EXPECT_EQ(run->num(4), 10);
    // The three characters fill row 0, so the cursor already waits at the start of row 1, y 44.
    // getnextline answers with the row below that, 20 + 48 = 68.
    EXPECT_EQ(run->num(5), 20 + 2 * 24);
    // The trail byte of 表 is a backslash: it stays, the line ends go.
    EXPECT_EQ(run->str(6), "あい表");
}

// Buttons are measured in whole cells, gap included: the first starts at x 10 and ends at 10 + 22
// - 1 = 31, the last pixel before "い". The tag without digits comes out as number 1, although it
// is the second on the line.
TEST(TextLayout, TextButtons) {
    auto run = run_game(small_window + "<5あ>い<う>\nend\n");
    ASSERT_FALSE(run->failed) << run->error_message;
    const auto& buttons = run->engine().text.buttons;
    ASSERT_EQ(buttons.size(), 2u);
    EXPECT_EQ(buttons[0].number, 5);
    EXPECT_EQ(buttons[0].start_x, 10);
    EXPECT_EQ(buttons[0].end_x, 31);
    EXPECT_EQ(buttons[1].number, 1);
    // The button reached the end of the line: it ends at the text area's right edge.
    EXPECT_EQ(buttons[1].start_x, 54);
    EXPECT_EQ(buttons[1].end_x, 10 + 3 * 22 - 1);
}

// Twelve characters fill all 3 x 4 cells. The backslash ends the page before a line break can ask
// for a fifth row; the first case of the Errors test shows four rows closed by a plain line end,
// which is an error.
TEST(TextLayout, FullLastLineCanEndInAPageWait) {
    // Four rows: the last one is full and the page wait follows; nothing runs past the frame.
    auto run = run_game(small_window + "あいう\nかきく\nさしす\nたちつ\\\nend\n");
    EXPECT_FALSE(run->failed) << run->error_message;
}

TEST(TextLayout, RubyCutByALoneLeadByteAtTheLineEnd) {
    // Raw bytes: a lead byte whose second byte is missing ends the line inside a ruby group.
    for (const char* line : {"(\x82", "(a/\x82", "(\x82\x82\x82", "(\x82\xa0/\x82"}) {
        // These bytes are not valid UTF-8, the form in which the other tests here hand text to
        // run_game, so the script is written to the folder as it stands. In the third line the
        // first two 0x82 bytes make one character and only the last is left alone; in the fourth,
        // 0x82 0xa0 is a whole "あ" as the base and the cut falls in the ruby.
        test::TempDir dir;
        dir.write("0.txt", std::string("*define\ngame\n*start\n") + line + "\nend\n");
        test::EngineFixture f(dir.path());
        outer_loop(*f.engine);
        // Only reaching the close is asked for; whether the engine treats the line as an error is
        // left open.
        EXPECT_TRUE(f.engine->core.closing) << line;
    }
}

// restore_text is called directly on an engine whose script has ended, with fields at both ends of
// the 32-bit range, so that upper and lower bounds are each exercised.
TEST(TextLayout, ADamagedSavesWindowIsHeldToWhatSetwindowAccepts) {
    auto run = run_game("*define\ngame\n*start\nend\n");
    SavedGame g;
    g.text.text_left = g.text.window_right = INT32_MAX;
    g.text.text_top = g.text.window_left = INT32_MIN;
    g.text.columns = g.text.rows = INT32_MAX;
    g.text.pitch_x = INT32_MAX;
    g.text.pitch_y = INT32_MIN;
    g.text.cursor_x = {INT32_MAX, 3};
    g.text.cursor_y = {INT32_MIN, -4};
    g.extras.ruby_width = INT32_MAX;
    g.extras.ruby_height = -1;
    restore_text(run->engine(), g);
    const MessageWindow& w = run->engine().message_window;
    EXPECT_EQ(w.text_left, max_window_offset);
    EXPECT_EQ(w.text_top, -max_window_offset);
    EXPECT_EQ(w.window_right, max_window_offset);
    EXPECT_EQ(w.window_left, -max_window_offset);
    EXPECT_EQ(run->engine().text.chars_per_line, max_window_cells);
    EXPECT_EQ(run->engine().text.window_lines, max_window_cells);
    // A pitch is glyph size plus spacing, so its upper bound is the sum of both limits. The lower
    // bound below is the spacing limit alone, since spacing may be negative.
    EXPECT_EQ(w.pitch_x, max_glyph_size + max_window_offset);
    EXPECT_EQ(w.pitch_y, -max_window_offset);
    const auto& cursors = run->engine().waits.cursors;
    EXPECT_EQ(cursors[0].x, max_window_offset);
    EXPECT_EQ(cursors[0].y, -max_window_offset);
    // Values inside the limits come through unchanged, here 3 and -4, and so does the ruby height
    // of -1 further down.
    EXPECT_EQ(cursors[1].x, 3);
    EXPECT_EQ(cursors[1].y, -4);
    EXPECT_EQ(run->engine().text.ruby_width, max_glyph_size);
    EXPECT_EQ(run->engine().text.ruby_height, -1);
}

// Every body runs after the small window's setwindow, so a case with its own setwindow replaces
// that one. Title and message are compared exactly, and the titles differ: a wrong kind of
// argument is "構文エラー", while a variable number out of range is "エラー".
TEST(TextLayout, Errors) {
    struct Case {
        std::string body;
        const char* title;
        const char* message;
    };
    const char* brace = "表示文中の{}の指定が間違っています。";
    // Two limits are told apart. The frame is the cell grid: thirteen characters are one more than
    // 3 x 4 holds. The window is the pixel rectangle: with the text top at 460 the first row ends
    // at 479 and just fits, but the second would start at 484; with the right edge at 50 the
    // second glyph, from 32 to 51, is already too wide.
    const Case cases[] = {
        {"あ\nい\nう\nえ", "エラー", "文字が枠をはみ出してしまいました。"},
        {"あいうかきくさしすたちつな", "エラー", "文字が枠をはみ出してしまいました。"},
        {"あ/い", "エラー", "表示文中の、/の次は改行文字でなければなりません。"},
        {"あ{%1,5", "エラー", brace},
        {"あ{%1,5,", "エラー", brace},
        {"あ{#1,5}", "エラー", brace},
        {"あ{%1 5}", "エラー", brace},
        {"あ{%1,x}", "エラー", brace},
        {"あ{$1,abc", "エラー", brace},
        {"{%4096,1}", "エラー", "変数番号が範囲外をさしています。"},
        {"{$4096,a}", "エラー", "文字列変数番号が範囲外です。"},
        {"textmode 0\nあ", "エラー！", "textmodeが非表示設定なのに文字を書こうとしました。"},
        {"setwindow 10,460,3,4,20,20,2,4,0,0,0,#000000,0,0,639,479\nあ\nい", "エラー！",
         "文字がウィンドウからはみ出ました"},
        {"setwindow 10,20,3,4,20,20,2,4,0,0,0,#000000,0,0,50,479\nあいう", "エラー！",
         "文字がウィンドウからはみ出ました"},
        {"setwindow 10,20,-1,4,20,20,2,4,0,0,0,#000000,0,0,639,479", "エラー",
         "setwindowの縦横文字数指定が間違っています。"},
        {"setwindow 10,20,3,4,0,20,2,4,0,0,0,#000000,0,0,639,479", "エラー",
         "setwindowの文字サイズ指定が間違っています。"},
        // Sizes whose products would leave 32 bits in the layout are refused.
        {"setwindow 0,0,2147483647,4,20,20,0,0,0,0,0,#000000,0,0,639,479", "エラー",
         "setwindowの縦横文字数指定が間違っています。"},
        {"setwindow 0,0,3,4,20,20,2147483647,0,0,0,0,#000000,0,0,639,479", "エラー",
         "setwindowの文字間隔指定が間違っています。"},
        {"setwindow -2147483648,0,3,4,20,20,2,4,0,0,0,#000000,0,0,639,479", "エラー",
         "setwindowの位置指定が間違っています。"},
        {"setwindow 0,0,3,4,20,20,2,4,0,0,0,#000000,0,0,2147483647,479", "エラー",
         "setwindowの位置指定が間違っています。"},
        {"locate 2147483647,0\nあ", "エラー", "locateの位置指定が間違っています。"},
        {"locate 0,-2147483648\nあ", "エラー", "locateの位置指定が間違っています。"},
        {"rubyon 2147483647,10\n(あ/い)", "エラー", "ルビの文字サイズ指定が間違っています。"},
        {"rubyon2 10,1025\n(あ/い)", "エラー", "ルビの文字サイズ指定が間違っています。"},
        {"spfont \"a\",20,20,2147483647,0,0,0", "エラー", "spfontの文字間隔指定が間違っています。"},
        {"spfont \"a\",20,20,0,-65536,0,0", "エラー", "spfontの文字間隔指定が間違っています。"},
        {"shadedistance 2147483647,1\nあ", "エラー", "shadedistanceの指定が間違っています。"},
        {"shadedistance 1,-65536\nあ", "エラー", "shadedistanceの指定が間違っています。"},
        {"kinsoku maybe", "エラー", "kinsoku命令にはonかoffを指定してください。"},
        {"setcolor 256,#ffffff", "エラー", "setcolorの番号は0-255です"},
        {"spfont nothing", "エラー", "spfontの引数は、文字列もしくはclearです。"},
        {"rubyon 10,10,\"" + std::string(256, 'a') + "\"", "エラー", "ルビフォント名が長すぎます。"},
        {"font \"" + std::string(256, 'a') + "\"", "エラー", "フォント名が長すぎます。"},
        {"getcursorpos $0,%1", "構文エラー", "getcurposの第１，２引数は数字変数です。"},
        {"getcursorpos2 %0,1", "構文エラー", "getcurpos2の第１，２引数は数字変数です。"},
        {"getnextline 0,%1", "構文エラー", "getnextlineの第１，２引数は数字変数です。"},
        {"gettext %0", "構文エラー", "gettextの引数は文字変数です。"},
        {"ispage $0", "構文エラー", "ispageの引数は数字変数です。"},
        {"getcursorpos %4096,%0", "エラー", "変数番号が範囲外をさしています。"},
    };
    for (const auto& c : cases) {
        auto run = run_game(small_window + c.body + "\nend\n");
        ASSERT_TRUE(run->failed) << c.body;
        EXPECT_EQ(run->error_title, c.title) << c.body;
        EXPECT_EQ(run->error_message, c.message) << c.body;
    }
}

// Three ruby characters of width 20 take 60 pixels over a base of 20, so the base moves in by half
// of the remaining 40, from x 10 to x 30. The group stands on row 1, set by locate.
TEST(TextLayout, RubyWiderThanItsBaseIsCentred) {
    // Ten columns; ruby 20 x 10: three ruby characters over one base character leave 40 to split.
    auto run = run_game("*define\ngame\n*start\nsetwindow 10,20,10,4,20,20,2,4,0,0,0,#000000,0,0,639,479\n"
                        "rubyon 20,10\nlocate 0,1\n(あ/かんじ)い/\ngetcursorpos2 %2,%3\nend\n");
    ASSERT_FALSE(run->failed) << run->error_message;
    // The cursor moved past the wider ruby: one column (40 / 22) more than the two characters.
    EXPECT_EQ(run->engine().text.column, 3);
    // "い" is the last character drawn and stands in column 2, x 54: "あ" took one column and the
    // wide ruby one more.
    EXPECT_EQ(run->num(2), 10 + 2 * 22);
    // The base starts 20 right of the group; the ruby row above it starts at the group.
    const TextLayer& layer = run->engine().text_layer;
    // Finds the leftmost inked pixel in a band of rows. A band without ink gives 10000, so the
    // upper limits checked on the ruby row also prove that something was drawn there.
    auto leftmost = [&](int top, int bottom) {
        int found = 10000;
        for (int y = top; y <= bottom; ++y)
            for (int x = 0; x < 200; ++x)
                if (layer.at(x, y)) found = std::min(found, x);
        return found;
    };
    // That is y 48, which puts the ruby, 10 high, in rows 38 to 47.
    const int base_top = 20 + 24 + 4; // row 1, lowered by pitch - glyph height for the ruby
    EXPECT_GE(leftmost(base_top, base_top + 19), 30);
    EXPECT_LT(leftmost(base_top - 10, base_top - 1), 30);
    // The group starts at x 10; the 4 pixels of slack allow for the blank margin at a glyph's left
    // side.
    EXPECT_LE(leftmost(base_top - 10, base_top - 1), 14);
}

} // namespace
} // namespace velmor
