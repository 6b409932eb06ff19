// Every error of the readers, the expression evaluator and the variable commands, with its title
// and message.
#include "reader_fixture.h"

#include <gtest/gtest.h>

namespace velmor {
namespace {

using test::ReaderFixture;

// Each reader or command as a step on the text at the cursor.
using Use = void (*)(Engine&);
// This has to live at namespace scope: the lambdas below must convert to plain function pointers,
// which a capturing lambda cannot do. Its content is never checked and carries over from one case
// to the next.
std::string out;
// The wrappers drop the return value or supply extra arguments so that every reader fits Use.
// expect_comma and the cmd_ handlers already have that shape and go into the table directly.
const Use use_int = [](Engine& e) { read_int(e); };
const Use use_atom = [](Engine& e) { read_int_atom(e); };
const Use use_str = [](Engine& e) { read_str(e, out); };
const Use use_term = [](Engine& e) { read_str_term(e, out); };
const Use use_label = [](Engine& e) { read_label(e, out); };
const Use use_color = [](Engine& e) { read_color(e); };
// The title and message passed in apply when the text is not a numeric variable, as with $1. A bad
// number such as %4096 raises the reader's own range error instead.
const Use use_num_var = [](Engine& e) {
    read_num_var(e, SJ("エラー"), SJ("getbgmvolの第一引数は数字変数です。"));
};
const Use use_str_var = [](Engine& e) { read_str_var(e, SJ("エラー"), SJ("文字列変数が必要です")); };

// The longest string the readers accept, 8190 bytes. One more byte inside a literal and one more
// byte gained by joining are reported with different messages.
const std::string a8190(max_string_bytes, 'a');

TEST(ReaderErrors, TitleAndMessage) {
    struct Case {
        Use use;
        std::string text;
        std::string error; // "title: message"
    };
    // Shared beginnings of the expected texts, in the title: message form that error_of builds.
    const std::string syntax = "構文エラー: ", plain = "エラー: ";
    const std::string bad_expr = plain + "式が間違っています",
                      parens = plain + "式のカッコの対応が間違っています";
    const std::string count = plain + "配列の添字指定が間違っています。";
    // Declared sizes are highest indices, so ?0[4][2] has 5*3 = 15 elements. ?1[33554431] alone
    // would be exactly 33554432 elements, the limit, and fails because the total covers all
    // arrays. Three sizes of 2147483647 multiply to 2^93, which would wrap to 0 in 64 bits, so the
    // limit must hold before the product overflows. A number is rejected at its 19th digit, and
    // the message quotes no more than that.
    const Case cases[] = {
        {expect_comma, "5", syntax + "コンマが必要なところにコンマが有りません。"},
        {expect_comma, ":", syntax + "コンマが必要なところにコンマが有りません。"},
        {use_int, "%-1", plain + "変数番号が範囲外をさしています。"},
        {use_int, "%4096", plain + "変数番号が範囲外をさしています。"},
        {use_atom, "[1+2,", plain + "数値の記述に間違いがあります"},
        {use_int, "1234567890123456789", syntax + "数字が長すぎます。:1234567890123456789"},
        {use_int, "-1234567890123456789", syntax + "数字が長すぎます。:1234567890123456789"},
        {use_int, "99999999999999999999", syntax + "数字が長すぎます。:9999999999999999999"},
        {use_int, "abc", syntax + "数字がくるべきところに数字がありません。"},
        {use_int, "1+", syntax + "数字がくるべきところに数字がありません。"},
        {use_int, "\"5\"", syntax + "数字がくるべきところに数字がありません。"},
        {use_term, "\"abc", syntax + "文字列中に改行が有ります。"},
        {use_term, "\"" + a8190 + "a\"", syntax + "文字列が長すぎます。:" + a8190 + "a"},
        {use_term, "$4096", plain + "文字列変数番号が範囲外です。"},
        {use_term, "$-1", plain + "文字列変数番号が範囲外です。"},
        {use_term, "(\"a.bmp\" \"x\" \"y\"", plain + "ファイル文字列指定は(\"ファイル名\")という形式です。"},
        {use_term, "[*a \"x\" \"y\"", plain + "ファイル文字列指定は(\"ファイル名\")という形式です。"},
        {use_term, "abc", syntax + "文字列が来るべきところに文字列がありません。"},
        {use_term, "5", syntax + "文字列が来るべきところに文字列がありません。"},
        {use_str, "\"" + a8190 + "\"+\"" + a8190 + "\"", plain + "文字列が長すぎます。"},
        {use_str, "\"" + a8190 + "\"+\"a\"", plain + "文字列が長すぎます。"},
        {use_label, "\"abc\"",
         "実行時エラー: ラベル名を指定すべきところで文字列が代わりに指定されましたが、"
         "文字列の先頭が*ではありません。"},
        {use_label, "\"\"",
         "実行時エラー: ラベル名を指定すべきところで文字列が代わりに指定されましたが、"
         "文字列の先頭が*ではありません。"},
        {use_label, "start", syntax + "ラベル名が来るべきところにラベル名が来ませんでした。"},
        {use_color, "#12345g",
         syntax + "カラー指定が間違っています。HTMLと同じ形式（例：#75fe1b）で指定してください。"},
        {use_color, "#123",
         syntax + "カラー指定が間違っています。HTMLと同じ形式（例：#75fe1b）で指定してください。"},
        {use_color, "\"#12345\"",
         syntax + "カラー指定が間違っています。HTMLと同じ形式（例：#75fe1b）で指定してください。"},
        {use_color, "\"\"",
         syntax + "カラー指定が間違っています。HTMLと同じ形式（例：#75fe1b）で指定してください。"},
        {use_num_var, "$1", plain + "getbgmvolの第一引数は数字変数です。"},
        {use_num_var, "%4096", plain + "変数番号が範囲外をさしています。"},
        {use_str_var, "%1", plain + "文字列変数が必要です"},
        {use_str_var, "$4096", plain + "文字列変数番号が範囲外です。"},
        // The expression evaluator.
        {use_int, "*3", bad_expr},
        {use_int, "1+*2", bad_expr},
        {use_int, "mod 3", bad_expr},
        {use_int, "(*3)", bad_expr},
        {use_int, "(1+2", parens},
        {use_int, "((1)", parens},
        {use_int, "1)", parens},
        {use_int, "2 (3)", parens},
        {use_int, "1)+(2", bad_expr},
        {use_int, "1/0", plain + "式の中で0による割り算をしようとしました。"},
        {use_int, "7/-2", plain + "式の中で0による割り算をしようとしました。"}, // 7/0 - 2
        {use_int, "1 mod 0", plain + "式の中で0で割った余りを求めようとしました。"},
        {use_int, "(0-2147483647-1)/(0-1)", plain + "式の割り算の結果が範囲を超えました（-2147483648/-1）。"},
        {use_int, std::string(300, '[') + "1" + std::string(300, ']'),
         plain + "式や文字列の入れ子が深すぎます。"},
        {use_int, std::string(300, '%') + "0", plain + "式や文字列の入れ子が深すぎます。"},
        {use_int,
         [] {
             // An index is a whole expression, so every ?0[ opens another level inside the one
             // before it. The depth limit must stop this before the text runs out, or the error
             // would be a different one.
             std::string s;
             for (int i = 0; i < 300; ++i) s += "?0[";
             return s;
         }(),
         plain + "式や文字列の入れ子が深すぎます。"},
        {use_str, std::string(300, '(') + "\"a\"", plain + "式や文字列の入れ子が深すぎます。"},
        // Arrays (?0 is declared as [4][2] below).
        {use_int, "?0[1", plain + "配列変数指定が間違っています。"},
        {use_int, "?0[1 2]", plain + "配列変数指定が間違っています。"},
        {use_int, "?0[1]", count},
        {use_int, "?0[1][1][1]", count},
        {use_int, "?0", count},
        {use_int, "?9[0]", count},
        {use_int,
         "?0" +
             [] {
                 // 21 indices are more than any array can have, but on reading the complaint is
                 // that the count does not fit the declaration.
                 std::string s;
                 for (int i = 0; i < 21; ++i) s += "[0]";
                 return s;
             }(),
         count},
        {use_int, "?0[5][0]", plain + "配列の添字が宣言された範囲を超えています（第1次元 最大値4 指定値5）"},
        {use_int, "?0[0][-1]",
         plain + "配列の添字が宣言された範囲を超えています（第2次元 最大値2 指定値-1）"},
        {cmd_dim, "?0[3]", plain + "配列変数の二重宣言です。"},
        {cmd_dim, "%0[3]", plain + "Dim文の第一引数は~数字です。"},
        {cmd_dim,
         "?1" +
             [] {
                 // One dimension above the maximum of 20; cmd_dim has its own message for this.
                 std::string s;
                 for (int i = 0; i < 21; ++i) s += "[0]";
                 return s;
             }(),
         plain + "配列の次元が多すぎます（最大20次元）。"},
        {cmd_dim, "?1[99999][99999]", plain + "配列が大きすぎます（全配列で最大33554432要素）。"},
        {cmd_dim, "?1[2147483647][2147483647][2147483647]",
         plain + "配列が大きすぎます（全配列で最大33554432要素）。"},
        {cmd_dim, "?1[33554431]", plain + "配列が大きすぎます（全配列で最大33554432要素）。"}, // with ?0's 15
        {cmd_dim, "?1[3][-2]", plain + "配列の大きさの指定が間違っています（第2次元 最大値-2）"},
        {cmd_movl, "%0,1,2", plain + "movlの第一引数は?数字です。"},
        {cmd_movl, "?0,1,2", count},
        {cmd_movl, "?0[4][0],1,2", count},
        {cmd_movl, "?0[5],1,2,3",
         plain + "配列の添字が宣言された範囲を超えています（第1次元 最大値4 指定値5）"},
        {cmd_intlimit, "4096,0,1", plain + "変数番号が範囲外をさしています。"},
        {cmd_intlimit, "-1,0,1", plain + "変数番号が範囲外をさしています。"},
        {cmd_intlimit, "%1,0,1",
         plain + "変数番号が範囲外をさしています。"}, // %1 holds 5000: the atom is its value
        {cmd_numalias, "taken,1", plain + "数字エイリアスtakenが二重定義されています。"},
        {cmd_stralias, "Taken,\"1\"", plain + "文字列エイリアスtakenが二重定義されています。"},
        {cmd_numalias, "x 1", syntax + "コンマが必要なところにコンマが有りません。"},
    };
    // All setup comes before put(), since each run() moves the cursor to its own text. An error in
    // the setup is not caught here and would fail the whole test.
    for (const auto& c : cases) {
        ReaderFixture r;
        // 5000 lies above the highest variable number, 4095, so cmd_intlimit with %1 as its target
        // has to fail.
        r.engine.vars.numbers[1] = 5000;
        r.run(cmd_dim, "?0[4][2]");
        r.run(cmd_numalias, "taken,1");
        // The same name is registered as a numeric and as a string alias without complaint,
        // because the two kinds are kept in separate tables.
        r.run(cmd_stralias, "taken,\"1\"");
        r.put(c.text);
        // The comparison also fails when no error is raised, since an empty optional never equals
        // a string. The case text is cut to 60 bytes because some cases are over 16000 bytes long.
        EXPECT_EQ(r.error_of([&] { c.use(r.engine); }), c.error) << cp932_to_utf8(c.text.substr(0, 60));
        // The nesting counter must be back at 0 even after a throw. If levels stayed counted,
        // later readers on the same engine would reach the depth limit too early.
        EXPECT_EQ(r.engine.readers.depth, 0) << c.text.substr(0, 60);
    }
}

TEST(ReaderErrors, EmptyExpressionAtTheImageEnd) {
    ReaderFixture r;
    // This pass asks merely that reading stops with some error and does not run past the NUL that
    // ends the image. The exact messages are checked below for the two texts where they matter.
    for (const char* text : {"", "1+", "(1+2"}) {
        r.put_unterminated(text);
        EXPECT_TRUE(r.error_of([&] { read_int(r.engine); })) << text;
    }
    r.put_unterminated("");
    EXPECT_EQ(r.error_of([&] { read_int(r.engine); }), "エラー: 式が間違っています");
    r.put_unterminated("(1+2");
    EXPECT_EQ(r.error_of([&] { read_int(r.engine); }), "エラー: 式のカッコの対応が間違っています");
    // The NUL ends an open string literal just as a line end does, with the same message.
    r.put_unterminated("\"abc");
    std::string s;
    EXPECT_EQ(r.error_of([&] { read_str(r.engine, s); }), "構文エラー: 文字列中に改行が有ります。");
}

TEST(ReaderErrors, AliasTablesFull) {
    ReaderFixture r;
    auto& v = r.engine.vars;
    // The tables are filled directly instead of through the commands. The index must hold each
    // name's position in the vector, so both are extended in step with the same i.
    for (int i = 0; i < max_aliases; ++i) {
        std::string name = "n" + std::to_string(i);
        v.numeric_alias_index.emplace(name, i);
        v.numeric_aliases.push_back({name, i});
        v.string_alias_index.emplace(name, i);
        v.string_aliases.push_back({name, ""});
    }
    // more is a new name, so the duplicate check cannot be what raises the error; the table size
    // must be.
    EXPECT_EQ(r.error_of([&] { r.run(cmd_numalias, "more,1"); }), "エラー: 数字エイリアスが多すぎます。");
    EXPECT_EQ(r.error_of([&] { r.run(cmd_stralias, "more,\"\""); }),
              "エラー: 文字列エイリアスが多すぎます。");
}

} // namespace
} // namespace velmor
