// Script image loading, the header, labels, words and position lookup.
#include "core/cp932.h"
#include "core/engine.h"
#include "core/error_report.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

namespace velmor {
namespace {

using test::EngineFixture;
using test::TempDir;

// Writes small script files to a temporary folder, loads them into one script image and compares
// its bytes, then builds labels, reads words, finds positions and reports errors on such images.
// The loading tests mostly write raw bytes themselves, while the later ones go through `load`,
// which converts UTF-8 text to CP932. Loading does not fill the label table, so build_label_table
// runs before find_label is asked. The text of an image ends at script.length, because the buffer
// goes on with a terminator and a scratch zone.
std::string image_text(const Engine& e) { return std::string(e.script.bytes.data(), e.script.length); }
std::string lfs(int n) { return std::string(static_cast<size_t>(n), '\n'); }

TEST(ScriptImage, FileRules) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files;
        std::string expected;
    };
    // Each of the 100 file numbers adds its contents and one LF, or the LF alone when the file is
    // missing. With files 0 and 1 present, 98 bare LFs remain. The text with 0x1A is split into
    // two literals because the d after it would otherwise count as another hex digit.
    const Case cases[] = {
        {"no files: one LF per file number", {}, lfs(100)},
        {"00.txt alone is file 0", {{"00.txt", "a\n"}}, "a\n" + lfs(100)},
        {"1.txt wins over 01.txt", {{"0.txt", "z"}, {"1.txt", "one"}, {"01.txt", "zero-one"}}, "z\none\n" + lfs(98)},
        {"01.txt stands in when 1.txt is missing", {{"0.txt", ""}, {"01.txt", "x"}}, "\nx\n" + lfs(98)},
        {"CR LF becomes LF, a lone CR stays", {{"0.txt", "a\r\nb\rc\r\n"}}, "a\nb\rc\n" + lfs(100)},
        {"0x1A ends the file", {{"0.txt", "keep\x1a" "drop\n"}}, "keep" + lfs(100)},
        {"names ignore case", {{"0.TXT", "up"}}, "up" + lfs(100)},
        {"file 99 is the last", {{"0.txt", "a"}, {"99.txt", "end"}, {"100.txt", "never"}},
         "a" + lfs(99) + "end\n"},
        {"a folder named like a script counts as missing", {{"0.txt/inner", "x"}}, lfs(100)},
    };
    for (const auto& c : cases) {
        TempDir dir;
        for (const auto& [name, bytes] : c.files) dir.write(name, bytes);
        EngineFixture f(dir.path());
        load_script(*f.engine);
        EXPECT_EQ(image_text(*f.engine), c.expected) << c.what;
        EXPECT_TRUE(f.engine->script.multi_file) << c.what;
        // The byte just past the text is a NUL, so reading at the end position is defined.
        EXPECT_EQ(f.engine->script.at(f.engine->script.length), '\0') << c.what;
    }
}

TEST(ScriptImage, LineEndsAtEveryAlignment) {
    // Lines of every length around the block size used by the conversion, with CR LF, lone CRs
    // and a CR at the very end.
    std::string raw, expected;
    for (int len = 0; len < 40; ++len) {
        // The letter changes with the length, so bytes copied from the wrong place show up in the
        // comparison.
        std::string line(static_cast<size_t>(len), static_cast<char>('a' + len % 26));
        raw += line + (len % 5 == 0 ? "\r" : "\r\n");
        expected += line + (len % 5 == 0 ? "\r" : "\n");
    }
    // This CR has no byte after it within the file. It must stay, and the LF added after the
    // file's contents must not be taken as its partner and swallow it.
    raw += "\r";
    expected += "\r";
    TempDir dir;
    dir.write("0.txt", raw);
    EngineFixture f(dir.path());
    load_script(*f.engine);
    EXPECT_EQ(image_text(*f.engine), expected + lfs(100));
}

