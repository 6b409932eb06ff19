// Lookup order across loose files and archives, expansion into the temporary folder, the
// settings commands' limits and the plug-in exports.
#include "archive/archive_settings.h"
#include "archive/resource_lookup.h"
#include "core/atomic_file.h"
#include "core/cp932.h"
#include "core/engine.h"
#include "core/error_report.h"
#include "support/archive_writer.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

namespace velmor {
namespace {

using test::make_vl2;
using test::make_vla;

// Checks where the engine finds a resource by name, and what it does when it has to copy one out
// to the temporary folder. Each test writes loose files and archives into a game folder, turns on
// the archive settings or registers a plug-in archive, builds the indexes where it needs them, and
// then asks through the same calls the engine offers. Files must be in place before the indexes
// are built. Errors are thrown as ScriptError with cp932 text; error_of catches them and gives the
// message in UTF-8, or a marker when nothing was thrown.
std::string error_of(const std::function<void()>& f) {
    try {
        f();
    } catch (const ScriptError& e) {
        return cp932_to_utf8(e.message);
    }
    return "<no error>";
}

// An unreadable file gives a marker instead of an empty string, so it cannot pass for a file that
// is really empty.
std::string file_text(const std::filesystem::path& path) {
    std::string bytes;
    return read_whole_file(path, bytes) ? bytes : "<unreadable>";
}

// Member order counts: the engine is built on dir, so dir must come first, and on the way out the
// engine is destroyed before the folders it uses.
struct ResourceTest : ::testing::Test {
    test::TempDir dir;
    test::TempDir temp;
    test::EngineFixture fx{dir.path()};
    Engine& engine = *fx.engine;
    // Expansion gets a folder of its own, apart from the game folder, so the tests can look at
    // exactly what was written.
    ResourceTest() { engine.paths.temp_dir = temp.path(); }

