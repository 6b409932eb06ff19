// Every error of the readers, the expression evaluator and the variable commands, with its title
// and message.
#include "reader_fixture.h"

#include <gtest/gtest.h>

namespace velmor {
namespace {

using test::ReaderFixture;

enum class Use { Comma, Int, Atom, Str, Term, Label, Color, NumVar, StrVar, Dim, Movl, Intlimit, NumAlias, StrAlias };

void use(Engine& e, Use u) {
    std::string s;
    switch (u) {
    case Use::Comma: expect_comma(e); break;
    case Use::Int: read_int(e); break;
    case Use::Atom: read_int_atom(e); break;
    case Use::Str: read_str(e, s); break;
    case Use::Term: read_str_term(e, s); break;
    case Use::Label: read_label(e, s); break;
    case Use::Color: read_color(e); break;
    case Use::NumVar: read_num_var(e, SJ("エラー"), SJ("getbgmvolの第一引数は数字変数です。")); break;
    case Use::StrVar: read_str_var(e, SJ("エラー"), SJ("文字列変数が必要です")); break;
    case Use::Dim: cmd_dim(e); break;
    case Use::Movl: cmd_movl(e); break;
    case Use::Intlimit: cmd_intlimit(e); break;
    case Use::NumAlias: cmd_numalias(e); break;
    case Use::StrAlias: cmd_stralias(e); break;
    }
}

const std::string a8190(max_string_bytes, 'a');

TEST(ReaderErrors, TitleAndMessage) {
    struct Case {
        Use use;
        std::string text;
        std::string error; // "title: message"
    };
    const std::string syntax = "構文エラー: ", plain = "エラー: ";
    const std::string bad_expr = plain + "式が間違っています", parens = plain + "式のカッコの対応が間違っています";
    const std::string count = plain + "配列の添字指定が間違っています。";
    const Case cases[] = {
        {Use::Comma, "5", syntax + "コンマが必要なところにコンマが有りません。"},
        {Use::Comma, ":", syntax + "コンマが必要なところにコンマが有りません。"},
        {Use::Int, "%-1", plain + "変数番号が範囲外をさしています。"},
        {Use::Int, "%4096", plain + "変数番号が範囲外をさしています。"},
        {Use::Atom, "[1+2,", plain + "数値の記述に間違いがあります"},
        {Use::Int, "1234567890123456789", syntax + "数字が長すぎます。:1234567890123456789"},
        {Use::Int, "-1234567890123456789", syntax + "数字が長すぎます。:1234567890123456789"},
        {Use::Int, "abc", syntax + "数字がくるべきところに数字がありません。"},
        {Use::Int, "1+", syntax + "数字がくるべきところに数字がありません。"},
        {Use::Int, "\"5\"", syntax + "数字がくるべきところに数字がありません。"},
        {Use::Term, "\"abc", syntax + "文字列中に改行が有ります。"},
        {Use::Term, "\"" + a8190 + "a\"", syntax + "文字列が長すぎます。:" + a8190 + "a"},
        {Use::Term, "$4096", plain + "文字列変数番号が範囲外です。"},
        {Use::Term, "$-1", plain + "文字列変数番号が範囲外です。"},
        {Use::Term, "(\"a.bmp\" \"x\" \"y\"", plain + "ファイル文字列指定は(\"ファイル名\")という形式です。"},
        {Use::Term, "[*a \"x\" \"y\"", plain + "ファイル文字列指定は(\"ファイル名\")という形式です。"},
        {Use::Term, "abc", syntax + "文字列が来るべきところに文字列がありません。"},
        {Use::Term, "5", syntax + "文字列が来るべきところに文字列がありません。"},
        {Use::Str, "\"" + a8190 + "\"+\"" + a8190 + "\"", plain + "文字列が長すぎます。"},
        {Use::Str, "\"" + a8190 + "\"+\"a\"", plain + "文字列が長すぎます。"},
        {Use::Label, "\"abc\"", "実行時エラー: ラベル名を指定すべきところで文字列が代わりに指定されましたが、"
                                "文字列の先頭が*ではありません。"},
        {Use::Label, "\"\"", "実行時エラー: ラベル名を指定すべきところで文字列が代わりに指定されましたが、"
                             "文字列の先頭が*ではありません。"},
        {Use::Label, "start", syntax + "ラベル名が来るべきところにラベル名が来ませんでした。"},
        {Use::Color, "#12345g", syntax + "カラー指定が間違っています。HTMLと同じ形式（例：#75fe1b）で指定してください。"},
        {Use::Color, "#123", syntax + "カラー指定が間違っています。HTMLと同じ形式（例：#75fe1b）で指定してください。"},
        {Use::Color, "\"#12345\"", syntax + "カラー指定が間違っています。HTMLと同じ形式（例：#75fe1b）で指定してください。"},
        {Use::Color, "\"\"", syntax + "カラー指定が間違っています。HTMLと同じ形式（例：#75fe1b）で指定してください。"},
        {Use::NumVar, "$1", plain + "getbgmvolの第一引数は数字変数です。"},
        {Use::NumVar, "%4096", plain + "変数番号が範囲外をさしています。"},
        {Use::StrVar, "%1", plain + "文字列変数が必要です"},
        {Use::StrVar, "$4096", plain + "文字列変数番号が範囲外です。"},
        // The expression evaluator.
        {Use::Int, "*3", bad_expr},
        {Use::Int, "1+*2", bad_expr},
        {Use::Int, "mod 3", bad_expr},
        {Use::Int, "(*3)", bad_expr},
        {Use::Int, "(1+2", parens},
        {Use::Int, "((1)", parens},
        {Use::Int, "1)", parens},
        {Use::Int, "2 (3)", parens},
        {Use::Int, "1)+(2", bad_expr},
        {Use::Int, "1/0", plain + "式の中で0による割り算をしようとしました。"},
        {Use::Int, "7/-2", plain + "式の中で0による割り算をしようとしました。"}, // 7/0 - 2
        {Use::Int, "1 mod 0", plain + "式の中で0で割った余りを求めようとしました。"},
        {Use::Int, "(0-2147483647-1)/(0-1)", plain + "式の割り算の結果が範囲を超えました（-2147483648/-1）。"},
        {Use::Int, std::string(300, '[') + "1" + std::string(300, ']'), plain + "式や文字列の入れ子が深すぎます。"},
        {Use::Int, std::string(300, '%') + "0", plain + "式や文字列の入れ子が深すぎます。"},
        {Use::Str, std::string(300, '(') + "\"a\"", plain + "式や文字列の入れ子が深すぎます。"},
        // Arrays (?0 is declared as [4][2] below).
        {Use::Int, "?0[1", plain + "配列変数指定が間違っています。"},
        {Use::Int, "?0[1 2]", plain + "配列変数指定が間違っています。"},
        {Use::Int, "?0[1]", count},
        {Use::Int, "?0[1][1][1]", count},
        {Use::Int, "?0", count},
        {Use::Int, "?9[0]", count},
        {Use::Int, "?0" + [] { std::string s; for (int i = 0; i < 21; ++i) s += "[0]"; return s; }(), count},
        {Use::Int, "?0[5][0]", plain + "配列の添字が宣言された範囲を超えています（第1次元 最大値4 指定値5）"},
        {Use::Int, "?0[0][-1]", plain + "配列の添字が宣言された範囲を超えています（第2次元 最大値2 指定値-1）"},
        {Use::Dim, "?0[3]", plain + "配列変数の二重宣言です。"},
        {Use::Dim, "%0[3]", plain + "Dim文の第一引数は~数字です。"},
        {Use::Dim, "?1" + [] { std::string s; for (int i = 0; i < 21; ++i) s += "[0]"; return s; }(),
         plain + "配列の次元が多すぎます（最大20次元）。"},
        {Use::Dim, "?1[99999][99999]", plain + "配列が大きすぎます（全配列で最大33554432要素）。"},
        {Use::Dim, "?1[2147483647][2147483647][2147483647]", plain + "配列が大きすぎます（全配列で最大33554432要素）。"},
        {Use::Dim, "?1[33554431]", plain + "配列が大きすぎます（全配列で最大33554432要素）。"}, // with ?0's 15
        {Use::Dim, "?1[3][-2]", plain + "配列の大きさの指定が間違っています（第2次元 最大値-2）"},
        {Use::Movl, "%0,1,2", plain + "movlの第一引数は?数字です。"},
        {Use::Movl, "?0,1,2", count},
        {Use::Movl, "?0[4][0],1,2", count},
        {Use::Movl, "?0[5],1,2,3", plain + "配列の添字が宣言された範囲を超えています（第1次元 最大値4 指定値5）"},
        {Use::Intlimit, "4096,0,1", plain + "変数番号が範囲外をさしています。"},
        {Use::Intlimit, "-1,0,1", plain + "変数番号が範囲外をさしています。"},
        {Use::Intlimit, "%1,0,1", plain + "変数番号が範囲外をさしています。"}, // %1 holds 5000: the atom is its value
        {Use::NumAlias, "taken,1", plain + "数字エイリアスtakenが二重定義されています。"},
        {Use::StrAlias, "Taken,\"1\"", plain + "文字列エイリアスtakenが二重定義されています。"},
        {Use::NumAlias, "x 1", syntax + "コンマが必要なところにコンマが有りません。"},
    };
    for (const auto& c : cases) {
        ReaderFixture r;
        r.engine.vars.numbers[1] = 5000;
        r.run(cmd_dim, "?0[4][2]");
        r.run(cmd_numalias, "taken,1");
        r.run(cmd_stralias, "taken,\"1\"");
        r.put(c.text);
        EXPECT_EQ(r.error_of([&] { use(r.engine, c.use); }), c.error) << cp932_to_utf8(c.text.substr(0, 60));
        EXPECT_EQ(r.engine.readers.depth, 0) << c.text.substr(0, 60);
    }
}

TEST(ReaderErrors, EmptyExpressionAtTheImageEnd) {
    ReaderFixture r;
    for (const char* text : {"", "1+", "(1+2"}) {
        r.put_unterminated(text);
        EXPECT_TRUE(r.error_of([&] { read_int(r.engine); })) << text;
    }
    r.put_unterminated("");
    EXPECT_EQ(r.error_of([&] { read_int(r.engine); }), "エラー: 式が間違っています");
    r.put_unterminated("(1+2");
    EXPECT_EQ(r.error_of([&] { read_int(r.engine); }), "エラー: 式のカッコの対応が間違っています");
    r.put_unterminated("\"abc");
    std::string s;
    EXPECT_EQ(r.error_of([&] { read_str(r.engine, s); }), "構文エラー: 文字列中に改行が有ります。");
}

TEST(ReaderErrors, AliasTablesFull) {
    ReaderFixture r;
    auto& v = r.engine.vars;
    for (int i = 0; i < max_aliases; ++i) {
        std::string name = "n" + std::to_string(i);
        v.numeric_alias_index.emplace(name, i);
        v.numeric_aliases.push_back({name, i});
        v.string_alias_index.emplace(name, i);
        v.string_aliases.push_back({name, ""});
    }
    EXPECT_EQ(r.error_of([&] { r.run(cmd_numalias, "more,1"); }), "エラー: 数字エイリアスが多すぎます。");
    EXPECT_EQ(r.error_of([&] { r.run(cmd_stralias, "more,\"\""); }), "エラー: 文字列エイリアスが多すぎます。");
}

} // namespace
} // namespace velmor
