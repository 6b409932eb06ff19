// The backlog: pages recorded as they are read, their tags, the page limit, recording switched
// off, the queries' argument errors, and the viewer paged by wheel, keys and its buttons.
#include "core/cp932.h"
#include "graphics/image_fixtures.h"
#include "support/sound_fixtures.h"
#include "support/test_support.h"
#include "text/backlog.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace velmor {
namespace {

using test::run_game;

std::unique_ptr<test::GameRun> game(const std::string& start, const std::string& input = "",
                                    const std::string& define = "", const test::FileList& files = {}) {
    auto run = run_game("*define\n" + define + "game\n*start\n" + start, input, files);
    EXPECT_FALSE(run->failed) << run->error_title << ": " << run->error_message;
    return run;
}

// Three pages read with a page wait each; the clicks end the waits.
const std::string three_pages = "textspeed 0\nあいう\\\nかき@く\\\nさ\nし\\\n";
const std::string three_clicks = "click\nclick\nclick\nclick\n";

TEST(Backlog, PagesAreRecordedAsTheyAreShown) {
    auto run =
        game(three_pages + "たち\n"
                           "getlog $0,1\ngetlog $1,2\ngetlog $2,3\ngetlog $3,4\ngetlog $4,0\ngetlog $5,-1\n"
                           "getlogtext $6,3\ncheckpage %0,3\ncheckpage %1,4\nend\n",
             three_clicks);
    EXPECT_EQ(run->str(0), "さ\nし");
    EXPECT_EQ(run->str(1), "かきく");
    EXPECT_EQ(run->str(2), "あいう");
    EXPECT_EQ(run->str(3), "") << "no fourth page";
    EXPECT_EQ(run->str(4), "たち\n") << "page 0 is the page being built";
    EXPECT_EQ(run->str(5), "") << "a negative page number";
    EXPECT_EQ(run->str(6), "あいう") << "getlogtext drops the line ends";
    EXPECT_EQ(run->num(0), 1);
    EXPECT_EQ(run->num(1), 0);
}

TEST(Backlog, MaxkaisoupageDropsTheOldestPages) {
    auto run = game(three_pages + "getlog $0,1\ngetlog $1,2\ngetlog $2,3\ncheckpage %0,3\nend\n",
                    three_clicks, "maxkaisoupage 2\n");
    EXPECT_EQ(run->str(0), "さ\nし");
    EXPECT_EQ(run->str(1), "かきく");
    EXPECT_EQ(run->str(2), "") << "the first page was dropped";
    EXPECT_EQ(run->num(0), 0);
}

TEST(Backlog, SeventeenPagesWithTheDefaultLimit) {
    const std::string marks = "あいうえおかきくけこさしすせそたち"; // one per page, three bytes each in UTF-8
    std::string pages = "textspeed 0\n", input;
    for (size_t k = 0; k < 17; ++k) {
        pages += marks.substr(3 * k, 3) + "\\\n";
        input += "click\n";
    }
    auto run = game(pages + "getlog $0,16\ngetlog $1,17\ngetlog $2,1\nend\n", input);
    EXPECT_EQ(run->str(0), "い") << "page 16 counted back is the second page read";
    EXPECT_EQ(run->str(1), "");
    EXPECT_EQ(run->str(2), "ち");
}

TEST(Backlog, LookbackoffRecordsNothing) {
    auto run = game("textspeed 0\nあ\\\nlookbackoff\nい\\\nう\ngetlog $0,1\ngetlog $1,0\ncheckpage %0,2\n"
                    "lookbackon\nえ\\\ngetlog $2,1\ncheckpage %1,2\nend\n",
                    "click\nclick\nclick\n");
    EXPECT_EQ(run->str(0), "あ");
    EXPECT_EQ(run->str(1), "") << "nothing appended while off";
    EXPECT_EQ(run->num(0), 0);
    EXPECT_EQ(run->str(2), "え");
    EXPECT_EQ(run->num(1), 1);
}

TEST(Backlog, CommitsTagsRubyIndentAndFlush) {
    auto run = game("textspeed 0\n"
                    "(漢字/かんじ)\ntextcommit\ntextcommit\n" // a second commit of the same page does nothing
                    "indent 1\nlocate 22,0\nあい\\\n"         // the wrap's indent is recorded
                    "getlog $0,2\ngetlog $1,1\ncheckpage %0,3\n"
                    "[太郎]「やあ」\\\ngettaglog $2,1\ngettaglog $3,2\n"
                    "lookbackflush\ncheckpage %1,1\ngetlog $4,1\nend\n*tag\ngettag $9\nreturn\n",
                    "click\nclick\n", "pretextgosub *tag\n");
    EXPECT_EQ(run->str(0), "(漢字/かんじ)\n");
    EXPECT_EQ(run->str(1), "あ\n　い");
    EXPECT_EQ(run->num(0), 0) << "two pages only";
    EXPECT_EQ(run->str(2), "太郎");
    EXPECT_EQ(run->str(3), "");
    EXPECT_EQ(run->num(1), 0);
    EXPECT_EQ(run->str(4), "");
}

TEST(Backlog, TagsAreCutAt255BytesOnACharacterBoundary) {
    Engine* seen = nullptr;
    auto run = run_game("*define\ngame\n*start\nend\n", "", {}, [&](Engine& e) { seen = &e; });
    ASSERT_NE(seen, nullptr);
    std::string tag = "a" + std::string(199, 'x');
    for (int k = 0; k < 40; ++k) tag += SJ("あ");
    backlog_set_tag(*seen, tag);
    const std::string& kept = seen->backlog.current_tag;
    EXPECT_EQ(kept.size(), 254u) << "200 single bytes and 27 two-byte characters; the 28th would split";
    EXPECT_EQ(kept, tag.substr(0, 254));
}

TEST(Backlog, APageGrowsPastFiveThousandBytesAndDropsOnlyPastItsBound) {
    Engine* seen = nullptr;
    auto run = run_game("*define\ngame\n*start\nend\n", "", {}, [&](Engine& e) { seen = &e; });
    ASSERT_NE(seen, nullptr);
    const std::string row(1000, 'x');
    for (int k = 0; k < 6; ++k) backlog_append(*seen, row);
    EXPECT_EQ(seen->backlog.current_text.size(), 6000u);
    testing::internal::CaptureStderr();
    const std::string big(max_backlog_page_bytes, 'y');
    backlog_append(*seen, big);
    backlog_append(*seen, big);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(seen->backlog.current_text.size(), 6000u) << "what does not fit is dropped whole";
    EXPECT_NE(err.find("the rest of it is not kept"), std::string::npos) << err;
    EXPECT_EQ(err.find("not kept", err.find("not kept") + 1), std::string::npos) << "told once per page";
}

TEST(Backlog, ArgumentFormErrors) {
    const std::pair<const char*, const char*> cases[] = {
        {"getlog %0,1", "getlogの引数は文字変数です。"},
        {"getlogtext 1,1", "getlogtextの引数は文字変数です。"},
        {"gettaglog %1,0", "gettaglogの引数は文字変数です。"},
        {"checkpage $0,1", "checkpageの第一引数は数字変数です。"},
        {"getlog $5000,1", "文字列変数番号が範囲外です。"},
    };
    for (const auto& [line, message] : cases) {
        auto run = run_game(std::string("*define\ngame\n*start\n") + line + "\n");
        ASSERT_TRUE(run->failed) << line;
        EXPECT_EQ(run->error_message, message) << line;
    }
    auto defined = run_game("*define\ngame\n*start\nmaxkaisoupage 3\n");
    ASSERT_TRUE(defined->failed) << "maxkaisoupage belongs to the definition block";
}

// The rightmost column of viewer-coloured (yellow) pixels in a shot, -1 for none.
int yellow_reach(const std::filesystem::path& png) {
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;
    if (!test::read_png(png, w, h, rgb)) return -2;
    int reach = -1;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint8_t* p = &rgb[(static_cast<size_t>(y) * w + x) * 3];
            if (p[0] > 150 && p[1] > 150 && p[2] < 100) reach = std::max(reach, x);
        }
    return reach;
}

