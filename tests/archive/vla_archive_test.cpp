// VLA archives: order of archives and entries, index and scan, prefixes, folders, damage.
#include "archive/resource_lookup.h"
#include "archive/vla_archive.h"
#include "core/engine.h"
#include "support/archive_writer.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

namespace velmor {
namespace {

using test::make_vla;
using test::VlaFile;

// Looks entries up in VLA archives in two ways, by scanning the archive tables and through an
// index built beforehand, and checks that both give the same answers except where stored names
// have capitals. The fixture's read goes from find_in_vla to read_vla_entry, and
// with_and_without_index runs a check once for each way. Damaged archives throw nothing here: they
// only make fewer names found. Offsets in a hit leave out the archive's prefix bytes, so the read
// has to add them from the engine's settings.
struct VlaTest : ::testing::Test {
    test::TempDir dir;
    test::EngineFixture fx{dir.path()};
    Engine& engine = *fx.engine;

    // Keeps two failures apart: a name that no archive holds, and an entry that was found but
    // cannot be given as plain bytes, such as an SPB picture.
    std::string read(std::string_view name) {
        auto hit = find_in_vla(engine, name);
        if (!hit) return "<missing>";
        std::vector<uint8_t> bytes;
        if (!read_vla_entry(engine, *hit, bytes)) return "<unreadable>";
        return {bytes.begin(), bytes.end()};
    }
    // Every case runs twice: scanning the archives, then through the index.
    template <typename F> void with_and_without_index(F check) {
        // The scan has to come first: once the index is built, later lookups on this engine use
        // it. VLA archives are off until this flag is set.
        engine.archives.archive_mode = true;
        check("scan");
        build_archive_index(engine);
        ASSERT_TRUE(engine.archives.index.built);
        check("index");
    }
};

TEST_F(VlaTest, FirstArchiveAndFirstEntryWin) {
    // bg\a.bmp is in two archives and dup.txt twice in one, so both rules are tested: the lower
    // archive number wins, and within an archive the earlier entry. VL2 archives do the opposite
    // on both counts.
    dir.write("arc.vla", make_vla({{"bg\\a.bmp", "zero"}, {"dup.txt", "first"}, {"dup.txt", "second"}}));
    dir.write("arc1.vla", make_vla({{"bg\\a.bmp", "one"}, {"only1.txt", "1"}}));
    dir.write("arc3.vla", make_vla({{"only3.txt", "3"}})); // arc2.vla is missing
    with_and_without_index([&](const char* how) {
        EXPECT_EQ(read("bg\\a.bmp"), "zero") << how;
        EXPECT_EQ(read("dup.txt"), "first") << how;
        EXPECT_EQ(read("only1.txt"), "1") << how;
        EXPECT_EQ(read("only3.txt"), "<missing>") << how << ": nothing after a missing archive";
        EXPECT_EQ(find_in_vla(engine, "only1.txt")->archive_path, "arc1.vla") << how;
    });
}

TEST_F(VlaTest, RequestSpellingAndStoredCase) {
    dir.write("arc.vla", make_vla({{"bg\\title.bmp", "t"}, {"Data\\Upper.TXT", "u"}}));
    with_and_without_index([&](const char* how) {
        EXPECT_EQ(read("BG/Title.BMP"), "t") << how;
        EXPECT_EQ(read("bg\\title.bmp"), "t") << how;
    });
    // The index lowers stored names; a scan compares them as stored, so only the index finds
    // an entry stored with capitals.
    test::TempDir other;
    // A second engine is needed for the scan, because the helper has already built the index in
    // the fixture's engine.
    test::EngineFixture scan_only(other.path());
    other.write("arc.vla", make_vla({{"Data\\Upper.TXT", "u"}}));
    scan_only.engine->archives.archive_mode = true;
    EXPECT_FALSE(find_in_vla(*scan_only.engine, "data\\upper.txt"));
    // The stored name here is Data\Upper.TXT, and the request also uses a slash: the index lowers
    // the one, and the lookup turns the other into a backslash.
    EXPECT_TRUE(find_in_vla(engine, "data/upper.txt"));
}

TEST_F(VlaTest, PrefixBytesAreSkipped) {
    struct Case {
        // Only a label for failure messages; the two flags are set directly below.
        const char* command;
        bool one, two;
        size_t prefix;
    };
    const Case cases[] = {
        {"vla", false, false, 0}, {"vl2", true, false, 1}, {"vl3", false, true, 2}, {"both", true, true, 3}};
    for (const auto& c : cases) {
        test::TempDir d;
        test::EngineFixture f(d.path());
        d.write("arc.vla", make_vla({{"a.txt", "alpha"}, {"b.txt", "beta"}}, c.prefix));
        Engine& e = *f.engine;
        e.archives.archive_mode = true;
        e.archives.prefix_one = c.one;
        e.archives.prefix_two = c.two;
        auto hit = find_in_vla(e, "b.txt");
        ASSERT_TRUE(hit) << c.command;
        // 6 header bytes, two 19-byte entries and the 5 bytes of "alpha" make 49 whatever the
        // prefix. With both flags on, "beta" really lies at byte 52, so the read below succeeds
        // only if it adds the 3.
        EXPECT_EQ(hit->offset, 6u + 2 * 19 + 5) << c.command << ": the offset leaves the prefix out";
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(read_vla_entry(e, *hit, bytes)) << c.command;
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "beta") << c.command;
    }
}

TEST_F(VlaTest, ArchiveFoldersAndTheAdditionalArchive) {
    engine.archives.archive_folder = "Data";
    engine.archives.additional_folder = "extra\\more";
    dir.write("data/arc.vla", make_vla({{"a.txt", "main"}}));
    dir.write("data/arc1.vla", make_vla({{"b.txt", "one"}}));
    dir.write("extra/more/arc.vla", make_vla({{"a.txt", "additional"}, {"c.txt", "c"}}));
    // Numbers 0 to 9 lie in the archive folder, and 0 has no digit in its name. Number 10 is the
    // one archive of the additional folder.
    EXPECT_EQ(vla_archive_path(engine.archives, 0), "Data\\arc.vla");
    EXPECT_EQ(vla_archive_path(engine.archives, 9), "Data\\arc9.vla");
    EXPECT_EQ(vla_archive_path(engine.archives, 10), "extra\\more\\arc.vla");
    with_and_without_index([&](const char* how) {
        // a.txt is in the additional archive too, but the numbered archives come first.
        EXPECT_EQ(read("a.txt"), "main") << how;
        EXPECT_EQ(read("b.txt"), "one") << how;
        // arc2.vla is missing, so the index never reached archive 10: its scan finds it.
        EXPECT_EQ(read("c.txt"), "c") << how;
        EXPECT_EQ(find_in_vla(engine, "c.txt")->archive, 10) << how;
    });
}

// The second build does nothing, so the index keeps describing the archive as it was. b.txt is
// missed although the file now holds it, and a.txt is still reported. An index hit is therefore
// only as good as the archive staying unchanged.
TEST_F(VlaTest, IndexIsBuiltOnce) {
    dir.write("arc.vla", make_vla({{"a.txt", "old"}}));
    engine.archives.archive_mode = true;
    build_archive_index(engine);
    dir.write("arc.vla", make_vla({{"b.txt", "new"}, {"a.txt", "xyz"}}));
    build_archive_index(engine);
    EXPECT_FALSE(find_in_vla(engine, "b.txt"));
    EXPECT_TRUE(find_in_vla(engine, "a.txt"));
}

TEST_F(VlaTest, DamagedArchivesShortenWhatIsFound) {
    const std::string good = make_vla({{"a.txt", "aaaa"}, {"b.txt", "bbbb"}, {"c.txt", "cccc"}});
    // Two stored bytes that claim to unpack to 0x7fffffff: the size must be refused before anyone
    // sets aside memory for it.
    std::string huge_lzss = make_vla({{"z.txt", "zz", 2, 0x7fffffff}, {"c.txt", "cccc"}});
    struct Case {
        const char* what;
        std::string archive;
        const char* expect; // found names, in order a b c
    };
    // Damage to the header or the table loses the whole archive: 32 bytes hold the complete entry
    // of a.txt, yet it is not found either, and one name of 256 bytes hides the a.txt behind it.
    // Damage that concerns one entry's data loses that entry alone.
    const Case cases[] = {
        {"intact", good, "abc"},
        {"header cut", good.substr(0, 5), ""},
        {"entry table cut", good.substr(0, 6 + 19 + 7), ""},
        {"data cut", good.substr(0, good.size() - 2), "ab"},
        {"offset past the end", make_vla({{"a.txt", "aaaa", 0, -1, 0x7ffffff0}, {"b.txt", "bbbb"}}), "b"},
        {"stored unpacked past the end", make_vla({{"a.txt", "aaaa", 0, 100000}, {"c.txt", "cccc"}}), "c"},
        {"LZSS unpacked size beyond any stream", huge_lzss, "c"},
        {"name of 256 bytes", make_vla({{std::string(256, 'n'), "x"}, {"a.txt", "aaaa"}}), ""},
    };
    for (const auto& c : cases) {
        test::TempDir d;
        d.write("arc.vla", c.archive);
        for (bool indexed : {false, true}) {
            // A fresh engine for each pass, so that the scan never meets an index left by another
            // one.
            test::EngineFixture f(d.path());
            Engine& e = *f.engine;
            e.archives.archive_mode = true;
            if (indexed) build_archive_index(e);
            std::string found;
            for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
                auto hit = find_in_vla(e, name);
                std::vector<uint8_t> bytes;
                // A name counts only if it is found and its bytes can be read, so it does not
                // matter which of the two steps turns a damaged entry away.
                if (hit && read_vla_entry(e, *hit, bytes)) found += name[0];
            }
            EXPECT_EQ(found, c.expect) << c.what << (indexed ? " (index)" : " (scan)");
        }
    }
}

