// The English glosses: every Japanese text in the engine's sources has one (or is known to be no
// message), they match the messages as shown, and script errors print them on stderr.
#include "core/cp932.h"
#include "core/message_glosses.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace velmor {
namespace {

// The string literals of a C++ source outside comments, adjacent literals joined, escapes undone.
std::vector<std::string> literals_of(const std::string& src) {
    // A single pass from left to right. Comments are skipped before quotes are looked at, and a
    // string is consumed whole, so a quote in a comment or a "//" in a string misleads neither.
    std::vector<std::string> out;
    bool joinable = false; // only blanks since the last literal ended
    for (size_t i = 0; i < src.size();) {
        char c = src[i];
        if (src.compare(i, 2, "//") == 0) {
            i = src.find('\n', i);
            if (i == std::string::npos) break;
            continue;
        }
        if (src.compare(i, 2, "/*") == 0) {
            i = src.find("*/", i + 2);
            if (i == std::string::npos) break;
            i += 2;
            continue;
        }
        if (c == '\'') { // a character literal
            // Steps over three characters for 'a' and four for '\n'. Without this, the character
            // literal '"' would open a string.
            i += src[i + 1] == '\\' ? 4 : 3;
            joinable = false;
            continue;
        }
        if (c == '"') {
            std::string text;
            for (++i; i < src.size() && src[i] != '"'; ++i) {
                if (src[i] == '\\' && i + 1 < src.size()) {
                    ++i;
                    // The character after a backslash is taken here, so \" adds a quote and does
                    // not end the literal.
                    text += src[i] == 'n' ? '\n' : src[i] == 't' ? '\t' : src[i];
                    continue;
                }
                text += src[i];
            }
            ++i;
            // "ab" and "cd" on two lines give one entry, "abcd", as the compiler would see it. A
            // comment between them does not part them either.
            if (joinable && !out.empty())
                out.back() += text;
            else
                out.push_back(text);
            joinable = true;
            continue;
        }
        // Any other character, such as a comma, parts two literals.
        if (c != ' ' && c != '\n' && c != '\t') joinable = false;
        ++i;
    }
    return out;
}

bool japanese(const std::string& s) {
    // Plain char may be signed, and a UTF-8 byte such as 0xE3 would then be negative and never
    // reach 0x80.
    return std::any_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

std::vector<std::string> pieces_of(const std::string& pattern) {
    // Starts with one empty piece, so n insertions always give n + 1 pieces: "a%sb%s" gives "a",
    // "b" and "".
    std::vector<std::string> pieces(1);
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern.compare(i, 2, "%s") == 0) {
            pieces.emplace_back();
            ++i;
        } else {
            pieces.back() += pattern[i];
        }
    }
    return pieces;
}

// Found in the sources, not listed by hand: a message added anywhere fails here until glossed.
TEST(MessageGlosses, EveryJapaneseTextInTheSourcesHasAGloss) {
    std::set<std::string> covered;
    for (const MessageGloss& g : message_glosses()) {
        covered.insert(g.japanese);
        // Code that builds a message by concatenation holds only the parts between the insertions,
        // so each part counts as covered too. Empty ones are left out.
        for (const auto& p : pieces_of(g.japanese))
            if (!p.empty()) covered.insert(p);
    }
    for (const char* t : texts_without_gloss()) covered.insert(t);

    std::vector<std::string> missing;
    size_t found = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(VELMOR_SOURCE_DIR "/src")) {
        const auto ext = entry.path().extension();
        if (ext != ".cpp" && ext != ".h") continue;
        // The glosses' own source would be checked against itself.
        if (entry.path().filename() == "message_glosses.cpp") continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        for (const auto& lit : literals_of(text.str())) {
            if (!japanese(lit)) continue;
            ++found;
            // The joined literal must equal a covered text exactly, so rewording a message in the
            // sources fails here until its gloss follows.
            if (!covered.count(lit))
                missing.push_back(entry.path().lexically_relative(VELMOR_SOURCE_DIR).string() + ": \"" + lit +
                                  "\"");
        }
    }
    // If the scan found next to nothing, `missing` would be empty and the test would pass without
    // checking anything.
    EXPECT_GT(found, 200u) << "the sources' messages were not found";
    std::string list;
    // All gaps are gathered first, so one run lists every text still to be glossed.
    for (const auto& m : missing) list += "  " + m + "\n";
    EXPECT_TRUE(missing.empty()) << missing.size()
                                 << " Japanese texts have no English gloss in src/core/message_glosses.cpp:\n"
                                 << list;
}

