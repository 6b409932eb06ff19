// The argument readers: what each consumes, where it leaves the cursor, and what it yields.
#include "reader_fixture.h"

#include <gtest/gtest.h>

namespace velmor {
namespace {

using test::ReaderFixture;

// Variables, aliases, an array and the play logs every case below can read.
void prepare(ReaderFixture& r) {
    // The numbers are chosen so that each level of indirection gives a different result: %0 is 7
    // and %7 is 70, %3 is 2 and the unset %2 is 0, score is 50 and %50 is 500. 4095 is the highest
    // variable number.
    auto& v = r.engine.vars;
    v.numbers[0] = 7;
    v.numbers[3] = 2;
    v.numbers[5] = 10;
    v.numbers[7] = 70;
    v.numbers[50] = 500;
    v.numbers[4095] = -1;
    v.strings[1] = "one";
    v.strings[2] = utf8_to_cp932("二");
    v.strings[3] = "*Title";
    v.strings[4] = "xFF0000";
    // The first character is deliberately not #. read_color still yields 0xff0000 from this
    // string, so for a colour given as a string that character is not checked.
    v.strings[5] = "#75fe1b";
    // Every run() leaves the cursor on its own argument text, so a test must call prepare() before
    // it puts the text to be read.
    r.run(cmd_numalias, "score, 50");
    r.run(cmd_numalias, "a,3");
    r.run(cmd_stralias, "greet, \"hello\"");
    // This declares indices 0 to 4 and 0 to 2. The movl below fills the row ?0[1] completely with
    // 10, 11 and 12.
    r.run(cmd_dim, "?0[4][2]");
    r.run(cmd_movl, "?0[1], 10, 11, 12");
    // The logged names decide the conditional strings: a file or label found here selects the
    // first of the two strings, an unknown one the second.
    r.engine.logs.add_file("bg/title.bmp");
    r.engine.logs.add_label("title");
}

TEST(Readers, BlanksAndComma) {
    struct Case {
        const char* text;
        bool comma; // expect_comma, else skip_blanks
        const char* rest;
    };
    const Case cases[] = {
        {" \t x", false, "x"}, {"x", false, "x"},      {" , 5", true, "5"},
        {",5", true, "5"},     {"\t,\t 5", true, "5"}, {"  :", false, ":"},
    };
    for (const auto& c : cases) {
        ReaderFixture r;
        r.put(c.text);
        // skip_blanks returns the character it stops at and leaves the cursor on it, so the result
        // must equal the first character of the rest. expect_comma also consumes the blanks on
        // both sides of the comma.
        if (c.comma)
            expect_comma(r.engine);
        else
            EXPECT_EQ(skip_blanks(r.engine), c.rest[0]) << c.text;
        EXPECT_EQ(r.rest(), c.rest) << c.text;
    }
    ReaderFixture r;
    r.put("\n");
    EXPECT_EQ(skip_blanks(r.engine), '\n'); // a line end is never skipped
}

TEST(Readers, IntAtom) {
    struct Case {
        const char* text;
        int32_t value;
        const char* rest;
    };
    // The digits saturate before the sign is applied, so -2147483648 becomes -INT32_MAX and not
    // INT32_MIN. A sign without digits yields 0: the minus and its blank are consumed, while a
    // plus is left in place. A bare alias gives its number, 50 for score, and %score gives the
    // value of that variable, 500.
    const Case cases[] = {
        {"5", 5, ""},
        {"  42  ,", 42, ","},
        {"-5", -5, ""},
        {"- 5", 0, "5"}, // a sign without digits
        {"+5", 0, "+5"},
        {"007", 7, ""},
        {"123456789012345678", INT32_MAX, ""}, // 18 digits are accepted; the value saturates
        {"-2147483648", -INT32_MAX, ""},
        {"2147483647", INT32_MAX, ""},
        {"%0", 7, ""},
        {"%%0", 70, ""},
        {"%%3 +1", 0, "+1"}, // %3 = 2, %2 = 0
        {"%[1+2]", 2, ""},
        {"%score", 500, ""},
        {"%4095", -1, ""},
        {"[1+2]*2", 3, "*2"},
        {"[ 1 ] x", 1, " x"}, // blanks after ']' are left
        {"score,", 50, ","},
        {"SCORE ", 50, ""},
        {"?0[1][2]", 12, ""},
        {"?0[%3-1][0] x", 10, " x"},
        {"?0 [1] [1]", 0, "[1]"}, // a blank between indices ends the list... and the count is then wrong
    };
    for (const auto& c : cases) {
        ReaderFixture r;
        prepare(r);
        r.put(c.text);
        int32_t value = 0;
        auto error = r.error_of([&] { value = read_int_atom(r.engine); });
        // This entry is in the table for its error alone; its value and rest columns are not
        // compared.
        if (std::string(c.text) == "?0 [1] [1]") {
            EXPECT_EQ(error, "エラー: 配列の添字指定が間違っています。");
            continue;
        }
        EXPECT_FALSE(error) << c.text << ": " << error.value_or("");
        EXPECT_EQ(value, c.value) << c.text;
        EXPECT_EQ(r.rest(), c.rest) << c.text;
    }
}

TEST(Readers, Strings) {
    struct Case {
        const char* text;
        bool whole; // read_str, else read_str_term
        const char* value;
        const char* rest;
    };
    // In a conditional string both alternatives are consumed whichever one is chosen, so the
    // cursor ends after the second. A + that follows applies to the chosen one: [*other] picks
    // first and the joined result is first?. File names match without regard to case or slash
    // direction, and labels without regard to case.
    const Case cases[] = {
        {"\"abc\"", true, "abc", ""},
        {"\"\"", true, "", ""},
        {"\"abc\"+\"def\"", true, "abcdef", ""},
        {"\"abc\" + $1 + greet ,", true, "abconehello", ","},
        {"\"abc\" \"def\"", true, "abc", "\"def\""},
        {"\"abc\"+\"def\"", false, "abc", "+\"def\""},
        {"\"a:b,c;d\"", true, "a:b,c;d", ""},
        {"\"ダメ表示\"", true, "ダメ表示", ""}, // trail bytes 0x5C and 0x7C stay inside the literal
        {"$2", true, "二", ""},
        {"$%3 x", true, "二", "x"},
        {"$[0+1]", true, "one", ""},
        {"$0", true, "", ""},
        {"GREET", true, "hello", ""},
        {"(\"bg\\title.bmp\")\"seen\"\"new\"", true, "seen", ""},
        {"(\"BG/TITLE.BMP\") \"seen\" \"new\"", true, "seen", ""},
        {"(\"other.bmp\")\"seen\" \"new\"", true, "new", ""},
        {"($1)\"seen\" $2+\"!\"", true, "二!", ""},
        {"[*title]\"again\"\"first\"", true, "again", ""},
        {"[*TITLE]\"again\"\"first\"", true, "again", ""},
        {"[$3]\"again\"\"first\"", true, "again", ""},
        {"[*other]\"again\"\"first\"+\"?\"", true, "first?", ""},
    };
    for (const auto& c : cases) {
        ReaderFixture r;
        prepare(r);
        r.put(c.text);
        // The old content shows that the readers replace the target and do not append to it. This
        // matters most for $0 and the empty literal, where the result must be empty.
        std::string out = "old";
        auto error = r.error_of([&] { c.whole ? read_str(r.engine, out) : read_str_term(r.engine, out); });
        EXPECT_FALSE(error) << c.text << ": " << error.value_or("");
        EXPECT_EQ(cp932_to_utf8(out), c.value) << c.text;
        EXPECT_EQ(r.rest(), c.rest) << c.text;
    }
}

TEST(Readers, StringLimits) {
    ReaderFixture r;
    // The limit is inclusive: a literal of exactly this length is read in full.
    std::string full(max_string_bytes, 'a');
    r.put("\"" + full + "\"");
    std::string out;
    read_str(r.engine, out);
    EXPECT_EQ(out, full);
    // 4000 + 4190 = 8190 bytes, so the joined result just reaches the limit too. out still holds
    // the first string here, and its size would come out wrong if read_str appended.
    r.put("\"" + full.substr(0, 4000) + "\"+\"" + full.substr(0, 4190) + "\"");
    read_str(r.engine, out);
    EXPECT_EQ(out.size(), max_string_bytes);
}

TEST(Readers, Labels) {
    struct Case {
        const char* text;
        const char* value;
        const char* rest;
    };
    // A label written directly is folded to lower case, so *Start_2 gives start_2, while one from
    // a string keeps its case, as $3 gives Title. The star is removed in both forms, and a string
    // holding nothing but the star is accepted as an empty label.
    const Case cases[] = {
        {"*start", "start", ""}, {"  *Start_2 ,", "start_2", ","},   {"*a:goto", "a", ":goto"},
        {"$3", "Title", ""},     {"\"*next\"+\"_1\"", "next_1", ""}, {"\"*\"", "", ""},
    };
    for (const auto& c : cases) {
        ReaderFixture r;
        prepare(r);
        r.put(c.text);
        std::string out;
        read_label(r.engine, out);
        EXPECT_EQ(out, c.value) << c.text;
        EXPECT_EQ(r.rest(), c.rest) << c.text;
    }
}

TEST(Readers, Colors) {
    struct Case {
        const char* text;
        uint32_t value;
        const char* rest;
    };
    // Exactly six hex digits are read, so in #0000017 the 7 stays for the next reader. A colour
    // may also come from a string expression, where the parts are joined before the digits are
    // read: #1 and 23456 give 0x123456.
    const Case cases[] = {
        {"#FFFFFF", 0xffffff, ""},
        {"#ffffff,1", 0xffffff, ",1"},
        {"#75fe1b", 0x75fe1b, ""},
        {"#0000017", 0x000001, "7"},
        {"$4", 0xff0000, ""},
        {"$5", 0x75fe1b, ""},
        {"\"#1\"+\"23456\"", 0x123456, ""},
        {" \"#aBcDeF\" ", 0xabcdef, ""},
    };
    for (const auto& c : cases) {
        ReaderFixture r;
        prepare(r);
        r.put(c.text);
        EXPECT_EQ(read_color(r.engine), c.value) << c.text;
        EXPECT_EQ(r.rest(), c.rest) << c.text;
    }
}

TEST(Readers, VariableTargets) {
    struct Case {
        const char* text;
        bool numeric;
        int32_t number;
        const char* rest;
    };
    // The result is the number of the variable and not its value. In %%0 the inner %0 is read as
    // 7, so the target is %7; likewise $%0 names $7.
    const Case cases[] = {
        {"%5,", true, 5, ","},        {" %%0 ,", true, 7, ","}, {"%score", true, 50, ""},
        {"%[4095]", true, 4095, ""},  {"$1,", false, 1, ","},   {"$%0", false, 7, ""},
        {"$ 4095 ", false, 4095, ""},
    };
    for (const auto& c : cases) {
        ReaderFixture r;
        prepare(r);
        r.put(c.text);
        // The t and m texts would show up in an error for the wrong kind of variable, which none
        // of these cases has.
        int32_t n = c.numeric ? read_num_var(r.engine, "t", "m") : read_str_var(r.engine, "t", "m");
        EXPECT_EQ(n, c.number) << c.text;
        EXPECT_EQ(r.rest(), c.rest) << c.text;
    }
    // A string variable where a numeric one is required raises an error made of the title and
    // message that the caller passed in.
    ReaderFixture r;
    r.put("$1");
    auto error = r.error_of(
        [&] { read_num_var(r.engine, SJ("エラー"), SJ("movの第一引数は数字／文字変数／配列です。")); });
    EXPECT_EQ(error, "エラー: movの第一引数は数字／文字変数／配列です。");
}

TEST(Readers, DebugTrace) {
    ReaderFixture r;
    prepare(r);
    r.engine.debug.window_open = true;
    // Starting from an empty text makes the comparison below cover just the two reads that follow.
    r.engine.debug.text.clear();
    r.put("%5+?0[1][0]+[2]+score");
    read_int(r.engine);
    r.put("$2+$0");
    std::string out;
    read_str(r.engine, out);
    // Entries appear in reading order, each starting with its own line break. The array entry
    // names ?0 without its indices, and the empty $0 is still logged, with empty quotes.
    const std::string expected = "\r\n数字変数%5へアクセス：値10"
                                 "\r\n配列変数?0へアクセス：値10"
                                 "\r\n[]内の式の値2"
                                 "\r\nエイリアスscoreへアクセス：値50"
                                 "\r\n文字列変数$2へアクセス：値\"二\""
                                 "\r\n文字列変数$0へアクセス：値\"\"";
    EXPECT_EQ(cp932_to_utf8(r.engine.debug.text), expected);

    // With the window closed the same kinds of access must leave the text empty, so nothing piles
    // up while nobody is looking at it.
    r.engine.debug.window_open = false;
    r.engine.debug.text.clear();
    r.put("%5+[1]+score");
    read_int(r.engine);
    EXPECT_EQ(r.engine.debug.text, "");
}

} // namespace
} // namespace velmor