TEST_F(VlaTest, CompressedEntries) {
    const std::string text = "compressed text, compressed text, compressed text";
    // A picture of 4 by 3 pixels at three bytes each, 36 in all. The one odd byte keeps it from
    // being a single flat colour.
    std::vector<uint8_t> bgr(4 * 3 * 3, 0x40);
    bgr[5] = 0xff;
    dir.write("arc.vla", make_vla({{"t.txt", test::lzss_encode(text), 2, static_cast<int64_t>(text.size())},
                                   {"p.bmp", test::spb_encode(4, 3, bgr), 1, 0},
                                   {"s.bmp", "plain"}}));
    engine.archives.archive_mode = true;
    // This entry goes through the LZSS decoder on the way; read_vla_stored, used below, hands
    // bytes over as they lie in the archive.
    EXPECT_EQ(read("t.txt"), text);
    EXPECT_EQ(read("p.bmp"), "<unreadable>") << "SPB entries are pictures, not bytes";
    // The picture decoders take SPB entries as stored.
    std::vector<uint8_t> stored;
    ASSERT_TRUE(read_vla_stored(engine, *find_in_vla(engine, "p.bmp"), stored));
    const std::string spb = test::spb_encode(4, 3, bgr);
    EXPECT_EQ(std::string(stored.begin(), stored.end()), spb);
    // For an entry that was never packed, stored bytes and plain bytes are the same.
    ASSERT_TRUE(read_vla_stored(engine, *find_in_vla(engine, "s.bmp"), stored));
    EXPECT_EQ(std::string(stored.begin(), stored.end()), "plain");
}

} // namespace
} // namespace velmor