// Pages of one, two and three characters, told apart in the shots by how far right the viewer's
// yellow text reaches. The click wait on the fourth page opens the viewer with the wheel.
TEST(Backlog, TheViewerPagesWithWheelKeysAndClosesOnAClick) {
    test::TempDir shots;
    auto shot = [&](int n) { return (shots.path() / ("v" + std::to_string(n) + ".png")).string(); };
    std::string input = "click\nclick\nclick\n";
    // up: newest (3), older (2), oldest (1), still oldest; keys back down to 3 and one past it.
    const char* steps[] = {"wheel up",     "wheel up", "wheel up", "wheel up",
                           "key PAGEDOWN", "key DOWN", "key DOWN", "key UP"};
    for (int k = 0; k < 8; ++k) input += std::string(steps[k]) + "\nshot " + shot(k) + "\n";
    input += "click 5 5\nshot " + shot(8) + "\nclick\n";
    auto run = game("textspeed 0\nあ\\\nいい\\\nううう\\\nえ@\ngetlog $0,0\nend\n", input);
    EXPECT_EQ(run->str(0), "え\n") << "the current page is back after the viewer";
    const int one = yellow_reach(shot(2)), two = yellow_reach(shot(1)), three = yellow_reach(shot(0));
    EXPECT_GT(one, 21);
    EXPECT_GT(two, one);
    EXPECT_GT(three, two);
    const int expected[] = {three, two, one, one, two, three, three, two, -1};
    for (int k = 0; k < 9; ++k)
        EXPECT_EQ(yellow_reach(shot(k)), expected[k])
            << "shot " << k << " of " << one << " " << two << " " << three;
}