TEST(ScriptImage, FileEndsAndScratchZone) {
    TempDir dir;
    dir.write("0.txt", "ab\r\n");
    dir.write("00.txt", "0123456789"); // counted by the size pass though not read
    dir.write("2.txt", "c");
    EngineFixture f(dir.path());
    load_script(*f.engine);
    const auto& img = f.engine->script;
    // An entry is the offset of the file's last byte, its added LF. File 0 becomes ab and two LFs
    // at offsets 0 to 3, the missing file 1 is the LF at 4, and file 2 takes 5 and 6.
    EXPECT_EQ(img.file_ends[0], 3);
    EXPECT_EQ(img.file_ends[1], 4);
    EXPECT_EQ(img.file_ends[2], 6);
    // The offset is built from sizes on disk, before CR LF shrinks: 4 + 10 + 1 bytes plus 512
    // gives 527, well past the 7 bytes these files really fill.
    EXPECT_EQ(img.scratch_offset, 4 + 10 + 1 + 512);
    EXPECT_GE(img.bytes.size(), static_cast<size_t>(img.scratch_offset) + 1536);
}

TEST(ScriptImage, ScrambledSingleFile) {
    TempDir dir;
    std::string plain = "*define\ngame\n";
    std::string scrambled;
    // XOR with the same key undoes itself, so scrambling here is the same step as reading it back.
    for (char c : plain) scrambled += static_cast<char>(c ^ 0x84); // the default build key of .dat
    dir.write("vlmbook.dat", scrambled);
    EngineFixture f(dir.path());
    load_script(*f.engine);
    EXPECT_FALSE(f.engine->script.multi_file);
    // A single-file script gets one LF at its end, not one for each file number.
    EXPECT_EQ(image_text(*f.engine), plain + "\n");
}

TEST(ScriptImage, Header) {
    struct Case {
        std::string header;
        int width, height, border;
        bool accepted;
    };
    // Blanks before the number are skipped, and a minus sign is no digit, so -5 reads as 0. The
    // header is case-sensitive, and mode640 is not among the modes it knows, so the value behind
    // it is not read and the border stays 200. The largest border accepted is 4094. A refused
    // border is still stored, and a number too long to hold stops at 1000000000.
    const Case cases[] = {
        {"", 640, 480, 200, true},
        {";value300", 640, 480, 300, true},
        {";value  42", 640, 480, 42, true},
        {";value-5", 640, 480, 0, true},
        {";mode800", 800, 600, 200, true},
        {";mode400,value10", 400, 300, 10, true},
        {";mode320,value0", 320, 240, 0, true},
        {";mode640,value300", 640, 480, 200, true},
        {";MODE800", 640, 480, 200, true},
        {";mode800,value4094", 800, 600, 4094, true},
        {";mode800,value4095", 800, 600, 4095, false},
        {";value99999999999999999999", 640, 480, 1000000000, false},
    };
    for (const auto& c : cases) {
        ScriptImage img;
        std::array<std::string, script_file_count> files;
        // The braces set every flag to false, so only file 0 counts as present. The files are
        // handed over in memory, and neither a folder nor an engine is involved.
        std::array<bool, script_file_count> present{};
        files[0] = c.header + "\n*define\n";
        present[0] = true;
        load_script_from_files(img, files, present);
        EXPECT_EQ(apply_script_header(img), c.accepted) << c.header;
        EXPECT_EQ(img.screen_width, c.width) << c.header;
        EXPECT_EQ(img.screen_height, c.height) << c.header;
        EXPECT_EQ(img.global_border, c.border) << c.header;
    }
}

// Keeps the folder and the engine that reads from it together. Members are destroyed in reverse
// order, so the engine goes before its folder is removed.
struct LoadedScript {
    TempDir dir;
    std::unique_ptr<EngineFixture> fixture;
    Engine& engine() { return *fixture->engine; }
};

std::unique_ptr<LoadedScript> load(const std::vector<std::pair<std::string, std::string>>& files) {
    auto s = std::make_unique<LoadedScript>();
    for (const auto& [name, bytes] : files) s->dir.write(name, utf8_to_cp932(bytes));
    s->fixture = std::make_unique<EngineFixture>(s->dir.path());
    load_script(s->engine());
    return s;
}

TEST(LabelTable, NamesPositionsAndLookup) {
    auto s = load({{"0.txt", "* Start\nmov %0,1\n*a ;note\n  *b *c\n*under_score9\n"}});
    Engine& e = s->engine();
    build_label_table(e);
    ASSERT_EQ(e.labels.entries.size(), 5u);
    std::string text = image_text(e);
    EXPECT_EQ(e.labels.entries[0].name, "start");
    // A label's position is where execution goes on: past the name, any blanks and the line break.
    // A note on the same line is not skipped, so *a points at its semicolon.
    EXPECT_EQ(e.labels.entries[0].position, static_cast<int32_t>(text.find("mov")));
    EXPECT_EQ(e.labels.entries[1].position, static_cast<int32_t>(text.find(";note")));
    EXPECT_EQ(e.labels.entries[2].name, "b");
    EXPECT_EQ(e.labels.entries[3].name, "c"); // a label after a label on the same line
    EXPECT_EQ(e.labels.entries[4].name, "under_score9");
    // Names are stored in lower case and the name asked for is matched without regard to case.
    EXPECT_EQ(find_label(e, "START"), e.labels.entries[0].position);
}

