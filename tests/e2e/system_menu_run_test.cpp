// Black-box runs of the right-click menu with the save and load menus and the in-window questions:
// save, load in a fresh run, No and cancel, reset and end, answered by keys in the input script.
#include "core/cp932.h"
#include "graphics/image_fixtures.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace velmor {
namespace {

using test::run_velmor;
using test::TempDir;

// The menu's entries, in the order the keys reach them: Down from none takes the first, Up the last.
const std::string menu_line = "rmenu \"セーブ\",save,\"ロード\",load,\"リセット\",reset,\"終了\",end\n";
// Down and Enter choose the first slot; Right and Enter answer "はい", Left and Enter "いいえ".
const std::string first_slot = "key DOWN\nkey RETURN\n";
const std::string yes = "key RIGHT\nkey RETURN\n";
const std::string no = "key LEFT\nkey RETURN\n";

// A game whose first page is the save point; a run that finds slot 1 written starts on another
// page, from which the load goes back to the saved one.
const std::string story = "*define\n" + menu_line +
                          "game\n*start\nsavefileexist %1,1\nif %1 == 1 goto *second\n"
                          "bg white,1\nあいう@\nbg \"#ff0000\",1\nえお@\nend\n"
                          "*second\nbg \"#0000ff\",1\nか@\nend\n";

struct MenuGame {
    TempDir game, out;
    explicit MenuGame(const std::string& script = story) { game.write("0.txt", utf8_to_cp932(script)); }
    std::filesystem::path shot(const std::string& name) const { return out.path() / (name + ".png"); }
    std::string take(const std::string& name) const { return "shot " + shot(name).string() + "\n"; }
    // One run of the binary with `input` (text has time to be drawn first).
    test::RunResult run(const std::string& name, const std::string& input) const {
        const auto file = out.write(name + ".txt", "wait 200\n" + input);
        return run_velmor({"--headless", "--input", file.string(), game.path().string()});
    }
    test::Frame frame(const std::string& name) const { return test::read_png_frame(shot(name)); }
};

TEST(SystemMenuRun, SavedThroughTheMenuAndLoadedInAFreshRun) {
    MenuGame g;
    const auto first = g.run("first", g.take("page") + "rclick\n" + g.take("menu") +
                                          "key DOWN\nkey RETURN\n" + first_slot + yes + "wait 50\n" +
                                          g.take("after") + "click\nwait 200\n" + g.take("next") + "click\n");
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_TRUE(std::filesystem::exists(g.game.path() / "save1.dat"));
    const test::Frame page = g.frame("page"), menu = g.frame("menu");
    EXPECT_EQ(page.rgb, g.frame("after").rgb) << "the game goes on with the screen exactly as before";
    EXPECT_NE(page.rgb, g.frame("next").rgb) << "the story went on to the next page";
    test::expect_golden("right_click_menu", menu, "tests/e2e/golden");

    // Down twice takes the load entry; the loaded game shows its saved page and goes on from it.
    const auto second = g.run("second", g.take("other") + "rclick\nkey DOWN\nkey DOWN\nkey RETURN\n" +
                                            first_slot + yes + "wait 200\n" + g.take("loaded") +
                                            "click\nwait 200\n" + g.take("next2") + "click\n");
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_NE(g.frame("other").rgb, page.rgb);
    EXPECT_EQ(g.frame("loaded").rgb, page.rgb);
    EXPECT_EQ(g.frame("next2").rgb, g.frame("next").rgb);
}

TEST(SystemMenuRun, NoShowsTheSaveMenuAgainAndCancelGivesTheScreenBack) {
    MenuGame g;
    const auto r = g.run("run", g.take("page") + "rclick\nkey DOWN\nkey RETURN\n" + g.take("slots") +
                                    first_slot + g.take("question") + no + g.take("again") + "key ESCAPE\n" +
                                    g.take("after") + "click\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(std::filesystem::exists(g.game.path() / "save1.dat"));
    EXPECT_NE(g.frame("slots").rgb, g.frame("question").rgb);
    EXPECT_EQ(g.frame("slots").rgb, g.frame("again").rgb) << "the save menu again, as it first opened";
    EXPECT_EQ(g.frame("page").rgb, g.frame("after").rgb) << "cancelled: the screen exactly as before";
}

TEST(SystemMenuRun, ResetWithYesRestarts) {
    MenuGame g;
    // Up twice takes the reset entry; the restart shows the first page again.
    const auto r = g.run("run", g.take("page") + "click\nwait 200\n" + g.take("red") +
                                    "rclick\nkey UP\nkey UP\nkey RETURN\n" + yes + "wait 200\n" +
                                    g.take("again") + "click\nwait 200\nclick\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(g.frame("page").rgb, g.frame("red").rgb);
    EXPECT_EQ(g.frame("page").rgb, g.frame("again").rgb);
}

TEST(SystemMenuRun, TheEndEntryWithYesEndsTheRun) {
    // Up takes the end entry. Yes ends at once: the shot after it is never taken.
    MenuGame g;
    const auto ended = g.run("ended", "rclick\nkey UP\nkey RETURN\n" + yes + "wait 100\n" + g.take("after"));
    EXPECT_EQ(ended.status, 0) << ended.err;
    EXPECT_FALSE(std::filesystem::exists(g.shot("after")));
    // No: the menu comes again, Escape leaves it, and the game goes on.
    const auto kept = g.run("kept", g.take("page") + "rclick\nkey UP\nkey RETURN\n" + no +
                                        "key ESCAPE\nwait 50\n" + g.take("after") + "click\n");
    EXPECT_EQ(kept.status, 0) << kept.err;
    EXPECT_EQ(g.frame("page").rgb, g.frame("after").rgb);
}

} // namespace
} // namespace velmor
