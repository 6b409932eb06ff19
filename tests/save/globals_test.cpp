// gloval.sav: its layout, damaged files, the load sequence and every stop path.
#include "core/cp932.h"
#include "core/engine.h"
#include "save/globals.h"
#include "save/persistence_test_support.h"

#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace velmor {
namespace {

using test::run_once;
using test::TempDir;

std::string le32(int32_t v) {
    std::string s(4, '\0');
    // Shifting as unsigned keeps negative values well defined. For -2 the bytes are fe ff ff ff.
    for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xff);
    return s;
}

TEST(Globals, LayoutFromTheBorderUp) {
    VariableStore vars;
    vars.numbers[4093] = 7; // below the border: not stored
    vars.numbers[4094] = -2;
    vars.strings[4094] = SJ("日本");
    vars.numbers[4095] = 0x12345678;
    // One record is the number in four little-endian bytes, then the text and a NUL. With the
    // border at 4094 just variables 4094 and 4095 are stored, and the image has no header.
    std::string expected = le32(-2) + SJ("日本") + '\0' + le32(0x12345678) + '\0';
    EXPECT_EQ(encode_globals(vars, 4094), expected);
    // Border 200: 3896 records, the empty ones five bytes each.
    EXPECT_EQ(encode_globals(VariableStore{}, 200).size(), 3896u * 5);
}

TEST(Globals, RoundTripAndDamagedFiles) {
    VariableStore vars;
    // Every 97th variable is set, so filled and empty records alternate and an error in stepping
    // over either kind shows up. The largest product, about 4095 * 100003 = 409512285, still fits
    // int32_t.
    for (int32_t i = 200; i < variable_count; i += 97) {
        vars.numbers[i] = -i * 100003;
        vars.strings[i] = SJ("ソ表\\") + std::to_string(i);
    }
    const std::string full = encode_globals(vars, 200);
    VariableStore back;
    back.numbers[5] = 5; // locals are not the file's business
    decode_globals(back, 200, full);
    EXPECT_EQ(back.numbers[5], 5);
    // Put back to 0 so that the whole arrays can be compared; vars never had a local set.
    back.numbers[5] = 0;
    EXPECT_EQ(back.numbers, vars.numbers);
    EXPECT_EQ(back.strings, vars.strings);

    // A file cut anywhere keeps what it holds and reads the rest as 0 and empty.
    for (size_t cut : {size_t{0}, size_t{2}, size_t{4}, size_t{9}, full.size() / 2, full.size() - 1}) {
        VariableStore part;
        // Variable 3000 is not among the filled ones, since 2800 is no multiple of 97. Its old
        // contents must give way to 0 and empty both when its record is read and when it is cut
        // off.
        part.numbers[3000] = 99;
        part.strings[3000] = "stale";
        decode_globals(part, 200, std::string_view(full).substr(0, cut));
        // Every variable whose record lies wholly past the cut is cleared.
        size_t pos = 0;
        for (int32_t i = 200; i < variable_count; ++i) {
            // Retraces the encoder's layout: four bytes of number, the text and its NUL. The walk
            // uses the complete data, so pos is where the record starts in the uncut file.
            size_t end = pos + 4 + vars.strings[i].size() + 1;
            // Take an empty record starting at p. A cut at p + 3 leaves no whole number, so both
            // parts must be cleared; at p + 5 the record is complete and must match. At p + 4 the
            // number is whole but the NUL is missing, and neither branch checks it.
            if (pos + 4 > cut) {
                EXPECT_EQ(part.numbers[i], 0) << "cut " << cut << " var " << i;
                EXPECT_EQ(part.strings[i], "") << "cut " << cut << " var " << i;
            } else if (end <= cut) {
                EXPECT_EQ(part.numbers[i], vars.numbers[i]);
                EXPECT_EQ(part.strings[i], vars.strings[i]);
            }
            pos = end;
        }
    }
}

TEST(Globals, SurviveFromOneRunToTheNext) {
    TempDir game;
    game.write("0.txt", test::minimal_script);
    // run_once loads, calls the function with the engine and then ends the run, which writes the
    // globals if they are on. Values set here therefore reach the file only after the call
    // returns.
    run_once(game.path(), [](Engine& e) {
        e.persistence.globals_on = true; // `globalon`
        e.vars.numbers[200] = 42;
        e.vars.strings[4095] = SJ("こんにちは");
        e.vars.numbers[199] = 5; // a local
    });
    // Reads the file directly, so a fault in writing is not hidden by the engine's own loading in
    // the second run.
    auto stored = test::read_gloval_sav(game.path() / "gloval.sav");
    EXPECT_EQ(stored.numbers[200], 42);
    EXPECT_EQ(stored.strings[4095], SJ("こんにちは"));

    run_once(game.path(), [](Engine& e) {
        EXPECT_EQ(e.vars.numbers[200], 42);
        EXPECT_EQ(e.vars.strings[4095], SJ("こんにちは"));
        // Variable 199 lies just below the border of 200, so the 5 from the first run must be
        // gone.
        EXPECT_EQ(e.vars.numbers[199], 0);
        e.persistence.globals_on = true;
        e.vars.numbers[200] = 43;
    });
    EXPECT_EQ(test::read_gloval_sav(game.path() / "gloval.sav").numbers[200], 43);
}

