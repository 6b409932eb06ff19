// Paths a game names stay inside its game and save folders, for every command that names one.
#include "core/cp932.h"
#include "core/file_lookup.h"
#include "save/settings.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace velmor {
namespace {

namespace fs = std::filesystem;
using test::run_velmor;
using test::TempDir;

// ROOT/game is the game folder, ROOT/saves the --save-dir folder, ROOT/outside holds what a game
// must never reach: "victim" (text "keep") and "folder/".
struct Layout {
    TempDir root;
    fs::path game = root.path() / "game", saves = root.path() / "saves", outside = root.path() / "outside";
    Layout() {
        root.write("outside/victim", "keep");
        root.write("outside/folder/inner", "keep");
        fs::create_directories(saves);
        root.write("game/inside.txt", "in");
        fs::create_directory_symlink(outside, game / "link");
        fs::create_symlink(outside / "victim", game / "victim.csv");
        fs::create_symlink(outside / "new.txt", game / "dangling");
    }
    // Every entry of the outside folder with its bytes.
    std::string outside_state() const {
        std::string s;
        for (const auto& e : fs::recursive_directory_iterator(outside)) {
            s += e.path().lexically_relative(outside).string();
            if (e.is_regular_file()) s += "=" + root.read(e.path().lexically_relative(root.path()).string());
            s += ";";
        }
        return s;
    }
    test::RunResult run(const std::string& body) {
        root.write("game/0.txt", utf8_to_cp932("*define\ngame\n*start\n" + body + "\nend\n"));
        return run_velmor({"--headless", "--save-dir", saves.string(), game.string()});
    }
};

TEST(PathConfinement, EveryCommandThatNamesAPath) {
    struct Case {
        std::string statement;
        std::string refused; // the name the error quotes; empty: the statement is allowed
    };
    const Case cases[] = {
        {"filecreate \"../outside/x\"", "../outside/x"},
        {"filecreate \"..\\outside\\x\"", "..\\outside\\x"},
        {"fileremove \"../outside/victim\"", "../outside/victim"},
        {"fileremove \"sub/../../outside/victim\"", "sub/../../outside/victim"},
        {"csvopen \"../outside/out.csv\",\"w\"", "../outside/out.csv"},
        {"csvopen \"../outside/victim\",\"r\"", "../outside/victim"},
        {"readfile $1,\"../../../../etc/hostname\"", "../../../../etc/hostname"},
        {"fileexist %0,\"../outside/victim\"", "../outside/victim"},
        {"getini $0,\"../outside/victim\",\"a\",\"b\"", "../outside/victim"},
        // Absolute names, in both spellings.
        {"readfile $1,\"/etc/hostname\"", "/etc/hostname"},
        {"filecreate \"\\tmp\\x\"", "\\tmp\\x"},
        {"filecreate \"C:\\x.txt\"", "C:\\x.txt"},
        // Links the game folder holds are not followed out of it for writes and deletes.
        {"fileremove \"link/victim\"", "link/victim"},
        {"filecreate \"LINK\\made.txt\"", "LINK\\made.txt"},
        {"csvopen \"victim.csv\",\"w\" : csvwrite \"gone\" : csvclose", "victim.csv"},
        {"filecreate \"dangling\"", "dangling"},
        // Allowed: reads through a link the folder holds, names that stay inside, the save folder.
        {"readfile $1,\"link/victim\" : csvopen \"victim.csv\",\"r\" : csvclose", ""},
        {"filecreate \"sub\\..\\made.txt\" : readfile $0,\"./inside.txt\"", ""},
        {"filecreate \"../saves/made.txt\" : fileremove \"../saves/made.txt\"", ""},
    };
    for (const auto& c : cases) {
        Layout l;
        const std::string before = l.outside_state();
        auto r = l.run(c.statement);
        if (c.refused.empty()) {
            EXPECT_EQ(r.status, 0) << c.statement << "\n" << r.err;
        } else {
            EXPECT_EQ(r.status, 1) << c.statement;
            EXPECT_NE(r.err.find("エラー: ファイル名\"" + c.refused +
                                 "\"はゲームのフォルダの外を指すので使えません。"),
                      std::string::npos)
                << c.statement << "\n"
                << r.err;
        }
        EXPECT_EQ(l.outside_state(), before) << c.statement;
        EXPECT_FALSE(fs::exists(l.root.path() / "saves/made.txt")) << c.statement;
    }
}

TEST(PathConfinement, SaveFolderFromEnvdata) {
    Layout l;
    Settings s;
    s.save_folder = "..\\outside";
    l.root.write("saves/envdata", encode_settings(s));
    const std::string before = l.outside_state();
    auto r = l.run("globalon");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("..\\outside"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("はゲームのフォルダの外を指すので使えません。"), std::string::npos) << r.err;
    EXPECT_EQ(l.outside_state(), before);
}

TEST(PathConfinement, LookupRules) {
    EXPECT_TRUE(FileLookup::stays_inside("a/../b"));
    EXPECT_TRUE(FileLookup::stays_inside("a\\.\\b"));
    EXPECT_FALSE(FileLookup::stays_inside("a/../../b"));
    EXPECT_FALSE(FileLookup::stays_inside("/a"));
    EXPECT_FALSE(FileLookup::stays_inside("d:a"));
    // 表 ends in the byte 0x5C: that is no separator, so "表.." is one name.
    EXPECT_TRUE(FileLookup::stays_inside(utf8_to_cp932("表..")));

    Layout l;
    FileLookup files(l.game, {l.saves});
    EXPECT_THROW(files.find("../outside/victim"), PathRefused);
    EXPECT_THROW(files.path_for_write("link/x"), PathRefused);
    EXPECT_EQ(files.path_for_write("../SAVES/x"), l.saves / "x")
        << "the save folder, found without regard to case";
    EXPECT_EQ(files.find_file("LINK/victim"), l.game / "link/victim");
}

} // namespace
} // namespace velmor
