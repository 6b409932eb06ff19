// The sound commands in a game: getters, records, loader options and the error texts.
#include "core/cp932.h"
#include "support/sound_fixtures.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

namespace velmor {
namespace {

using test::run_game;
using test::Sine;

// At 44,100 Hz a.wav lasts 0.1 s and m.wav 10 s. The tests lean on this: a short wait outlives a
// one-shot of a.wav, while m.wav is still playing when the script ends.
const test::FileList wav_files{{"a.wav", test::sine_wav(Sine{.frames = 4410})},
                               {"m.wav", test::sine_wav(Sine{.frames = 441000})}};

TEST(SoundCommands, GettersReturnTheVolumesSet) {
    // The first row of getters reads the defaults set in the define section, the second the values
    // set in the game. The music volume is set through mp3vol and read back through getmp3vol,
    // while its default goes in and out under the bgm names.
    auto run = run_game("*define\ndefvoicevol 30\ndefsevol 40\ndefbgmvol 50\ngame\n*start\n"
                        "getvoicevol %1 : getsevol %2 : getbgmvol %3\n"
                        "voicevol 0 : sevol 100 : mp3vol 75\n"
                        "getvoicevol %4 : getsevol %5 : getmp3vol %6\nend\n");
    ASSERT_FALSE(run->failed) << run->error_message;
    EXPECT_EQ(run->num(1), 30);
    EXPECT_EQ(run->num(2), 40);
    EXPECT_EQ(run->num(3), 50);
    EXPECT_EQ(run->num(4), 0);
    EXPECT_EQ(run->num(5), 100);
    EXPECT_EQ(run->num(6), 75);
    // The settings file keeps them as attenuations.
    EXPECT_EQ(run->engine().settings.voice_attenuation, 100);
    EXPECT_EQ(run->engine().settings.effect_attenuation, 0);
    EXPECT_EQ(run->engine().settings.music_attenuation, 25);
}

TEST(SoundCommands, ErrorsSayWhatIsWrong) {
    struct Case {
        std::string script, title, message;
    };
    // The first bad channel number is 198, as the range for scripts ends at 197. A file that is
    // there but can't be decoded gives the same text as a missing one, and the dv command reports
    // the path it built from its own name, with the voice folder and the .wav ending.
    const Case cases[] = {
        {"sevol 101\n", "エラー", "ボリュームは０～１００です。"},
        {"bgmvol -1\n", "エラー", "ボリュームは０～１００です。"},
        {"getsevol 5\n", "構文エラー", "getsevolの第一引数は数字変数です。"},
        {"getbgmvol x\n", "構文エラー", "getbgmvolの第一引数は数字変数です。"},
        {"getvoicevol 1\n", "構文エラー", "getvoicevolの第一引数は数字変数です。"},
        {"dwave 198,\"a.wav\"\n", "エラー", "効果音のチャンネル番号198は０～１９７です。"},
        {"dwavestop -1\n", "エラー", "効果音のチャンネル番号-1は０～１９７です。"},
        {"chvol 500,50\n", "エラー", "効果音のチャンネル番号500は０～１９７です。"},
        {"dwave 1,\"missing.wav\"\n", "ロードエラー", "ファイルmissing.wavを開けません。"},
        {"bgm \"missing.ogg\"\n", "ロードエラー", "ファイルmissing.oggを開けません。"},
        {"loopbgm \"a.wav\",\"missing.wav\"\n", "ロードエラー", "ファイルmissing.wavを開けません。"},
        {"dwave 1,\"bad.wav\"\n", "ロードエラー", "ファイルbad.wavを開けません。"},
        {"bgm \"bad.wav\"\n", "ロードエラー", "ファイルbad.wavを開けません。"},
        {"dwave 1,\"a.xyz\"\n", "ロードエラー", "ファイルa.xyzを開けません。"},
        {"dvnobody\n", "ロードエラー", "ファイルvoice\\nobody.wavを開けません。"},
    };
    test::FileList files = wav_files;
    // Thirty bytes end inside the fmt record, which runs from byte 20 to 35, so the file exists
    // but has no data chunk to play.
    files.push_back({"bad.wav", test::sine_wav(Sine{.frames = 100}).substr(0, 30)});
    files.push_back({"a.xyz", "whatever"});
    for (const auto& c : cases) {
        auto run = run_game("*define\ngame\n*start\n" + c.script + "end\n", "", files);
        ASSERT_TRUE(run->failed) << c.script;
        EXPECT_EQ(run->error_title, c.title) << c.script;
        EXPECT_EQ(run->error_message, c.message) << c.script;
    }
}

TEST(SoundCommands, ToleranceFlagsSilenceMissingFiles) {
    // The lines go through one-shot effects, preloading, voices and music, because a flag has to
    // cover the separate loading commands. The script must run on to its end after several misses
    // in a row.
    const std::pair<const char*, const char*> cases[] = {
        {"noloaderror", "dwave 1,\"missing.wav\" : bgm \"missing.mp3\" : loopbgm \"x.wav\",\"y.wav\""},
        {"nodv", "dwave 1,\"missing.wav\" : dvnobody : dwaveload 2,\"missing.ogg\""},
    };
    for (const auto& [flag, lines] : cases) {
        auto run =
            run_game(std::string("*define\n") + flag + "\ngame\n*start\n" + lines + "\nend\n", "", wav_files);
        EXPECT_FALSE(run->failed) << flag << ": " << run->error_message;
    }
    // nodv is for the effect channels only.
    auto music = run_game("*define\nnodv\ngame\n*start\nbgm \"missing.mp3\"\nend\n");
    EXPECT_TRUE(music->failed);
}

TEST(SoundCommands, EffectsStayQuietWhenSwitchedOffOrSkipping) {
    struct Case {
        const char* what;
        std::string define, input;
        bool plays;
    };
    // Skip mode mutes effects unless mode_wave_demo is set in the define section. The sound switch
    // has its own row because it mutes without any skipping.
    const Case cases[] = {
        {"normal", "", "", true},
        {"skip mode", "", "menu 40006\n", false},
        {"skip mode with mode_wave_demo", "mode_wave_demo\n", "menu 40006\n", true},
        {"sound switch off", "", "menu 40018\n", false},
    };
    for (const auto& c : cases) {
        // The wait stands before the effect so that the menu input can act first. The effect loops
        // because a one-shot of 0.1 s could be over by the time the mixer is asked, and would then
        // look like a muted one.
        auto run = run_game("*define\n" + c.define + "game\n*start\nwait 50\ndwaveloop 1,\"a.wav\"\nend\n",
                            c.input, wav_files);
        ASSERT_FALSE(run->failed) << c.what << ": " << run->error_message;
        EXPECT_EQ(run->engine().sound.live.mixer.active(1), c.plays) << c.what;
    }
}

TEST(SoundCommands, ChannelsHoldWhatTheyWereGiven) {
    // Channel 4 is loaded in one command and started by a later one, so the data must stay held in
    // between. Channel 7 plays for 0.1 s and the wait lasts 1 s, which leaves the housekeeping
    // ample time to see the end and drop the sound. Shortening that wait below the length of a.wav
    // would break the check on held.
    auto run = run_game("*define\ngame\n*start\n"
                        "dwaveload 4,\"a.wav\"\nwait 10\n"
                        "dwaveplayloop 4\n"
                        "dwave 5,\"a.wav\" : chvol 5,-1\n"
                        "dwaveloop 6,\"a.wav\" : dwavestop 6\n"
                        "dwave 7,\"a.wav\"\nwait 1000\n"
                        "end\n",
                        "", wav_files);
    ASSERT_FALSE(run->failed) << run->error_message;
    auto& l = run->engine().sound.live;
    EXPECT_TRUE(l.mixer.active(4)) << "loaded, then played looping";
    EXPECT_FALSE(l.mixer.active(5)) << "chvol -1 stops";
    EXPECT_FALSE(l.mixer.active(6));
    EXPECT_FALSE(l.held[7]) << "a finished one-shot is released by the housekeeping";
    EXPECT_TRUE(run->engine().sound.channel_loop[4]);
}

TEST(SoundCommands, MusicRecordFollowsTheCommands) {
    struct Case {
        std::string lines;
        std::string name;
        bool remember, loop;
        std::string loop_point;
    };
    // The command used last decides the remember flag, even when its name is empty: bgm "" after
    // mp3 leaves it true, mp3 "" after bgm leaves it false. An empty name also clears the loop
    // flag, and so does bgmstop, which leaves remember as it was. With a loop point the record
    // keeps the whole text, prefix included, although the file opened is m.wav, the one in the
    // list. An unclosed bracket leaves the record of the earlier bgm untouched.
    const Case cases[] = {
        {"bgm \"m.wav\"", "m.wav", true, true, ""},
        {"mp3 \"m.wav\"", "m.wav", false, false, ""},
        {"bgmsave \"m.wav\"", "m.wav", true, false, ""},
        {"mp3 \"m.wav\" : bgm \"\"", "", true, false, ""},
        {"bgm \"m.wav\" : mp3 \"\"", "", false, false, ""},
        {"bgm \"(2205)m.wav\"", "(2205)m.wav", true, true, "2205"},
        {"bgm \"m.wav\" : bgm \"(2205m.wav\"", "m.wav", true, true, ""}, // no ')': nothing at all
        {"bgm \"m.wav\" : bgmstop", "", true, false, ""},
    };
    for (const auto& c : cases) {
        auto run = run_game("*define\ngame\n*start\n" + c.lines + "\nend\n", "", wav_files);
        ASSERT_FALSE(run->failed) << c.lines << ": " << run->error_message;
        const auto& m = run->engine().sound.music;
        EXPECT_EQ(m.name, c.name) << c.lines;
        EXPECT_EQ(m.remember, c.remember) << c.lines;
        EXPECT_EQ(m.loop, c.loop) << c.lines;
        EXPECT_EQ(m.loop_point_text, c.loop_point) << c.lines;
    }
}

TEST(SoundCommands, LoopMusicRecordAndReset) {
    // The script runs twice. On the first pass %300 is 0, so the music starts, %300 becomes 1 and
    // reset goes back to the start; on the second the jump to *after skips the music. This needs
    // %300 to survive the reset, or the script would start over without end.
    auto run = run_game("*define\ngame\n*start\nif %300 == 1 goto *after\n"
                        "loopbgm \"a.wav\",\"m.wav\"\nwait 500\n"
                        "mov %300,1 : reset\n*after\nend\n",
                        "", wav_files);
    ASSERT_FALSE(run->failed) << run->error_message;
    EXPECT_EQ(run->engine().sound.loop_music.state, 0) << "the start sequence stops every sound";
    // The mixer is asked as well as the record, since clearing the state alone would leave the
    // looped part sounding.
    EXPECT_FALSE(run->engine().sound.live.mixer.active(199));

    // The same music without a reset: after 500 ms the intro of 100 ms has handed over to m.wav,
    // which shows that the first run had something to stop.
    auto playing =
        run_game("*define\ngame\n*start\nloopbgm \"a.wav\",\"m.wav\"\nwait 500\nend\n", "", wav_files);
    ASSERT_FALSE(playing->failed) << playing->error_message;
    EXPECT_EQ(playing->engine().sound.loop_music.state, 2) << "the 0.1 s intro is over";
    EXPECT_EQ(playing->engine().sound.loop_music.intro, "a.wav");
    EXPECT_TRUE(playing->engine().sound.music.remember);
}

TEST(SoundCommands, DecoderPluginListIsBounded) {
    std::string define;
    // Repeats count towards the limit: the same entry fifty times fills the list, and one more
    // stops the game with an error.
    for (int i = 0; i < 50; ++i) define += "soundpressplgin \"dec.dll|xyz\"\n";
    auto fifty = run_game("*define\n" + define + "game\n*start\nend\n");
    EXPECT_FALSE(fifty->failed) << fifty->error_message;
    auto more = run_game("*define\n" + define + "soundpressplgin \"dec.dll|xyz\"\ngame\n*start\nend\n");
    ASSERT_TRUE(more->failed);
    EXPECT_EQ(more->error_message, "Sound press plug-in設定が多すぎます。");
}

TEST(SoundCommands, AutomaticModeWaitsForTheVoice) {
    // The voice lasts 2 s, the automatic-mode time is 0.1 s: the click wait ends with the voice.
    const test::FileList files{{"voice/long.wav", test::sine_wav(Sine{.frames = 88200})}};
    // The timer is read just before and just after the click wait, so the difference is the length
    // of that wait. If the voice were ignored, it would end after about the 100 ms of
    // automode_time, far below the lower bound of 2000.
    auto run = run_game("*define\nautomode_time 100\ngame\n*start\nwait 10\n"
                        "mov %1,%1 : dvlong\ngettimer %2\nclick\ngettimer %3\nend\n",
                        "menu 40019\n", files);
    ASSERT_FALSE(run->failed) << run->error_message;
    EXPECT_GE(run->num(3) - run->num(2), 2000);
    EXPECT_LT(run->num(3) - run->num(2), 2200);
}

TEST(SoundCommands, AutomaticModeWaitsForAVoiceOnTheWaveChannelButNotForALoop) {
    const test::FileList files{{"voice/long.wav", test::sine_wav(Sine{.frames = 88200})}};
    struct Case {
        const char* line;
        int32_t least, most; // how long the click wait lasts
    };
    // The three rows play the same 2 s file on the wave channel, so the command alone makes the
    // difference. A loop has no end to wait for; were it treated as a voice, automatic mode would
    // hang at the click, so there the plain 100 ms apply.
    for (const Case& c : {Case{"vlong", 2000, 2200}, Case{"wave \"voice\\long.wav\"", 2000, 2200},
                          Case{"waveloop \"voice\\long.wav\"", 100, 300}}) {
        auto run = run_game(std::string("*define\nautomode_time 100\ngame\n*start\nwait 10\n") + c.line +
                                "\ngettimer %2\nclick\ngettimer %3\nend\n",
                            "menu 40019\n", files);
        ASSERT_FALSE(run->failed) << run->error_message;
        EXPECT_GE(run->num(3) - run->num(2), c.least) << c.line;
        EXPECT_LT(run->num(3) - run->num(2), c.most) << c.line;
    }
}

} // namespace
} // namespace velmor
