// File lookup, the atomic writer, cp932 conversion and the single-instance guard.
#include "core/atomic_file.h"
#include "core/cp932.h"
#include "core/file_lookup.h"
#include "core/instance_lock.h"
#include "core/temp_folder.h"
#include "support/test_support.h"

#include <atomic>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace velmor {
namespace {

using test::TempDir;

// Each row is looked up under the name a script would use, and the hit must be the path as spelled
// on disk, so later opens work on a case-sensitive file system. A folder counts as a hit for
// `find` but not for `find_file`.
TEST(FileLookup, CaseSeparatorsAndEncodings) {
    TempDir dir;
    dir.write("Data/BG/Title.BMP", "t");
    dir.write("音声/声.wav", "v"); // stored under UTF-8 names
    // These bytes are not valid UTF-8, so the lookup has to match a name stored in either
    // encoding, not just convert the request and compare.
    std::string raw_cp932_name = utf8_to_cp932("画像.bmp");
    dir.write(raw_cp932_name, "r"); // stored under its raw cp932 bytes
    FileLookup files(dir.path());
    struct Case {
        std::string name;
        std::string expect; // relative path on disk, empty for not found
    };
    // The third row has doubled separators of both kinds: runs of them count as one, so it reaches
    // the same file as the rows above. The empty name must miss rather than give the root folder.
    const Case cases[] = {
        {"data\\bg\\title.bmp", "Data/BG/Title.BMP"},
        {"DATA/Bg/TITLE.bmp", "Data/BG/Title.BMP"},
        {"data//bg\\\\title.bmp", "Data/BG/Title.BMP"},
        {utf8_to_cp932("音声\\声.WAV"), "音声/声.wav"},
        {raw_cp932_name, raw_cp932_name},
        {"data/bg", "Data/BG"},
        {"data/missing.bmp", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        auto hit = files.find(c.name);
        if (c.expect.empty()) {
            EXPECT_FALSE(hit) << c.name;
        } else {
            // ASSERT rather than EXPECT, because the next line dereferences the hit.
            ASSERT_TRUE(hit) << c.name;
            EXPECT_EQ(*hit, dir.path() / c.expect) << c.name;
        }
    }
    EXPECT_FALSE(files.find_file("data/bg")) << "a folder is not a file";
}

TEST(FileLookup, TrailByteBackslashIsNoSeparator) {
    TempDir dir;
    // 表 is 0x95 0x5C in cp932: its second byte is the backslash.
    std::string name = utf8_to_cp932("表.txt");
    // Checks the premise: without a backslash byte in the name, the lookup below would pass
    // without testing anything.
    ASSERT_EQ(name[1], '\\');
    dir.write("表.txt", "x");
    FileLookup files(dir.path());
    EXPECT_TRUE(files.file_exists(name));
}

TEST(FileLookup, SeesFilesCreatedAfterTheFirstLookup) {
    TempDir dir;
    FileLookup files(dir.path());
    // This miss must come before the file is written. A lookup that remembered the folder's
    // listing from here would go on missing the file.
    EXPECT_FALSE(files.file_exists("late.txt"));
    dir.write("LATE.TXT", "x");
    EXPECT_TRUE(files.file_exists("late.txt"));
}

TEST(FileLookup, PathForWrite) {
    TempDir dir;
    dir.write("Save/old.dat", "x");
    FileLookup files(dir.path());
    // An existing file keeps its own spelling, so the write replaces old.dat instead of adding
    // OLD.DAT beside it. For a new file only the folder part is matched, and the last name is
    // taken as given, converted to UTF-8.
    EXPECT_EQ(files.path_for_write("save\\OLD.DAT"), dir.path() / "Save/old.dat");
    EXPECT_EQ(files.path_for_write("SAVE/new.dat"), dir.path() / "Save/new.dat");
    EXPECT_EQ(files.path_for_write(utf8_to_cp932("記録.txt")), dir.path() / "記録.txt");
}

TEST(AtomicFile, WritesReplacesAndSkipsUnchanged) {
    TempDir dir;
    auto path = dir.path() / "gloval.sav";
    ASSERT_TRUE(write_file_atomic(path, "first"));
    EXPECT_EQ(dir.read("gloval.sav"), "first");
    ASSERT_TRUE(write_file_atomic(path, "second"));
    EXPECT_EQ(dir.read("gloval.sav"), "second");

    struct stat before {
    }, after{};
    ::stat(path.c_str(), &before);
    // The contents alone could not show a skipped write, so the inode is compared. A replacement
    // is a new file made while the old one still exists, and so has another inode number.
    ASSERT_TRUE(write_file_atomic(path, "second", nullptr, WriteMode::SkipIfUnchanged));
    ::stat(path.c_str(), &after);
    EXPECT_EQ(before.st_ino, after.st_ino) << "an unchanged file is not rewritten";

    int entries = 0;
    // Counts everything in the folder, hidden names included, after two real writes and one
    // skipped one.
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
    EXPECT_EQ(entries, 1) << "no temporary file is left behind";
}

TEST(AtomicFile, FailureLeavesTheOldFile) {
    TempDir dir;
    auto path = dir.path() / "envdata";
    ASSERT_TRUE(write_file_atomic(path, "old"));
    // A folder where the file should be: the rename fails and nothing is lost.
    std::string error;
    // Two ways to fail: here the parent folder does not exist, below the target is a folder that
    // is not empty.
    EXPECT_FALSE(write_file_atomic(dir.path() / "missing" / "x", "new", &error));
    EXPECT_FALSE(error.empty());
    std::filesystem::create_directory(dir.path() / "blocked");
    dir.write("blocked/inside", "keep");
    EXPECT_FALSE(write_file_atomic(dir.path() / "blocked", "new", &error));
    EXPECT_EQ(dir.read("blocked/inside"), "keep");
    EXPECT_EQ(dir.read("envdata"), "old");
}

TEST(Cp932, RoundTripAndBackslash) {
    // The full-width dash and tilde have look-alike code points that other cp932 tables choose, so
    // they survive only if both directions use the same mapping. 表 brings a trail byte equal to
    // the backslash next to real backslashes.
    const std::string samples[] = {"こんにちは", "ＭＳ ゴシック", "C:\\game\\表", "－～①", "plain"};
    for (const auto& s : samples) EXPECT_EQ(cp932_to_utf8(utf8_to_cp932(s)), s);
    EXPECT_EQ(utf8_to_cp932("\\"), "\\") << "0x5C stays a backslash, never a yen sign";
    EXPECT_EQ(cp932_to_utf8("a\x81"), "a\xef\xbf\xbd") << "a cut character becomes U+FFFD";
    // 0x82 0x41 is one character whose second byte equals 'A'. Folding byte by byte would make it
    // 0x61 and so a different character.
    EXPECT_EQ(fold_ascii_case_cp932("AB\x82\x41Z"), "ab\x82\x41z") << "trail bytes are not letters";
}

TEST(InstanceLock, OnePerGameFolder) {
    TempDir a, b, saves;
    // One guard covers every folder in the list, here the game and its saves.
    auto first = InstanceLock::acquire({a.path(), saves.path()});
    ASSERT_TRUE(first);
    EXPECT_FALSE(InstanceLock::acquire({a.path()})) << "a second engine on the same game";
    // Folder b is free and only the shared save folder is taken. The refused attempt must not keep
    // b locked, since the next line acquires it.
    EXPECT_FALSE(InstanceLock::acquire({b.path(), saves.path()})) << "another game on the same save folder";
    // The same folder is listed twice, as when saves lie in the game folder: the guard must not
    // collide with itself.
    EXPECT_TRUE(InstanceLock::acquire({b.path(), b.path()})) << "another game may run";
    first.reset();
    EXPECT_TRUE(InstanceLock::acquire({a.path()})) << "free again after the first one ends";
}

// The lock lies on the folder, not in a place the environment chooses.
TEST(InstanceLock, RefusedWhateverTheRuntimeFolder) {
    TempDir game, run_a, run_b;
    game.write("0.txt", "*define\ngame\n*start\nend\n");
    auto first = InstanceLock::acquire({game.path()});
    ASSERT_TRUE(first);
    // The test process holds the lock while each child process tries the same game, so the refusal
    // has to work between processes. The last row sets the variable to an empty string.
    for (const auto& env : std::vector<std::vector<std::string>>{{"XDG_RUNTIME_DIR=" + run_a.path().string()},
                                                                 {"XDG_RUNTIME_DIR=" + run_b.path().string()},
                                                                 {"XDG_RUNTIME_DIR="}}) {
        auto r = test::run_velmor({"--headless", game.path().string()}, env);
        EXPECT_EQ(r.status, 1) << env[0];
        EXPECT_NE(r.err.find("同時に二つ実行しないでください"), std::string::npos) << r.err;
    }
    // The control: with the lock dropped the same game runs, so the refusals above came from the
    // lock and not from the script.
    first.reset();
    EXPECT_EQ(test::run_velmor({"--headless", game.path().string()}).status, 0);
}

// What killed runs leave: the atomic writer's temporary files and engine temporary folders.
TEST(Leftovers, RemovedAtStartWhenNoEngineUsesThem) {
    TempDir game, saves, tmp;
    game.write("0.txt", "*define\ngame\n*start\nend\n");
    // The swept pattern is a dot, the target's name, another dot and six letters or digits.
    const char* stale[] = {".gloval.sav.a1B2c3", ".envdata.ZZZZZZ", ".save1.dat.000000"};
    // Each name misses the pattern in one way: a suffix of three characters, no target name before
    // the six letters, three characters again, a '!' in the suffix, no leading dot.
    const char* kept[] = {".gloval.sav", ".hidden", ".x.abc", ".gloval.sav.a1B2c!", "gloval.sav.a1B2c3"};
    for (auto* n : stale) {
        game.write(n, "half");
        saves.write(n, "half");
    }
    for (auto* n : kept) game.write(n, "mine");
    game.write("sub/.gloval.sav.a1B2c3", "not swept: only the folders themselves");

    // A free lock: a killed engine's folder. A held one: a running engine's. None: not ours to judge.
    tmp.write("velmor-Dead01/.velmor-lock", "");
    tmp.write("velmor-Dead01/expanded.bmp", "x");
    tmp.write("velmor-Live01/.velmor-lock", "");
    tmp.write("velmor-NoLock/expanded.bmp", "x");
    tmp.write("velmor-other/.velmor-lock", "");
    // An flock belongs to the open file description, so the engine's own open of this file
    // conflicts with it. O_CLOEXEC keeps the child from inheriting this descriptor, and it stays
    // open until the run has ended.
    int held = ::open((tmp.path() / "velmor-Live01/.velmor-lock").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);

    auto r = test::run_velmor({"--headless", "--save-dir", saves.path().string(), game.path().string()},
                              {"TMPDIR=" + tmp.path().string()});
    ::close(held);
    ASSERT_EQ(r.status, 0) << r.err;
    for (auto* n : stale) {
        EXPECT_FALSE(std::filesystem::exists(game.path() / n)) << n;
        EXPECT_FALSE(std::filesystem::exists(saves.path() / n)) << n;
    }
    for (auto* n : kept) EXPECT_EQ(game.read(n), "mine") << n;
    EXPECT_TRUE(std::filesystem::exists(game.path() / "sub/.gloval.sav.a1B2c3"));
    EXPECT_FALSE(std::filesystem::exists(tmp.path() / "velmor-Dead01"));
    EXPECT_TRUE(std::filesystem::exists(tmp.path() / "velmor-Live01"));
    EXPECT_TRUE(std::filesystem::exists(tmp.path() / "velmor-NoLock"));
    EXPECT_TRUE(std::filesystem::exists(tmp.path() / "velmor-other"));
    // "velmor-" and six characters make 13. Live01 and NoLock are counted, "velmor-other" has 12
    // and is not, so a third hit would be a folder the run left behind.
    int left = 0;
    for (const auto& e : std::filesystem::directory_iterator(tmp.path()))
        left += e.path().filename().string().size() == 13;
    EXPECT_EQ(left, 2) << "the run removed its own folder at exit";
}

// Engines starting together each sweep the others' folders: none may take a new one for dead.
TEST(Leftovers, EnginesStartingTogetherKeepEachOthersFolders) {
    TempDir tmp;
    ::setenv("TMPDIR", tmp.path().c_str(), 1);
    std::atomic<int> lost{0};
    std::vector<std::thread> starts;
    // Eight threads make 150 folders each, 1200 in all. TMPDIR is set before they start and unset
    // after the joins, because changing the environment while other threads read it is a data
    // race.
    for (int t = 0; t < 8; ++t)
        starts.emplace_back([&] {
            for (int i = 0; i < 150; ++i) {
                // An exception leaving a thread function would end the whole test program, so a
                // failed construction is counted as a loss instead. Filesystem errors derive from
                // runtime_error and are caught too.
                try {
                    TempFolder folder;
                    // Gives other threads a chance to sweep between the creation and the check.
                    std::this_thread::yield();
                    lost += !std::filesystem::exists(folder.path() / TempFolder::lock_name);
                } catch (const std::runtime_error&) {
                    ++lost;
                }
            }
        });
    for (auto& s : starts) s.join();
    ::unsetenv("TMPDIR");
    EXPECT_EQ(lost.load(), 0);
    // Each folder lived for one pass of the loop, so its destructor must have removed it by now.
    EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
}

} // namespace
} // namespace velmor
