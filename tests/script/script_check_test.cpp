// `velmor --check` on small broken games: each mistake found once, on its line; a clean game clean.
#include "core/cp932.h"
#include "script/dispatcher.h"
#include "support/archive_writer.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <sstream>

namespace velmor {
namespace {

using test::run_velmor;
using test::TempDir;

// Blank lines are dropped, so the size of the result is the number of findings, and empty output
// gives an empty vector.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) out.push_back(line);
    return out;
}

// A word of the language whose feature is not built yet, usable in the game; empty when all are.
std::string unbuilt_word() {
    // Definition words are passed over: in the body after *start they are reported as misplaced,
    // as the numalias case shows, and that would hide the finding wanted here.
    for (const auto& [word, entry] : command_index())
        if (!entry.handler && entry.phase != Phase::Definition) return std::string(word);
    return {};
}

// The game: a definition block, then the game from *start; every script here is 0.txt (UTF-8 in
// the test, stored as cp932) unless a case stores its own bytes.
const std::string head = "*define\neffect 7,10,500\nnumalias fade,7\ngame\n*start\n";

TEST(ScriptCheck, EachMistakeOnceOnItsLine) {
    struct Case {
        std::string body;     // after head: line 6 onwards
        std::string expected; // the one finding
    };
    const std::string unbuilt = unbuilt_word();
    std::vector<Case> cases = {
        {"goto *nowhere\n", "0.txt:6: goto: label *nowhere does not exist"},
        {"gosub *elsewhere\nend\n", "0.txt:6: gosub: label *elsewhere does not exist"},
        {"tablegoto %0,*s,*missing\n*s\nend\n", "0.txt:6: tablegoto: label *missing does not exist"},
        {"if %0==1 goto *gone\nend\n", "0.txt:6: goto: label *gone does not exist"},
        {"frobnicate 3\nend\n", "0.txt:6: unknown command frobnicate"},
        {"numalias late,1\nend\n", "0.txt:6: numalias belongs in the definition block"},
        {"bg \"nothere.bmp\",1\nend\n",
         "0.txt:6: picture \"nothere.bmp\" is in neither the game folder nor its archives"},
        {"lsp 3,\":a;gone.png\",0,0\nend\n", "0.txt:6: picture \"gone.png\" is in neither"},
        {"bgm \"nothere.ogg\"\nend\n", "0.txt:6: sound \"nothere.ogg\" is in neither"},
        {"dwave 1,\"(300)loop.ogg\"\nend\n", "0.txt:6: sound \"loop.ogg\" is in neither"},
        {"mpegplay \"opening.mpg\",1\nend\n", "0.txt:6: movie \"opening.mpg\" is in neither"},
        {"dvtaro\nend\n", "0.txt:6: voice \"voice\\taro.wav\" (the voice line dvtaro) is in neither"},
        {"bg \"room.bmp\",12\nend\n", "0.txt:6: effect 12 is used but never defined"},
        {"for %0=1 to 3\nmov %1,%0\nend\n", "0.txt:6: for without a next in its label block"},
        {"mov %1,2\nnext\nend\n", "0.txt:7: next without a for before it in its label block"},
        {"*start\nend\n", "0.txt:6: label *start is defined twice"},
        {"end\n*later\nnumalias z,1\n", ""}, // unreached blocks are not judged by phase
    };
    // With every feature built there is no word to try, and the case would start with a blank line
    // and expect a message without a name, so it is left out.
    if (!unbuilt.empty())
        cases.push_back({unbuilt + "\nend\n", "0.txt:6: " + unbuilt + " is not built yet ("});
    for (const auto& c : cases) {
        TempDir dir;
        // Two bytes are enough because the check asks only whether the picture exists. Without the
        // file, the case with effect 12 would give a second finding for the missing picture.
        dir.write("room.bmp", "BM");
        dir.write("0.txt", utf8_to_cp932(head + c.body));
        auto r = run_velmor({"--check", dir.path().string()});
        // Which features are built changes from branch to branch: only the unbuilt case sees them.
        auto lines = lines_of(r.out);
        // A word used in another case may itself be unbuilt and would add a line of its own,
        // breaking the count of one. The case that expects this message keeps its lines.
        if (c.expected.find(" is not built yet (") == std::string::npos)
            std::erase_if(lines,
                          [](const std::string& l) { return l.find(" is not built yet (") != l.npos; });
        // Only the remaining lines are judged for such a case. The status is not compared, because
        // a finding filtered out above would still have made it 1.
        if (c.expected.empty()) {
            EXPECT_TRUE(lines.empty()) << c.body << r.out;
            continue;
        }
        EXPECT_EQ(r.status, 1) << c.body << r.err;
        // This has to stop the test on failure, since lines[0] is read next. It also catches a
        // mistake that is reported twice.
        ASSERT_EQ(lines.size(), 1u) << c.body << r.out;
        // rfind from position 0 is a prefix test, so an expected text may stop early, as "is in
        // neither" does, and leave the rest of the message open.
        EXPECT_EQ(lines[0].rfind(c.expected, 0), 0u) << c.body << "\n" << lines[0];
    }
}

TEST(ScriptCheck, PhasesFollowTheFlow) {
    // The definition block calls a subroutine placed after *start; textgosub's label runs in the game.
    TempDir dir;
    dir.write("0.txt", utf8_to_cp932("*define\ngosub *setup\ntextgosub *tg\ngame\n*start\n"
                                     "bg black,1\nこんにちは@\nend\n*setup\nnumalias x,1\ntextoff\nreturn\n"
                                     "*tg\ntextoff\nnumalias y,2\nreturn\n"));
    auto r = run_velmor({"--check", dir.path().string()});
    auto lines = lines_of(r.out);
    // Unbuilt words are not filtered here, so each command in this script has to be built for the
    // count to hold.
    ASSERT_EQ(lines.size(), 2u) << r.out;
    EXPECT_EQ(lines[0], "0.txt:11: textoff works only in the game (after game), not in the definition block");
    EXPECT_EQ(lines[1], "0.txt:15: numalias belongs in the definition block (between *define and game)");

    TempDir text;
    text.write("0.txt", utf8_to_cp932("*define\nこんにちは\ngame\n*start\nend\n"));
    auto t = run_velmor({"--check", text.path().string()});
    // The whole output is compared, newline included, so the text line must be the only finding.
    EXPECT_EQ(t.out, "0.txt:2: text line in the definition block: text can only be shown after game\n");
}

TEST(ScriptCheck, ScriptsStoredInUtf8AreWarned) {
    const std::string script = "*define\ngame\n*start\nこんにちは@\nend\n";
    struct Case {
        std::string bytes, expected;
    };
    const Case cases[] = {
        {script, "0.txt:4: warning: the file is stored in UTF-8; scripts are cp932 (Shift-JIS)\n"},
        {"\xEF\xBB\xBF;note\n" + utf8_to_cp932(script),
         "0.txt:1: warning: the file starts with a UTF-8 byte-order mark"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        dir.write("0.txt", c.bytes);
        auto r = run_velmor({"--check", dir.path().string()});
        // A warning alone is enough to make the exit status 1.
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out.rfind(c.expected, 0), 0u) << r.out;
        EXPECT_EQ(lines_of(r.out).size(), 1u) << r.out;
    }
}

TEST(ScriptCheck, CleanGameHasNoFindings) {
    TempDir dir;
    // The files need only exist, so one byte each will do. The voice file is written with a
    // forward slash, while the check names such a file with a backslash; both must lead to the
    // same file.
    for (const char* f : {"room.bmp", "a.png", "bgm.ogg", "se.wav", "voice/taro.wav"}) dir.write(f, "x");
    // The alias fade stands for 7, the effect that head defines. Effect 10 has no definition but
    // carries its own duration, 500, and is accepted, unlike the bare 12 in the first test. The
    // goto leaves the loop for *s, yet the for still has its next in its own label block.
    dir.write("0.txt", utf8_to_cp932(head + "bg \"room.bmp\",fade\nld c,\":a;a.png\",1\nbgm \"bgm.ogg\"\n"
                                            "dwave 0,\"se.wav\"\ndvtaro\nbg white,7\n"
                                            "bg \"room.bmp\",10,500\nfor %0=1 to 3\nif %0==2 goto *s\nnext\n"
                                            "*s\nこんにちは@\nprint 1\nend\n"));
    auto r = run_velmor({"--check", dir.path().string()});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "");
}

