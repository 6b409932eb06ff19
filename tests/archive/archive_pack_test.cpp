// velmor-pack: round trips through each archive format, damaged and hostile archives, scrambling.
#include "archive/archive_pack.h"
#include "build_settings.h"
#include "core/cp932.h"
#include "support/archive_writer.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

namespace velmor {
namespace {

namespace fs = std::filesystem;
using test::run_program;
using test::TempDir;

// Runs the velmor-pack program as a separate process and judges it by its exit status, its printed
// text and the files it leaves. The helper pack puts the program's path in front of the arguments
// and returns the status with the captured output. The round trip creates, lists and extracts the
// same archive, then extracts one entry by name; the damage and prefix cases build their archives
// with the writer helpers instead. Scrambled scripts are compared byte by byte and then run in the
// engine.
test::RunResult pack(const std::vector<std::string>& args) {
    std::vector<std::string> argv{VELMOR_PACK_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_program(argv);
}

// Gives n bytes that compress well but are not plain text: a seven-byte cycle that includes NUL
// and 0xFF, raised by 0, 1 or 2 in turn every 97 bytes. At i = 98 the cycle is back at 'a' and 98
// / 97 is 1, so the byte is 'b'.
std::string repetitive(size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += static_cast<char>("abcab\0\xff"[i % 7] + (i / 97) % 3);
    return s;
}

TEST(VelmorPack, EveryFormatGivesBackWhatWasPacked) {
    struct Case {
        const char* archive;
        bool compress;
        const char* coding; // of the repetitive file in the listing
    } cases[] = {
        {"arc.vla", false, "stored"},
        {"ARC1.VLA", true, "lzss"},
        {"00.vl2", false, "stored"},
        {"data.arc", false, "stored"},
    };
    // The picture's length is given as 10 because its bytes end in two NULs, which a plain literal
    // would lose. Entry 1 is used again by index below, so the order matters.
    const std::vector<std::pair<std::string, std::string>> files = {
        {"room.png", std::string("\x89PNG\r\n\x1a\n\0\0", 10)},
        {"Voice/A01.ogg", repetitive(5000)},
        {"漢字.txt", SJ("かな")},
        {"empty.dat", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.archive);
        TempDir src, out, work;
        for (const auto& [name, bytes] : files) src.write(name, bytes);
        const std::string archive = (work.path() / c.archive).string();
        std::vector<std::string> create{"create", archive, "-C", src.path().string()};
        if (c.compress) create.push_back("--compress");
        // Voice is passed as a folder, and its file must appear in the listing with the folder's
        // name in front.
        for (const char* p : {"room.png", "Voice", "漢字.txt", "empty.dat"}) create.push_back(p);
        auto made = pack(create);
        ASSERT_EQ(made.status, 0) << made.err;

        auto listed = pack({"list", archive});
        ASSERT_EQ(listed.status, 0) << listed.err;
        std::string coding = c.coding;
        // The listing's coding column is six wide, the length of "stored", so "lzss" needs two
        // spaces after it to match.
        coding.resize(6, ' ');
        EXPECT_NE(listed.out.find("      5000 " + coding + " voice\\a01.ogg\n"), std::string::npos)
            << listed.out;
        EXPECT_NE(listed.out.find(" 漢字.txt\n"), std::string::npos) << listed.out;
        EXPECT_NE(listed.out.find("room.png"), std::string::npos) << listed.out;

        auto got = pack({"extract", archive, "-C", out.path().string()});
        ASSERT_EQ(got.status, 0) << got.err;
        for (const auto& [name, bytes] : files) {
            std::string lowered = name;
            // Packing lowers names, so Voice/A01.ogg comes back as voice/a01.ogg. The cast matters
            // because tolower is undefined for negative values, which the UTF-8 bytes of 漢字 are
            // where char is signed.
            for (auto& ch : lowered) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            EXPECT_EQ(out.read(lowered), bytes) << lowered;
        }
        // One entry by name, written the way a script names it.
        TempDir one;
        auto single = pack({"extract", archive, "-C", one.path().string(), "VOICE/a01.ogg"});
        ASSERT_EQ(single.status, 0) << single.err;
        EXPECT_EQ(one.read("voice/a01.ogg"), files[1].second);
        EXPECT_FALSE(fs::exists(one.path() / "room.png"));
        // A name the archive does not hold is a failure of the run, status 1, not a silent
        // success.
        EXPECT_EQ(pack({"extract", archive, "-C", one.path().string(), "missing.png"}).status, 1);
    }
}

TEST(VelmorPack, DamagedAndHostileArchivesAreErrorsThatWriteNothingOutside) {
    TempDir work, out;
    // The LZSS case claims 1000000 unpacked bytes from two stored ones. Sixteen bits hold at most
    // one item, and the longest copy, 13 bits, gives 17 bytes, so the entry cannot be whole.
    struct Case {
        const char* name;
        std::string bytes;
        // Damage to the archive's structure is reported for the archive as a whole; damage to one
        // entry's data names that entry.
        const char* message;
    } cases[] = {
        {"cut.vla", make_vla({{"a.txt", "hello"}}).substr(0, 9), "not a readable archive"},
        {"past.vla", make_vla({{"a.txt", "hello", 0, -1, 100}}), "entry a.txt"},
        {"mark.vl2", "\x05\0\0\0x", "not a readable archive"},
        {"climb.vl2", make_vl2({{"..\\..\\evil.txt", "x"}}), "would leave the folder"},
        {"abs.arc", make_simple_archive({{"/tmp/evil.txt", "x"}}), "would leave the folder"},
        {"lzss.vla", make_vla({{"big.bin", "ab", 2, 1000000}}), "entry big.bin"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        work.write(c.name, c.bytes);
        auto r = pack({"extract", (work.path() / c.name).string(), "-C", (out.path() / "x").string()});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    EXPECT_FALSE(fs::exists(out.path() / "evil.txt"));
    EXPECT_FALSE(fs::exists(work.path() / "evil.txt"));
    // Status 2 is for a command line that is not understood, apart from the 1 that bad archives
    // give.
    EXPECT_EQ(pack({"frobnicate"}).status, 2);
    auto help = pack({"--help"});
    EXPECT_EQ(help.status, 0);
    for (const char* word : {"create", "list", "extract", "script", "--compress", "--prefix", "Exit status"})
        EXPECT_NE(help.out.find(word), std::string::npos) << word;
}

TEST(VelmorPack, VlaPrefixBytesAreSkipped) {
    TempDir work, out;
    work.write("arc.vla", make_vla({{"a.txt", "hello"}}, 2));
    // Without --prefix the two extra bytes are taken for the start of the header, and the archive
    // does not read.
    EXPECT_EQ(pack({"list", (work.path() / "arc.vla").string()}).status, 1);
    auto r =
        pack({"extract", (work.path() / "arc.vla").string(), "--prefix", "2", "-C", out.path().string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(out.read("a.txt"), "hello");
}

// The scrambled file runs as the text files did: the same statements and the same end.
TEST(VelmorPack, AScrambledScriptRunsAsItsTextFilesDid) {
    TempDir game, shipped;
    game.write("0.txt", "*define\r\nglobalon\r\ngame\r\n*start\r\nmov %200,7\r\ngoto *two\r\n");
    game.write("01.txt", "*two\nadd %200,1\nend\n");
    auto r = pack({"script", game.path().string(), (shipped.path() / "vlmbook.dat").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string bytes = shipped.read("vlmbook.dat");
    std::string plain;
    // XOR with the same key undoes itself, so this gives back the plain script. Line ends come out
    // as a lone line feed: the CR LF pairs of 0.txt lose their CR.
    for (char c : bytes) plain += static_cast<char>(c ^ build::dat_key);
    // The engine's image of the folder: each of the hundred files ends with a line feed (the
    // last one the engine adds itself to a scrambled script).
    EXPECT_EQ(plain, "*define\nglobalon\ngame\n*start\nmov %200,7\ngoto *two\n\n*two\nadd %200,1\nend\n" +
                         std::string(98, '\n'));
    // The shipped folder holds only vlmbook.dat, so the statements can come from nowhere else. The
    // goto crosses from the first text file into the second, and 7 + 1 leaves 8 in variable 200,
    // which globalon has saved in gloval.sav.
    auto run = test::run_velmor({"--headless", shipped.path().string()});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(test::read_gloval_sav(shipped.path() / "gloval.sav").numbers[200], 8);

    // Only the output name differs from the first call: its extension picks the key. The first
    // plain byte is the '*' of *define.
    auto zat = pack({"script", game.path().string(), (shipped.path() / "vlmbook.zat").string()});
    ASSERT_EQ(zat.status, 0) << zat.err;
    EXPECT_EQ(static_cast<unsigned char>(shipped.read("vlmbook.zat")[0]), '*' ^ build::zat_key);
    TempDir none;
    // A folder without script text is a failed run (1), not a misused command line (2).
    EXPECT_EQ(pack({"script", none.path().string()}).status, 1);
}

} // namespace
} // namespace velmor
