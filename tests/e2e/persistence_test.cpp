// Black-box runs: the persistent files the binary leaves behind on its stop paths.
#include "core/cp932.h"
#include "save/globals.h"
#include "save/save_location.h"
#include "save/settings.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace velmor {
namespace {

using test::run_velmor;
using test::TempDir;

TEST(PersistenceRun, SettingsWrittenInTheSaveDirOnClose) {
    // The two folders are apart, so a file written to the wrong one is noticed.
    TempDir game, saves;
    game.write("0.txt", "*define\ngame\n*start\nend\n");
    VariableStore vars;
    vars.numbers[200] = 9;
    vars.strings[201] = SJ("グローバル");
    // The encoded bytes are kept to compare the whole file after the run.
    const std::string globals = encode_globals(vars, 200);
    saves.write("gloval.sav", globals);

    auto r = run_velmor({"--headless", "--save-dir", saves.path().string(), game.path().string()});
    ASSERT_EQ(r.status, 0) << r.err;
    // There was no envdata and no menu choice, so the defaults are what gets written.
    EXPECT_EQ(saves.read("envdata"), encode_settings(Settings{}));
    EXPECT_FALSE(std::filesystem::exists(game.path() / "envdata"));
    // No `globalon`: read, not written.
    EXPECT_EQ(saves.read("gloval.sav"), globals);
    EXPECT_FALSE(std::filesystem::exists(game.path() / "kidoku.dat"));
}

TEST(PersistenceRun, AnErrorBeforeTheSettingsWereTakenKeepsThem) {
    TempDir game;
    // The two labels differ only in case, and the run stops on this script with status 1.
    game.write("0.txt", "*define\ngame\n*start\n*START\n");
    Settings mine;
    mine.fullscreen = 0;
    mine.text_speed = 2;
    const std::string before = encode_settings(mine);
    game.write("envdata", before);
    auto r = run_velmor({"--headless", game.path().string()});
    EXPECT_EQ(r.status, 1);
    // Comparing all the bytes shows that the stop did not put other settings over the player's.
    EXPECT_EQ(game.read("envdata"), before);
}

// The player's menu choices of one run are the settings of the next, whether the next run waits
// (and so handles window messages) or not.
TEST(PersistenceRun, SettingsChosenInOneRunHoldInTheNext) {
    TempDir game, dir;
    game.write("0.txt", "*define\ngame\n*start\nwait 300\nend\n");
    dir.write("choose.txt", "menu 40016\nmenu 40007\nmenu 40018\nmenu 40025\nwait 100\n");
    // Fields not set here keep their defaults, so comparing the whole file also shows that the
    // four menu choices changed nothing else.
    Settings chosen;
    chosen.text_speed = 2;
    chosen.page_display = 1;
    chosen.sound_on = 0;
    chosen.read_skip_mode = 1;

    auto first =
        run_velmor({"--headless", "--input", (dir.path() / "choose.txt").string(), game.path().string()});
    ASSERT_EQ(first.status, 0) << first.err;
    ASSERT_EQ(game.read("envdata"), encode_settings(chosen));
    // This run gets no input and starts from the file just checked; had it ignored that file, its
    // own writing at the end would have put the defaults back.
    auto second = run_velmor({"--headless", game.path().string()});
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(game.read("envdata"), encode_settings(chosen));
}

// Folders for a run by a user who may read but not write the game folder (see
// unprivileged_launcher): the game folder read-only to that user, a data folder it may write.
struct ReadOnlyGame {
    TempDir game, data;
    // When this is empty, the game runs as the user running the test.
    std::vector<std::string> launcher = test::unprivileged_launcher();
    ReadOnlyGame() {
        // Written before the folder is closed, since 0555 shuts out the owner too. With no
        // launcher the game runs as that owner and needs 0555; with one it runs as another user,
        // for whom 0755 is read-only already. As a global, %200 counts the runs that share a save
        // folder.
        game.write("0.txt", "*define\nglobalon\ngame\n*start\ninc %200\nend\n");
        ::chmod(game.path().c_str(), launcher.empty() ? 0555 : 0755);
        ::chmod(data.path().c_str(), 0777);
    }
    // Runs before the members are destroyed, so the owner can write again by the time the folder's
    // files have to be removed.
    ~ReadOnlyGame() { ::chmod(game.path().c_str(), 0700); }
    std::filesystem::path saves() const { return data.path() / "velmor" / save_folder_name_for(game.path()); }
    // The caller's options land between --headless and the game folder, which stays last.
    test::RunResult run(std::vector<std::string> args = {}) const {
        args.insert(args.begin(), "--headless");
        args.push_back(game.path().string());
        return run_velmor(args, {"XDG_DATA_HOME=" + data.path().string()}, launcher);
    }
};

size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    // The search goes on one character after each match, so overlapping ones count too: "aa" is
    // found twice in "aaa".
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(SaveFolderRun, AGameThatCannotWriteItsFolderKeepsItsSavesInTheUsersDataFolder) {
    ReadOnlyGame g;
    // Both runs must tell the folder, once each, and %200 must be 1 after the first and 2 after
    // the second.
    for (int run = 1; run <= 2; ++run) {
        auto r = g.run();
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(
            count_of(r.err, "velmor: the game folder is not writable; saves go to " + g.saves().string()), 1u)
            << r.err;
        EXPECT_EQ(count_of(r.err, "not saved"), 0u) << r.err;
        // The second run found the first one's globals.
        EXPECT_EQ(test::read_gloval_sav(g.saves() / "gloval.sav").numbers[200], run);
        EXPECT_TRUE(std::filesystem::exists(g.saves() / "envdata"));
    }
    EXPECT_FALSE(std::filesystem::exists(g.game.path() / "envdata"));
    EXPECT_FALSE(std::filesystem::exists(g.game.path() / "gloval.sav"));
}

TEST(SaveFolderRun, SaveDirStillDecidesAndAWritableGameFolderKeepsItsSaves) {
    ReadOnlyGame g;
    TempDir mine;
    ::chmod(mine.path().c_str(), 0777);
    auto r = g.run({"--save-dir", mine.path().string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(test::read_gloval_sav(mine.path() / "gloval.sav").numbers[200], 1);
    // With --save-dir given, the folder under the user's data is not even created.
    EXPECT_FALSE(std::filesystem::exists(g.data.path() / "velmor"));

    TempDir writable;
    writable.write("0.txt", "*define\nglobalon\ngame\n*start\ninc %200\nend\n");
    // Started without the launcher, as the owner of a folder that can be written. The data folder
    // is offered here as well and must not be used.
    auto w =
        run_velmor({"--headless", writable.path().string()}, {"XDG_DATA_HOME=" + g.data.path().string()});
    ASSERT_EQ(w.status, 0) << w.err;
    EXPECT_EQ(w.err, "");
    EXPECT_EQ(test::read_gloval_sav(writable.path() / "gloval.sav").numbers[200], 1);
}

TEST(SaveFolderRun, AFolderForSavesIsNeededWhenTheGameFolderIsReadOnly) {
    ReadOnlyGame g;
    // Not through g.run, which would set a usable data folder. The XDG rules have a relative
    // XDG_DATA_HOME ignored, and the empty HOME leaves nothing to fall back on, so the run ends
    // with status 2, not the 1 of a script error.
    auto r =
        run_velmor({"--headless", g.game.path().string()}, {"XDG_DATA_HOME=relative", "HOME="}, g.launcher);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("give --save-dir"), std::string::npos) << r.err;
}

// A file that cannot be written is told once (not at every click wait that writes the files),
// and the run goes on to its end.
TEST(SaveFolderRun, APersistentFileThatCannotBeWrittenIsToldOnce) {
    ReadOnlyGame g;
    TempDir dir;
    // The read-only game folder is given as the save folder.
    ::chmod(g.game.path().c_str(), 0700);
    // The folder is opened just long enough to replace the script. Its two `click` waits give the
    // run several occasions to write its files, each of which fails.
    g.game.write("0.txt", "*define\nglobalon\ngame\n*start\ninc %200\nclick\nclick\nend\n");
    ::chmod(g.game.path().c_str(), g.launcher.empty() ? 0555 : 0755);
    // One click for each wait in the script, so the run can reach `end`.
    dir.write("in.txt", "wait 1500\nclick\nwait 1500\nclick\n");
    ::chmod(dir.path().c_str(), 0755);
    auto r = g.run({"--save-dir", g.game.path().string(), "--input", (dir.path() / "in.txt").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(count_of(r.err, "velmor: " + (g.game.path() / "envdata").string() + " was not saved: "), 1u)
        << r.err;
    // Counted for each file by itself: the message about envdata must not silence the one about
    // gloval.sav.
    EXPECT_EQ(count_of(r.err, (g.game.path() / "gloval.sav").string() + " was not saved: "), 1u) << r.err;
    EXPECT_NE(r.err.find("Permission denied"), std::string::npos) << r.err;
}

TEST(SaveFolderName, StableAndApartForEachPath) {
    struct Case {
        std::string a, b;
        bool same;
    } cases[] = {
        {"/games/kyou", "/games/kyou", true},
        {"/games/kyou", "/other/kyou", false},
        {"/games/kyou", "/games/kyou2", false},
    };
    for (const auto& c : cases) {
        auto na = save_folder_name_for(c.a), nb = save_folder_name_for(c.b);
        EXPECT_EQ(na == nb, c.same) << na << " " << nb;
        EXPECT_EQ(na.rfind(std::filesystem::path(c.a).filename().string() + "-", 0), 0u) << na;
        // The name is the last folder name, a dash and 8 more characters: 13 for "kyou". Those 8
        // have to keep /games/kyou and /other/kyou apart, as both begin with "kyou-".
        EXPECT_EQ(na.size(), std::filesystem::path(c.a).filename().string().size() + 9) << na;
    }
}

} // namespace
} // namespace velmor