TEST(LabelTable, StarInsideACommandIsNoLabel) {
    // A star counts as a label at the start of a line, after blanks or after another label, but
    // not after a command word, where it is an argument.
    auto s = load({{"0.txt", "goto *x\n*y\n"}});
    build_label_table(s->engine());
    ASSERT_EQ(s->engine().labels.entries.size(), 1u);
    EXPECT_EQ(s->engine().labels.entries[0].name, "y");
}

TEST(LabelTable, Errors) {
    struct Case {
        std::string script;
        std::string title, message;
    };
    // The second definition differs only in case and still clashes. A name of 255 characters is
    // too long by one, since read_word accepts 254.
    const Case cases[] = {
        {"*foo\n*Foo\n", "エラー", "ラベル*fooの多重定義です。"},
        {"*" + std::string(255, 'a') + "\n", "命令エラー", "長すぎるトークンです:" + std::string(255, 'a')},
    };
    for (const auto& c : cases) {
        auto s = load({{"0.txt", c.script}});
        try {
            build_label_table(s->engine());
            // Reached only when nothing was thrown; without it a missing error would pass
            // unnoticed.
            ADD_FAILURE() << "no error for " << c.script;
        } catch (const ScriptError& err) {
            EXPECT_EQ(cp932_to_utf8(err.title), c.title);
            EXPECT_EQ(cp932_to_utf8(err.message), c.message);
        }
    }
}

TEST(LabelTable, LimitIsTenThousand) {
    std::string many;
    for (int i = 0; i < 10000; ++i) many += "*l" + std::to_string(i) + "\n";
    auto s = load({{"0.txt", many}});
    build_label_table(s->engine());
    EXPECT_EQ(s->engine().labels.entries.size(), 10000u);

    // The 10000 labels before were all different and just fitted, so the one added here is what
    // brings on the error.
    auto t = load({{"0.txt", many + "*one_more\n"}});
    try {
        build_label_table(t->engine());
        ADD_FAILURE();
    } catch (const ScriptError& err) {
        EXPECT_EQ(cp932_to_utf8(err.message), "ラベルが5000を超えました。");
    }
}

TEST(LabelTable, MissingLabel) {
    auto s = load({{"0.txt", "*a\n"}});
    build_label_table(s->engine());
    try {
        find_label(s->engine(), "define");
        ADD_FAILURE();
    } catch (const ScriptError& err) {
        EXPECT_EQ(cp932_to_utf8(err.title), "ラベルエラー");
        EXPECT_EQ(cp932_to_utf8(err.message), "ラベル*defineは存在しません");
    }
}

TEST(ReadWord, Rules) {
    struct Case {
        std::string text;
        std::string word;
        char next;
    };
    // Blanks are skipped on both sides of a word, which leaves the cursor on the next character
    // that matters. A word cannot begin with a digit: 9abc gives an empty word and the cursor
    // stays on the 9.
    const Case cases[] = {
        {"  LSP 1", "lsp", '1'}, {"btnwait2 %0", "btnwait2", '%'}, {"_x9_ ,", "_x9_", ','},
        {"9abc", "", '9'},       {"\tab\t\tc", "ab", 'c'},         {std::string(254, 'w') + ";", std::string(254, 'w'), ';'},
    };
    for (const auto& c : cases) {
        auto s = load({{"0.txt", c.text}});
        Word w = read_word(s->engine());
        EXPECT_EQ(w.view(), c.word) << c.text;
        EXPECT_EQ(s->engine().script.current(), c.next) << c.text;
    }
}

// The position walk exactly as written down for the engine: one step per byte.
ScriptLocation literal_locate(const ScriptImage& img, int32_t offset) {
    int file = 0, lines = 0, first = 0;
    for (int32_t p = 0; p < offset; ++p) {
        // One step per byte is enough, because even a missing file has its own LF and no file is
        // empty in the image.
        if (p > img.file_ends[file]) {
            ++file;
            first = lines;
        }
        if (img.bytes[p] == '\n') ++lines;
    }
    return {file, lines - first + 1};
}

