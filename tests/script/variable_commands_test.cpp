// The variable commands: aliases, array declarations and rows, value limits, and their reset.
#include "core/lifecycle.h"

#include "reader_fixture.h"

#include <gtest/gtest.h>

namespace velmor {
namespace {

using test::ReaderFixture;

// All the calls share one engine, so later expressions can use earlier aliases: score is 40+2 =
// 42, and bonus is score*2 = 84. Names are stored in lower case, so "Score" is found as "score".
TEST(VariableCommands, Aliases) {
    ReaderFixture r;
    r.run(cmd_numalias, "Score , 40+2");
    r.run(cmd_numalias, "bonus,score*2");
    r.run(cmd_stralias, "name,\"ab\"+\"c\"");
    r.run(cmd_stralias, "score,\"text\""); // each kind has its own names
    const auto& v = r.engine.vars;
    ASSERT_EQ(v.numeric_aliases.size(), 2u);
    EXPECT_EQ(v.numeric_aliases[0].name, "score");
    EXPECT_EQ(v.find_numeric_alias("bonus")->value, 84);
    EXPECT_EQ(v.find_string_alias("name")->value, "abc");
    EXPECT_EQ(v.find_string_alias("score")->value, "text");
    // A missing name gives a null pointer, even when the other kind of alias has it.
    EXPECT_EQ(v.find_numeric_alias("name"), nullptr);

    // A numeric alias also names a variable: %score is %42.
    r.engine.vars.numbers[42] = 3;
    // The % takes only the name that follows it: variable 42 holds 3, so the result is 3*2 = 6 and
    // not the value of variable 84.
    r.put("%score*2");
    EXPECT_EQ(read_int(r.engine), 6);
    // Case does not make a new name, so SCORE meets the existing score and is refused.
    EXPECT_EQ(r.error_of([&] { r.run(cmd_numalias, "SCORE,4"); }),
              "エラー: 数字エイリアスscoreが二重定義されています。");
}

// A declaration gives the highest index of each dimension, so ?1[2][3] has 3*4 = 12 elements. The
// last index runs fastest: [1][0] is at 1*4+0 = 4, and in ?2[1][1][1] the element [1][0][1] is at
// 1*4+0*2+1 = 5.
TEST(VariableCommands, ArrayShapes) {
    struct Case {
        const char* declaration;
        int32_t elements;
        const char* access; // a valid element: its offset
        int32_t offset;
    };
    const Case cases[] = {
        {"?0[9]", 10, "?0[9]", 9},       {"?1[2][3]", 12, "?1[2][3]", 11},
        {"?1[2][3]", 12, "?1[1][0]", 4}, {"?2[1][1][1]", 8, "?2[1][0][1]", 5},
        {"?3[0]", 1, "?3[0]", 0},        {"? 4 [ 2 ][1+1]", 9, "?4[1][2]", 5},
        {"?%0[4]", 5, "?7[4]", 4}, // the number is an atom: %0 = 7
        {"?[1+1][4]", 5, "?2[3]", 3},
    };
    // A new fixture for each case keeps the array list at one entry, so arrays[0] is the array
    // just declared.
    for (const auto& c : cases) {
        ReaderFixture r;
        r.engine.vars.numbers[0] = 7;
        r.run(cmd_dim, c.declaration);
        ASSERT_EQ(r.engine.vars.arrays.size(), 1u) << c.declaration;
        EXPECT_EQ(r.engine.vars.arrays[0].element_count, c.elements) << c.declaration;
        EXPECT_EQ(r.engine.vars.arrays[0].data.size(), static_cast<size_t>(c.elements)) << c.declaration;
        // read_array_ref starts after the question mark, so it is cut off here. The read through
        // read_int below needs it.
        r.put(std::string(c.access).substr(1));
        ArrayRef ref = read_array_ref(r.engine);
        EXPECT_EQ(ref.offset, c.offset) << c.declaration << " " << c.access;
        // Writing through the reference and reading back through an expression shows that both
        // ways reach the same element.
        array_element(r.engine, ref) = 99;
        r.put(c.access);
        EXPECT_EQ(read_int(r.engine), 99) << c.access;
    }
}

TEST(VariableCommands, MovlFillsOneRow) {
    ReaderFixture r;
    r.run(cmd_dim, "?5[2][3]");
    r.run(cmd_dim, "?6[2]");
    r.run(cmd_movl, "?5[1], 1, 2, -3, %0+4");
    r.run(cmd_movl, "?6 ,7,8,9");
    const auto& a = r.engine.vars.arrays;
    // Rows of ?5 are 4 long, so row 1 fills places 4 to 7 and its neighbours stay 0. The last
    // value is %0+4 = 4, as %0 is 0.
    EXPECT_EQ(a[0].data, (std::vector<int32_t>{0, 0, 0, 0, 1, 2, -3, 4, 0, 0, 0, 0}));
    EXPECT_EQ(a[1].data, (std::vector<int32_t>{7, 8, 9}));
    EXPECT_EQ(r.rest(), "");
    // Exactly one value per element of the row: a short list is the comma error.
    EXPECT_EQ(r.error_of([&] { r.run(cmd_movl, "?6,1,2"); }),
              "構文エラー: コンマが必要なところにコンマが有りません。");
    // An array of two dimensions needs its row index; leaving it out is an index error and does
    // not mean row 0.
    EXPECT_EQ(r.error_of([&] { r.run(cmd_movl, "?5,1,2,3"); }), "エラー: 配列の添字指定が間違っています。");
}

TEST(VariableCommands, Limits) {
    ReaderFixture r;
    auto& v = r.engine.vars;
    // The order is variable, lower limit, upper limit. The variable may also be given by an alias,
    // as hp for 11 below, and a lower limit may be negative.
    r.run(cmd_intlimit, "10,0,100");
    r.run(cmd_numalias, "hp,11");
    r.run(cmd_intlimit, "hp , -5 , 5");
    struct Step {
        int32_t n, assigned, kept;
    };
    // A value beyond a limit is set to that limit, 150 to 100, and one inside stays. Variable 12
    // has no limits and keeps -9.
    const Step steps[] = {{10, 150, 100}, {10, -5, 0}, {10, 55, 55}, {11, 9, 5}, {11, -9, -5}, {12, -9, -9}};
    for (const auto& s : steps) {
        v.numbers[static_cast<size_t>(s.n)] = s.assigned;
        apply_limits(r.engine);
        EXPECT_EQ(v.numbers[static_cast<size_t>(s.n)], s.kept) << s.n << " " << s.assigned;
    }
    // Every limited variable is clamped, not only the one just assigned.
    v.numbers[10] = 500;
    v.numbers[11] = 500;
    apply_limits(r.engine);
    EXPECT_EQ(v.numbers[10], 100);
    EXPECT_EQ(v.numbers[11], 5);

    // An upper limit of -1 takes variable 10 off the limited list, so 150 now stays although the
    // old limit was 100.
    r.run(cmd_intlimit, "10,0,-1");
    v.numbers[10] = 150;
    apply_limits(r.engine);
    EXPECT_EQ(v.numbers[10], 150);
    EXPECT_EQ(v.upper_limits[10], -1);
    EXPECT_EQ(v.limited, std::vector<int32_t>{11});
}

TEST(VariableCommands, LoadSequenceEmptiesDefinitions) {
    test::TempDir dir;
    dir.write("0.txt", "*define\ngame\n*start\n");
    test::EngineFixture f(dir.path());
    Engine& e = *f.engine;
    // The first load makes the engine ready, then one definition of each kind is added by hand.
    // The second load has to empty them all, the lookups included.
    load_sequence(e);
    // The handlers read their arguments at the cursor, so each text is put into the scratch area
    // and the cursor is set to it first.
    e.script.cursor = e.script.put_scratch("a,1");
    cmd_numalias(e);
    e.script.cursor = e.script.put_scratch("b,\"x\"");
    cmd_stralias(e);
    e.script.cursor = e.script.put_scratch("?1[3]");
    cmd_dim(e);
    e.script.cursor = e.script.put_scratch("5,1,2");
    cmd_intlimit(e);

    load_sequence(e);
    EXPECT_TRUE(e.vars.numeric_aliases.empty());
    EXPECT_TRUE(e.vars.string_aliases.empty());
    EXPECT_EQ(e.vars.find_numeric_alias("a"), nullptr);
    EXPECT_TRUE(e.vars.arrays.empty());
    EXPECT_EQ(e.vars.find_array(1), -1);
    // A limit of -1 on both sides is the state of a variable without limits.
    EXPECT_EQ(e.vars.lower_limits[5], -1);
    EXPECT_EQ(e.vars.upper_limits[5], -1);
    EXPECT_TRUE(e.vars.limited.empty());
}

TEST(VariableCommands, Table) {
    std::vector<std::string> words;
    for (const auto& row : variable_commands()) words.emplace_back(row.word);
    EXPECT_EQ(words, (std::vector<std::string>{"numalias", "stralias", "dim", "intlimit", "movl"}));
    // Index 4 is movl by the order checked just above: it fills arrays and may be used in either
    // phase.
    EXPECT_EQ(variable_commands()[4].phase, Phase::Any);
}

} // namespace
} // namespace velmor
