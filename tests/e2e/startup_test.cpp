// Black-box runs of the velmor binary: start-up, errors, the header, exit statuses, screenshots.
#include "build_settings.h"
#include "core/cp932.h"
#include "support/sound_fixtures.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

namespace velmor {
namespace {

using test::run_velmor;
using test::TempDir;

// Encodes the script as CP932, so tests can write Japanese text as UTF-8 literals. The result is
// just the path, ready to nest in an argument list; the folder still belongs to the caller's
// TempDir.
std::string game(TempDir& dir, const std::string& script_utf8) {
    dir.write("0.txt", utf8_to_cp932(script_utf8));
    return dir.path().string();
}

// The window's libraries come with the desktop module and the media libraries with the media
// module, so a headless run binds none of them.
TEST(Startup, TheExecutableNeedsNoWindowOrAudioLibrary) {
    // Appends what the command prints about the binary to `out`. True needs both a started pipe
    // and exit status 0, so a tool the shell cannot find counts as failure.
    auto output_of = [](const std::string& command, std::string& out) {
        FILE* pipe = ::popen((command + " " VELMOR_BINARY " 2>/dev/null").c_str(), "r");
        if (!pipe) return false;
        char buffer[4096];
        // fread gives 0 at the end of the output. The buffer has no terminating null, so the
        // append takes the byte count.
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
        return ::pclose(pipe) == 0;
    };
    std::string needed, loaded;
    // Without a NEEDED entry in the text, the searches below would find no library and pass
    // without having tested anything.
    if (!output_of("readelf -d", needed) || needed.find("NEEDED") == std::string::npos)
        GTEST_SKIP() << "readelf is needed";
    // ldd lists what the needed libraries pull in too.
    ASSERT_TRUE(output_of("ldd", loaded));
    // The names carry no ".so" suffix or version number, so a substring search matches whichever
    // version is linked.
    for (const char* library :
         {"libgtk-3", "libgdk-3", "libSDL2", "libcairo", "libglib-2.0", "libavformat", "libavcodec",
          "libswscale", "libswresample", "libavutil", "libfluidsynth", "libsndfile"}) {
        EXPECT_EQ(needed.find(library), std::string::npos) << library;
        EXPECT_EQ(loaded.find(library), std::string::npos) << library;
    }
    // Clean lists alone do not show that the program works, so it must also start.
    auto r = run_velmor({"--version"});
    EXPECT_EQ(r.status, 0);
}

// A copy of velmor without its modules: a movie, a MIDI file and a wave file only libsndfile
// decodes each name the missing module; the movie and the MIDI file are skipped, the wave file is
// the load error of a file that cannot be decoded. Our own wave reader needs no module.
TEST(Startup, AMissingMediaModuleIsNamedWhenAMediaFileIsPlayed) {
    // The copy sits alone in its own folder, apart from the scratch and game folders. The expected
    // message quotes this folder, which ties the module's lookup to where the executable lies.
    TempDir bin;
    const std::filesystem::path velmor = bin.path() / "velmor";
    std::filesystem::copy_file(VELMOR_BINARY, velmor);
    TempDir scratch;
    const test::Sine sine{.freq = 441, .frames = 4410};
    const std::string adpcm =
        test::sine_encoded(sine, SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, scratch.path() / "a.wav");
    // Empty bytes would also fail to decode, and the "a.wav" case could then exit 1 for the wrong
    // reason.
    ASSERT_FALSE(adpcm.empty());
    struct Case {
        std::string line, file, bytes;
        // Kept apart from `status` because the two vary independently: "m.avi" names the module
        // and exits 0, "a.wav" names it and exits 1, "p.wav" exits 0 without naming it.
        bool needs_module;
        int status;
    };
    const Case cases[] = {
        {"mpegplay \"m.avi\",0", "m.avi", std::string(4096, '\x5a'), true, 0},
        {"play \"a.mid\"", "a.mid", test::midi_file({}), true, 0},
        {"dwave 1,\"a.wav\"", "a.wav", adpcm, true, 1},
        {"dwave 1,\"p.wav\"", "p.wav", test::sine_wav(sine), false, 0},
    };
    for (const auto& c : cases) {
        TempDir dir;
        dir.write(c.file, c.bytes);
        game(dir, "*define\ngame\n*start\n" + c.line + "\nwait 100\nend\n");
        // run_program takes the program's path as its first element, so the copy without modules
        // is started here.
        auto r = test::run_program({velmor.string(), "--headless", dir.path().string()});
        EXPECT_EQ(r.status, c.status) << c.line << "\n" << r.err;
        const bool named =
            r.err.find("velmor-media.so is missing from " + bin.path().string()) != std::string::npos;
        // Compared in both directions: the message must appear where the module is needed and must
        // be absent for "p.wav".
        EXPECT_EQ(named, c.needs_module) << c.line << "\n" << r.err;
    }
}

TEST(Startup, ScriptErrorsExitOneWithTheirMessage) {
    struct Case {
        std::string script;
        std::string expected_stderr;
    };
    const Case cases[] = {
        {"*define\ngame\n*foo\n*FOO\n", "エラー: ラベル*fooの多重定義です。\n\n0.txt line:4\n"},
        {"*start\n", "ラベルエラー: ラベル*defineは存在しません\n\n0.txt line:1\n"},
        {"*define\ngame\n", "ラベルエラー: ラベル*startは存在しません"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        auto r = run_velmor({"--headless", game(dir, c.script)});
        EXPECT_EQ(r.status, 1) << c.script;
        EXPECT_NE(r.err.find(c.expected_stderr), std::string::npos) << r.err;
    }
}

// Reports name the file that holds the position: past the last file at the end of the script, and
// the scrambled file by its own name.
TEST(Startup, ErrorsNameTheFileThatExists) {
    const std::string end = "スクリプトエラー: ファイルの終端に達しました。\n\n";
    // XOR with one key byte is its own inverse, so the same step scrambles and unscrambles.
    auto scrambled = [](const std::string& text, unsigned char key) {
        std::string out;
        for (char c : text) out += static_cast<char>(c ^ key);
        return out;
    };
    struct Case {
        // Pairs of file name and raw bytes. The first file's text labels a failure, so the list
        // must not be empty.
        test::FileList files;
        std::string expected_stderr;
    };
    const Case cases[] = {
        {{{"0.txt", "*define\ngame\n*start\nmov %0,1\n"}}, end + "0.txt line:5\n"},
        {{{"00.txt", "*define\ngame\n*start\n"}}, end + "00.txt line:4\n"},
        {{{"0.txt", "*define\ngame\n"}, {"3.txt", "*start\n"}}, end + "3.txt line:2\n"},
        {{{"0.txt", "*define\ngame\n*start\nend\n"}, {"3.txt", "*x\nmov\n"}}, ""},
        {{{"vlmbook.dat", scrambled("*define\ngame\n*start\ngoto *nowhere\n", build::dat_key)}},
         "ラベルエラー: ラベル*nowhereは存在しません\n\nvlmbook.dat line:4\n"},
        {{{"vlmbook.zat", scrambled("*define\ngame\n*start\n", build::zat_key)}},
         end + "vlmbook.zat line:5\n"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        for (const auto& [name, bytes] : c.files) dir.write(name, bytes);
        auto r = run_velmor({"--headless", dir.path().string()});
        // An empty expectation means a clean exit. The search below finds an empty string in any
        // text, so for that case the status is the real check.
        EXPECT_EQ(r.status, c.expected_stderr.empty() ? 0 : 1) << c.files.front().second << r.err;
        EXPECT_NE(r.err.find(c.expected_stderr), std::string::npos) << r.err;
    }
}

// Tests both sides of the limit: 4094 is the last value accepted and 4095 the first refused.
TEST(Startup, GlobalBorderLimit) {
    TempDir ok, bad;
    auto accepted = run_velmor({"--headless", game(ok, ";mode800,value4094\n*define\ngame\n*start\nend\n")});
    EXPECT_EQ(accepted.status, 0) << accepted.err;
    auto refused = run_velmor({"--headless", game(bad, ";mode800,value4095\n*define\ngame\n*start\n")});
    EXPECT_NE(refused.status, 0);
    // The refused script has no `end` and would fail at the end of the file anyway, so the message
    // is what proves that the header was refused.
    EXPECT_NE(refused.err.find("エラー: グローバル変数設定に与える数字が大きすぎます。"), std::string::npos)
        << refused.err;
}

TEST(Startup, ScreenshotHasTheScreenSize) {
    // The header goes in front of *define as the script's first line; the empty header covers the
    // default size.
    const std::pair<const char*, std::pair<int, int>> cases[] = {
        {"", {640, 480}}, {";mode800\n", {800, 600}}, {";mode400\n", {400, 300}}, {";mode320\n", {320, 240}}};
    for (const auto& [header, size] : cases) {
        TempDir dir;
        std::string folder = game(dir, std::string(header) + "*define\ngame\n*start\nend\n");
        auto shot = dir.path() / "exit.png";
        auto r = run_velmor({"--headless", "--screenshot", shot.string(), folder});
        // Stops here on failure, since the checks below need the picture the run writes.
        ASSERT_EQ(r.status, 0) << r.err;
        int w = 0, h = 0;
        std::vector<uint8_t> rgb;
        ASSERT_TRUE(test::read_png(shot, w, h, rgb)) << shot;
        EXPECT_EQ(w, size.first);
        EXPECT_EQ(h, size.second);
        // Nothing is drawn by this script, so all colour bytes must be zero. std::count returns a
        // signed number, hence the cast of the size.
        EXPECT_EQ(std::count(rgb.begin(), rgb.end(), 0), static_cast<long>(rgb.size())) << "a black screen";
    }
}

// The exit screenshot keeps the page the run ended on; only a click ends a page and clears it.
TEST(Startup, ScreenshotKeepsThePageTheRunEndedOn) {
    struct Case {
        const char* text;
        const char* input;
        bool page_shown;
    };
    // The last two cases differ by a single click. Both wait 2000 ms, but the click ends the page
    // at the backslash, so the text is cleared before `end` and the picture is black.
    const Case cases[] = {
        {"こんにちは。\\\nend\n", "", true},
        {"こんにちは。@\nend\n", "", true},
        {"こんにちは。\\\nend\n", "wait 2000\n", true},
        {"こんにちは。\\\nend\n", "wait 2000\nclick\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + c.input);
        TempDir dir;
        std::string folder = game(dir, std::string("*define\ngame\n*start\n") + c.text);
        dir.write("play.txt", c.input);
        auto shot = dir.path() / "exit.png";
        auto r = run_velmor(
            {"--headless", "--input", (dir.path() / "play.txt").string(), "--screenshot", shot.string(), folder});
        ASSERT_EQ(r.status, 0) << r.err;
        int w = 0, h = 0;
        std::vector<uint8_t> rgb;
        ASSERT_TRUE(test::read_png(shot, w, h, rgb)) << shot;
        // One non-zero byte is enough to count as a shown page; which glyphs were drawn is not
        // compared.
        const bool black = std::count(rgb.begin(), rgb.end(), 0) == static_cast<long>(rgb.size());
        EXPECT_EQ(!black, c.page_shown);
    }
}

TEST(Startup, UsageErrorsExitTwo) {
    TempDir dir;
    // The game itself is valid, so a status of 2 can come from the arguments or the input script
    // alone, not from a script error, which exits 1.
    std::string folder = game(dir, "*define\ngame\n*start\nend\n");
    dir.write("bad.txt", "click\nclick 1\n");
    const std::vector<std::vector<std::string>> cases = {
        {"--headless", "--bogus", folder},
        {"--headless", "--timeout-ms", "soon", folder},
        {"--headless", (dir.path() / "does-not-exist").string()},
        {"--headless", "--input", (dir.path() / "bad.txt").string(), folder},
        {"--headless", "--input", (dir.path() / "missing.txt").string(), folder},
        {"--headless", folder, folder},
    };
    for (const auto& args : cases) {
        auto r = run_velmor(args);
        // Indexing `args[1]` needs at least two arguments in a case; keep that when adding one.
        EXPECT_EQ(r.status, 2) << args[1] << "\n" << r.err;
        EXPECT_FALSE(r.err.empty());
    }
    auto bad = run_velmor({"--headless", "--input", (dir.path() / "bad.txt").string(), folder});
    EXPECT_NE(bad.err.find("bad.txt:2:"), std::string::npos) << bad.err;
}

TEST(Startup, HelpAndVersion) {
    auto help = run_velmor({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--headless"), std::string::npos);
    auto version = run_velmor({"--version"});
    EXPECT_EQ(version.status, 0);
    // Compared whole, including the final newline, because the same text is searched for in the
    // error output of the menu run below.
    EXPECT_EQ(version.out, std::string("Velmor Version 2.93\n") + build::credit_line + "\n");
    // The version box of the menu tells the same two lines.
    TempDir dir;
    dir.write("in.txt", "menu 40005\nwait 100\n");
    // The script waits at `click`, which keeps the game running while the input script picks the
    // menu entry.
    auto box = run_velmor({"--headless", "--input", (dir.path() / "in.txt").string(),
                           game(dir, "*define\ngame\n*start\nclick\nend\n")});
    EXPECT_EQ(box.status, 0) << box.err;
    EXPECT_NE(box.err.find(version.out), std::string::npos) << box.err;
}

// The bound of 100 ms falls inside the load sequence, so the run is cut off before the script's
// `end` could give status 0.
TEST(Startup, TimeBoundExitsThree) {
    TempDir dir;
    // The load sequence alone lets 500 ms of engine time pass.
    auto r = run_velmor({"--headless", "--timeout-ms", "100", game(dir, "*define\ngame\n*start\nend\n")});
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_NE(r.err.find("time bound"), std::string::npos) << r.err;
}

TEST(Startup, SaveDirIsCreated) {
    TempDir dir;
    std::string folder = game(dir, "*define\ngame\n*start\nend\n");
    // Neither "saves" nor "deep" exists yet, so the whole chain of folders has to be made.
    auto saves = dir.path() / "saves" / "deep";
    auto r = run_velmor({"--headless", "--save-dir", saves.string(), folder});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(std::filesystem::is_directory(saves));
}

// What a folder holds from earlier runs (settings, globals) never moves the input script's clock:
// a shot in the middle of an effect shows the same frame on a fresh folder and on a used one.
TEST(Startup, InputScriptTimeCountsFromTheGameStart) {
    // Input script and picture live in `out`, so `dir` gains nothing but what the runs themselves
    // leave there.
    TempDir dir, out;
    // Red is set at once, then blue fades in over 1000 ms, so a shot at 300 ms catches a mix of
    // both. The counter in %200 makes the stored globals differ from run to run.
    const std::string folder = game(dir, "*define\nglobalon\ngame\n*start\n"
                                         "bg \"#ff0000\",1\nbg \"#0000ff\",10,1000\n%200 = %200 + 1\nend\n");
    out.write("input.txt", "wait 300\nshot " + (out.path() / "frame.png").string() + "\n");
    // Uses EXPECT because the fatal ASSERT macros need a function returning void, and this lambda
    // returns the pixels. A picture that cannot be read is caught by the size check on the first
    // run.
    auto frame_of_run = [&](int n) {
        auto r = run_velmor({"--headless", "--input", (out.path() / "input.txt").string(), folder});
        EXPECT_EQ(r.status, 0) << "run " << n << ": " << r.err;
        int w = 0, h = 0;
        std::vector<uint8_t> rgb;
        EXPECT_TRUE(test::read_png(out.path() / "frame.png", w, h, rgb)) << "run " << n;
        return rgb;
    };
    const auto fresh = frame_of_run(1);
    // Proves that the first run left settings behind; otherwise the later runs would not be
    // testing a used folder.
    ASSERT_TRUE(std::filesystem::exists(dir.path() / "envdata"));
    ASSERT_GE(fresh.size(), 3u);
    // Bytes 0 and 2 are the red and blue of the first pixel. A frame before the fade would have no
    // blue, one after it no red.
    EXPECT_GT(fresh[0], 0) << "red still shows: the shot is inside the fade";
    EXPECT_GT(fresh[2], 0) << "blue already shows";
    for (int n = 2; n <= 3; ++n)
        EXPECT_TRUE(frame_of_run(n) == fresh) << "run " << n << " on the used folder";
}

} // namespace
} // namespace velmor
