// File existence, whole-file reading, creating and removing files, INI values, the registry and
// the string at the end of a save file.
#include "script/game_with_files.h"
#include "script/ini_file.h"
#include "support/archive_writer.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace velmor {
namespace {

using test::run_with_files;

// The expansion ends in an open stream expression, so a caller can append more text with <<.
// ASSERT_FALSE returns from the enclosing function on failure, which limits the macro to functions
// returning void.
#define ASSERT_RAN(run) ASSERT_FALSE((run)->failed) << (run)->error_title << ": " << (run)->error_message

TEST(FileCommands, FileExistLooksAtLooseFilesAndArchives) {
    // The script spells the loose file with other case and a backslash, so %0 becomes 1 only if
    // names are matched without regard to either. packed.txt exists solely inside arc.vla, which
    // the vla line in the define block brings into the search.
    auto run = run_with_files("fileexist %0,\"Data\\Loose.TXT\" : fileexist %1,\"packed.txt\" : "
                              "fileexist %2,\"missing.txt\" : fileexist %3,\"data\"\nend\n",
                              {{"data/loose.txt", "x"}, {"arc.vla", test::make_vla({{"packed.txt", "y"}})}},
                              "vla\n");
    ASSERT_RAN(run);
    EXPECT_EQ(run->num(0), 1);
    EXPECT_EQ(run->num(1), 1);
    EXPECT_EQ(run->num(2), 0);
    EXPECT_EQ(run->num(3), 0) << "a folder is not a file";
}

TEST(FileCommands, ReadFile) {
    // 8191 bytes is the largest size readfile accepts; the loop below shows that one byte more
    // stops the script.
    const std::string exact(8191, 'a');
    // $3 is filled beforehand so that an untouched variable can be told from one set to empty. The
    // explicit length 11 for nul.txt keeps the NUL and the five bytes after it in the file;
    // without it the string would end at hello.
    auto run =
        run_with_files("mov $3,\"kept\"\n"
                       "readfile $0,\"nul.txt\" : readfile $1,\"exact.txt\" : readfile $2,\"packed.txt\" : "
                       "readfile $3,\"missing.txt\"\nend\n",
                       {{"nul.txt", std::string("hello\0world", 11)},
                        {"exact.txt", exact},
                        {"arc.vla", test::make_vla({{"packed.txt", "from the archive"}})}},
                       "vla\n");
    ASSERT_RAN(run);
    EXPECT_EQ(run->str(0), "hello") << "up to the first NUL";
    EXPECT_EQ(run->str(1), exact);
    EXPECT_EQ(run->str(2), "from the archive");
    EXPECT_EQ(run->str(3), "kept") << "a missing file leaves the variable alone";

    // The size limit has to hold on both paths, for a loose file and for one inside an archive.
    // EXPECT rather than ASSERT lets the second name run even when the first one fails.
    for (const char* name : {"big.txt", "packed_big.txt"}) {
        auto big = run_with_files("readfile $0,\"" + std::string(name) + "\"\nend\n",
                                  {{"big.txt", std::string(8192, 'b')},
                                   {"arc.vla", test::make_vla({{"packed_big.txt", std::string(8192, 'b')}})}},
                                  "vla\n");
        EXPECT_TRUE(big->failed) << name;
        EXPECT_EQ(big->error_title, "エラー");
        EXPECT_EQ(big->error_message, "読み込もうとしているファイルが大きすぎます。");
    }
}

TEST(FileCommands, CreateAndRemove) {
    // None of these calls may stop the script: creating a file in a folder that does not exist,
    // removing a missing file and naming a folder are all passed over without an error.
    auto run =
        run_with_files("filecreate \"new.txt\" : filecreate \"Full.txt\" : filecreate \"no\\such\\dir.txt\"\n"
                       "fileremove \"GONE.txt\" : fileremove \"never.txt\" : fileremove \"folder\"\nend\n",
                       {{"full.txt", "content"}, {"gone.txt", "x"}, {"folder/inside.txt", "x"}});
    ASSERT_RAN(run);
    const auto& dir = run->dir.path();
    // This has to be an ASSERT because file_size throws when the file is missing.
    ASSERT_TRUE(std::filesystem::exists(dir / "new.txt"));
    EXPECT_EQ(std::filesystem::file_size(dir / "new.txt"), 0u);
    EXPECT_EQ(run->dir.read("full.txt"), "") << "an existing file is emptied, found without regard to case";
    EXPECT_FALSE(std::filesystem::exists(dir / "no"));
    EXPECT_FALSE(std::filesystem::exists(dir / "gone.txt"));
    EXPECT_TRUE(std::filesystem::exists(dir / "folder/inside.txt")) << "folders are not removed";
}

TEST(FileCommands, IniValues) {
    // Two sections differ only in case. The lookup ignores case and stays with the first match, so
    // late, which stands in the second one, comes back empty. Blanks around a key and its value
    // are trimmed, while quotes are removed and keep the blanks inside them.
    const std::string text = "; comment\r\n"
                             "[Other]\r\n"
                             "name=other\r\n"
                             "[Game]\r\n"
                             "  Name = Velmor Quest  \r\n"
                             "quoted=\"  padded  \"\r\n"
                             "empty=\r\n"
                             "[game]\r\n"
                             "late=only in the second section\r\n";
    struct Case {
        const char* section;
        const char* key;
        const char* value;
    };
    const Case cases[] = {{"game", "name", "Velmor Quest"},
                          {"GAME", "quoted", "  padded  "},
                          {"Game", "empty", ""},
                          {"Other", "name", "other"},
                          {"Game", "missing", ""},
                          {"none", "name", ""},
                          {"game", "late", ""}};
    for (const auto& c : cases)
        EXPECT_EQ(ini_value(text, c.section, c.key), c.value) << c.section << "/" << c.key;
    // A value that is too long is cut to the limit and is not an error.
    EXPECT_EQ(ini_value("[s]\nk=" + std::string(300, 'v'), "s", "k").size(), max_ini_value_bytes);

    // %9 holds 1, so $%9+1 addresses $2. The missing none.ini yields an empty string and the
    // script goes on.
    auto run = run_with_files(
        "getini $0,\"Config.INI\",\"game\",\"name\" : getini $1,\"none.ini\",\"game\",\"name\" : "
        "mov %9,1 : getini $%9+1,\"config.ini\",\"other\",\"name\"\nend\n",
        {{"config.ini", text}});
    ASSERT_RAN(run);
    EXPECT_EQ(run->str(0), "Velmor Quest");
    EXPECT_EQ(run->str(1), "");
    EXPECT_EQ(run->str(2), "other") << "the variable number is a whole expression";
}

TEST(FileCommands, RegistryValuesAreMissing) {
    // The preset shows that getreg clears its target when there is no value, unlike readfile,
    // which leaves the target as it was.
    auto run = run_with_files("mov $0,\"old\" : getreg $0,\"Software\\Game\",\"Value\"\nend\n");
    ASSERT_RAN(run);
    EXPECT_EQ(run->str(0), "");
}

// getsavestr reports through the return value, 0 for found and 1 for not found, and a failed read
// empties $0 without raising an error. Presetting $0 to old makes that visible.
TEST(FileCommands, SaveString) {
    struct Case {
        const char* what;
        // A std::string is needed because the first case holds a NUL byte in the middle, where a
        // plain char pointer would end.
        std::string file; // save1.dat; empty = none
        const char* text;
        int32_t result;
    };
    // The first file has an earlier quoted text, old, and a NUL before the wanted one, so a search
    // from the front or one that stops at the NUL would fail. The closing star is required: the
    // same quotes without it give result 1.
    const Case cases[] = {
        {"the text between the last two quotes", std::string("\x01\x02\"old\"") + '\0' + "data\"Chapter 3\"*",
         "Chapter 3", 0},
        {"an empty text", "\"\"*", "", 0},
        {"no star at the end", "\"text\"", "", 1},
        {"one quote only", "x\"text*", "", 1},
        {"no file", "", "", 1},
    };
    for (const auto& c : cases) {
        test::FileList files;
        // An empty content string means the file is not written at all, so the last case tests a
        // missing save file and not an empty one.
        if (!c.file.empty()) files.push_back({"save1.dat", c.file});
        auto run = run_with_files("mov $0,\"old\" : getsavestr $0,1\nend\n", files);
        ASSERT_RAN(run) << c.what;
        EXPECT_EQ(run->str(0), c.text) << c.what;
        EXPECT_EQ(run->engine().input.return_value, c.result) << c.what;
    }
}

} // namespace
} // namespace velmor
