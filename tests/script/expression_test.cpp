// The integer expression evaluator: precedence, wrap-around, truncation and the unary minus rule.
#include "script/expression.h"

#include "reader_fixture.h"

#include <gtest/gtest.h>

namespace velmor {
namespace {

using test::ReaderFixture;

// Every case runs on a fresh ReaderFixture, so no cursor position or variable carries over. The
// rest column pins where read_int stops, since a caller goes on reading from there.
TEST(Expression, Values) {
    struct Case {
        const char* text;
        int32_t value;
        const char* rest; // where the cursor stops
    };
    // A minus where an operand is due counts as 0 minus what follows, with normal precedence: 3*-2
    // is (3*0)-2 = -2, while 3*(-2) is -6. Arithmetic wraps (0-2147483647-2 gives INT32_MAX), but
    // an oversized literal saturates.
    const Case cases[] = {
        {"1+2*3", 7, ""},
        {"(1+2)*3", 9, ""},
        {"7-2-1", 4, ""},
        {"8/2/2", 2, ""},
        {"2*3*4", 24, ""},
        {"1+2*3-4*5", -13, ""},
        {"2-3*4+5", -5, ""},
        {"7 mod 3", 1, ""},
        {"7 MoD 3", 1, ""},
        {"-7 mod 3", -1, ""},
        {"7 mod (-3)", 1, ""},
        {"-7/2", -3, ""},
        {"7/(-2)", -3, ""},
        {"-5", -5, ""},
        {"3*(-2)", -6, ""},
        {"3*-2", -2, ""},
        {"2- -3", -1, ""},
        {"((((1))))+((2))", 3, ""},
        {"(1+(2*(3+4)))*2", 30, ""},
        {"2147483647+1", INT32_MIN, ""},
        {"0-2147483647-2", INT32_MAX, ""},
        {"65536*65536", 0, ""},
        {"-2147483647-1", INT32_MIN, ""},
        {" 1 + 2 , 3", 3, ", 3"},
        {"1+2:mov", 3, ":mov"},
        {"5mod3", 5, "mod3"},
        {"5 mod\n3", 2, ""}, // the LF after mod is part of the operator
        {"4 5", 4, "5"},
        {"(2)3", 2, "3"},
        {"2(*3)", 6, ""},
        {"999999999999999999", INT32_MAX, ""},
        {"-999999999999999999", -INT32_MAX, ""},
        {"2147483648", INT32_MAX, ""},
    };
    for (const auto& c : cases) {
        ReaderFixture r;
        r.put(c.text);
        // 65536*65536 also expects 0, so the error check below is what tells a wrapped result from
        // a failed read.
        int32_t value = 0;
        auto error = r.error_of([&] { value = read_int(r.engine); });
        EXPECT_FALSE(error) << c.text << ": " << error.value_or("");
        EXPECT_EQ(value, c.value) << c.text;
        EXPECT_EQ(r.rest(), c.rest) << c.text;
    }
}

TEST(Expression, Operands) {
    struct Case {
        const char* text;
        int32_t value;
    };
    // A bare alias is its own number and %alias is the variable of that number: score-a is 50-3 =
    // 47, but %a is %3 = 2. In %%0 mod 4, %0 is 7 and %7 is 6, giving 2.
    const Case cases[] = {
        {"%1*3+(%2-4)/2", 12 * 3 + (9 - 4) / 2},
        {"%a*2", 4}, // %a is %3
        {"%%0 mod 4", 2},
        {"%%3*%[%3+5]", 9 * 6},
        {"?0[%3-1][%3]*(%a+1)", 12 * 3},
        {"?0[1][1]+?0[1][2]*2", 11 + 24},
        {"score-a", 47},
        {"[%0]*[2]", 14},
        {"-%0", -7},
        {"%0*-%3", -2}, // (7*0)-2
    };
    for (const auto& c : cases) {
        ReaderFixture r;
        auto& v = r.engine.vars;
        v.numbers[0] = 7;
        v.numbers[1] = 12;
        v.numbers[2] = 9;
        v.numbers[3] = 2;
        v.numbers[7] = 6;
        // Each run() overwrites the cursor with its own argument text, so the case text has to be
        // put last. The array must be declared before movl can fill ?0[1][0] to ?0[1][2].
        r.run(cmd_numalias, "score, 50");
        r.run(cmd_numalias, "a,3");
        r.run(cmd_dim, "?0[4][2]");
        r.run(cmd_movl, "?0[1], 10, 11, 12");
        r.put(c.text);
        EXPECT_EQ(read_int(r.engine), c.value) << c.text;
        EXPECT_EQ(r.rest(), "") << c.text;
    }
}

} // namespace
} // namespace velmor