    // Missing and empty stay apart: a resource of no bytes gives "", one not found gives the
    // marker.
    std::string read(std::string_view name) {
        std::vector<uint8_t> bytes;
        return read_resource(engine, name, bytes) ? std::string(bytes.begin(), bytes.end()) : "<missing>";
    }
};

TEST_F(ResourceTest, LooseFileThenVl2ThenVla) {
    dir.write("Loose.txt", "loose");
    // Each name lies in every place of lower rank as well, with other contents, so the text read
    // back tells which place won: loose.txt is also in the VLA, both.txt in both archives.
    dir.write("arc.vla", make_vla({{"loose.txt", "vla"}, {"both.txt", "vla"}, {"vla.txt", "vla"}}));
    dir.write("00.vl2", make_vl2({{"both.txt", "vl2"}}));
    EXPECT_FALSE(resource_exists(engine, "vla.txt")) << "archives are off until enabled";
    engine.archives.archive_mode = true;
    build_archive_indexes(engine);
    EXPECT_EQ(read("loose.txt"), "loose");
    EXPECT_EQ(read("both.txt"), "vl2");
    EXPECT_EQ(read("vla.txt"), "vla");
    EXPECT_EQ(read("none.txt"), "<missing>");
    for (const char* name : {"LOOSE.TXT", "both.txt", "vla.txt"})
        EXPECT_TRUE(resource_exists(engine, name)) << name;
    EXPECT_FALSE(resource_exists(engine, "none.txt"));
}

TEST_F(ResourceTest, ExpansionOfVlaEntries) {
    const std::string text = "a text that was compressed, a text that was compressed";
    // The number after the contents is the entry's kind: 2 is LZSS, 1 is an SPB picture, and 9 is
    // a kind the engine does not know.
    dir.write("arc.vla", make_vla({{"bgm\\track.ogg", "ogg bytes"},
                                   {"sub\\deep\\notes.txt", test::lzss_encode(text), 2,
                                    static_cast<int64_t>(text.size())},
                                   {"pic.bmp", test::spb_encode(1, 1, {1, 2, 3}), 1, 0},
                                   {"odd.bin", "ignored", 9, 7}}));
    engine.archives.archive_mode = true;
    build_archive_indexes(engine);
    auto copy = expand_resource(engine, "BGM/Track.ogg");
    ASSERT_TRUE(copy);
    EXPECT_EQ(*copy, temp.path() / "Track.ogg") << "the request's base name, straight in the folder";
    EXPECT_EQ(temp.read("Track.ogg"), "ogg bytes");
    copy = expand_resource(engine, "sub\\deep\\notes.txt");
    ASSERT_TRUE(copy);
    EXPECT_EQ(*copy, temp.path() / "notes.txt");
    EXPECT_EQ(temp.read("notes.txt"), text);
    // An SPB picture is not written out as a file; the request ends in a script error naming it.
    EXPECT_EQ(error_of([&] { expand_resource(engine, "pic.bmp"); }), "pic.bmpが開けませんでした。");
    ASSERT_TRUE(expand_resource(engine, "odd.bin"));
    EXPECT_EQ(temp.read("odd.bin"), "") << "an unknown kind writes nothing";
    // A name found nowhere is no error: the result is just empty.
    EXPECT_FALSE(expand_resource(engine, "absent.txt"));
}

TEST_F(ResourceTest, ExpansionRefusesNamesLeavingTheTemporaryFolder) {
    // Only the last part of a name is used in the temporary folder, so the names to refuse are
    // those whose last part is "..", "." or nothing at all. They would mean the folder itself or
    // its parent.
    dir.write("arc.vla", make_vla({{"a\\..", "up"}, {"b\\", "empty"}, {"c\\.", "dot"}}));
    dir.write("pack.dat", test::make_simple_archive({{"x\\..", "up"}}));
    engine.archives.archive_mode = true;
    for (const char* name : {"a\\..", "b\\", "c/."}) {
        EXPECT_NE(error_of([&] { expand_resource(engine, name); }).find("テンポラリフォルダの外"),
                  std::string::npos)
            << name;
    }
    // With VLA archives off, the next request is answered by the registered archive, whose names
    // need the same check.
    engine.archives.archive_mode = false;
    add_extraction_plugin(engine, "pack.dat|vlmrunarc.dll");
    EXPECT_NE(error_of([&] { expand_resource(engine, "x/.."); }).find("テンポラリフォルダの外"),
              std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(temp.path().parent_path() / "up"));
}

TEST_F(ResourceTest, ExpansionInVl2ModeIsAnError) {
    dir.write("00.vl2", make_vl2({{"a.txt", "a"}}));
    build_archive_indexes(engine);
    EXPECT_EQ(error_of([&] { expand_resource(engine, "a.txt"); }),
              "VL2はテンポラリファイルへの展開に対応していません。（とりあえず）");
}

// Archives are tried in the order they were registered. The broken and the missing one are passed
// over without an error, and in the good one the first of two entries with the same name wins.
TEST_F(ResourceTest, ExpansionFromSimpleArchives) {
    dir.write("Data/Pack.DAT",
              test::make_simple_archive({{"voice\\v01.wav", "RIFF1"}, {"voice\\v01.wav", "RIFF2"}}));
    // The length is spelled out because the bytes start with a NUL.
    dir.write("broken.dat", std::string("\x00\x05\x00", 3));
    add_extraction_plugin(engine, "broken.dat|plugins\\vlmrunarc.dll");
    add_extraction_plugin(engine, "missing.dat|vlmrunarc.dll");
    add_extraction_plugin(engine, "data\\pack.dat|VLMRUNARC.DLL");
    auto copy = expand_resource(engine, "Voice/V01.wav");
    ASSERT_TRUE(copy);
    // VLA expansion names the copy after the request, as with Track.ogg; here the stored spelling
    // is used, so a caller must open the returned path and not build one from the name it asked
    // for.
    EXPECT_EQ(copy->filename(), "v01.wav") << "named as stored, so the path handed back exists";
    EXPECT_EQ(file_text(*copy), "RIFF1");
    EXPECT_FALSE(expand_resource(engine, "voice\\v02.wav"));
}

TEST_F(ResourceTest, SettingsAndTheirLimits) {
    EXPECT_EQ(error_of([&] { set_archive_folder(engine, std::string(256, 'd')); }),
              "ディレクトリが長すぎます。");
    EXPECT_EQ(error_of([&] { set_additional_archive_folder(engine, std::string(256, 'd')); }),
              "ディレクトリ名が長すぎます");
    // 255 characters with the backslash still pass, one fewer than the length refused above, and
    // the trailing backslash is taken off.
    set_archive_folder(engine, std::string(254, 'd') + "\\");
    EXPECT_EQ(engine.archives.archive_folder, std::string(254, 'd'));
    set_archive_folder(engine, "data\\\\");
    EXPECT_EQ(engine.archives.archive_folder, "data\\") << "one backslash is dropped";
    // Dropping this last byte as if it were a separator would cut 表 in half and leave a lone lead
    // byte.
    const std::string hyo = utf8_to_cp932("data\\表"); // its trail byte is 0x5C
    ASSERT_EQ(hyo.back(), '\\');
    set_additional_archive_folder(engine, hyo);
    EXPECT_EQ(engine.archives.additional_folder, hyo);

    // The calls add up instead of replacing each other: 1 stands for one prefix byte and 2 for
    // two, so after both 3 bytes are skipped.
    enable_vla_archives(engine, 1);
    enable_vla_archives(engine, 2);
    EXPECT_TRUE(engine.archives.archive_mode);
    EXPECT_EQ(engine.archives.prefix(), 3u);

    // Lowering byte by byte would turn the trail byte 0x41 into 0x61 and make another character of
    // it; only the real letters may change.
    const std::string kana = utf8_to_cp932("ア.DAT|Plug.DLL"); // ア is 0x83 0x41
    add_extraction_plugin(engine, kana);
    EXPECT_EQ(engine.archives.extraction_plugins[0], utf8_to_cp932("ア.dat|plug.dll"));
    // The first slot is taken by the setting above, so 49 more fill the 50 and the next is
    // refused. Repeats are not merged: each takes a slot.
    for (int i = 1; i < 50; ++i) add_extraction_plugin(engine, "a|b.dll");
    EXPECT_EQ(error_of([&] { add_extraction_plugin(engine, "a|b.dll"); }), "SPI設定が多すぎます。");
}

TEST_F(ResourceTest, PluginExports) {
    engine.archives.archive_folder = "Arcs";
    // Stored with one prefix byte, and with an unpacked size (77) that differs from the ten stored
    // bytes, so the test can tell which of the two is reported.
    dir.write("arcs/ARC.vla", make_vla({{"a.txt", "0123456789", 2, 77}}, 1));
    dir.write("00.vl2", make_vl2({{"b.txt", "bb"}}));
    engine.archives.prefix_one = true;
    build_archive_indexes(engine);
    std::string path;
    int32_t offset = -1, size = -1;
    ASSERT_EQ(VLAGetFile(engine, "A.TXT", path, offset, size), 1);
    EXPECT_EQ(path, (dir.path() / "arcs/ARC.vla").string()) << "plug-ins get the host path";
    // 6 header bytes and one 19-byte entry give 25, though the data really starts at byte 26 of
    // the file. A plug-in has to add the prefix itself.
    EXPECT_EQ(offset, 6 + 19) << "without the prefix";
    EXPECT_EQ(size, 77) << "the unpacked size";
    EXPECT_EQ(VLAGetFile(engine, "none.txt", path, offset, size), 0);
    ASSERT_EQ(VL2GetFile(engine, "b.txt", path, offset, size), 1);
    EXPECT_EQ(path, (dir.path() / "00.vl2").string());
    // 4 bytes of data start, an 11-byte entry and the one-byte end mark: the data begins at 16.
    EXPECT_EQ(offset, 4 + 11 + 1);
    EXPECT_EQ(size, 2);
    // Each export looks only in its own kind of archive: a.txt is there, but in the VLA.
    EXPECT_EQ(VL2GetFile(engine, "a.txt", path, offset, size), 0);
}

} // namespace
} // namespace velmor