TEST(Locate, AgreesWithTheByteWalkEverywhere) {
    auto s = load({{"0.txt", "a\nb\n"}, {"1.txt", ""}, {"3.txt", "x\ny\nz"}, {"10.txt", "\n\n"}});
    ScriptImage& img = s->engine().script;
    // The end position itself is included, since the cursor can stand there when the script has
    // run out.
    for (int32_t off = 0; off <= img.length; ++off) {
        ScriptLocation want = literal_locate(img, off), got = locate(img, off);
        ASSERT_EQ(got.file, want.file) << "offset " << off;
        ASSERT_EQ(got.line, want.line) << "offset " << off;
    }
}

TEST(ErrorReport, PositionLineAndExcerpt) {
    std::string three;
    for (int i = 1; i <= 14; ++i) three += "line" + std::to_string(i) + "\n";
    auto s = load({{"0.txt", "first\nsecond\nthird\n"}, {"3.txt", three}, {"04.txt", "only\n"}});
    Engine& e = s->engine();
    std::string text = image_text(e);
    auto after = [&](const std::string& what, size_t from = 0) { return text.find(what, from) + what.size(); };
    struct Case {
        size_t cursor;
        std::string expected;
    };
    // The excerpt goes back to the third LF before the cursor, or to the start of the image, and
    // stops at the cursor. Each LF in it is followed by a bar, the last one by > instead, so text
    // at the very start of the image has no mark. It does not stop at file borders: the error in
    // 04.txt shows line14 and the empty line that ends 3.txt.
    const Case cases[] = {
        {after("fir"), "0.txt line:1\nfir"},
        {after("seco"), "0.txt line:2\nfirst\n>seco"},
        {after("thi"), "0.txt line:3\nfirst\n|second\n>thi"},
        {after("line12"), "3.txt line:12\n\n|line10\n|line11\n>line12"},
        {after("onl"), "04.txt line:1\n\n|line14\n|\n>onl"},
    };
    for (const auto& c : cases) {
        e.script.cursor = static_cast<int32_t>(c.cursor);
        try {
            report_error(e, "T", "M");
            ADD_FAILURE();
        } catch (const ScriptError& err) {
            EXPECT_EQ(err.report, "M\n\n" + c.expected);
        }
    }
}

TEST(ErrorReport, ExternalCallForm) {
    auto s = load({{"0.txt", "abc\n"}});
    Engine& e = s->engine();
    e.debug.in_external_call = true;
    e.debug.external_text = "lsp 1,\"x\"";
    try {
        report_error(e, "T", "M");
    } catch (const ScriptError& err) {
        // During an external call the report gives the text of that call in place of file, line
        // and excerpt.
        EXPECT_EQ(cp932_to_utf8(err.report), "M\n\nRADada呼び出し:lsp 1,\"x\"");
    }
}

TEST(ErrorReport, LongLinesAreCutAtACharacterBoundary) {
    std::string kana;
    for (int i = 0; i < 3000; ++i) kana += "あ";
    auto s = load({{"0.txt", "x" + kana}});
    Engine& e = s->engine();
    e.script.cursor = e.script.length - 1;
    std::string excerpt = error_excerpt(std::string_view(e.script.bytes.data(), e.script.length), e.script.cursor);
    EXPECT_LE(excerpt.size(), 2001u);
    // These three bytes are U+FFFD in UTF-8, the character that stands for bytes which could not
    // be decoded.
    EXPECT_EQ(cp932_to_utf8(excerpt).find("\xef\xbf\xbd"), std::string::npos) << "split character";
}

TEST(ScriptImage, ScratchZoneGrowsForLongText) {
    auto s = load({{"0.txt", "a"}});
    std::string text(5000, 'x');
    // The result is an offset, which stays valid if the buffer has to move to grow. A pointer into
    // the bytes would not, so data() is asked for again after the call.
    int32_t at = s->engine().script.put_scratch(text);
    EXPECT_EQ(std::string(s->engine().script.bytes.data() + at, text.size()), text);
    // An LF and a NUL follow the stored text, so a reader meets a line end and then the end of the
    // script.
    EXPECT_EQ(s->engine().script.at(at + 5000), '\n');
    EXPECT_EQ(s->engine().script.at(at + 5001), '\0');
}

} // namespace
} // namespace velmor
