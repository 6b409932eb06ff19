// envdata: the fourteen fields, damaged files, and when the file is read and written.
#include "core/cp932.h"
#include "core/engine.h"
#include "save/persistence_test_support.h"
#include "save/settings.h"

#include <gtest/gtest.h>

namespace velmor {
namespace {

using test::run_once;
using test::TempDir;

// Fixes the bytes of envdata first, then when the engine reads and writes it. le32 spells a number
// as the file holds it, four bytes with the lowest first, so expected files can be built without
// encode_settings. The later tests run engines: load_sequence reads the file once the definition
// block has succeeded, shutdown_engine writes it, and write_settings refuses until it has been
// read.
std::string le32(int32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xff);
    return s;
}

// Sets all fourteen fields itself, so the expected bytes do not depend on defaults. The three
// attenuations differ so that a swap would show, and the negative time checks the sign.
Settings sample() {
    Settings s;
    s.fullscreen = 1;
    s.sound_on = 0;
    s.text_speed = 2;
    s.page_display = 1;
    s.font_face = SJ("ＭＳ 明朝");
    s.cd_on = 0;
    s.cd_drive = "E:\\";
    s.voice_attenuation = 10;
    s.effect_attenuation = 20;
    s.music_attenuation = 100;
    s.read_skip_mode = 1;
    s.bgm_down_mode = 1;
    s.save_folder = "save";
    s.automode_time = -50;
    return s;
}

TEST(Settings, FieldsInFileOrder) {
    // Numbers take four bytes each and texts end with a NUL. The four numbers in front put the
    // font face at offset 16, which the damaged-file cases below rely on.
    std::string expected = le32(1) + le32(0) + le32(2) + le32(1) + SJ("ＭＳ 明朝") + '\0' + le32(0) + "E:\\" +
                           '\0' + le32(10) + le32(20) + le32(100) + le32(1) + le32(1) + "save" + '\0' +
                           le32(-50);
    EXPECT_EQ(encode_settings(sample()), expected);
    Settings back;
    decode_settings(back, expected);
    EXPECT_EQ(back, sample());
}

TEST(Settings, AutomaticModeTimeZeroIsStoredAs99999) {
    Settings s;
    // A stored 0 is not taken when read, just like a missing field, so a real zero needs another
    // value in the file.
    s.automode_time = 0;
    const std::string bytes = encode_settings(s);
    EXPECT_EQ(bytes.substr(bytes.size() - 4), le32(99999));
    Settings back;
    decode_settings(back, bytes);
    EXPECT_EQ(back.automode_time, 0);
}

// `automode_time` sets the one automatic-mode time: the waits use it and envdata keeps it.
TEST(Settings, AutomaticModeTimeIsStoredAndAppliedAtStart) {
    struct Stored {
        const char* script;
        int32_t in_file;
    };
    for (const auto& c : {Stored{"automode_time 2500", 2500}, Stored{"automode_time 0", 99999},
                          Stored{"automode_time -30", -30}}) {
        auto run = test::run_game(std::string("*define\ngame\n*start\n") + c.script + "\nend\n");
        ASSERT_FALSE(run->failed) << run->error_message;
        // Shutdown writes envdata, so it has to come before the file is read.
        shutdown_engine(run->engine());
        const std::string bytes = run->dir.read("envdata");
        ASSERT_GE(bytes.size(), 4u);
        EXPECT_EQ(bytes.substr(bytes.size() - 4), le32(c.in_file)) << c.script;
    }
    // The stored time paces automatic mode from the start of the next run.
    struct Applied {
        int32_t in_file;
        int32_t low, high; // engine milliseconds of one click wait in automatic mode
    };
    // 2500 is used as it is and 99999 means no wait. A stored 0 is ignored, which leaves the
    // default of 1000. The upper limits allow 5 ms more.
    for (const auto& c : {Applied{2500, 2500, 2505}, Applied{99999, 0, 5}, Applied{0, 1000, 1005}}) {
        Settings s;
        s.automode_time = 1000;
        std::string file = encode_settings(s);
        // The last field is replaced by hand because encode_settings would turn a 0 into 99999 and
        // never produce the third case.
        file.replace(file.size() - 4, 4, le32(c.in_file));
        // `resettimer` and `gettimer` enclose the one `click`, so %300 holds the length of that
        // wait.
        auto run = test::run_game("*define\ngame\n*start\nresettimer\nclick\ngettimer %300\nend\n",
                                  "menu 40019\n", {{"envdata", file}});
        ASSERT_FALSE(run->failed) << run->error_message;
        EXPECT_GE(run->num(300), c.low) << c.in_file;
        EXPECT_LE(run->num(300), c.high) << c.in_file;
    }
}

TEST(Settings, ShortOrDamagedFilesReadAsZerosAndEmpty) {
    const std::string full = encode_settings(sample());
    struct Case {
        const char* what;
        std::string bytes;
        Settings expected;
    };
    // What an empty file gives. automode_time keeps its default here, since a 0 read for it is not
    // taken.
    Settings zeros;
    zeros.fullscreen = zeros.sound_on = zeros.text_speed = zeros.page_display = zeros.cd_on = 0;
    zeros.font_face.clear();
    // Six bytes hold the first number and half of the second; from the incomplete one on, fields
    // read as zero.
    Settings first_two = zeros;
    first_two.fullscreen = 1;
    Settings to_font = zeros;
    to_font.fullscreen = 1;
    to_font.text_speed = 2;
    to_font.page_display = 1;
    // The cut leaves the first two characters without a NUL, and they are kept as the whole text.
    to_font.font_face = SJ("ＭＳ");
    Settings without_time = sample();
    without_time.automode_time = 1000; // 0 read: the time is not taken
    const Case cases[] = {
        {"empty", "", zeros},
        {"cut inside the second field", full.substr(0, 6), first_two},
        {"cut inside the font face", full.substr(0, 16 + SJ("ＭＳ").size()), to_font},
        {"cut before the last field", full.substr(0, full.size() - 4), without_time},
    };
    for (const auto& c : cases) {
        Settings s; // the defaults, which every field of the file replaces
        decode_settings(s, c.bytes);
        EXPECT_EQ(s, c.expected) << c.what;
    }
    // A text without its NUL runs to the end and is cut; the fields after it read as zero.
    Settings s;
    // Sixteen zero bytes fill the four numbers, so the unterminated text starts where the font
    // face belongs.
    decode_settings(s, std::string(16, '\0') + std::string(5000, 'F'));
    EXPECT_EQ(s.font_face, std::string(max_settings_text, 'F'));
    EXPECT_EQ(s.voice_attenuation, 0);
    // The save folder can also be taken from the bytes alone, without filling a Settings.
    EXPECT_EQ(decode_settings_save_folder(full), "save");
}

TEST(Settings, ReadAfterTheDefinitionBlockAndWrittenAtTheEnd) {
    TempDir game;
    game.write("0.txt", test::minimal_script);
    run_once(game.path(), [](Engine& e) { e.settings.text_speed = 0; });
    Settings expected;
    expected.text_speed = 0;
    // The whole file is compared: one changed field, the rest at the defaults.
    EXPECT_EQ(game.read("envdata"), encode_settings(expected));

    run_once(game.path(), [](Engine& e) {
        // Each run_once makes a new engine, so this 0 was read from the file.
        EXPECT_EQ(e.settings.text_speed, 0);
        e.settings.voice_attenuation = 30;
        // Accepted in the middle of a run because load_sequence has already read the file.
        EXPECT_TRUE(write_settings(e)); // a setting changed from a menu
    });
    Settings back;
    decode_settings(back, game.read("envdata"));
    EXPECT_EQ(back.voice_attenuation, 30);
}

TEST(Settings, NotWrittenBeforeTheyWereRead) {
    TempDir game;
    // The definition block fails: the player's settings must not be replaced by defaults.
    game.write("0.txt", "*start\n");
    const std::string before = encode_settings(sample());
    game.write("envdata", before);
    test::EngineFixture f(game.path());
    // The script has no definition block, so loading fails before envdata is read.
    EXPECT_ANY_THROW(load_sequence(*f.engine));
    EXPECT_FALSE(write_settings(*f.engine));
    // The shutdown path would normally write the settings; after a failed load it has to leave the
    // file alone too.
    shutdown_engine(*f.engine);
    EXPECT_EQ(game.read("envdata"), before);
}

TEST(Settings, EnvdataStaysInTheSaveDirNotInTheSaveFolder) {
    // Two folders, so that a file put beside the game can be told from one put in the save
    // directory.
    TempDir game, saves;
    game.write("0.txt", test::minimal_script);
    std::filesystem::create_directory(saves.path() / "sv");
    run_once(
        game.path(), [](Engine& e) { set_save_folder(e, "sv"); }, saves.path());
    EXPECT_TRUE(std::filesystem::exists(saves.path() / "envdata"));
    EXPECT_FALSE(std::filesystem::exists(saves.path() / "sv" / "envdata"));
    EXPECT_FALSE(std::filesystem::exists(game.path() / "envdata"));
}

TEST(Settings, SaveFolderKeepsATrailByteBackslash) {
    TempDir game;
    test::EngineFixture f(game.path());
    const std::string so = SJ("ソ"); // 0x83 0x5C
    // One trailing backslash is removed, and a lone one leaves an empty name. The second byte of ソ
    // has the same value as a backslash, so the end must be judged by characters: stripping by
    // bytes would leave half of one.
    const std::pair<std::string, std::string> cases[] = {{"save\\", "save"}, {"save", "save"}, {so, so},
                                                         {so + "\\", so},    {"", ""},         {"\\", ""}};
    for (const auto& [given, kept] : cases) {
        set_save_folder(*f.engine, given);
        EXPECT_EQ(f.engine->settings.save_folder, kept) << given;
        // set_save_folder keeps two copies, one for envdata and one for the logs, and they must
        // agree.
        EXPECT_EQ(f.engine->persistence.log_folder, kept) << given;
    }
}

} // namespace
} // namespace velmor
