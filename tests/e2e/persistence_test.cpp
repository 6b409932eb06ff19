// Black-box runs: the persistent files the binary leaves behind on its stop paths.
#include "core/cp932.h"
#include "save/globals.h"
#include "save/settings.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

namespace velmor {
namespace {

using test::run_velmor;
using test::TempDir;

TEST(PersistenceRun, SettingsWrittenInTheSaveDirOnClose) {
    TempDir game, saves;
    game.write("0.txt", "*define\ngame\n*start\nend\n");
    VariableStore vars;
    vars.numbers[200] = 9;
    vars.strings[201] = SJ("グローバル");
    const std::string globals = encode_globals(vars, 200);
    saves.write("gloval.sav", globals);

    auto r = run_velmor({"--headless", "--save-dir", saves.path().string(), game.path().string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(saves.read("envdata"), encode_settings(Settings{}));
    EXPECT_FALSE(std::filesystem::exists(game.path() / "envdata"));
    // No `globalon`: read, not written.
    EXPECT_EQ(saves.read("gloval.sav"), globals);
    EXPECT_FALSE(std::filesystem::exists(game.path() / "kidoku.dat"));
}

TEST(PersistenceRun, AnErrorBeforeTheSettingsWereTakenKeepsThem) {
    TempDir game;
    game.write("0.txt", "*define\ngame\n*start\n*START\n");
    Settings mine;
    mine.fullscreen = 0;
    mine.text_speed = 2;
    const std::string before = encode_settings(mine);
    game.write("envdata", before);
    auto r = run_velmor({"--headless", game.path().string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(game.read("envdata"), before);
}

// The player's menu choices of one run are the settings of the next, whether the next run waits
// (and so handles window messages) or not.
TEST(PersistenceRun, SettingsChosenInOneRunHoldInTheNext) {
    TempDir game, dir;
    game.write("0.txt", "*define\ngame\n*start\nwait 300\nend\n");
    dir.write("choose.txt", "menu 40016\nmenu 40007\nmenu 40018\nmenu 40025\nwait 100\n");
    Settings chosen;
    chosen.text_speed = 2;
    chosen.page_display = 1;
    chosen.sound_on = 0;
    chosen.read_skip_mode = 1;

    auto first =
        run_velmor({"--headless", "--input", (dir.path() / "choose.txt").string(), game.path().string()});
    ASSERT_EQ(first.status, 0) << first.err;
    ASSERT_EQ(game.read("envdata"), encode_settings(chosen));
    auto second = run_velmor({"--headless", game.path().string()});
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(game.read("envdata"), encode_settings(chosen));
}

} // namespace
} // namespace velmor
