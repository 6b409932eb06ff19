// Assignment, arithmetic, random numbers, trigonometry, strings, dates and their errors.
#include "script/data_commands.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <climits>

namespace velmor {
namespace {

using test::run_game;

struct ResultCase {
    const char* what;
    std::string body; // runs after *start; `end` is appended
    // Variable number and expected value, read after the script has ended.
    std::vector<std::pair<int, int32_t>> numbers;
    // May be left out, but a case that gives definitions and no strings needs an empty {} here to
    // reach the next field.
    std::vector<std::pair<int, std::string>> strings = {}; // UTF-8
    std::string define = "";
};

// Adds the line end and `end` after each body, so a body is just the statements under test. A
// failed run returns from this helper and skips the rest of its table; a wrong value is reported
// and the checks go on.
void run_cases(const std::vector<ResultCase>& cases) {
    for (const auto& c : cases) {
        auto run = run_game("*define\n" + c.define + "game\n*start\n" + c.body + "\nend\n");
        ASSERT_FALSE(run->failed) << c.what << ": " << run->error_title << ": " << run->error_message;
        for (const auto& [var, value] : c.numbers) EXPECT_EQ(run->num(var), value) << c.what << " %" << var;
        for (const auto& [var, value] : c.strings) EXPECT_EQ(run->str(var), value) << c.what << " $" << var;
    }
}

TEST(DataCommands, AssignmentAndArithmetic) {
    // Arithmetic keeps the low 32 bits: 2147483647*2 gives -2 and 65536*65536 gives 0. Division
    // truncates, so -7/2 is -3 with remainder -1, and 7/-2 is -3 with remainder 1. The smallest
    // number mod -1 must give 0, but the plain C++ operation is undefined there, so the command
    // needs a path of its own. `rnd %0,1` can only give 0, as the bound is excluded, while rnd2
    // includes both ends. In `getversion %1+1` the sum is the variable number, so the result lands
    // in %2.
    run_cases({
        {"mov of every kind",
         "mov %0,2*3 : mov $1,\"a\"+\"b\" : mov ?0[2],9 : mov %2,?0[2]",
         {{0, 6}, {2, 9}},
         {{1, "ab"}},
         "dim ?0[3]\n"},
        {"mov5 fills up to the last variable", "mov5 %4091,1,2,3,4,5", {{4091, 1}, {4095, 5}}},
        {"mov3 and mov10", "mov3 %0,1,2,3 : mov10 %10,0,1,2,3,4,5,6,7,8,9", {{2, 3}, {19, 9}}},
        {"add to a number and a string",
         "mov %0,5 : add %0,-8 : mov $0,\"ab\" : add $0,\"cd\"",
         {{0, -3}},
         {{0, "abcd"}}},
        {"sub, mul and wrap-around",
         "mov %0,1 : sub %0,3 : mov %1,2147483647 : mul %1,2 : mov %2,65536 : mul %2,65536",
         {{0, -2}, {1, -2}, {2, 0}}},
        {"div and mod truncate toward zero",
         "mov4 %0,-7,-7,7,7 : div %0,2 : mod %1,2 : div %2,-2 : mod %3,-2",
         {{0, -3}, {1, -1}, {2, -3}, {3, 1}}},
        {"mod of the smallest number by -1", "mov %0,-2147483647-1 : mod %0,-1", {{0, 0}}},
        {"inc and dec wrap", "mov %0,2147483647 : inc %0 : dec %1", {{0, INT32_MIN}, {1, -1}}},
        {"limits follow every numeric store",
         "add %10,150 : mov %11,5 : sub %11,50 : inc %12",
         {{10, 100}, {11, 0}, {12, 1}},
         {},
         "intlimit 10,0,100\nintlimit 11,0,100\n"},
        {"rnd stays in range; rnd2 with one value",
         "rnd %0,1 : rnd2 %1,5,5 : rnd2 %2,-3,-3",
         {{0, 0}, {1, 5}, {2, -3}}},
        {"getversion with an expression as the number", "getversion %1+1", {{2, 293}}},
    });
}

TEST(DataCommands, RandomNumbersFollowTheEngineClock) {
    // Headless runs reach *start at the same virtual time, so the sequence repeats.
    const std::string script = "*define\ngame\n*start\nrnd %0,32768 : rnd %1,32768 : rnd2 %2,10,20\nend\n";
    // Two separate runs must draw the same numbers, so the seed may depend only on state that
    // repeats between runs, not on the real clock.
    auto a = run_game(script), b = run_game(script);
    ASSERT_FALSE(a->failed) << a->error_message;
    EXPECT_EQ(a->num(0), b->num(0));
    EXPECT_EQ(a->num(1), b->num(1));
    // Guards against a generator that hands out one value again and again, which the two equality
    // checks above would let pass.
    EXPECT_NE(a->num(0), a->num(1));
    // Only the range is checked, with both ends allowed, because the value itself depends on the
    // generator.
    EXPECT_GE(a->num(2), 10);
    EXPECT_LE(a->num(2), 20);
}

TEST(DataCommands, Trigonometry) {
    struct Angle {
        int degrees;
        // In thousandths, as the commands return them: the sine of 30 degrees is 500 and the
        // tangent of 60 degrees is 1732.
        int32_t sin, cos, tan;
    };
    // tan 90 overflows 32 bits: pi taken as 3.1415927 puts the angle just past a right angle.
    const Angle angles[] = {{0, 0, 1000, 0},      {30, 500, 866, 577},      {45, 707, 707, 1000},
                            {60, 866, 500, 1732}, {90, 1000, 0, INT32_MIN}, {-30, -500, 866, -577}};
    for (const auto& a : angles) {
        const std::string d = std::to_string(a.degrees);
        // One table per angle, so a failed run at one angle does not keep the others from being
        // tried.
        run_cases({{"sin/cos/tan",
                    "sin %0," + d + " : cos %1," + d + " : tan %2," + d,
                    {{0, a.sin}, {1, a.cos}, {2, a.tan}}}});
    }
}

TEST(DataCommands, Strings) {
    // Lengths and positions count bytes of the two-byte encoding: あいう has length 6, and `mid` from
    // 2 for 2 gives い. A count past the end is cut, while a start past the end or below 0 gives an
    // empty string. atoi stops at the first character that does not fit, so "- 3" gives 0, and it
    // clamps to INT32_MAX where arithmetic would wrap. Split targets without a piece are cleared:
    // %3 held 9 and ends at 0. The long string has 4095+4094 = 8189 bytes; one byte more is an
    // error in the table at the end.
    run_cases({
        {"len counts bytes", "len %0,\"あいう\" : len %1,\"\" : len %2,\"ab\"+$9", {{0, 6}, {1, 0}, {2, 2}}},
        {"mid inside, past the end and with bad counts",
         "mid $0,\"abcdef\",2,3 : mid $1,\"abc\",5,2 : mid $2,\"abc\",1,10 : mid $3,\"abc\",0,0 : mid "
         "$4,\"abc\",-1,2 : "
         "mid $5,\"あいう\",2,2",
         {},
         {{0, "cde"}, {1, ""}, {2, "bc"}, {3, ""}, {4, ""}, {5, "い"}}},
        {"cmp compares unsigned bytes",
         "cmp %0,\"abc\",\"abd\" : cmp %1,\"b\",\"a\" : cmp %2,\"x\",\"x\" : cmp %3,\"あ\",\"z\"",
         {{0, -1}, {1, 1}, {2, 0}, {3, 1}}},
        {"itoa and itoa2",
         "itoa $0,-105 : itoa2 $1,-105 : itoa $2,-2147483647-1 : itoa2 $3,0",
         {},
         {{0, "-105"}, {1, "－１０５"}, {2, "-2147483648"}, {3, "０"}}},
        {"atoi with blanks, signs and trailing text",
         "atoi %0,\"  42abc\" : atoi %1,\"\t-17\" : atoi %2,\"abc\" : atoi %3,\"+8\" : atoi "
         "%4,\"99999999999\" : "
         "atoi %5,\"- 3\"",
         {{0, 42}, {1, -17}, {2, 0}, {3, 8}, {4, INT32_MAX}, {5, 0}}},
        {"split with empty fields and more targets than pieces",
         "split \"a,b,,c\",\",\",$0,$1,$2,$3,$4",
         {},
         {{0, "a"}, {1, "b"}, {2, ""}, {3, "c"}, {4, ""}}},
        {"split into numbers",
         "mov %3,9 : split \"10, x,-3\",\",\",%0,%1,%2,%3",
         {{0, 10}, {1, 0}, {2, -3}, {3, 0}}},
        // ソ is 0x83 0x5C: its trail byte is the backslash used as the delimiter.
        {"split does not cut a two-byte character",
         "split \"ソ\\x\",\"\\\",$0,$1",
         {},
         {{0, "ソ"}, {1, "x"}}},
        {"splitnum reads and ignores its number", "splitnum \"1-2\",\"-\",99,%0,%1", {{0, 1}, {1, 2}}},
        {"a long appended string just fits",
         "mov $0,\"" + std::string(4095, 'x') + "\" : add $0,\"" + std::string(4094, 'y') + "\" : len %0,$0",
         {{0, 8189}}},
    });
}

TEST(DataCommands, DateAndTimeFromThePlatformClock) {
    // The headless calendar starts at 2000-01-01 00:00:00 and runs with the virtual clock.
    run_cases({{"date and time",
                "date %0,%1,%2 : time %3,%4,%5 : date %10+1,%20,%30",
                {{0, 0}, {1, 1}, {2, 1}, {3, 0}, {4, 0}, {5, 0}, {11, 0}, {20, 1}, {30, 1}}}});
}

TEST(DataCommands, LabelExist) {
    // The body brings its own `end` so that *SUB can follow as a label that exists but is never
    // run. Looking up *Sub must find it though it stands further down and is written in another
    // case.
    run_cases({{"labels without regard to case; strings too",
                "labelexist %0,*start : labelexist %1,*nowhere : mov $0,\"*START\" : labelexist %2,$0 : "
                "labelexist %3,*Sub : end\n*SUB",
                {{0, 1}, {1, 0}, {2, 1}, {3, 1}}}});
}

TEST(DataCommands, CommandLineSplitting) {
    using Args = std::vector<std::string>;
    // Runs of blanks and tabs count as one separator. Quotes keep blanks together and are removed,
    // also in the middle of a word: x"y z" becomes one argument. An empty pair still yields an
    // empty argument, while a line of blanks yields none. A backslash is an ordinary character, so
    // paths come through unchanged.
    EXPECT_EQ(split_command_line("tool a  b\tc"), (Args{"tool", "a", "b", "c"}));
    EXPECT_EQ(split_command_line("\"my tool\" \"two words\" x\"y z\""),
              (Args{"my tool", "two words", "xy z"}));
    EXPECT_EQ(split_command_line("a \"\" b"), (Args{"a", "", "b"}));
    EXPECT_EQ(split_command_line("  "), Args{});
    EXPECT_EQ(split_command_line("dir\\tool.exe"), Args{"dir\\tool.exe"});
}

TEST(DataCommands, Errors) {
    struct Case {
        std::string body; // after *start
        const char* title;
        const char* message;
    };
    // Must be declared before the table and outlive it, because the cases keep bare pointers into
    // this string.
    const std::string range = "変数番号が範囲外をさしています。";
    // Several cases sit one step past a limit. `mov5 %4092` would need %4096, one more than the
    // last variable. Joining 4095 and 4095 bytes makes 8190, one more than the longest result
    // accepted above. The full rnd2 range holds 2^32 values, a count that does not fit in 32 bits.
    // The smallest number divided by -1 would be 2147483648, also out of range, and is an error
    // here although `mod` with the same operands gives 0.
    const Case cases[] = {
        {"mov 5,1", "構文エラー", "movの第一引数は数字／文字変数／配列です。"},
        {"mov %4096,1", "エラー", range.c_str()},
        {"mov $4096,\"\"", "エラー", "文字列変数番号が範囲外です。"},
        {"mov5 %4092,1,2,3,4,5", "エラー", range.c_str()},
        {"mov3 $0,1,2,3", "構文エラー", "mov3の第一引数は数字変数です。"},
        {"mov10 0", "構文エラー", "mov10の第一引数は数字変数です。"},
        {"add 1,2", "構文エラー", "addの第一引数は数字／文字変数です。"},
        {"mov $0,\"" + std::string(4095, 'x') + "\" : add $0,\"" + std::string(4095, 'y') + "\"", "エラー",
         "足し合わせた結果の文字列が長すぎます。"},
        {"sub $0,1", "構文エラー", "subの第一引数は数字変数です。"},
        {"mul $0,1", "構文エラー", "mulの第一引数は数字変数です。"},
        {"div $0,1", "構文エラー", "divの第一引数は数字変数です。"},
        {"mod $0,1", "構文エラー", "modの第一引数は数字変数です。"},
        {"div %0,0", "０除算エラー", "０で除算しました。"},
        {"mod %0,0", "０除算エラー", "０で剰余演算しました。"},
        {"mov %0,-2147483647-1 : div %0,-1", "エラー", "divの結果が範囲を超えました（-2147483648/-1）。"},
        {"inc $0", "構文エラー", "incの引数は数字変数です。"},
        {"dec 0", "構文エラー", "decの引数は数字変数です。"},
        {"rnd $0,2", "構文エラー", "rndの第一引数は数字変数です。"},
        {"rnd %0,0", "エラー", "rndの第二引数に0は指定できません。"},
        {"rnd2 $0,1,2", "構文エラー", "rnd2の第一引数は数字変数です。"},
        {"rnd2 %0,5,4", "エラー", "rnd2の範囲指定が間違っています。"},
        {"rnd2 %0,-2147483647-1,2147483647", "エラー", "rnd2の範囲指定が間違っています。"},
        {"sin $0,1", "構文エラー", "sinの第一引数は数字変数です。"},
        {"cos $0,1", "構文エラー", "cosの第一引数は数字変数です。"},
        {"tan $0,1", "構文エラー", "tanの第一引数は数字変数です。"},
        {"len $0,\"a\"", "構文エラー", "lenの第一引数は数字変数です。"},
        {"mid %0,\"a\",0,1", "構文エラー", "midの第一引数は文字変数です。"},
        {"cmp $0,\"a\",\"b\"", "構文エラー", "cmpの第一引数は数字変数です。"},
        {"itoa %0,1", "構文エラー", "itoaの第一引数は文字変数です。"},
        {"itoa2 %0,1", "構文エラー", "itoaの第一引数は文字変数です。"},
        {"atoi $0,\"1\"", "構文エラー", "atoiの第一引数は数字変数です。"},
        {"split \"a\",\"ab\",$0", "エラー", "splitの分割文字は一文字です"},
        {"split \"a\",\"\",$0", "エラー", "splitの分割文字は一文字です"},
        {"split \"a\",\",\",?0", "エラー",
         "splitに指定できるのは数字変数か文字変数です（配列は現在のところ不可）"},
        {"split \"a\",\",\",$4096", "エラー", range.c_str()},
        {"splitnum \"a\",\",\",0,1", "エラー",
         "splitに指定できるのは数字変数か文字変数です（配列は現在のところ不可）"},
        {"date $0,%1,%2", "構文エラー", "dateの第一引数は数字変数です。"},
        {"date %0,$1,%2", "構文エラー", "dateの第ニ引数は数字変数です。"},
        {"time %0,%1,5", "構文エラー", "timeの第ニ引数は数字変数です。"},
        {"time %4095+1,%1,%2", "エラー", range.c_str()},
        {"getversion $0", "構文エラー", "getversionの第一引数は数字変数です。"},
        {"getversion %-1", "エラー", range.c_str()},
        {"fileexist $0,\"a\"", "エラー", "fileexistの第一引数は数字変数です。"},
        {"labelexist $0,*start", "エラー", "labelexistの第一引数は数字変数です。"},
        {"readfile %0,\"a\"", "構文エラー", "readfileの第一引数は文字変数です。"},
        {"getreg %0,\"k\",\"v\"", "構文エラー", "getregの第一引数は文字変数です。"},
        {"getini %0,\"f\",\"s\",\"k\"", "構文エラー", "getiniの第一引数は文字変数です。"},
        {"getsavestr %0,1", "構文エラー", "getsavestrの第一引数は文字変数です。"},
        {"getsavestr $4096,1", "エラー", "文字列変数番号が範囲外です。"},
    };
    for (const auto& c : cases) {
        auto run = run_game("*define\ngame\n*start\n" + c.body + "\nend\n*sub\n");
        // EXPECT and not ASSERT, so one wrong case does not hide the rest of the table; the body
        // printed with it tells which one it was.
        EXPECT_TRUE(run->failed) << c.body;
        EXPECT_EQ(run->error_title, c.title) << c.body;
        EXPECT_EQ(run->error_message, c.message) << c.body;
    }
}

} // namespace
} // namespace velmor
