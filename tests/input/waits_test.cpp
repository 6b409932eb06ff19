// Click waits, timed waits, traps and modes on the virtual clock, with scripted input.
#include "core/subsystems.h"
#include "graphics/composition.h"
#include "graphics/image_fixtures.h"
#include "input/waits.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

namespace velmor {
namespace {

using test::run_game;

// Unlike a plain script wrapper this adds no "end", so each caller closes its own script. That
// lets a test leave the script open on purpose, and the trap tests put labels behind the main
// part.
std::unique_ptr<test::GameRun> game(const std::string& start, const std::string& input = "",
                                    const std::string& define = "") {
    auto run = run_game("*define\n" + define + "game\n*start\n" + start, input);
    EXPECT_FALSE(run->failed) << run->error_title << ": " << run->error_message;
    return run;
}

TEST(Waits, TimedWaitsOnTheVirtualClock) {
    // The limits are both inclusive. Rows that simply let a time run out ask for an exact value,
    // which the virtual clock makes possible, while those ended by input or a mode allow a few
    // milliseconds more.
    struct Case {
        const char* what;
        std::string script;
        std::string input;
        int32_t low, high; // engine milliseconds measured by gettimer into %300
    };
    // The measured time tells what ended the wait: about 200 means the scripted input did, the
    // full time means it was ignored. In the last row the second resettimer discards the 50 ms
    // already waited, so waittimer 120 gives 120 and not 170.
    const Case cases[] = {
        {"wait takes its time", "wait 100", "", 100, 100},
        {"wait ignores a click", "wait 1000", "wait 200\nclick\n", 1000, 1000},
        {"wait ends when Enter is released", "wait 1000", "wait 200\nkey RETURN\n", 200, 210},
        {"delay ends on a click", "delay 1000", "wait 200\nclick\n", 200, 210},
        {"delay runs out without one", "delay 300", "", 300, 300},
        {"autoclick passes a click wait", "autoclick 500:click", "", 500, 505},
        {"automatic mode ends a click wait after its time", "click", "menu 40019\n", 1000, 1005},
        {"waittimer counts from resettimer", "wait 50:resettimer:waittimer 120", "", 120, 120},
    };
    for (const auto& c : cases) {
        auto run = game("resettimer\n" + c.script + "\ngettimer %300\nend\n", c.input);
        EXPECT_GE(run->num(300), c.low) << c.what;
        EXPECT_LE(run->num(300), c.high) << c.what;
    }
}

TEST(Waits, ClickWaitEndsTheHeadlessRunWhenInputIsUsedUp) {
    auto run = game("click\nnever_reached\n");
    // The run must close inside the click wait. The word after it is no command, so going on to it
    // would make the run fail in game().
    EXPECT_TRUE(run->engine().core.closing);
}

TEST(Waits, LrclickTellsTheButton) {
    auto run = game("lrclick\ngetret %300\nlrclick\ngetret %301\nend\n", "rclick\nclick\n");
    // The two buttons differ in getret: 0 for the right one, 1 for the left.
    EXPECT_EQ(run->num(300), 0);
    EXPECT_EQ(run->num(301), 1);
}

TEST(Waits, SkipModeAndReadSkip) {
    // Skip mode passes the click wait; in read-skip mode it stops again at unread text.
    auto plain = game("click\nisskip %300\nend\n", "menu 40006\n");
    // No click is scripted. Switching skip mode on from the menu is what ends the wait.
    EXPECT_EQ(plain->num(300), 1);
    // Nothing is read yet: skip mode does not start, and the player's click ends the wait.
    auto read_skip = game("click\nisskip %300\nfor %301=1 to 1:next\nend\n", "menu 40006\nclick\n",
                          "kidokuskip\nkidokumode 1\n");
    EXPECT_EQ(read_skip->num(300), 0);
    // A finished loop from 1 to 1 leaves its variable at 2. It serves as a mark that the script
    // went on past the wait, which the 0 from isskip alone would not prove.
    EXPECT_EQ(read_skip->num(301), 2) << "the wait was ended by the click, not by the input running out";
}

TEST(Traps, ClickAndTimerTraps) {
    struct Case {
        const char* what;
        std::string script;
        std::string input;
    };
    // The word not_fired is no command, so a script that reaches it fails. Passing means the trap
    // jumped over it to the label. In the r_trap row the left click falls into the first wait at
    // 100 ms and the right one into the second at 600 ms.
    const Case cases[] = {
        {"a click during a wait fires the trap", "trap *fired\nwait 1000\nnot_fired\n", "wait 100\nclick\n"},
        {"a stopped trap fires at resume",
         "trap *fired\ntrap stop\nwait 500\nfor %300=1 to 1:next\ntrap resume\nnot_fired\n",
         "wait 100\nclick\n"},
        {"r_trap ignores the left button",
         "r_trap *fired\nwait 500\nfor %300=1 to 1:next\nwait 500\nnot_fired\n",
         "wait 100\nclick\nwait 500\nrclick\n"},
        {"a timer trap fires after its time", "timertrap *fired,300\nwait 1000\nnot_fired\n", ""},
    };
    for (const auto& c : cases) {
        auto run = game(c.script + "*fired\nend\n", c.input);
        EXPECT_FALSE(run->failed) << c.what;
    }
    // While a timer trap is armed, clicks fire no click trap.
    auto timer = game("trap *click_fired\ntimertrap *timer_fired,800\nwait 500\nwait 500\nnot_fired\n"
                      "*click_fired\nwrong\n*timer_fired\nend\n",
                      "wait 100\nclick\n");
    EXPECT_FALSE(timer->failed);
}

TEST(Waits, Errors) {
    // Each script stops at its one faulty command, so no "end" is needed. The position rows show
    // that the accepted range stops well short of 32 bits: -65536 is refused as well as
    // 2147483647.
    const std::pair<std::string, const char*> cases[] = {
        {"setcursor 2,\"c.bmp\",0,0", "カーソルは０（通常）と１（クリック消去用）です。"},
        // Past any screen the cursor's corners would leave 32 bits.
        {"setcursor 0,\"c.bmp\",2147483647,0", "カーソルの位置指定が間違っています。"},
        {"abssetcursor 1,\"c.bmp\",0,-65536", "カーソルの位置指定が間違っています。"},
        {"trap sideways", "trap命令のパラメータは、offもしくは*ラベル名もしくはstopもしくはresumeです。"},
        {"timertrap later",
         "timertrap命令の第一パラメータは、offもしくは*ラベル名もしくはstopもしくはresumeです。"},
        {"isskip 1", "isskipの引数は数字変数です。"},
        {"getret 1", "getretの第一引数は数字／文字変数／配列です。"},
        {"lr_trap_value on", "getclick命令の引数は数字変数です"},
        {"mousecursor \"missing.cur\"", "カーソルファイルが見つかりません。"},
        {"mousecursor on", "mousecursorのパラメータは、offかファイル名です。"},
    };
    for (const auto& [script, message] : cases) {
        auto run = run_game("*define\ngame\n*start\n" + script + "\n");
        ASSERT_TRUE(run->failed) << script;
        // Compares the whole message, so any change in wording has to be made here too.
        EXPECT_EQ(run->error_message, message) << script;
    }
}

TEST(Waits, LrTrapValueStoresTheNextClick) {
    auto run = game("lr_trap_value %300\nwait 300\nlr_trap_value %301\nwait 300\nend\n",
                    "wait 100\nrclick\nwait 300\nclick\n");
    // The right click at 100 ms falls into the first wait and is stored as -1. The second command
    // names another variable, and the left click at 400 ms goes there without touching the first.
    EXPECT_EQ(run->num(300), -1);
    EXPECT_EQ(run->num(301), 1);
}

TEST(ClickCursor, ShownAnimatedAndRemoved) {
    // Two 8x8 cells: white, then green; the top-left magenta pixel is the transparent colour.
    test::Pixels pixels(16 * 8, 0xffffff);
    // The right half, columns 8 to 15, becomes the green second cell. The index uses the full
    // width of 16.
    for (int y = 0; y < 8; ++y)
        for (int x = 8; x < 16; ++x) pixels[static_cast<size_t>(y) * 16 + x] = 0x00ff00;
    pixels[0] = 0xff00ff;
    test::TempDir shots;
    auto shot = [&](const char* name) { return (shots.path() / name).string(); };
    // The cursor has two cells of 100 ms each. The shots are due at about 60 ms in the first cell,
    // 160 ms in the second and 10 ms after the click. The "wait 200" keeps the script running long
    // enough for the last one to be taken.
    auto run = test::run_pictures({{"cur.png", test::make_png(16, 8, pixels)}},
                                  "*define\ngame\n*start\nabssetcursor 0,\":l/2,100,0;cur.png\",100,50\n"
                                  "あ@\nwait 200\nend\n",
                                  "wait 60\nshot " + shot("a.png") + "\nwait 100\nshot " + shot("b.png") +
                                      "\nclick\nwait 10\nshot " + shot("c.png") + "\n");
    ASSERT_FALSE(run->failed) << run->error_message;
    // Checks that all three pictures were written and read at full size before any pixel is looked
    // up in them.
    for (const char* name : {"a.png", "b.png", "c.png"})
        ASSERT_EQ(test::read_png_frame(shot(name)).width, 640) << name;
    // The cursor stands at 100, 50, so this is pixel 3, 3 of the cell, well away from the
    // key-coloured corner at 100, 50.
    EXPECT_EQ(test::read_png_frame(shot("a.png")).at(103, 53), 0xffffffu) << "first cell";
    EXPECT_EQ(test::read_png_frame(shot("a.png")).at(100, 50), 0u) << "the key colour is transparent";
    EXPECT_EQ(test::read_png_frame(shot("b.png")).at(103, 53), 0x00ff00u) << "the next cell after its time";
    EXPECT_EQ(test::read_png_frame(shot("c.png")).at(103, 53), 0u) << "the background is back";
}

TEST(ClickCursor, OnlyTheBuiltInCursorsMayBeMissing) {
    // The game has no cursor files: the start sequence's defaults load as blank pictures.
    auto quiet = game("あ@\nend\n", "click\n");
    EXPECT_FALSE(quiet->failed);
    // Calls run_game directly, as the load error is the expected outcome. The picture named here
    // is asked for by the script, so its absence is reported.
    auto named = test::run_game("*define\ngame\n*start\nabssetcursor 0,\"nope.png\",0,0\nend\n");
    ASSERT_TRUE(named->failed);
    EXPECT_EQ(named->error_title, "ロードエラー");
    EXPECT_EQ(named->error_message, "ファイルnope.pngを開けません。");
}

// Tick hooks for the test: $0 counts the calls; the first turns the background white and marks a
// 10 x 10 square dirty, the second changes nothing; `quiet` changes the background but says not.
bool whiten(Engine& e, uint32_t) {
    // Each hook adds its own letter, so the string records the order of the calls as well as their
    // number.
    e.vars.strings[0] += 'w';
    // The whole background turns white although only a small part is marked dirty. That difference
    // lets the test see how much was recomposed.
    e.graphics.background.surface->fill(255, 255, 255);
    // The corners are inclusive, so 0 to 9 makes ten pixels each way.
    add_dirty(e, {0, 0, 9, 9});
    return true;
}
bool idle(Engine& e, uint32_t) {
    e.vars.strings[0] += 'i';
    return false;
}
bool quiet(Engine& e, uint32_t) {
    e.vars.strings[0] += 'q';
    // Changes the picture but neither marks an area dirty nor reports it, so the screen is
    // expected to stay as it was.
    e.graphics.background.surface->fill(255, 255, 255);
    return false;
}

TEST(AnimationTick, AChangeReportedByAHookIsRecomposedAndShown) {
    // The hook named "c" has no tick function at all. The tick has to pass over such an entry and
    // not call it.
    const SubsystemHooks changing[] = {
        {.name = "a", .tick = whiten}, {.name = "b", .tick = idle}, {.name = "c"}};
    const SubsystemHooks unchanged[] = {{.name = "q", .tick = quiet}, {.name = "b", .tick = idle}};
    // Gives a black screen that has been shown once, so any white seen later must come from the
    // hooks.
    auto run = game("bg black,1\nend\n");
    Engine& e = run->engine();

    animation_tick(e, unchanged);
    EXPECT_EQ(e.vars.strings[0], "qi");
    EXPECT_EQ(test::shown_frame(e).at(5, 5), 0u) << "no hook reported a change: nothing is shown";

    // Drops the letters of the first tick, so that the next check sees only the second.
    e.vars.strings[0].clear();
    animation_tick(e, changing);
    EXPECT_EQ(e.vars.strings[0], "wi") << "every hook steps, also after one changed the picture";
    const test::Frame f = test::shown_frame(e);
    // Inside the marked square, so the white background has been composed and shown.
    EXPECT_EQ(f.at(5, 5), 0xffffffu);
    EXPECT_EQ(f.at(20, 20), 0u) << "only the dirty rectangle is recomposed";
    EXPECT_TRUE(e.graphics.dirty.empty()) << "the effect takes the dirty rectangle";
}

} // namespace
} // namespace velmor