TEST(Globals, WithoutGlobalonTheFileIsReadButNotWritten) {
    TempDir game;
    game.write("0.txt", test::minimal_script);
    VariableStore vars;
    vars.numbers[300] = 300;
    const std::string before = encode_globals(vars, 200);
    game.write("gloval.sav", before);
    run_once(game.path(), [](Engine& e) {
        EXPECT_EQ(e.vars.numbers[300], 300);
        // Changes a loaded value without turning globals on. If the file were written anyway, the
        // byte comparison at the end would show it.
        e.vars.numbers[300] = 1;
    });
    EXPECT_EQ(game.read("gloval.sav"), before);
}

TEST(Globals, HeaderBorderDecidesTheLayout) {
    TempDir game;
    // The first line of the script moves the border from 200 to 1000, leaving 4096 - 1000 = 3096
    // records. Only numbers are set, so each still takes five bytes.
    game.write("0.txt", std::string(";value1000\n") + test::minimal_script);
    run_once(game.path(), [](Engine& e) {
        e.persistence.globals_on = true;
        e.vars.numbers[999] = 1; // local under this border
        e.vars.numbers[1000] = 1000;
    });
    EXPECT_EQ(game.read("gloval.sav").size(), 3096u * 5);
    // The border must be passed in because the file does not carry it. Read with 200, the first
    // record would be taken for variable 200.
    EXPECT_EQ(test::read_gloval_sav(game.path() / "gloval.sav", 1000).numbers[1000], 1000);
}

TEST(Globals, SaveFolderFromTheCommandLineAndFromEnvdata) {
    TempDir game, saves;
    game.write("0.txt", test::minimal_script);
    run_once(
        game.path(),
        [](Engine& e) {
            e.persistence.globals_on = true;
            e.vars.numbers[200] = 1;
        },
        saves.path());
    // The save folder replaces the game folder for the globals; nothing may be left in the latter.
    EXPECT_FALSE(std::filesystem::exists(game.path() / "gloval.sav"));
    EXPECT_EQ(test::read_gloval_sav(saves.path() / "gloval.sav").numbers[200], 1);

    // `savedir` is remembered in envdata, so the next run reads the globals from that folder
    // before its definition block runs.
    std::filesystem::create_directory(saves.path() / "Data");
    run_once(
        game.path(),
        [](Engine& e) {
            // The name differs from the existing folder in case and ends in a backslash, as
            // Windows scripts write it. The file is expected in Data, so the existing folder has
            // to be found.
            set_save_folder(e, "data\\");
            e.persistence.globals_on = true;
            e.vars.numbers[200] = 2;
        },
        saves.path());
    EXPECT_EQ(test::read_gloval_sav(saves.path() / "Data" / "gloval.sav").numbers[200], 2);
    // This run does not call set_save_folder. The value tells the folders apart: the file in the
    // parent still holds 1, the one in Data holds 2.
    run_once(
        game.path(), [](Engine& e) { EXPECT_EQ(e.vars.numbers[200], 2); }, saves.path());
}

TEST(Globals, AFileThatCannotBeReadIsNotReplaced) {
    TempDir game;
    game.write("0.txt", test::minimal_script);
    // A directory in place of the file makes reading fail whatever the user's rights. The file
    // inside it shows that the contents survive too.
    std::filesystem::create_directory(game.path() / "gloval.sav");
    game.write("gloval.sav/keep", "x");
    run_once(game.path(), [](Engine& e) {
        e.persistence.globals_on = true;
        e.vars.numbers[200] = 1;
    });
    EXPECT_TRUE(std::filesystem::is_directory(game.path() / "gloval.sav"));
    EXPECT_EQ(game.read("gloval.sav/keep"), "x");
}

TEST(Globals, AWriteCutShortLeavesTheOldFile) {
    TempDir game;
    game.write("0.txt", test::minimal_script);
    VariableStore old;
    old.numbers[200] = 17;
    const std::string before = encode_globals(old, 200);
    game.write("gloval.sav", before);

    // The fixture is used instead of run_once because the load and the write have to be separate
    // steps, with the fork between them.
    test::EngineFixture f(game.path());
    load_sequence(*f.engine);
    f.engine->persistence.globals_on = true;
    // The old image is 3896 * 5 = 19480 bytes and the limit 100 more. This text brings the new
    // image to 119480 bytes, so the write starts but cannot finish.
    f.engine->vars.strings[4000] = std::string(100000, 'x');
    // A child with a file size limit below the new file's size: the write fails part way, as on
    // a full disk.
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child leaves through _exit, which runs no destructors: otherwise its copy of the TempDir
    // could remove the folder the parent is about to check. Exit code 1 reports the failed write.
    if (pid == 0) {
        // By default SIGXFSZ kills the process. Ignored, the write returns an error instead, which
        // is the path under test. Signal setting and limit apply to the child alone.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{static_cast<rlim_t>(before.size() + 100), RLIM_INFINITY};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ::_exit(write_globals(*f.engine) ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Tells a child that was killed from one that reported a failure; the exit status has meaning
    // only after a normal exit.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1) << "the write should have failed";
    EXPECT_EQ(game.read("gloval.sav"), before);
    // No temporary file may stay behind either. The leading dot in the search text keeps
    // gloval.sav itself from matching.
    for (const auto& entry : std::filesystem::directory_iterator(game.path()))
        EXPECT_EQ(entry.path().filename().string().find(".gloval.sav"), std::string::npos) << entry.path();
}

} // namespace
} // namespace velmor
