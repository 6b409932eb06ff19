// Black-box runs of the sound channels: what the mixer produced, written by --audio-out.
#include "core/cp932.h"
#include "support/archive_writer.h"
#include "support/sound_fixtures.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

namespace velmor {
namespace {

using test::Recording;
using test::Sine;
using test::TempDir;

// Full-scale RMS of a sine of amplitude 0.5.
constexpr double sine_rms = 0.5 / std::numbers::sqrt2;

struct SoundRun {
    TempDir dir;
    test::RunResult result;
    Recording out;
};

// Runs `script` (UTF-8; the definition block is added) on a folder with `files`.
std::unique_ptr<SoundRun> run_sound(const std::string& script, const test::FileList& files = {},
                                    const std::string& input = "",
                                    const std::function<void(const std::filesystem::path&)>& prepare = {},
                                    const std::string& define = "") {
    auto run = std::make_unique<SoundRun>();
    for (const auto& [name, bytes] : files) run->dir.write(name, bytes);
    if (prepare) prepare(run->dir.path());
    run->dir.write("0.txt", utf8_to_cp932("*define\n" + define + "game\n*start\n" + script));
    std::vector<std::string> args{"--headless", "--audio-out", (run->dir.path() / "out.wav").string()};
    if (!input.empty()) {
        run->dir.write("input.txt", input);
        args.push_back("--input");
        args.push_back((run->dir.path() / "input.txt").string());
    }
    args.push_back(run->dir.path().string());
    run->result = test::run_velmor(args);
    EXPECT_TRUE(test::read_recording(run->dir.path() / "out.wav", run->out)) << run->result.err;
    return run;
}

TEST(SoundRun, EffectAppearsAtItsTimeAndLevel) {
    auto run = run_sound("wait 1000\ndwave 1,\"a.wav\"\nwait 1500\nend\n",
                         {{"a.wav", test::sine_wav(Sine{.freq = 440, .frames = 44100})}});
    ASSERT_EQ(run->result.status, 0) << run->result.err;
    const size_t start = run->out.onset();
    ASSERT_NE(start, std::string::npos);
    // The sound starts when the last wait of the run starts: 1.5 s before the end (a buffer).
    EXPECT_NEAR(start / 44.1, run->out.frames() / 44.1 - 1500, 25);
    EXPECT_NEAR(run->out.rms(start / 44.1 + 100, start / 44.1 + 900), sine_rms, 0.005);
    EXPECT_NEAR(run->out.tone(440, start / 44.1 + 100, start / 44.1 + 900), 0.5, 0.01);
    EXPECT_LT(run->out.rms(start / 44.1 + 1010, start / 44.1 + 1400), 0.0001) << "a one-shot ends";
}

double gain_of_volume(int volume) {
    return volume == 0 ? 0.0 : std::pow(10.0, -25.0 * (100 - volume) / 2000.0);
}

TEST(SoundRun, VolumesScaleTheirChannels) {
    const test::FileList files{{"a.wav", test::sine_wav(Sine{.freq = 440, .frames = 44100})},
                               {"voice/v1.wav", test::sine_wav(Sine{.freq = 1000, .frames = 44100})}};
    struct Case {
        std::string volumes;
        double effect, voice; // expected amplitudes of channel 1 (440 Hz) and channel 0 (1000 Hz)
    };
    const Case cases[] = {
        {"", 0.5, 0.5},
        {"sevol 50\n", 0.5 * gain_of_volume(50), 0.5},
        {"sevol 0\n", 0.0, 0.5}, // the voice channel is left as it was
        {"voicevol 20\n", 0.5, 0.5 * gain_of_volume(20)},
    };
    for (const auto& c : cases) {
        auto run = run_sound(c.volumes + "dwave 1,\"a.wav\"\ndvv1\nwait 800\nend\n", files);
        ASSERT_EQ(run->result.status, 0) << run->result.err;
        const double from = run->out.frames() / 44.1 - 700, to = from + 600;
        EXPECT_NEAR(run->out.tone(440, from, to), c.effect, 0.003) << c.volumes;
        EXPECT_NEAR(run->out.tone(1000, from, to), c.voice, 0.003) << c.volumes;
    }
}

TEST(SoundRun, SoundSwitchOffSilencesEffects) {
    // Menu command 40018 is the volume menu's "オフ".
    auto run = run_sound("wait 100\ndwave 1,\"a.wav\"\nwait 500\nend\n",
                         {{"a.wav", test::sine_wav(Sine{.frames = 44100})}}, "menu 40018\n");
    ASSERT_EQ(run->result.status, 0) << run->result.err;
    EXPECT_EQ(run->out.onset(0.0001), std::string::npos);
}

// The intro and the loop are two halves of one sine: the mix must be that sine, sample for
// sample, across the join and across every restart of the loop.
TEST(SoundRun, LoopMusicJoinsWithoutGapOrRepeat) {
    const Sine intro{.freq = 441, .frames = 22050 + 37}; // ends mid-buffer and mid-period
    Sine loop{.freq = 441, .frames = 4410};              // a tenth of a second, restarted often
    loop.phase_frame = intro.frames;
    auto run = run_sound("loopbgm \"intro.wav\",\"loop.wav\"\nwait 2000\nend\n",
                         {{"intro.wav", test::sine_wav(intro)}, {"loop.wav", test::sine_wav(loop)}});
    ASSERT_EQ(run->result.status, 0) << run->result.err;
    // The first sample of the sine is 0; the second one is the first audible one.
    const size_t start = run->out.onset(0.001);
    ASSERT_NE(start, std::string::npos);
    ASSERT_GE(start, 1u);
    const size_t first = start - 1;
    const Sine whole{.freq = 441, .frames = 0};
    size_t mismatches = 0, checked = 0;
    for (size_t i = 0; first + i < run->out.frames() && i < 70000; ++i, ++checked) {
        // Past the intro the loop repeats: frame k of the loop is intro.frames + (k mod 4410).
        int64_t k = static_cast<int64_t>(i) < intro.frames
                        ? static_cast<int64_t>(i)
                        : intro.frames + (static_cast<int64_t>(i) - intro.frames) % 4410;
        if (run->out.left(first + i) != test::sine_sample(whole, k)) ++mismatches;
    }
    EXPECT_GT(checked, 60000u);
    EXPECT_EQ(mismatches, 0u);
}

TEST(SoundRun, MusicFadesReachTheirLevelAtTheirTime) {
    const test::FileList files{{"m.wav", test::sine_wav(Sine{.freq = 441, .frames = 441000})}};
    auto run = run_sound(
        "bgmfadein 1000\nbgmfadeout 400\nbgm \"m.wav\"\nwait 2000\nbgmstop\nwait 1000\nend\n", files);
    ASSERT_EQ(run->result.status, 0) << run->result.err;
    const double end = run->out.frames() / 44.1, start = end - 3000, stop = end - 1000;
    // Fading in: half-way the attenuation is 50, at the end the full level.
    EXPECT_NEAR(run->out.tone(441, start + 480, start + 520), 0.5 * gain_of_volume(50), 0.01);
    EXPECT_NEAR(run->out.tone(441, start + 1050, start + 1950), 0.5, 0.003);
    EXPECT_NEAR(run->out.tone(441, stop + 190, stop + 210), 0.5 * gain_of_volume(50), 0.01);
    EXPECT_LT(run->out.rms(stop + 420, end), 0.0001) << "silent once the fade-out time has passed";
}

TEST(SoundRun, VoiceDucksTheMusicWhileItPlays) {
    const test::FileList files{{"m.wav", test::sine_wav(Sine{.freq = 441, .frames = 441000})},
                               {"voice/hello.wav", test::sine_wav(Sine{.freq = 1000, .frames = 22050})}};
    auto run = run_sound("bgmdownmode 1\nbgm \"m.wav\"\nwait 1000\ndvhello\nwait 1000\nend\n", files);
    ASSERT_EQ(run->result.status, 0) << run->result.err;
    const double voice = run->out.frames() / 44.1 - 1000;
    EXPECT_NEAR(run->out.tone(441, voice - 900, voice - 100), 0.5, 0.003);
    EXPECT_NEAR(run->out.tone(441, voice + 100, voice + 450), 0.5 * gain_of_volume(60), 0.003);
    EXPECT_NEAR(run->out.tone(1000, voice + 100, voice + 450), 0.5, 0.003);
    EXPECT_NEAR(run->out.tone(441, voice + 600, voice + 990), 0.5, 0.003) << "back once the voice has ended";
}

TEST(SoundRun, CompressedMusicAndEffectsPlay) {
    TempDir scratch;
    const Sine s{.freq = 441, .frames = 88200};
    const std::string ogg = test::sine_encoded(s, SF_FORMAT_OGG | SF_FORMAT_VORBIS, scratch.path() / "a.ogg");
    const std::string mp3 =
        test::sine_encoded(s, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, scratch.path() / "a.mp3");
    ASSERT_FALSE(ogg.empty());
    struct Case {
        std::string line, file, bytes;
    };
    std::vector<Case> cases{{"bgm \"m.ogg\"", "m.ogg", ogg}, {"dwave 3,\"e.ogg\"", "e.ogg", ogg}};
    if (!mp3.empty()) {
        cases.push_back({"mp3 \"m.mp3\"", "m.mp3", mp3});
        cases.push_back({"dwave 3,\"e.mp3\"", "e.mp3", mp3});
    }
    for (const auto& c : cases) {
        auto run = run_sound(c.line + "\nwait 1500\nend\n", {{c.file, c.bytes}});
        ASSERT_EQ(run->result.status, 0) << run->result.err;
        const double start = run->out.frames() / 44.1 - 1500;
        EXPECT_NEAR(run->out.tone(441, start + 200, start + 1400), 0.5, 0.02) << c.line;
    }
}

TEST(SoundRun, AudioOutThatCannotBeWrittenIsReported) {
    TempDir dir;
    dir.write("0.txt", "*define\ngame\n*start\nwait 10\nend\n");
    auto r = test::run_velmor(
        {"--headless", "--audio-out", (dir.path() / "no/such/folder/out.wav").string(), dir.path().string()});
    EXPECT_EQ(r.status, 0) << "the game itself ended normally";
    EXPECT_NE(r.err.find("velmor: --audio-out "), std::string::npos) << r.err;
}

// A file with an extension of its own goes through the decoder plug-in named for it, from the
// game folder and from an archive alike.
TEST(SoundRun, DecoderPluginsExpandOtherFormats) {
    const std::string wrapped = "XYZ!" + test::sine_wav(Sine{.freq = 441, .frames = 44100});
    const std::string other = "XYZ!" + test::sine_wav(Sine{.freq = 1000, .frames = 44100});
    auto run = run_sound(
        "dwave 1,\"a.xyz\"\ndwave 2,\"in\\b.xyz\"\nwait 800\nend\n",
        {{"arc.vla", test::make_vla({{"in\\b.xyz", other}})}, {"a.xyz", wrapped}}, "",
        [](const std::filesystem::path& dir) {
            std::filesystem::copy_file(VELMOR_TEST_PLUGIN, dir / "dec.so");
        },
        "vla\nsoundpressplgin \"dec.dll|xyz\"\n");
    ASSERT_EQ(run->result.status, 0) << run->result.err;
    const double start = run->out.frames() / 44.1 - 800;
    EXPECT_NEAR(run->out.tone(441, start + 100, start + 700), 0.5, 0.003);
    EXPECT_NEAR(run->out.tone(1000, start + 100, start + 700), 0.5, 0.003);
}

TEST(SoundRun, SoundsComeFromArchivesToo) {
    const std::string music = test::sine_wav(Sine{.freq = 441, .frames = 88200});
    const std::string effect = test::sine_wav(Sine{.freq = 1000, .frames = 88200});
    auto run = run_sound("bgm \"bgm\\m.wav\"\ndwave 2,\"se\\e.wav\"\nwait 1000\nend\n",
                         {{"00.vl2", test::make_vl2({{"bgm\\m.wav", music}, {"se\\e.wav", effect}})}});
    ASSERT_EQ(run->result.status, 0) << run->result.err;
    const double start = run->out.frames() / 44.1 - 1000;
    EXPECT_NEAR(run->out.tone(441, start + 100, start + 900), 0.5, 0.003);
    EXPECT_NEAR(run->out.tone(1000, start + 100, start + 900), 0.5, 0.003);
}

} // namespace
} // namespace velmor