TEST(MessageGlosses, GlossesKeepTheirInsertions) {
    std::set<std::string> seen;
    for (const MessageGloss& g : message_glosses()) {
        EXPECT_TRUE(seen.insert(g.japanese).second) << "twice: " << g.japanese;
        // Equal piece counts mean equally many %s on both sides. The array index message below has
        // three values, so four pieces each.
        EXPECT_EQ(pieces_of(g.japanese).size(), pieces_of(g.english).size()) << g.japanese;
    }
    struct Case {
        std::string message, gloss;
    };
    // Messages are given as shown, with values filled in, and the values must turn up in the
    // gloss. The last two rows, a text already in English and an unknown Japanese one, get an
    // empty gloss.
    const Case cases[] = {
        {"ラベル*nowhereは存在しません", "label *nowhere does not exist"},
        {"movの第一引数は数字／文字変数／配列です。",
         "the first argument of mov must be a numeric or string variable or an array element"},
        {"addsの第一引数は数字変数です。", "the first argument of adds must be a numeric variable"},
        {"不正な命令\"frob\"です。", "unknown command \"frob\""},
        {"配列の添字が宣言された範囲を超えています（第2次元 最大値3 指定値9）",
         "array index out of the declared range (dimension 2, largest 3, given 9)"},
        {"ファイルの終端に達しました。", "the script ran past its end (missing end or goto)"},
        {"ファイルbad.oggを開けません。",
         "cannot open the file bad.ogg (it is missing, damaged, or in a format that is not read)"},
        {"ロード失敗!", "loading failed! (the picture is damaged, or in a format neither the engine nor an "
                        "image plug-in reads)"},
        {"\"x\" is not built yet (sound)", ""},
        {"だれも知らない文", ""},
    };
    // `gloss_of` takes the message in cp932, while the gloss comes back as plain English text.
    for (const auto& c : cases) EXPECT_EQ(gloss_of(utf8_to_cp932(c.message)), c.gloss) << c.message;
}

TEST(MessageGlosses, ScriptErrorsStartWithFileLineAndTheGloss) {
    test::TempDir dir;
    // The goto stands on the fifth line of the script, which is where the 5 in both expected texts
    // comes from.
    dir.write("0.txt", utf8_to_cp932("*define\ngame\n*start\nbg black,1\ngoto *nowhere\n"));
    const std::string report = "ラベルエラー: ラベル*nowhereは存在しません\n\n0.txt line:5\n";
    const std::string headline = "0.txt:5: ラベルエラー: ラベル*nowhereは存在しません\n";
    auto english = test::run_velmor({"--headless", dir.path().string()}, {"LC_ALL=C.UTF-8"});
    EXPECT_EQ(english.status, 1);
    // `rfind` with position 0 matches only at the start, so this checks a prefix and allows more
    // output after it. The indented gloss stands between the headline and the report.
    EXPECT_EQ(english.err.rfind(headline + "  label error: label *nowhere does not exist\n" + report, 0), 0u)
        << english.err;
    // Under a Japanese locale the report follows the headline directly, with no gloss line between
    // them.
    auto japanese_run = test::run_velmor({"--headless", dir.path().string()}, {"LC_ALL=ja_JP.UTF-8"});
    EXPECT_EQ(japanese_run.err.rfind(headline + report, 0), 0u) << japanese_run.err;
}

} // namespace
} // namespace velmor