TEST(Backlog, TheViewerOpensOnlyWithPagesAndItsPageButtonsAnswerClicks) {
    test::TempDir shots;
    auto shot = [&](const char* n) { return (shots.path() / (std::string(n) + ".png")).string(); };
    // Nothing committed: the wheel does not open the viewer (no yellow text).
    auto empty = game("textspeed 0\nあ@\nend\n", "wheel up\nshot " + shot("empty") + "\nclick\n");
    EXPECT_EQ(yellow_reach(shot("empty")), -1);
    // Two pages and picture buttons (red up, blue down, 20 x 20) at the window's right corners;
    // the down button shows only on an older page. Clicking them pages; a right click closes.
    const std::string define = "lookbackbutton \":c;up.bmp\",\":c;up.bmp\",\":c;down.bmp\",\":c;down.bmp\"\n";
    auto buttons =
        game("textspeed 0\nあ\\\nいい\\\nう@\nend\n",
             "click\nclick\nwheel up\nshot " + shot("b0") + "\nclick 630 5\nshot " + shot("b1") +
                 "\nclick 630 470\nshot " + shot("b2") + "\nrclick\nshot " + shot("b3") + "\nclick\n",
             define,
             {{"up.bmp", test::make_bmp(20, 20, test::solid(20, 20, 0xff0000))},
              {"down.bmp", test::make_bmp(20, 20, test::solid(20, 20, 0x0000ff))}});
    EXPECT_GT(yellow_reach(shot("b0")), yellow_reach(shot("b1"))) << "the up button went to the older page";
    EXPECT_EQ(yellow_reach(shot("b2")), yellow_reach(shot("b0"))) << "the down button came back";
    EXPECT_EQ(yellow_reach(shot("b3")), -1) << "a right click closed the viewer";
}

// The colour at a pixel of a shot, 0xRRGGBB.
uint32_t pixel(const std::filesystem::path& png, int x, int y) {
    test::Frame f = test::read_png_frame(png);
    return f.width > x && f.height > y ? f.at(x, y) : 0xdeadbeef;
}

