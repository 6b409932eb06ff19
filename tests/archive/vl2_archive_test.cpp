// VL2 archives: the later-wins index, name rules, damaged archives.
#include "archive/resource_lookup.h"
#include "archive/vl2_archive.h"
#include "core/cp932.h"
#include "core/engine.h"
#include "core/error_report.h"
#include "support/archive_writer.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

namespace velmor {
namespace {

using test::make_vl2;

// Builds VL2 archives in a temporary game folder, has the engine index them, and looks entries up
// through that index. The archives must be written before build_archive_indexes runs, since it
// reads their tables and is also what turns VL2 mode on. Damage to a table is thrown as an error
// while indexing; an entry whose data runs past the end of the file only drops out of the lookup.
struct Vl2Test : ::testing::Test {
    test::TempDir dir;
    test::EngineFixture fx{dir.path()};
    Engine& engine = *fx.engine;

    // Finding and reading are separate steps, and each failure has its own marker, so a test can
    // tell an entry absent from the index from one whose bytes could not be read.
    std::string read(std::string_view name) {
        auto hit = find_in_vl2(engine, name);
        if (!hit) return "<missing>";
        std::vector<uint8_t> bytes;
        if (!read_vl2_entry(engine, *hit, bytes)) return "<unreadable>";
        return {bytes.begin(), bytes.end()};
    }
};

TEST_F(Vl2Test, LaterArchivesAndLaterEntriesWin) {
    dir.write("00.vl2",
              make_vl2({{"bg\\a.bmp", "zero"}, {"only0.txt", "0"}, {"dup.txt", "x"}, {"dup.txt", "y"}}));
    // The gap from 01 to 04 does not end the search, unlike with VLA archives, where the first
    // missing number does.
    dir.write("05.vl2", make_vl2({{"BG\\A.bmp", "five"}})); // 01..04 missing
    build_archive_indexes(engine);
    ASSERT_TRUE(engine.archives.vl2_mode);
    EXPECT_EQ(read("bg\\a.bmp"), "five");
    EXPECT_EQ(find_in_vl2(engine, "Bg\\A.BMP")->archive_file, "05.vl2");
    EXPECT_EQ(read("only0.txt"), "0");
    EXPECT_EQ(read("dup.txt"), "y");
    EXPECT_EQ(read("bg/a.bmp"), "<missing>") << "no separator conversion in the VL2 index";
    auto hit = find_in_vl2(engine, "dup.txt");
    // Data start: 4 + entries (14 + 15 + 13 + 13) + 'e' = 60; then "zero", "0", "x", "y".
    EXPECT_EQ(hit->offset, 66u);
    EXPECT_EQ(hit->size, 1u);
}

TEST_F(Vl2Test, OffOnlyWithout00) {
    // A lone 01.vl2 is ignored: it is 00.vl2 that switches the mode on.
    dir.write("01.vl2", make_vl2({{"a.txt", "a"}}));
    build_archive_indexes(engine);
    EXPECT_FALSE(engine.archives.vl2_mode);
    EXPECT_EQ(read("a.txt"), "<missing>");
}

TEST_F(Vl2Test, DamagedArchivesAreReported) {
    const std::string good = make_vl2({{"a.txt", "aaaa"}, {"b.txt", "bbbb"}});
    std::string bad_mark = good;
    // Byte 4 is the first after the four-byte data start, where the first entry's mark belongs.
    bad_mark[4] = 'x';
    // The cuts follow the table's layout. 8 bytes leave the data start, a mark and "a.t"; 13 leave
    // the whole name with its terminator and two of the four size bytes. A name of 256 bytes is
    // too long even though the archive is otherwise whole.
    const std::pair<const char*, std::string> cases[] = {
        {"short data start", good.substr(0, 3)},
        {"no end mark", good.substr(0, 4)},
        {"wrong byte where an entry begins", bad_mark},
        {"end of file inside a name", good.substr(0, 8)},
        {"size cut", good.substr(0, 4 + 7 + 2)},
        {"name of 256 bytes", make_vl2({{std::string(256, 'n'), "x"}})},
    };
    for (const auto& [what, bytes] : cases) {
        test::TempDir d;
        d.write("00.vl2", make_vl2({{"fine.txt", "f"}}));
        // 00.vl2 is good, so the error must name the archive that is damaged and not the first one
        // read.
        d.write("03.vl2", bytes);
        test::EngineFixture f(d.path());
        try {
            build_archive_indexes(*f.engine);
            ADD_FAILURE() << what << ": no error";
        } catch (const ScriptError& e) {
            EXPECT_EQ(cp932_to_utf8(e.message), "アーカイブ\"03.vl2\"が壊れています！") << what;
            EXPECT_EQ(cp932_to_utf8(e.title), "エラー");
        }
    }
}

TEST_F(Vl2Test, EntriesPastTheEndAreNotFound) {
    std::string archive = make_vl2({{"a.txt", "aaaa"}, {"b.txt", "bbbb"}});
    // One byte less leaves b.txt with three of its four bytes. Its table entry is intact, so
    // indexing succeeds and a.txt still reads.
    dir.write("00.vl2", archive.substr(0, archive.size() - 1));
    build_archive_indexes(engine);
    EXPECT_EQ(read("a.txt"), "aaaa");
    EXPECT_EQ(read("b.txt"), "<missing>");
}

} // namespace
} // namespace velmor