// Files are looked up as a run looks them up: loose, then the archives the definition block opens.
TEST(ScriptCheck, ArchivedFilesCount) {
    // The %s is a mark replaced below by nothing or by a vla line, which then stands before game,
    // inside the definition block.
    const std::string script = "*define\n%sgame\n*start\nbg \"room.bmp\",1\nbgm \"music\\theme.ogg\"\nend\n";
    for (const std::string vla : {"", "vla\n"}) {
        TempDir dir;
        dir.write("arc.vla", test::make_vla({{"room.bmp", "BM"}, {"music\\theme.ogg", "OggS"}}));
        std::string text = script;
        text.replace(text.find("%s"), 2, vla);
        dir.write("0.txt", text);
        auto r = run_velmor({"--check", dir.path().string()});
        // Without vla the archive stays unopened, so the picture and the sound are each reported
        // missing although both are in it.
        if (vla.empty()) {
            EXPECT_EQ(lines_of(r.out).size(), 2u) << r.out;
        } else {
            EXPECT_EQ(r.status, 0) << r.out;
            EXPECT_EQ(r.out, "");
        }
    }
}

TEST(ScriptCheck, JsonLinesAndFileNames) {
    TempDir dir;
    dir.write("0.txt", utf8_to_cp932("*define\ngame\n*start\ngoto *a\n"));
    dir.write("03.txt", utf8_to_cp932("*a\nmov %0,1\nfrobnicate\n"));
    auto r = run_velmor({"--check", "--json", dir.path().string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "{\"file\":\"03.txt\",\"line\":3,\"severity\":\"error\",\"kind\":\"command\","
                     "\"message\":\"unknown command frobnicate\"}\n");
    // The option --json without --check is a usage error, status 2, and not a finding, status 1.
    auto usage = run_velmor({"--json", dir.path().string()});
    EXPECT_EQ(usage.status, 2);
}

TEST(ScriptCheck, NoScriptIsExitTwo) {
    TempDir dir;
    // A .txt name that is not a number does not count as a script.
    dir.write("readme.txt", "not a script");
    const std::string expected =
        "velmor: no script (0.txt \u2026 99.txt, vlmbook.dat, vlmbook.zat) in " + dir.path().string() + "\n";
    // Running and checking must fail alike: the same message on the error stream and status 2.
    for (const auto& args : std::vector<std::vector<std::string>>{{"--headless", dir.path().string()},
                                                                  {"--check", dir.path().string()}}) {
        auto r = run_velmor(args);
        EXPECT_EQ(r.status, 2) << args[0];
        EXPECT_EQ(r.err, expected) << args[0];
    }
}

} // namespace
} // namespace velmor
