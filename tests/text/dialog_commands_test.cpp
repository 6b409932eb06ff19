// Message boxes, input dialogs and the edit field, answered by the input script: every kind, the
// refused entries with their messages, Escape, and the argument-form errors.
#include "core/cp932.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

namespace velmor {
namespace {

// Runs short scripts whose dialogs are answered from an input script, then checks the script's
// variables and the text that the boxes print to standard error. answered() wraps the commands in
// a minimal game, runs it to its end and hands back both the run and the captured text. Tests of
// accepted input read variables from the run, while tests of refused input search the text for
// messages in order and count them. The test of argument errors calls run_game directly, because
// answered() reports a failed run as a test failure.
struct Answered {
    std::unique_ptr<test::GameRun> run;
    std::string err; // what the boxes nobody saw printed
};

Answered answered(const std::string& start, const std::string& input) {
    // googletest allows one stderr capture at a time, so this call must be matched by
    // GetCapturedStderr below, and the game has to run between the two for its messages to be
    // caught.
    testing::internal::CaptureStderr();
    Answered a;
    a.run = test::run_game("*define\ngame\n*start\n" + start, input);
    a.err = testing::internal::GetCapturedStderr();
    // ASSERT_FALSE cannot be used in a function that returns a value. After a failed run the
    // caller therefore still gets its result and goes on checking.
    EXPECT_FALSE(a.run->failed) << a.run->error_title << ": " << a.run->error_message;
    return a;
}

std::string times(const std::string& s, int n) {
    std::string out;
    for (int k = 0; k < n; ++k) out += s;
    return out;
}

size_t count(const std::string& text, const std::string& part) {
    size_t n = 0;
    // The search resumes one byte after each hit, so overlapping matches count too: "aa" is found
    // twice in "aaa".
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

TEST(DialogCommands, MessageBoxesTakeTheirAnswers) {
    // Answers are used up in order. The first one belongs to mesbox, which stores nothing, so
    // answers two to five line up with %0 to %3.
    auto a = answered("mesbox \"こんにちは\",\"挨拶\"\n"
                      "yesnobox %0,\"続けますか\",\"確認\"\nyesnobox %1,\"本当に\",\"確認\"\n"
                      "okcancelbox %2,\"保存します\",\"保存\"\nokcancelbox %3,\"消します\",\"削除\"\nend\n",
                      "answer ok\nanswer yes\nanswer no\nanswer ok\nanswer cancel\n");
    EXPECT_EQ(a.run->num(0), 1);
    EXPECT_EQ(a.run->num(1), 0);
    EXPECT_EQ(a.run->num(2), 1);
    EXPECT_EQ(a.run->num(3), 0);
    EXPECT_NE(a.err.find("挨拶: こんにちは\n"), std::string::npos) << a.err;
    EXPECT_NE(a.err.find("削除: 消します\n"), std::string::npos) << a.err;
}

TEST(DialogCommands, InputDialogsAcceptCheckAndRefuse) {
    struct Case {
        const char* what;
        std::string command;
        std::string answers;
        int variable; // 0: $0 is checked, 1: %0
        std::string expected;
        std::vector<std::string> refusals; // in order, each printed once
    };
    // Each message is the dialog's title, a colon and the text. Text and number dialogs have
    // different titles, so a refusal from the wrong kind of dialog does not match.
    const std::string too_long = "文字列入力: 文字列が長すぎます。";
    const std::string empty = "文字列入力: 文字列を入力してください。";
    const std::string full = "文字列入力: 全て全角文字で入力してください。";
    const std::string number = "数値入力: 数値を入力してください。";
    // Lengths are counted in cp932 bytes, two for each full-width character: あいうえお is exactly 10
    // and one more x makes 11. In the 300-byte field, 128 characters need 256 bytes and are
    // refused, while 127 need 254 and pass. For numbers, 2147483647 is the largest 32-bit signed
    // value and is accepted; 99999999999 lies beyond it.
    const Case cases[] = {
        {"plain text", "inputstr $0,\"名前\",10,0", "answer 山田\n", 0, "山田", {}},
        {"five full-width characters are ten bytes",
         "inputstr $0,\"名前\",10,0",
         "answer あいうえお\n",
         0,
         "あいうえお",
         {}},
        {"eleven bytes are too long, the next answer is tried",
         "inputstr $0,\"名前\",10,0",
         "answer あいうえおx\nanswer あい\n",
         0,
         "あい",
         {too_long}},
        {"empty, then half-width in a full-width field",
         "inputstr $0,\"名前\",20,1",
         "answer text=\"\"\nanswer abc\nanswer ＡＢＣ\n",
         0,
         "ＡＢＣ",
         {empty, full}},
        {"a character cp932 cannot hold",
         "inputstr $0,\"名前\",20,0",
         "answer 😀\nanswer 花子\n",
         0,
         "花子",
         {"文字列入力: 「😀」は入力できない文字です。ほかの文字で入力してください。"}},
        {"input keeps its default on Escape",
         "input $0,\"名前\",\"太郎\",10,0",
         "answer text=\"次郎\" close\n",
         0,
         "太郎",
         {}},
        {"input takes a new text", "input $0,\"名前\",\"太郎\",10,0", "answer 次郎\n", 0, "次郎", {}},
        {"Escape does nothing without a default",
         "inputstr $0,\"名前\",10,0",
         "answer text=x close\nanswer 三郎\n",
         0,
         "三郎",
         {}},
        {"answer cancel is a text", "inputstr $0,\"名前\",10,0", "answer cancel\n", 0, "cancel", {}},
        {"the buffer holds 255 bytes: 128 full-width characters are too long, never cut",
         "inputstr $0,\"名前\",300,0",
         "answer " + times("あ", 128) + "\nanswer " + times("あ", 127) + "\n",
         0,
         times("あ", 127),
         {too_long}},
        {"the placement is read", "inputstr $0,\"名前\",10,0,100,100,200,50", "answer 四郎\n", 0, "四郎", {}},
        {"a negative number", "inputnum %0,\"数\"", "answer -12\n", 1, "-12", {}},
        {"wrong numbers are refused",
         "inputnum %0,\"数\"",
         "answer 1-2\nanswer １２\nanswer text=\"\"\nanswer -\nanswer 99999999999\nanswer 2147483647\n",
         1,
         "2147483647",
         {number, number, number, number, number}},
    };
    for (const Case& c : cases) {
        // Each case runs a game of its own, so no variable or unused answer carries over to the
        // next.
        auto a = answered(c.command + "\nend\n", c.answers);
        if (c.variable == 0)
            EXPECT_EQ(a.run->str(0), c.expected) << c.what;
        else
            EXPECT_EQ(std::to_string(a.run->num(0)), c.expected) << c.what;
        // The position carries over from one refusal to the next, which makes the search check
        // order. Moving one byte past each hit makes equal messages need separate lines: the five
        // number refusals must be found five times.
        size_t at = 0;
        for (const std::string& r : c.refusals) {
            at = a.err.find(r + "\n", at);
            // This has to stop the test. Adding one to npos would wrap to 0 and start the next
            // search from the beginning again.
            ASSERT_NE(at, std::string::npos) << c.what << ": " << r << "\n" << a.err;
            ++at;
        }
        // The search above does not notice surplus messages, so the four common ones are also
        // counted: a case without refusals must print none of them. The message for a character
        // outside cp932 is checked for presence only.
        for (const std::string& r : {too_long, empty, full, number})
            EXPECT_EQ(count(a.err, r),
                      static_cast<size_t>(std::count(c.refusals.begin(), c.refusals.end(), r)))
                << c.what << "\n"
                << a.err;
    }
}

TEST(DialogCommands, AnUnansweredDialogKeepsTheVariableAndTheRunEnds) {
    // The input script is empty. %0 reaching 1 shows that the script goes on past the unanswered
    // dialog, and the check inside answered() shows that running out of input is not reported as a
    // failure.
    auto a = answered("mov $0,\"元\"\ninputstr $0,\"名前\",10,0\nmov %0,1\nwait 100\nmov %0,2\nend\n", "");
    EXPECT_EQ(a.run->str(0), "元");
    EXPECT_EQ(a.run->num(0), 1) << "the run ended at the next wait";
}

TEST(DialogCommands, TheTextFieldEndsWithTabEnterEscapeOrAClick) {
    struct Case {
        const char* what;
        std::string input;
        std::string expected;
        // The value getret reads after the field has closed: 1 for Tab, 0 for the other ways of
        // ending it.
        int ret;
    };
    const Case cases[] = {
        {"Enter", "answer 山田\nkey RETURN\n", "山田", 0},
        {"Tab", "answer 山田\nkey TAB\n", "山田", 1},
        {"a click elsewhere", "answer 山田\nclick 300 300\n", "山田", 0},
        {"Escape empties a field with text, then finishes it", "answer 山田\nkey ESCAPE\nkey ESCAPE\n", "",
         0},
        {"the variable's text is the start", "key RETURN\n", "元", 0},
        {"half-width refused in a full-width field, the next answer taken",
         "answer abc\nkey RETURN\nanswer ａｂｃ\nkey RETURN\n", "ａｂｃ", 0},
    };
    for (const Case& c : cases) {
        // The case's description decides the setting: one that contains "full-width" gets 1 as the
        // last textfield argument and must print one refusal. Rewording a description can
        // therefore change the script that is run.
        const bool full = std::string(c.what).find("full-width") != std::string::npos;
        // The extra click at the end of the input is meant for the script's own click command. %1
        // starts at 0 and becomes 1 only once that command has been passed.
        auto a = answered("mov $0,\"元\"\nmov %1,0\ntextfield $0,10,10,200,40,12,24," +
                              std::string(full ? "1" : "0") + "\ngetret %0\nclick\nmov %1,1\nend\n",
                          c.input + "click\n");
        EXPECT_EQ(a.run->str(0), c.expected) << c.what;
        EXPECT_EQ(a.run->num(0), c.ret) << c.what;
        EXPECT_EQ(a.run->num(1), 1) << c.what
                                    << ": the key that ended the field did not end the click after it";
        EXPECT_EQ(count(a.err, "全て全角文字で入力してください。"), full ? 1u : 0u) << c.what << a.err;
    }
}

TEST(DialogCommands, ArgumentFormErrors) {
    // These lines use a variable of the wrong type, a literal where a variable is needed, or a
    // variable number out of range. The wording differs between commands, so each message is
    // compared in full.
    const std::pair<const char*, const char*> cases[] = {
        {"yesnobox $0,\"a\",\"b\"", "yesnoboxの引数は数字変数です。"},
        {"okcancelbox 1,\"a\",\"b\"", "okcancelboxの引数は数字変数です。"},
        {"inputstr %0,\"a\",10,0", "inputstrの第一引数は文字変数です。"},
        {"input %0,\"a\",\"b\",10,0", "inputの第一引数は文字変数です。"},
        {"inputnum $0,\"a\"", "inputnumの第一引数は数字変数です。"},
        {"textfield %0,0,0,10,10,8,8,0", "textfield命令の第一引数は文字列変数です"},
        {"inputstr $4096,\"a\",10,0", "文字列変数番号が範囲外です。"},
        {"yesnobox %4096,\"a\",\"b\"", "変数番号が範囲外をさしています。"},
    };
    for (const auto& [line, message] : cases) {
        auto run = test::run_game(std::string("*define\ngame\n*start\n") + line + "\n");
        ASSERT_TRUE(run->failed) << line;
        EXPECT_EQ(run->error_message, message) << line;
    }
    // With a literal instead of a variable, only the title of the error is checked, not its
    // message.
    auto field = test::run_game("*define\ngame\n*start\ntextfield 1,0,0,10,10,8,8,0\n");
    EXPECT_EQ(field->error_title, "エラー");
}

} // namespace
} // namespace velmor
