// Statement forms, text-line assembly, dispatch and the core commands, run in-process.
#include "core/cp932.h"
#include "core/error_report.h"
#include "core/lifecycle.h"
#include "script/command_table.h"
#include "script/dispatcher.h"
#include "script/interpreter.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <map>

namespace velmor {
namespace {

using test::run_game;

TEST(CommandTable, VocabularyAndHandlers) {
    // The vocabulary size is pinned, so adding or dropping a command word means changing 464 here
    // and in the two checks below.
    auto words = command_words();
    EXPECT_EQ(words.size(), 464u);
    std::map<Phase, int> per_phase;
    for (const auto& w : words) ++per_phase[w.phase];
    // operator[] gives 0 for a phase with no words, so the sum stays valid; it reaches 464 only if
    // no word carries a phase outside these three.
    EXPECT_EQ(per_phase[Phase::Any] + per_phase[Phase::Definition] + per_phase[Phase::Game], 464);
    const auto& index = command_index(); // throws on duplicates and misplaced handlers
    EXPECT_EQ(index.size(), 464u);
    // A null handler marks a word that is known but not built, so being in the index is not enough
    // for these.
    for (const char* built : {"goto", "gosub", "for", "if", "game", "end", "caption"})
        EXPECT_NE(index.at(built).handler, nullptr) << built;
}

TEST(Interpreter, StatementForms) {
    struct Case {
        const char* what;
        std::string script;
    };
    const Case cases[] = {
        {"separators and several statements on a line", "*start\n~ :for %0=1 to 1:next ~ end\n"},
        {"a statement ends where its arguments end", "*start\nfor %0=1 to 1 next end\n"},
        {"comments and label lines", "*start\n; a comment\n*a ;note\n  *b\nend\n"},
        {"leading blanks before a command", "*start\n\t  end\n"},
    };
    for (const auto& c : cases) {
        // Each script has to reach its own `end`: running off the end of the file is an error too,
        // so a form read wrongly cannot pass by skipping the rest.
        auto run = run_game("*define\ngame\n" + c.script);
        EXPECT_FALSE(run->failed) << c.what << ": " << run->error_message;
    }
}

TEST(Interpreter, Errors) {
    struct Case {
        std::string script;
        const char* title;
        const char* message;
    };
    // A known word in the wrong phase, such as `numalias` after `game` or `bg` before it, gives
    // the same message as an unknown word. `_bogus` is reported without its underscore. In the
    // `defsub r` case the body of *r calls r again before any return, so the calls nest until the
    // stack limit stops them.
    const Case cases[] = {
        {"*define\ngame\n*start\n", "スクリプトエラー", "ファイルの終端に達しました。"},
        {"*define\nこんにちは\ngame\n", "定義ブロックエラー", "*defineブロックには、表示文はおけません。"},
        {"*define\n1行目\ngame\n", "定義ブロックエラー", "*defineブロックには、表示文はおけません。"},
        {"*define\ngame\n*start\nbogus 1\n", "構文エラー", "不正な命令\"bogus\"です。"},
        {"*define\ngame\n*start\n_bogus\n", "構文エラー", "不正な命令\"bogus\"です。"},
        {"*define\ngame\n*start\nnumalias a,1\n", "構文エラー", "不正な命令\"numalias\"です。"},
        {"*define\nbg \"x\",1\ngame\n", "構文エラー", "不正な命令\"bg\"です。"},
        {"*define\ndefsub nolabel\ngame\n*start\nnolabel\n", "ラベルエラー", "ラベル*nolabelは存在しません"},
        {"*define\ndefsub r\ngame\n*start\nr\n*r\nr\n", "スタックエラー",
         "defsub文のせいでスタックが溢れました。"},
        {"*define\nchkdbg 1\ngame\n", "構文エラー", "chkdbgの第一引数は数字変数です。"},
        {"*define\nluasub foo\ngame\n", "エラー", "dedir.dllがありません。"},
        {"*define\nluacall text\ngame\n", "エラー", "dedir.dllがありません。"},
    };
    for (const auto& c : cases) {
        auto run = run_game(c.script);
        ASSERT_TRUE(run->failed) << c.script;
        EXPECT_EQ(run->error_title, c.title) << c.script;
        EXPECT_EQ(run->error_message, c.message) << c.script;
    }
}

TEST(Interpreter, NotBuiltCommandsAndVoiceShortcutsSayWhat) {
    // Whatever word is still without a handler says so and names its feature.
    for (const auto& [word, entry] : command_index()) {
        if (entry.handler) continue;
        const std::string w(word);
        // The word goes where its phase allows it, with Phase::Any tried in the game block; in the
        // wrong block it would fail as an invalid command before its missing handler was noticed.
        auto bg = run_game(entry.phase == Phase::Definition ? "*define\n" + w + "\ngame\n*start\n"
                                                             : "*define\ngame\n*start\n" + w + "\n");
        ASSERT_TRUE(bg->failed) << w;
        EXPECT_EQ(bg->error_message, "\"" + w + "\" is not built yet (" + std::string(entry.feature) + ")");
    }
    // In the game phase an unknown word starting with v is a voice, even a misplaced one.
    auto voice = run_game("*define\ngame\n*start\nversionstr\n");
    ASSERT_TRUE(voice->failed);
    EXPECT_NE(voice->error_message.find("voice\\ersionstr.wav"), std::string::npos) << voice->error_message;
    auto music = run_game("*define\ngame\n*start\nmvtheme\n");
    EXPECT_NE(music->error_message.find("voice\\theme.mp3"), std::string::npos) << music->error_message;
}

TEST(Interpreter, ResetKeepsGlobalsAndClearsLocals) {
    // A `for` from 1 to 1 leaves its counter at 2, which is how both variables are set. On the
    // first pass %300 and %5 become 2, then `reset` restarts the script. On the second, %300 is
    // still 2 and jumps to *second, where %5 must be 0 again to reach `end`; otherwise the unknown
    // word `local_was_kept` fails the run.
    auto run = run_game("*define\ngame\n*start\n"
                        "if %300 == 2 goto *second\n"
                        "for %300 = 1 to 1 : next\n"
                        "for %5 = 1 to 1 : next\n"
                        "reset\n"
                        "*second\n"
                        "if %5 == 0 end\n"
                        "local_was_kept\n");
    ASSERT_FALSE(run->failed) << run->error_message;
    EXPECT_EQ(run->num(300), 2);
}

TEST(Interpreter, DefineresetReloadsTheScriptOnce) {
    // The first pass leaves a marker file and reloads; the second pass finds it and ends. A
    // reload that never stopped would run into `not_reloaded` or loop forever.
    auto run = run_game("*define\ngame\n*start\n"
                        "fileexist %0,\"marker\"\nif %0 == 1 goto *second\n"
                        "filecreate \"marker\"\ndefinereset\nnot_reloaded\n"
                        "*second\nend\n");
    EXPECT_FALSE(run->failed) << run->error_message;
    EXPECT_TRUE(std::filesystem::exists(run->dir.path() / "marker"));
}

TEST(Interpreter, BusyPollLeavesInputAndTheClockAlone) {
    // Many polls' worth of statements before the wait: the click is still there for it.
    auto run = run_game("*define\ngame\n*start\nresettimer\nfor %0=1 to 20000\nnext\ngettimer %1\n"
                        "lrclick\ngetret %2\nend\n",
                        "click\n");
    ASSERT_FALSE(run->failed) << run->error_message;
    EXPECT_EQ(run->num(1), 0) << "statements take no engine time";
    EXPECT_EQ(run->num(2), 1) << "the scripted click reached lrclick";
}

TEST(Interpreter, SignalEndsAScriptThatNeverWaits) {
    test::TempDir dir;
    dir.write("0.txt", "*define\ngame\n*start\n*l\ngoto *l\n");
    test::EngineFixture f(dir.path());
    // Raised before the first statement, so the signal is already noted when the loop starts. The
    // handler must be in place by now, since the default action of SIGTERM would end the test
    // process. That outer_loop returns at all is half of the test.
    std::raise(SIGTERM); // the handler only notes it; the interpreter's poll finds it
    outer_loop(*f.engine);
    EXPECT_TRUE(f.engine->core.closing);
}


TEST(Interpreter, RunBoundsEndEndlessScripts) {
    // Endless without a wait, endless through restarts, and a loop of statements costly enough
    // that only the real-time deadline stops it soon.
    struct Case {
        const char* what;
        const char* script;
        uint64_t statements;
        bool deadline;
        uint64_t ran; // statements counted when it stopped (0: not checked)
    };
    // The statement that crosses the bound is counted before the run stops, hence 1001 for a bound
    // of 1000. The reset case also shows that the count carries on through restarts: one pass has
    // far fewer than 500 statements, so a count cleared by `reset` would never get there.
    const Case cases[] = {
        {"a jump to itself", "*define\ngame\n*start\n*l\ngoto *l\n", 1000, false, 1001},
        {"a reset in a loop", "*define\ngame\n*start\nreset\n", 500, false, 501},
        {"full-screen drawing", ";mode800\n*define\ngame\n*start\n*l\nbg white,1\ngoto *l\n", 0, true, 0},
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        dir.write("0.txt", c.script);
        test::EngineFixture f(dir.path());
        f.engine->core.statement_bound = c.statements;
        // The deadline has already passed when the loop starts, so the case needs no real waiting;
        // the first check of the clock ends the run.
        if (c.deadline) f.engine->core.deadline = std::chrono::steady_clock::now();
        EXPECT_THROW(outer_loop(*f.engine), TimeBoundReached) << c.what;
        if (c.ran) {
            EXPECT_EQ(f.engine->core.statements_run, c.ran) << c.what;
        }
    }
}
TEST(Interpreter, ChkdbgSeesTheMarkerFile) {
    // A global variable: the start sequence clears the local ones.
    auto without = run_game("*define\nchkdbg %300\ngame\n*start\nend\n");
    EXPECT_EQ(without->num(300), 0);
    test::TempDir dir;
    dir.write("0.txt", "*define\nchkdbg %300\ngame\n*start\nend\n");
    // The marker is empty: its presence alone counts.
    dir.write("vlmrdbg8", "");
    test::EngineFixture f(dir.path());
    outer_loop(*f.engine);
    EXPECT_EQ(f.engine->vars.numbers[300], 1);
}

TEST(Interpreter, DebugLogLines) {
    test::TempDir dir;
    dir.write("0.txt", "*define\ngame\n*start\ndebuglog 1\nfor %0=1 to 1 : next\nend\n");
    test::EngineFixture f(dir.path());
    f.engine->debug.window_open = true;
    outer_loop(*f.engine);
    std::string log = dir.read("debuglog.txt");
    EXPECT_NE(log.find(utf8_to_cp932("0.txt line:5 命令:for\r\n> for %0=1 to 1 : next\r\n")),
              std::string::npos)
        << cp932_to_utf8(log);
    EXPECT_NE(log.find(utf8_to_cp932("0.txt line:6 命令:end\r\n> end\r\n")), std::string::npos);
}

// Text-line assembly, with the cursor on the line.
std::string assemble(const std::string& line_utf8, const std::function<void(Engine&)>& setup = {}) {
    test::TempDir dir;
    test::EngineFixture f(dir.path());
    load_script(*f.engine);
    Engine& e = *f.engine;
    e.vars.numbers[1] = -25;
    e.vars.numbers[2] = 0;
    e.vars.numbers[3] = 7;
    e.vars.strings[4] = utf8_to_cp932("花子");
    if (setup) setup(e);
    e.script.cursor = e.script.put_scratch(utf8_to_cp932(line_utf8));
    return cp932_to_utf8(assemble_text_line(e));
}

TEST(TextLine, Substitutions) {
    // Numbers come out in full-width digits, sign included. A variable straight after `!w` is that
    // command's argument and stays as written, but in `!w500%1` the argument is already complete,
    // so %1 is text and is replaced. Text in braces is passed through whole.
    const std::pair<const char*, const char*> cases[] = {
        {"残り%1点", "残り－２５点"},    {"%2と%3", "０と７"}, {"$4さん", "花子さん"},
        {"$4+\"様\"です", "花子様です"}, {"!w%1", "!w%1"},     {"!w500%1", "!w500－２５"},
        {"{%1 $4}", "{%1 $4}"},          {"a@b\\c", "a@b\\c"}, {"%%3", "０"}, // %3 = 7 names %7, which is 0
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(assemble(in), out) << in;
}

TEST(TextLine, Modes) {
    // In this mode assembly stops after the first click wait, leaving い out of the result.
    EXPECT_EQ(assemble("あ@い", [](Engine& e) { e.script_state.text_gosub_mode = true; }), "あ@");
    EXPECT_EQ(assemble("ab", [](Engine& e) { e.text.line_page_mode = 1; }), "ab\\");
    EXPECT_EQ(assemble("ab", [](Engine& e) { e.text.line_page_mode = 2; }), "ab@");
    EXPECT_EQ(assemble("ab",
                       [](Engine& e) {
                           e.text.line_page_mode = 2;
                           // With the text on the window's last line, the wait that mode 2 adds
                           // becomes a page end instead of @.
                           e.text.line = e.text.window_lines;
                       }),
              "ab\\");
    // Page-tag mode pads a line end to the window's line length and reads on.
    EXPECT_EQ(assemble("あい\nう\\",
                       [](Engine& e) {
                           e.text.page_tag_mode = true;
                           // With three characters to a line, あい is one short, so one full-width
                           // blank is added before う from the next line.
                           e.text.chars_per_line = 3;
                       }),
              "あい　う\\");
}

TEST(TextLine, LeadByteBeforeLineEndKeepsTheTerminator) {
    test::TempDir dir;
    test::EngineFixture f(dir.path());
    load_script(*f.engine);
    Engine& e = *f.engine;
    // 0x82 is the first half of a two-byte cp932 character. Copying it as a pair would swallow the
    // line end and read on past the line, so the cursor must still be on the newline afterwards.
    // The bytes are set directly because half a character cannot go through `assemble`, which
    // converts from UTF-8.
    e.script.cursor = e.script.put_scratch("ab\x82");
    EXPECT_EQ(assemble_text_line(e), "ab\x82");
    EXPECT_EQ(e.script.current(), '\n');
}

TEST(TextLine, TooLongIsAnError) {
    // 9000 bytes is only some length beyond the limit; the exact limit is not pinned here.
    EXPECT_THROW(assemble(std::string(9000, 'x')), ScriptError);
}

} // namespace
} // namespace velmor
