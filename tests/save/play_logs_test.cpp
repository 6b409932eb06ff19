// The file log and the label log: normalised entries, bounds, their files and damaged files.
#include "build_settings.h"
#include "core/cp932.h"
#include "core/engine.h"
#include "save/persistence_test_support.h"
#include "save/play_logs.h"

#include <gtest/gtest.h>

namespace velmor {
namespace {

using test::run_once;
using test::TempDir;

// Checks the file log and the label log from the bottom up: first the list in memory, then its
// encoded bytes, then whole engine runs sharing one game folder. scramble XORs each byte with the
// build's key, which lets the format tests spell expected files by hand instead of trusting the
// encoder to check itself. Applying it twice gives the input back. The last test relies on
// shutdown to write the files and on read_logs to bring them into the next run.
std::string scramble(std::string s) {
    for (auto& c : s) c = static_cast<char>(static_cast<unsigned char>(c) ^ build::log_scramble_key);
    return s;
}

// Upper-casing and turning `/` into `\` gives the first two names the same key, so the second add
// leaves the list as it was. The full-width letter stays as it is while the ASCII extension is
// upper-cased.
TEST(PlayLogs, OneEntryPerNormalisedName) {
    PlayLogs logs;
    logs.add_file("cg/ev01.bmp");
    logs.add_file("CG\\EV01.BMP");
    logs.add_file(SJ("画像/ａ.bmp"));
    EXPECT_EQ(logs.files.entries, (std::vector<std::string>{"CG\\EV01.BMP", SJ("画像\\ａ.BMP")}));
    EXPECT_TRUE(logs.has_file("Cg/Ev01.Bmp"));
    // Files and labels are separate lists: a name logged as a file is unknown as a label.
    EXPECT_FALSE(logs.has_label("cg/ev01.bmp"));
    // A trail byte that looks like a lower-case letter is part of its character.
    const std::string two_byte = "\x82\x61";
    // 0x61 alone is `a`. Upper-casing byte by byte would make it 0x41 and turn the pair into
    // another one.
    EXPECT_EQ(log_key(two_byte), two_byte);
}

TEST(PlayLogs, Bounds) {
    LogList log;
    // One byte over the limit: the entry is dropped whole, not shortened to fit.
    log.add(std::string(max_log_entry_bytes + 1, 'a'));
    EXPECT_TRUE(log.entries.empty());
    log.add(std::string(max_log_entry_bytes, 'a'));
    // The long entry holds the first place, so 1 to max_log_entries - 1 fill the list and the last
    // five adds are refused.
    for (size_t i = 1; i < max_log_entries + 5; ++i) log.add(std::to_string(i));
    EXPECT_EQ(log.entries.size(), max_log_entries);
    // This is the first number refused. It would be present if a full list made room by dropping
    // its oldest entry.
    EXPECT_FALSE(log.contains(std::to_string(max_log_entries)));
}

TEST(PlayLogs, FileFormat) {
    LogList log;
    log.add("start");
    log.add(SJ("ラベル"));
    const std::string bytes = encode_log(log);
    // The count is in decimal and ends with LF. Entries follow with nothing between them, and
    // their quotes are not scrambled.
    EXPECT_EQ(bytes, "2\n\"" + scramble("START") + "\"\"" + scramble(SJ("ラベル")) + "\"");
    LogList back;
    decode_log(back, bytes);
    EXPECT_EQ(back.entries, log.entries);
    EXPECT_EQ(encode_log(LogList{}), "0\n");
}

TEST(PlayLogs, DamagedFiles) {
    const std::string a = "\"" + scramble("A") + "\"", b = "\"" + scramble("B") + "\"";
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<std::string> expected;
    };
    // The count is an upper limit, and reading stops at the first entry that is not well formed,
    // keeping those before it. An over-long entry is different: it is skipped and the next one is
    // still read. A count that is out of range gives an empty log, not a clamped one.
    const Case cases[] = {
        {"written on Windows", "2\r\n" + a + b, {"A", "B"}},
        {"fewer entries than counted", "5\n" + a + b, {"A", "B"}},
        {"more entries than counted", "1\n" + a + b, {"A"}},
        {"negative count", "-1\n" + a, {}},
        {"count past the bound", "10001\n" + a, {}},
        {"huge count", "99999999999999999999\n" + a, {}},
        {"no count", a, {}},
        {"unterminated entry", "2\n" + a + "\"" + scramble("B"), {"A"}},
        {"junk between entries", "2\n" + a + "x" + b, {"A"}},
        {"entry too long", "2\n\"" + scramble(std::string(600, 'L')) + "\"" + b, {"B"}},
        {"empty file", "", {}},
    };
    for (const auto& c : cases) {
        LogList log;
        decode_log(log, c.bytes);
        EXPECT_EQ(log.entries, c.expected) << c.what;
    }
}

TEST(PlayLogs, KeptAcrossRunsInTheLogFolder) {
    TempDir game;
    game.write("0.txt", test::minimal_script);
    std::filesystem::create_directory(game.path() / "sv");
    // Order matters: read_logs looks in the folder that set_save_folder chose, and reads a log if
    // its switch is on.
    auto switch_on = [](Engine& e) {
        // `filelog`, `labellog` and `savedir` in the definition block, then its end.
        e.logs.file_logging = e.logs.label_logging = true;
        set_save_folder(e, "sv");
        read_logs(e);
    };
    run_once(game.path(), [&](Engine& e) {
        switch_on(e);
        e.logs.add_file("bg/a.bmp");
        e.logs.add_label("start");
    });
    EXPECT_EQ(game.read("sv/Vlmrflog.dat"), encode_log([] {
                  LogList l;
                  l.add("BG\\A.BMP");
                  return l;
              }()));
    EXPECT_TRUE(std::filesystem::exists(game.path() / "sv" / "Vlmrllog.dat"));

    run_once(game.path(), [&](Engine& e) {
        switch_on(e);
        // Nothing was added in this run yet, so the entry can only come from the file.
        EXPECT_TRUE(e.logs.has_file("BG\\A.BMP"));
        EXPECT_TRUE(e.logs.has_label("START"));
        e.logs.add_file("bg/b.bmp");
    });
    LogList files;
    decode_log(files, game.read("sv/Vlmrflog.dat"));
    // The entry read from the file comes first and the new one after it: shutdown writes the whole
    // list, not just this run's names.
    EXPECT_EQ(files.entries, (std::vector<std::string>{"BG\\A.BMP", "BG\\B.BMP"}));

    // Without `filelog` the log is neither read nor written.
    const std::string before = game.read("sv/Vlmrflog.dat");
    run_once(game.path(), [](Engine& e) {
        set_save_folder(e, "sv");
        read_logs(e);
        EXPECT_FALSE(e.logs.has_file("BG\\A.BMP"));
        // If the log were written in this run, this name would change the file's bytes.
        e.logs.add_file("bg/c.bmp");
    });
    EXPECT_EQ(game.read("sv/Vlmrflog.dat"), before);
}

} // namespace
} // namespace velmor
