// The built-in Ogg player library in a game: its markers, the channels it holds for the engine,
// and the Lua VLOgg functions' answers and errors.
#include "core/cp932.h"
#include "core/engine.h"
#include "ext/lua_bridge.h"
#include "sound/ogg_library.h"
#include "support/sound_fixtures.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

namespace velmor {
namespace {

using test::Sine;

// The tone is encoded on the first call and kept for the whole process, so later tests reuse the
// same bytes. The temporary directory is gone once the lambda returns; only the returned string
// outlives it.
std::string ogg_fixture() {
    static const std::string bytes = [] {
        test::TempDir scratch;
        return test::sine_encoded(Sine{.freq = 441, .frames = 88200}, SF_FORMAT_OGG | SF_FORMAT_VORBIS,
                                  scratch.path() / "e.ogg");
    }();
    return bytes;
}

// Runs `script` (its definition block included) with the Lua bridge, `lua` as system.lua and the
// marker file `marker` (none when empty), as the start-up would find them.
std::unique_ptr<test::GameRun> run_with(const std::string& marker, const std::string& script,
                                        const std::string& lua = "") {
    // The same sound files go into every run, with or without a marker, so a difference between
    // two runs of one script comes from the marker alone.
    test::FileList files{{"e.ogg", ogg_fixture()},
                         {"a.wav", test::sine_wav(Sine{.frames = 44100})},
                         {"dedir.dll", ""},
                         {"system.lua", utf8_to_cp932(lua)}};
    if (!marker.empty()) files.push_back({marker, ""});
    return test::run_game(script, "", files, [](Engine& e) {
        // The bridge is bound even when no marker is present, so a script can still call the VLOgg
        // functions and show how they answer without a library.
        bind_lua_bridge(e);
        detect_ogg_library(e);
    });
}

TEST(OggLibrary, TheMarkerFileChoosesTheForm) {
    ASSERT_FALSE(ogg_fixture().empty());
    struct Case {
        std::vector<std::string> markers;
        OggLibraryKind kind;
    };
    // The kind follows from the file names alone: upper case matches too, the newer form wins when
    // both markers are there, and another decoder's name counts as none.
    const Case cases[] = {{{}, OggLibraryKind::None},
                          {{"vlogg.dll"}, OggLibraryKind::VLogg},
                          {{"VLOGG2.DLL"}, OggLibraryKind::VLogg2},
                          {{"vlogg.dll", "vlogg2.dll"}, OggLibraryKind::VLogg2},
                          {{"oggdec.dll"}, OggLibraryKind::None}};
    for (const auto& c : cases) {
        test::FileList files;
        for (const auto& m : c.markers) files.push_back({m, "not a library: never read"});
        auto run = test::run_game("*define\ngame\n*start\nend\n", "", files,
                                  [](Engine& e) { detect_ogg_library(e); });
        ASSERT_FALSE(run->failed) << run->error_message;
        EXPECT_EQ(run->engine().sound.live.ogg.kind, c.kind) << c.markers.size();
    }
}

TEST(OggLibrary, EffectChannelsHoldOggFilesThroughTheLibraryOnly) {
    ASSERT_FALSE(ogg_fixture().empty());
    for (const std::string marker : {"vlogg2.dll", ""}) {
        // The wait of 100 ms ends long before the two-second sound does, so the one-shot on
        // channel 3 is still held when the script stops.
        auto run = run_with(marker, "*define\ngame\n*start\ndwave 3,\"e.ogg\"\ndwave 4,\"a.wav\"\n"
                                    "dwaveloop 0,\"(100)e.ogg\"\nwait 100\nend\n");
        ASSERT_FALSE(run->failed) << run->error_message;
        auto& so = run->engine().sound;
        // Without the marker the same script must still run through, with no channel held. The
        // loop flag checked last is expected either way, so it does not depend on the library.
        const bool lib = !marker.empty();
        EXPECT_EQ(so.live.ogg.held[3], lib) << marker;
        EXPECT_FALSE(so.live.ogg.held[4]) << "a wave file is not the library's";
        EXPECT_EQ(so.live.ogg.held[0], lib) << marker;
        EXPECT_TRUE(so.channel_loop[0]);
    }
    // Effects and music are tracked apart: stopping channel 3 clears its held entry, while bgm
    // sets the separate music flag.
    auto run = run_with("vlogg2.dll", "*define\ngame\n*start\ndwave 3,\"e.ogg\"\ndwavestop 3\n"
                                      "bgm \"e.ogg\"\nwait 10\nend\n");
    ASSERT_FALSE(run->failed) << run->error_message;
    EXPECT_FALSE(run->engine().sound.live.ogg.held[3]) << "released by dwavestop";
    EXPECT_TRUE(run->engine().sound.live.ogg.music);
}

TEST(OggLibrary, LuaFunctionsAnswerFromTheLibrary) {
    ASSERT_FALSE(ogg_fixture().empty());
    // Three answers are packed into one number, a digit per channel: 5 plays (100), 6 was refused
    // its wave file (0) and 199 plays (1), giving 101. After the close and the immediate fade with
    // its stop flag, the plain sum of 5 and 199 must be 0. The missing file is loaded under pcall,
    // so its error text becomes a value and the function goes on to start channel 8.
    const std::string lua = "function VLCOM_go()\n"
                            "  VLOggLoad(5, 'e.ogg')\n"
                            "  VLOggPlay(5, false)\n"
                            "  VLOggLoad(6, 'a.wav')\n" // not Ogg: the channel stays closed
                            "  VLOggPlay(6, false)\n"
                            "  VLOggLoad(199, 'e.ogg')\n"
                            "  VLOggPlay2(199, 1000.5)\n"
                            "  VLSetIntValue(1, VLOggIsPlaying(5) * 100 + VLOggIsPlaying(6) * 10 +"
                            " VLOggIsPlaying(199))\n"
                            "  VLOggClose(5)\n"
                            "  VLOggFade(199, 0, -10000, 0, true)\n"
                            "  VLSetIntValue(2, VLOggIsPlaying(5) + VLOggIsPlaying(199))\n"
                            "  local ok, m = pcall(VLOggLoad, 1, 'missing.ogg')\n"
                            "  VLSetStrValue(3, m)\n"
                            "  VLOggLoad(8, 'e.ogg')\n"
                            "  VLOggPlay(8, false)\n"
                            "end\n"
                            "function VLCOM_later() VLSetIntValue(4, VLOggIsPlaying(8)) end\n";
    // Channel 8 is asked about from a second command because time has to pass in between: 88200
    // frames last two seconds, and the script waits 2500 ms.
    auto run = run_with("vlogg2.dll",
                        "*define\nluasub go\nluasub later\ngame\n*start\ngo\nwait 2500\nlater\nend\n", lua);
    ASSERT_FALSE(run->failed) << run->error_message;
    EXPECT_EQ(run->num(1), 101);
    EXPECT_EQ(run->num(2), 0);
    // Only part of the message is matched, so whatever Lua puts around it does not matter.
    EXPECT_NE(run->str(3).find("VLOggLoadのエラー：ファイル\"missing.ogg\"が見つかりません。"),
              std::string::npos)
        << run->str(3);
    EXPECT_EQ(run->num(4), 0) << "a two-second one-shot has ended";
}

TEST(OggLibrary, OnlyTheNewerFormLoadsFromLuaAndWithoutOneNothingPlays) {
    ASSERT_FALSE(ogg_fixture().empty());
    // Only the load is wrapped in pcall. Play and fade are called bare, so an error from either
    // would fail the run: they have to do nothing quietly.
    const std::string lua = "function VLCOM_go()\n"
                            "  local ok, m = pcall(VLOggLoad, 1, 'e.ogg')\n"
                            "  VLSetStrValue(1, m or '')\n"
                            "  VLOggPlay(1, true)\n"
                            "  VLOggFade(1, 0, -10000, 100, false)\n"
                            "  VLSetIntValue(2, VLOggIsPlaying(1))\n"
                            "end\n";
    // The older form and no library at all must give the same error, which names the newer one.
    for (const std::string marker : {"vlogg.dll", ""}) {
        auto run = run_with(marker, "*define\nluasub go\ngame\n*start\ngo\nend\n", lua);
        ASSERT_FALSE(run->failed) << run->error_message;
        EXPECT_NE(run->str(1).find("vlogg2.dllがロードされていません。"), std::string::npos) << run->str(1);
        EXPECT_EQ(run->num(2), 0) << marker;
    }
}

TEST(OggLibrary, ALoadClosesEveryChannelAndTheMusicStartsOnItsFirst) {
    ASSERT_FALSE(ogg_fixture().empty());
    // Variable 300 ends the loop: it is set to 1 before the save, and the load has to resume ahead
    // of the `if` with it still 1, or *done is never reached. Between save and load the script
    // fades to a second bgm and starts channel 2, so the checks below see what the load undid.
    auto run = run_with("vlogg2.dll", "*define\ngame\n*start\nbgm \"e.ogg\"\nこんにちは\n"
                                      "if %300 == 1 goto *done\nmov %300,1\nsavegame 1\n"
                                      "bgmfadeout 100\nbgm \"e.ogg\"\ndwave 2,\"e.ogg\"\nloadgame 1\n"
                                      "*done\nend\n");
    ASSERT_FALSE(run->failed) << run->error_message;
    EXPECT_EQ(run->num(300), 1);
    auto& live = run->engine().sound.live;
    // Nothing in the script stops channel 2, so only the load can have released it.
    EXPECT_FALSE(live.ogg.held[2]);
    EXPECT_EQ(live.music_voice, music_voice_a);
    EXPECT_TRUE(live.ogg.music);
}

} // namespace
} // namespace velmor
