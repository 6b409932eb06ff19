// CSV files: records written then read back, scrambling, fields across lines, the end of the
// file, archived files and closing at reset and shutdown.
#include "build_settings.h"
#include "core/lifecycle.h"
#include "script/data_commands.h"
#include "script/game_with_files.h"
#include "script/reader_fixture.h"
#include "support/archive_writer.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace velmor {
namespace {

using test::run_with_files;

// A macro and not a function, so that a failure returns from the test itself. It ends in an open
// stream expression, which lets callers append the mode or the case name with <<. The argument is
// evaluated more than once; pass a plain variable.
#define ASSERT_RAN(run) ASSERT_FALSE((run)->failed) << (run)->error_title << ": " << (run)->error_message

TEST(CsvCommands, TwoRecordsHaveOneLineEndBetweenThem) {
    // The line end belongs in front of the second record, not behind the first, so the file ends
    // right after its last field.
    auto run =
        run_with_files("csvopen \"out.csv\",\"w\" : csvwrite \"x\",1 : csvwrite \"x\",1 : csvclose\nend\n");
    ASSERT_RAN(run);
    EXPECT_EQ(run->dir.read("out.csv"), "x,1\r\nx,1");
}

TEST(CsvCommands, WriteThenReadRoundTrips) {
    // Plain and scrambled files go through the same script and must give the same values; a
    // scrambled file is read with the mode that matches its writing.
    for (const char* mode : {"w", "wc"}) {
        const std::string read_mode = std::string(mode) == "w" ? "r" : "rc";
        // The first record holds a negative number, an empty field and two-byte text; the second
        // holds an expression (%0+7 is 7), a numeric alias and a string alias. Each csvread has as
        // many targets as its record has fields, so the second starts on the second line. The file
        // is written as t.csv and opened as T.CSV, so the name must be found without regard to
        // case. The empty file list is there only to reach the definitions argument.
        auto run = run_with_files("mov $9,\"日本\" : csvopen \"t.csv\",\"" + std::string(mode) +
                                      "\"\n"
                                      "csvwrite \"name\",-5,\"\",$9 : csvwrite %0+7,n,s,\"last\"\n"
                                      "csvclose\n"
                                      "csvopen \"T.CSV\",\"" +
                                      read_mode +
                                      "\"\n"
                                      "csvread $0,%1,$2,$3 : csveof %20 : csvread %4,%5,$5,$6 : csveof %21\n"
                                      "csvclose\nend\n",
                                  {}, "numalias n,3\nstralias s,\"str\"\n");
        ASSERT_RAN(run) << mode;
        EXPECT_EQ(run->str(0), "name") << mode;
        EXPECT_EQ(run->num(1), -5) << mode;
        EXPECT_EQ(run->str(2), "") << mode << ": an empty field";
        EXPECT_EQ(run->str(3), "日本") << mode;
        EXPECT_EQ(run->num(20), 0) << mode << ": not at the end yet";
        EXPECT_EQ(run->num(4), 7) << mode;
        EXPECT_EQ(run->num(5), 3) << mode << ": a numeric alias";
        EXPECT_EQ(run->str(5), "str") << mode << ": a string alias";
        EXPECT_EQ(run->str(6), "last") << mode << ": the field at the end of the file";
        EXPECT_EQ(run->num(21), 1) << mode;
        EXPECT_EQ(run->engine().input.return_value, 0);
    }
}

TEST(CsvCommands, ScrambledFilesAreXoredWithTheKey) {
    auto run = run_with_files("csvopen \"s.csv\",\"wc\" : csvwrite \"ab\",12 : csvwrite 3\ncsvclose\nend\n");
    ASSERT_RAN(run);
    // What the same commands would write in mode "w". Commas and the line end are scrambled like
    // any other byte.
    std::string plain = "ab,12\r\n3", scrambled = run->dir.read("s.csv");
    // Must stop the test on a mismatch, since the loop below uses one index for both strings.
    ASSERT_EQ(scrambled.size(), plain.size());
    for (size_t i = 0; i < plain.size(); ++i)
        EXPECT_EQ(static_cast<unsigned char>(scrambled[i]),
                  static_cast<unsigned char>(plain[i]) ^ build::csv_key);
}

TEST(CsvCommands, ReadingFields) {
    struct Case {
        const char* what;
        std::string file;
        // Placed on the csvopen line after a colon, so it must begin with a statement and not with
        // a separator.
        std::string reads; // statements after csvopen
        std::vector<std::pair<int, int32_t>> numbers;
        std::vector<std::pair<int, std::string>> strings;
    };
    // Number targets drop blanks even inside the field, so " 1 2 " gives 12, while a string target
    // keeps them. A csvread with more targets than the line has fields goes on into the next line.
    // After "x\r\n" the first csveof still gives 0, because the line end is left to read; the next
    // csvread then gives an empty field and csveof turns 1. A script that loops on csveof
    // therefore sees one empty field after a closing line end. Past the end, numbers become 0 and
    // strings empty.
    const Case cases[] = {
        {"blanks are dropped from numbers only",
         "10, 20\n10, 20",
         "csvread %0,%1 : csvread $0,$1",
         {{0, 10}, {1, 20}},
         {{0, "10"}, {1, " 20"}}},
        {"targets run on into the next line",
         "a,b\r\nc,d\r\n",
         "csvread $0,$1,$2 : csveof %9",
         {{9, 0}},
         {{0, "a"}, {1, "b"}, {2, "c"}}},
        {"an empty field at the end of the file",
         "a,",
         "csvread $0,$1 : csveof %9",
         {{9, 1}},
         {{0, "a"}, {1, ""}}},
        {"reads past the end give empty fields",
         "1",
         "csvread %0,%1,$2 : csveof %9",
         {{0, 1}, {1, 0}, {9, 1}},
         {{2, ""}}},
        {"a line end after the last record",
         "x\r\n",
         "csvread $0 : csveof %8 : csvread $1 : csveof %9",
         {{8, 0}, {9, 1}},
         {{0, "x"}, {1, ""}}},
        {"a number field with blanks inside", " 1 2 ,\t-3\t", "csvread %0,%1", {{0, 12}, {1, -3}}, {}},
    };
    for (const auto& c : cases) {
        auto run = run_with_files("csvopen \"in.csv\",\"r\" : " + c.reads + "\ncsvclose\nend\n",
                                  {{"in.csv", c.file}});
        ASSERT_RAN(run) << c.what;
        for (const auto& [var, value] : c.numbers) EXPECT_EQ(run->num(var), value) << c.what << " %" << var;
        for (const auto& [var, value] : c.strings) EXPECT_EQ(run->str(var), value) << c.what << " $" << var;
    }
}

TEST(CsvCommands, LimitsApplyAfterReads) {
    // The file holds 500 and the limit for %10 is 0 to 100, so the value stored by csvread must be
    // cut to 100 like that of an assignment.
    auto run = run_with_files("csvopen \"in.csv\",\"r\" : csvread %10\ncsvclose\nend\n", {{"in.csv", "500"}},
                              "intlimit 10,0,100\n");
    ASSERT_RAN(run);
    EXPECT_EQ(run->num(10), 100);
}

TEST(CsvCommands, ArchivedFileIsCopiedOutAndTheCopyRemoved) {
    // The CSV exists only inside the archive, so csvopen has to find it through the `vla`
    // definition. Both runs below start from this list.
    const test::FileList files = {{"arc.vla", test::make_vla({{"data.csv", "7,eight"}})}};
    auto run = run_with_files("csvopen \"data.csv\",\"r\" : csvread %0,$0\ncsvclose\nend\n", files, "vla\n");
    ASSERT_RAN(run);
    EXPECT_EQ(run->num(0), 7);
    EXPECT_EQ(run->str(0), "eight");
    // The tests' temporary folder is the game folder, where the copy lands.
    EXPECT_FALSE(std::filesystem::exists(run->engine().paths.temp_dir / "data.csv"));

    // Without csvclose the copy has to stay, since the script may still read from it, and shutdown
    // takes over the removal. Seeing the file before shutdown gives the check after it a meaning.
    auto left_open = run_with_files("csvopen \"data.csv\",\"r\"\nend\n", files, "vla\n");
    ASSERT_RAN(left_open);
    EXPECT_TRUE(std::filesystem::exists(left_open->engine().paths.temp_dir / "data.csv"));
    shutdown_engine(left_open->engine());
    EXPECT_FALSE(std::filesystem::exists(left_open->engine().paths.temp_dir / "data.csv"));
}

TEST(CsvCommands, FileLeftOpenIsClosedAndKept) {
    // Global variables survive `reset`: the second pass opens another file, which works only
    // if the start sequence closed the first one.
    auto run = run_with_files("if %300==1 goto *again\n"
                              "mov %300,1 : csvopen \"first.csv\",\"w\" : csvwrite \"kept\" : reset\n"
                              "*again\ncsvopen \"second.csv\",\"w\" : csvwrite \"open at the end\"\nend\n");
    ASSERT_RAN(run);
    // Closing at `reset` must keep both the file and the record written before it. This one was
    // never closed by the script.
    EXPECT_EQ(run->dir.read("first.csv"), "kept");
    // The second file is still open at `end`, so here shutdown is what closes it. The engine
    // object stays readable afterwards, which the next check relies on.
    shutdown_engine(run->engine());
    EXPECT_FALSE(run->engine().data.csv.open());
    EXPECT_EQ(run->dir.read("second.csv"), "open at the end")
        << "a file written by the script is never deleted";
}

TEST(CsvCommands, NoFileOpen) {
    // csveof gives 1 without a file, so a loop that reads until the end stops, and csvclose does
    // nothing. csvread and csvwrite are stricter and raise an error, as the table in the next test
    // shows.
    auto run = run_with_files("csveof %0 : csvclose\nend\n");
    ASSERT_RAN(run);
    EXPECT_EQ(run->num(0), 1);
}

TEST(CsvCommands, Errors) {
    struct Case {
        std::string body;
        const char* message;
    };
    const Case cases[] = {
        {"csvopen \"a.csv\",\"w\" : csvopen \"b.csv\",\"w\"", "CSVファイルを二つ同時に開こうとしました。"},
        {"csvopen \"a.csv\",\"x\"", "csvopenのモードは\"r\"、\"rc\"、\"w\"、\"wc\"のどれかです。"},
        {"csvopen \"missing.csv\",\"r\"", "csvファイルが開けません。"},
        {"csvopen \"no/such/folder.csv\",\"w\"", "csvファイルが開けません。"},
        {"csvread $0", "csvファイルを開いていません。"},
        {"csvwrite 1", "csvファイルを開いていません。"},
        {"csvopen \"in.csv\",\"r\" : csvread ?0", "csvreadの指定が間違っています。"},
        {"csvopen \"in.csv\",\"r\" : csvread $4096", "文字列変数番号が範囲外です。"},
        {"csvopen \"in.csv\",\"r\" : csvread %4096", "変数番号が範囲外をさしています。"},
        {"csvopen \"in.csv\",\"r\" : csvread $0,$1", "文字列が長すぎます。"},
        {"csvopen \"o.csv\",\"w\" : csvwrite nothing", "csvwriteの指定が間違っています。"},
    };
    for (const auto& c : cases) {
        // Each case gets the same in.csv: the field `a`, then one of 8191 bytes. Only the case
        // that reads two strings gets as far as the long field and fails on its length; the other
        // reading cases stop at a bad target.
        auto run = run_with_files(c.body + "\nend\n", {{"in.csv", "a," + std::string(8191, 'x')}});
        EXPECT_TRUE(run->failed) << c.body;
        EXPECT_EQ(run->error_title, "エラー") << c.body;
        EXPECT_EQ(run->error_message, c.message) << c.body;
    }
    // Kept out of the table because its title differs, and the loop above expects one title for
    // every case.
    auto syntax = run_with_files("csveof $0\nend\n");
    EXPECT_EQ(syntax->error_title, "構文エラー");
    EXPECT_EQ(syntax->error_message, "csveofの第一引数は数字変数です。");
}

// A full disk: /dev/full takes the file's bytes and fails them, as a disk without room does.
TEST(CsvCommands, WriteFailuresAreReported) {
    // Builds by hand the state of a file opened for writing, so the commands meet a stream whose
    // writes fail. Opening /dev/full works; the error comes only when buffered bytes are passed on
    // to the device.
    auto open_full = [](Engine& e) {
        CsvFile& csv = e.data.csv;
        csv.stream.reset(std::fopen("/dev/full", "wb"));
        // Leaves only the lambda, not the test, when the device cannot be opened.
        ASSERT_TRUE(csv.stream);
        csv.name = "full.csv";
        csv.path = "/dev/full";
        csv.writing = true;
        // No record has been written yet, so no line end is due before the first one.
        csv.at_start = true;
    };
    const std::string message = "エラー: csvファイル\"full.csv\"に書き込めません。";
    {
        test::ReaderFixture f;
        open_full(f.engine);
        // The record is far smaller than a usual stdio buffer, so csvwrite can report the failure
        // itself only if it pushes the bytes out before it returns.
        EXPECT_EQ(f.error_of([&] { f.run(cmd_csvwrite, "\"record\",1"); }), message) << "a record";
    }
    {
        // What the stream still holds when the file is closed (a record cut short by the flush).
        test::ReaderFixture f;
        open_full(f.engine);
        // Written past csvwrite on purpose: the bytes wait in the buffer, and closing is the first
        // step that can fail.
        std::fputs("buffered", f.engine.data.csv.stream.get());
        EXPECT_EQ(f.error_of([&] { close_csv_file(f.engine); }), message) << "the close";
        // The file must count as closed even though closing raised an error. The second call then
        // finds nothing open and returns without one; otherwise a later shutdown would report the
        // same failure again.
        EXPECT_FALSE(f.engine.data.csv.open()) << "closed once, even when it failed";
        EXPECT_EQ(f.error_of([&] { close_csv_file(f.engine); }), std::nullopt);
    }
}

} // namespace
} // namespace velmor
