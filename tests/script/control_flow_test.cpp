// Jumps, subroutines, loops, conditions and user commands, run through the interpreter.
#include "support/test_support.h"

#include <gtest/gtest.h>

namespace velmor {
namespace {

using test::run_game;

// Each case ends with `end` when the script took the path the case expects; any other path
// reaches a command word that does not exist and fails the run.
struct FlowCase {
    // Goes into the failure messages, because the same check lines serve the whole table and their
    // position would not tell the cases apart.
    const char* what;
    std::string body; // runs after *start
    // Variable number and the value it must hold after the run. With an empty list, reaching `end`
    // is the whole check.
    std::vector<std::pair<int, int32_t>> expect;
    // Pasted straight in front of `game`, so each definition line must bring its own line end. The
    // default lets a case without definitions leave the field out.
    std::string define = ""; // definition block lines before `game`
};

// Runs each case as a script of its own, so variables and stack start afresh. ASSERT_FALSE returns
// from this helper at the first failed run: later cases of that table are then not tried, but the
// calling test goes on.
void run_cases(const std::vector<FlowCase>& cases) {
    for (const auto& c : cases) {
        auto run = run_game("*define\n" + c.define + "game\n*start\n" + c.body);
        ASSERT_FALSE(run->failed) << c.what << ": " << run->error_title << ": " << run->error_message;
        for (const auto& [var, value] : c.expect) EXPECT_EQ(run->num(var), value) << c.what << " %" << var;
    }
}

TEST(ControlFlow, JumpsAndSubroutines) {
    // The scripts are laid out so that a wrong landing shows. `gosub *sub : end` must come back in
    // the middle of its line; coming back on the next line would enter *sub again. `tablegoto 1`
    // takes *b because the index counts from 0. `skip -2` stands on the fifth line of the body and
    // lands on the third, `end`. The × is 0x81 0x7E in Shift_JIS and 0x7E is also `~`, so a search
    // byte by byte would stop inside the character and run wrong_path.
    run_cases({
        {"goto skips a line", "goto *a\nwrong_path\n*a\nend\n", {}},
        {"gosub returns after its label argument", "gosub *sub : end\n*sub\nreturn\n", {}},
        {"return *label drops the return position", "gosub *sub\nwrong_path\n*sub\nreturn *done\n*done\nend\n", {}},
        {"noreturn drops the return position", "gosub *sub\nwrong_path\n*sub\nnoreturn\nend\n", {}},
        {"tablegoto picks by index", "tablegoto 1,*a,*b,*c\n*a\nwrong_path\n*b\nend\n*c\nwrong_path\n", {}},
        {"tablegoto with a negative index takes the first", "tablegoto -3,*a,*b\n*a\nend\n*b\nwrong_path\n", {}},
        {"labels are case-insensitive", "goto *MixedCase\n*mixedcase\nend\n", {}},
        {"skip 2 leaves one line out", "skip 2\nwrong_path\nend\n", {}},
        {"skip -2 goes two lines up", "goto *x\n*y\nend\n*x\nskip -2\n", {}},
        {"jumpf continues after the next ~", "jumpf\nwrong_path ~ end\n", {}},
        {"jumpf steps over the trail byte of ×", "jumpf 「×」wrong_path\n~end\n", {}},
        {"jumpb continues after the previous ~", "goto *b\n~ end\n*b\njumpb\n", {}},
    });
}

TEST(ControlFlow, ForLoops) {
    // A finished loop leaves its variable one step past the end: 1 to 3 gives 4, and 3 to 1 by -1
    // gives 0. In the first case `for %1=%1 to %1` ends only if the limit is fixed on entry; read
    // again at each `next`, it would rise with the variable. `break` does not step the variable:
    // the inner %1 stays 1, while the outer loop still makes both passes and leaves %0 at 3.
    run_cases({
        {"three passes leave the variable one past the end",
         "for %0=1 to 3\nfor %1=%1 to %1 : next\nnext\nend\n", {{0, 4}}},
        {"a loop whose start is past its end never runs", "for %0=3 to 1\nwrong_path\nnext\nend\n", {{0, 3}}},
        {"step -1 counts down", "for %0=3 to 1 step -1 : for %2=0 to 0:next : next : end\n", {{0, 0}}},
        {"break leaves a step-0 loop", "for %0=1 to 5 step 0\nbreak\nnext\nend\n", {{0, 1}}},
        {"break resumes after the inner loop's next",
         "for %0=1 to 2\nfor %1=1 to 9\nbreak\nnext\nnext\nend\n", {{0, 3}, {1, 1}}},
        {"break to a label", "for %0=1 to 9\nbreak *out\nnext\nwrong_path\n*out\nend\n", {{0, 1}}},
        {"gosub inside a loop", "for %0=1 to 2 : gosub *s : next : end\n*s\nreturn\n", {{0, 3}}},
    });
}

TEST(ControlFlow, Conditions) {
    // Variables start at 0, and `for %0=1 to 1:next` is used to set %0 to 2. The undefined
    // wrong_alias would fail the run if `&` evaluated its right side after a false left one. In
    // the chains of `if`, one false condition drops the rest of the line and runs into wrong_path.
    // あ begins with byte 0x82 and z is 0x7A, so the order would turn round if bytes were compared
    // as signed.
    run_cases({
        {"true condition runs the rest of the line", "for %0=1 to 1:next\nif %0==2 end\nwrong_path\n", {}},
        {"false condition skips every statement of the line", "if %0==1 wrong_path:wrong_path\nend\n", {}},
        {"&& needs both", "for %0=1 to 1:next\nif %0==2 && %1==0 end\nwrong_path\n", {}},
        {"& decides at the first false", "if %0==1 & wrong_alias==1 wrong_path\nend\n", {}},
        {"|| takes either", "if %0==5 || %0==0 end\nwrong_path\n", {}},
        {"notif runs when false", "notif %0==1 end\nwrong_path\n", {}},
        {"notif skips when true", "notif %0==0 wrong_path\nend\n", {}},
        {"operators", "if 1<2 if 2>1 if 1<=1 if 1>=1 if 1<>2 if 1!=2 if 1=1 end\nwrong_path\n", {}},
        {"string comparison", "if \"abc\"==\"abc\" if \"abd\">\"abc\" if \"\"<\"a\" end\nwrong_path\n", {}},
        {"strings compare as unsigned bytes", "if \"あ\">\"z\" end\nwrong_path\n", {}},
        {"expressions on both sides", "if 2*3 == 1+5 end\nwrong_path\n", {}},
    });
}

TEST(ControlFlow, UserCommandsAndParameters) {
    // The `i` and `s` forms of getparam store the number of the variable passed, not its content:
    // %3 gives 3 and $7 gives 7, though %3 itself holds 0. In the second case `_goto` reaches the
    // built-in jump, while plain `goto` calls the script's own *goto, where `end` stops the run.
    run_cases({
        {"defsub with getparam of every kind",
         "mycmd 5,\"x\",%3,$7,*lab\nif %10==5 if %11==3 if %12==7 end\nwrong_path\n"
         "*mycmd\ngetparam %10,$10,i%11,s%12,$13\nreturn\n",
         {{10, 5}, {11, 3}, {12, 7}}, "defsub mycmd\n"},
        {"a user command shadows a built-in; _ bypasses it", "_goto *a\n*a\ngoto\n*goto\nend\n", {},
         "defsub goto\n"},
    });
    // Run apart from the table because FlowCase can only check numbers. A label argument arrives
    // in a string variable with its star.
    auto run = run_game("*define\ndefsub mycmd\ngame\n*start\nmycmd \"ab\",*lab\nend\n*mycmd\ngetparam $1,$2\nreturn\n");
    ASSERT_FALSE(run->failed) << run->error_message;
    EXPECT_EQ(run->str(1), "ab");
    EXPECT_EQ(run->str(2), "*lab");
}

TEST(ControlFlow, NameTags) {
    // The bracketed tag calls *tag, where gettag hands out the parts between the slashes in order.
    // The second target is a number variable, so the text 12 is stored as a number.
    auto run = run_game("*define\npretextgosub *tag\ngame\n*start\n[太郎/12]end\n*tag\ngettag $0,%0\nreturn\n");
    ASSERT_FALSE(run->failed) << run->error_title << ": " << run->error_message;
    EXPECT_EQ(run->str(0), "太郎");
    EXPECT_EQ(run->num(0), 12);
}

TEST(ControlFlow, Errors) {
    struct Case {
        std::string script; // after *start
        const char* title;
        const char* message;
    };
    // The two overflow scripts jump back to *s without ever taking an entry off the stack, so it
    // grows until the limit stops them. A `return` inside an open `for` gets the loop message,
    // with or without a label. In the `&` and `|` case the first two conditions are true, so
    // evaluation cannot stop before it meets the `|`.
    const Case cases[] = {
        {"return\n", "スタックエラー", "returnとgosub文が正しく対応していません。"},
        {"noreturn\n", "スタックエラー", "noreturnとgosub文が正しく対応していません。"},
        {"next\n", "スタックエラー", "next文とfor文が正しく対応していません。"},
        {"break\n", "スタックエラー", "break文とfor文が正しく対応していません。"},
        {"for %0=1 to 2\nreturn\n", "スタックエラー",
         "おそらくfor文中からreturnしています。for文中からreturnでループの外に出ないようにしてください。"},
        {"gosub *s\n*s\nfor %0=1 to 2\nreturn *x\n*x\n", "スタックエラー",
         "おそらくfor文中からreturnしています。for文中からreturnでループの外に出ないようにしてください。"},
        {"*s\ngosub *s\n", "スタックエラー", "gosub文のせいでスタックが溢れました。"},
        {"*s\nfor %0=1 to 2\ngoto *s\n", "スタックエラー", "for文のせいでスタックが溢れました。"},
        {"for 0=1 to 2\n", "構文エラー", "for文の書式が違います。for %変数番号=数字 to 数字 (step 数字)です。"},
        {"for %0=1 too 2\n", "構文エラー", "for文の書式が違います。for %変数番号=数字 to 数字 (step 数字)です。"},
        {"for %4096=1 to 2\n", "エラー", "変数番号が範囲外をさしています。"},
        {"skip 200\n", "構文エラー", "SKIPがスクリプトの範囲を飛び出しました。"},
        {"jumpf\n", "エラー", "jumpf命令が~を見つけられませんでした。"},
        {"jumpb\n", "エラー", "jumpb命令が~を見つけられませんでした。"},
        {"if %0 ! 1 end\n", "エラー", "if条件式が間違っています。"},
        {"if %0==0 & %0==0 | %0==0 end\n", "エラー", "&と|は混在させないでください。"},
        {"if flag==1 end\n", "エラー", "if条件式が間違っています。"},
        {"goto *nowhere\n", "ラベルエラー", "ラベル*nowhereは存在しません"},
        {"getparam %0\n", "エラー", "getparamはサブルーチンの中でしか使えません。"},
        {"gosub *s\n*s\ngetparam x\n", "エラー", "getparam指定が間違っています。"},
        {"gosub *s 1\n*s\ngetparam i%0\n", "エラー", "数字変数があるべきところで数字変数がありません"},
        {"gosub *s 1\n*s\ngetparam s%0\n", "エラー", "文字変数があるべきところで数字変数がありません"},
        {"gosub *s\n*s\ngettag x\n", "エラー", "gettag指定が間違っています。"},
    };
    for (const auto& c : cases) {
        auto run = run_game("*define\ngame\n*start\n" + c.script);
        // Stops the whole test, because title and message mean nothing after a run that did not
        // fail.
        ASSERT_TRUE(run->failed) << c.script;
        EXPECT_EQ(run->error_title, c.title) << c.script;
        EXPECT_EQ(run->error_message, c.message) << c.script;
    }
    // These three errors arise in the definition block, which the table above leaves empty, so
    // each needs its own script. A leading underscore is taken: it calls the built-in behind a
    // user command.
    auto defsub = run_game("*define\ndefsub _x\ngame\n*start\n");
    EXPECT_EQ(defsub->error_message, "defsubサブルーチンの一文字目に_は使えません。");
    auto fchk = run_game("*define\nif fchk \"a.bmp\" game\n");
    EXPECT_EQ(fchk->error_message, "fchk条件式は、定義ブロックでは使えません。");
    auto lchk = run_game("*define\nif lchk *a game\n");
    EXPECT_EQ(lchk->error_message, "lchk条件式は、定義ブロックでは使えません。");
}

} // namespace
} // namespace velmor