// Only the given channel (16: red, 0: blue) is lit: the sprite under the window's grey.
bool only(uint32_t rgb, int shift) {
    for (int s : {16, 8, 0})
        if ((((rgb >> s) & 0xff) > 100) != (s == shift)) return false;
    return true;
}

TEST(Backlog, SpriteButtonsFollowThePageAndTheViewerColour) {
    test::TempDir shots;
    auto shot = [&](int n) { return (shots.path() / ("s" + std::to_string(n) + ".png")).string(); };
    // Up sprite red at the top right, down sprite blue at the bottom right, both hidden at first.
    std::string input = "click\nclick\nclick\n";
    const char* steps[] = {"wheel up", "wheel up", "wheel up", "click 615 465", "key ESCAPE"};
    for (int k = 0; k < 5; ++k) input += std::string(steps[k]) + "\nshot " + shot(k) + "\n";
    input += "click\n";
    auto run = game("lsp 10,\":c;up.bmp\",610,0\nlsp 11,\":c;down.bmp\",610,460\nvsp 10,0\nvsp 11,0\n"
                    "textspeed 0\nあ\\\nいい\\\nううう\\\nえ@\nend\n",
                    input, "lookbacksp 10,11\nlookbackcolor #00ff00\n",
                    {{"up.bmp", test::make_bmp(20, 20, test::solid(20, 20, 0xff0000))},
                     {"down.bmp", test::make_bmp(20, 20, test::solid(20, 20, 0x0000ff))}});
    struct Expect {
        bool up, down;
    };
    // Newest page: older ones exist, no newer; the middle page: both; the oldest: only down. The
    // click on the down sprite goes back to the middle page; Escape closes and hides both.
    const Expect expected[] = {{true, false}, {true, true}, {false, true}, {true, true}, {false, false}};
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(only(pixel(shot(k), 615, 5), 16), expected[k].up) << "shot " << k;
        EXPECT_EQ(only(pixel(shot(k), 615, 465), 0), expected[k].down) << "shot " << k;
    }
    // The viewer's text is in the `lookbackcolor` colour: some pixel of the first glyph is green.
    test::Frame f = test::read_png_frame(shot(0));
    bool green = false;
    for (int y = 16; y < 42 && !green; ++y)
        for (int x = 21; x < 47 && !green; ++x) green = f.at(x, y) == 0x00ff00;
    EXPECT_TRUE(green);
}

TEST(Backlog, LookbackvoicePlaysAtEveryPageChange) {
    for (bool voice : {true, false}) {
        test::TempDir dir;
        dir.write("v.wav", test::sine_wav(test::Sine{.freq = 440, .frames = 22050}));
        dir.write("0.txt",
                  utf8_to_cp932(std::string("*define\n") + (voice ? "lookbackvoice \"v.wav\"\n" : "") +
                                "game\n*start\ntextspeed 0\nあ\\\nい\\\nう@\nend\n"));
        // Opening the viewer plays nothing; the second wheel turn changes the page.
        dir.write("in.txt", "click\nclick\nwheel up\nwait 300\nwheel up\nwait 300\nrclick\nclick\n");
        auto r = test::run_velmor({"--headless", "--audio-out", (dir.path() / "out.wav").string(), "--input",
                                   (dir.path() / "in.txt").string(), dir.path().string()});
        ASSERT_EQ(r.status, 0) << r.err;
        test::Recording out;
        ASSERT_TRUE(test::read_recording(dir.path() / "out.wav", out));
        const size_t onset = out.onset();
        if (!voice) {
            EXPECT_EQ(onset, std::string::npos);
            continue;
        }
        ASSERT_NE(onset, std::string::npos);
        // The run ends soon after the last 300 ms wait: the voice started with it, at the page change.
        EXPECT_NEAR(out.frames() / 44.1 - onset / 44.1, 300, 40)
            << "at the page change, not when the viewer opened";
    }
}

} // namespace
} // namespace velmor
