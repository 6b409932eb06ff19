// Black-box runs of the sound channels: what the mixer produced (written by --audio-out) and what
// the real window handed to its sound device.
#include "core/cp932.h"
#include "save/settings.h"
#include "support/archive_writer.h"
#include "support/sound_fixtures.h"
#include "support/test_support.h"
#include "support/xvfb.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

namespace velmor {
namespace {

using test::Recording;
using test::Sine;
using test::TempDir;

// Full-scale RMS of a sine of amplitude 0.5.
constexpr double sine_rms = 0.5 / std::numbers::sqrt2;

// What one run leaves behind for its test. The tests take the run's length from `out.frames()` and
// count back from the end by the waits in their own script, because the moment the script starts
// inside the recording is not known in advance.
struct SoundRun {
    TempDir dir;
    test::RunResult result;
    Recording out;
};

// Runs `script` (UTF-8; the definition block is added) on a folder with `files`.
std::unique_ptr<SoundRun> run_sound(const std::string& script, const test::FileList& files = {},
                                    const std::string& input = "",
                                    const std::function<void(const std::filesystem::path&)>& prepare = {},
                                    const std::string& define = "",
                                    const std::vector<std::string>& env = {}) {
    // The run is built on the heap and handed over whole, so the game folder, the exit status and
    // the recording stay together for as long as the test holds the pointer.
    auto run = std::make_unique<SoundRun>();
    for (const auto& [name, bytes] : files) run->dir.write(name, bytes);
    // `prepare` gets the folder after the listed files are written and before the program starts,
    // which is the moment for adding things that cannot be given as bytes, such as a copied
    // plug-in.
    if (prepare) prepare(run->dir.path());
    // The script is converted to CP932 and written last, so an entry called `0.txt` in `files`
    // would be replaced. `define` lands between `*define` and `game`, so its lines must be
    // definition commands, each ending in a newline.
    run->dir.write("0.txt", utf8_to_cp932("*define\n" + define + "game\n*start\n" + script));
    std::vector<std::string> args{"--headless", "--audio-out", (run->dir.path() / "out.wav").string()};
    // Without input the option is left out altogether instead of pointing at an empty file.
    if (!input.empty()) {
        run->dir.write("input.txt", input);
        args.push_back("--input");
        args.push_back((run->dir.path() / "input.txt").string());
    }
    args.push_back(run->dir.path().string());
    run->result = test::run_velmor(args, env);
    // This has to be an EXPECT, since the ASSERT macros cannot be used in a function that returns
    // a value. A recording that cannot be read fails the test, but the caller still gets the run.
    // It also means that runs which end with an error must leave a readable recording.
    EXPECT_TRUE(test::read_recording(run->dir.path() / "out.wav", run->out)) << run->result.err;
    return run;
}

// One effect of exactly one second is checked for position, level and end. The recording runs at
// 44,100 frames a second, so dividing a frame index by 44.1 gives milliseconds, the unit that
// `rms` and `tone` take.
TEST(SoundRun, EffectAppearsAtItsTimeAndLevel) {
    auto run = run_sound("wait 1000\ndwave 1,\"a.wav\"\nwait 1500\nend\n",
                         {{"a.wav", test::sine_wav(Sine{.freq = 440, .frames = 44100})}});
    ASSERT_EQ(run->result.status, 0) << run->result.err;
    const size_t start = run->out.onset();
    // `onset` answers `npos` for a silent recording. Stopping here keeps that huge number out of
    // the time windows below.
    ASSERT_NE(start, std::string::npos);
    // The sound starts when the last wait of the run starts: 1.5 s before the end (a buffer).
    EXPECT_NEAR(start / 44.1, run->out.frames() / 44.1 - 1500, 25);
    // RMS and tone check different things: the RMS of about 0.354 covers everything in the window,
    // while the tone of 0.5 shows that the energy sits at 440 Hz.
    EXPECT_NEAR(run->out.rms(start / 44.1 + 100, start / 44.1 + 900), sine_rms, 0.005);
    EXPECT_NEAR(run->out.tone(440, start / 44.1 + 100, start / 44.1 + 900), 0.5, 0.01);
    // The file holds 44,100 frames, so it ends 1000 ms after its start. The window opens 10 ms
    // later and closes before the recording ends at about 1500 ms.
    EXPECT_LT(run->out.rms(start / 44.1 + 1010, start / 44.1 + 1400), 0.0001) << "a one-shot ends";
}

// Turns a volume of 0 to 100 into the expected amplitude factor, at a quarter of a decibel per
// step below 100. Volume 50 gives 10^(-1250/2000), about 0.237, and volume 20 gives 0.1. Zero
// needs its own branch, because the formula would still leave about 0.056 there.
double gain_of_volume(int volume) {
    return volume == 0 ? 0.0 : std::pow(10.0, -25.0 * (100 - volume) / 2000.0);
}

TEST(SoundRun, VolumesScaleTheirChannels) {
    // The two sounds have different frequencies so that `tone` can measure each channel on its own
    // while both play in the same mix.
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
    // Both channels are measured in every case, so a volume command that spills over to the other
    // channel fails as surely as one that does nothing.
    for (const auto& c : cases) {
        auto run = run_sound(c.volumes + "dwave 1,\"a.wav\"\ndvv1\nwait 800\nend\n", files);
        ASSERT_EQ(run->result.status, 0) << run->result.err;
        // The sounds start about 800 ms before the end. The window covers 100 to 700 ms after
        // that, which keeps clear of the start and of the uncertainty of a mixed buffer.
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
    // The threshold is far below the effect's amplitude of 0.5, so an effect that was merely
    // turned down would still be found. The opening wait in the script puts the menu command ahead
    // of the effect.
    EXPECT_EQ(run->out.onset(0.0001), std::string::npos);
}

// The intro and the loop are two halves of one sine: the mix must be that sine, sample for
// sample, across the join and across every restart of the loop.
TEST(SoundRun, LoopMusicJoinsWithoutGapOrRepeat) {
    // One period of 441 Hz is exactly 100 frames. The intro's 22,087 frames therefore stop 87
    // frames into a period, where a lost or doubled frame at the join changes the sample values.
    const Sine intro{.freq = 441, .frames = 22050 + 37}; // ends mid-buffer and mid-period
    Sine loop{.freq = 441, .frames = 4410};              // a tenth of a second, restarted often
    // Frame 0 of the loop file carries the value that frame 22,087 of the uninterrupted sine would
    // have, so the first pass of the loop continues the intro exactly.
    loop.phase_frame = intro.frames;
    auto run = run_sound("loopbgm \"intro.wav\",\"loop.wav\"\nwait 2000\nend\n",
                         {{"intro.wav", test::sine_wav(intro)}, {"loop.wav", test::sine_wav(loop)}});
    ASSERT_EQ(run->result.status, 0) << run->result.err;
    // The first sample of the sine is 0; the second one is the first audible one.
    const size_t start = run->out.onset(0.001);
    ASSERT_NE(start, std::string::npos);
    // Keeps the subtraction below from wrapping around, since `size_t` has no negative values.
    ASSERT_GE(start, 1u);
    const size_t first = start - 1;
    const Sine whole{.freq = 441, .frames = 0};
    size_t mismatches = 0, checked = 0;
    // The cap of 70,000 frames stays inside the two seconds of music (88,200 frames) and still
    // covers ten restarts of the loop: (70,000 - 22,087) / 4410 is about 10.9 passes.
    for (size_t i = 0; first + i < run->out.frames() && i < 70000; ++i, ++checked) {
        // Past the intro the loop repeats: frame k of the loop is intro.frames + (k mod 4410).
        int64_t k = static_cast<int64_t>(i) < intro.frames
                        ? static_cast<int64_t>(i)
                        : intro.frames + (static_cast<int64_t>(i) - intro.frames) % 4410;
        // The comparison is exact, with no tolerance. A pass of 4410 frames is 44.1 periods, so
        // the phase jumps at a restart and the expected index has to jump as well: i = 26,497 maps
        // back to k = 22,087. Mismatches are counted so that a shifted loop gives one failure and
        // not thousands.
        if (run->out.left(first + i) != test::sine_sample(whole, k)) ++mismatches;
    }
    // Without this check a recording that broke off early would pass, having compared few frames
    // or none.
    EXPECT_GT(checked, 60000u);
    EXPECT_EQ(mismatches, 0u);
}

TEST(SoundRun, MusicFadesReachTheirLevelAtTheirTime) {
    const test::FileList files{{"m.wav", test::sine_wav(Sine{.freq = 441, .frames = 441000})}};
    // The fade times are set before `bgm` starts the music. The file lasts ten seconds, far longer
    // than the script, so the silence at the end can come from the fade-out and not from the end
    // of the file.
    auto run = run_sound(
        "bgmfadein 1000\nbgmfadeout 400\nbgm \"m.wav\"\nwait 2000\nbgmstop\nwait 1000\nend\n", files);
    ASSERT_EQ(run->result.status, 0) << run->result.err;
    // The two waits add up to 3000 ms, which places the start of the music. `bgmstop` comes 1000
    // ms before the end.
    const double end = run->out.frames() / 44.1, start = end - 3000, stop = end - 1000;
    // Fading in: half-way the attenuation is 50, at the end the full level.
    EXPECT_NEAR(run->out.tone(441, start + 480, start + 520), 0.5 * gain_of_volume(50), 0.01);
    // The attenuation moves evenly, not the amplitude: half-way the tone is about 0.119, where an
    // even amplitude ramp would give 0.25. The half-way windows are short because the level keeps
    // moving while it is measured.
    EXPECT_NEAR(run->out.tone(441, start + 1050, start + 1950), 0.5, 0.003);
    EXPECT_NEAR(run->out.tone(441, stop + 190, stop + 210), 0.5 * gain_of_volume(50), 0.01);
    EXPECT_LT(run->out.rms(stop + 420, end), 0.0001) << "silent once the fade-out time has passed";
}

TEST(SoundRun, VoiceDucksTheMusicWhileItPlays) {
    const test::FileList files{{"m.wav", test::sine_wav(Sine{.freq = 441, .frames = 441000})},
                               {"voice/hello.wav", test::sine_wav(Sine{.freq = 1000, .frames = 22050})}};
    // The voice lasts 500 ms of the final 1000 ms wait, which leaves room to hear the music
    // before, during and after it.
    auto run = run_sound("bgmdownmode 1\nbgm \"m.wav\"\nwait 1000\ndvhello\nwait 1000\nend\n", files);
    ASSERT_EQ(run->result.status, 0) << run->result.err;
    const double voice = run->out.frames() / 44.1 - 1000;
    EXPECT_NEAR(run->out.tone(441, voice - 900, voice - 100), 0.5, 0.003);
    // Ducked music plays at volume 60, a factor of 10^(-0.5), so its amplitude drops from 0.5 to
    // about 0.158. The window ends 50 ms before the voice does, and the voice itself must keep its
    // full level.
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
    // Vorbis support is required for this test, while MP3 is optional: if libsndfile cannot encode
    // it, the MP3 cases are not added and the rest still runs.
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
        // Lossy coding does not give back the exact samples, hence the wider tolerance of 0.02 and
        // a window that leaves out the first 200 ms.
        EXPECT_NEAR(run->out.tone(441, start + 200, start + 1400), 0.5, 0.02) << c.line;
    }
}

TEST(SoundRun, AudioOutThatCannotBeWrittenIsReported) {
    TempDir dir;
    dir.write("0.txt", "*define\ngame\n*start\nwait 10\nend\n");
    // This calls the program directly, because `run_sound` would itself fail the test when no
    // recording can be read.
    auto r = test::run_velmor(
        {"--headless", "--audio-out", (dir.path() / "no/such/folder/out.wav").string(), dir.path().string()});
    EXPECT_EQ(r.status, 0) << "the game itself ended normally";
    EXPECT_NE(r.err.find("velmor: --audio-out "), std::string::npos) << r.err;
}

// A file with an extension of its own goes through the decoder plug-in named for it, from the
// game folder and from an archive alike.
TEST(SoundRun, DecoderPluginsExpandOtherFormats) {
    // The four extra bytes in front mean that the data no longer begins like a WAV file, so a tone
    // can be heard only if the plug-in took part. The two frequencies tell the copy in the folder
    // from the one in the archive.
    const std::string wrapped = "XYZ!" + test::sine_wav(Sine{.freq = 441, .frames = 44100});
    const std::string other = "XYZ!" + test::sine_wav(Sine{.freq = 1000, .frames = 44100});
    auto run = run_sound(
        "dwave 1,\"a.xyz\"\ndwave 2,\"in\\b.xyz\"\nwait 800\nend\n",
        {{"arc.vla", test::make_vla({{"in\\b.xyz", other}})}, {"a.xyz", wrapped}}, "",
        [](const std::filesystem::path& dir) {
            // The plug-in is stored as `dec.so`, while the script asks for `dec.dll`. The test
            // therefore also depends on the program matching a script's library name to the shared
            // object beside it.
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
    // The folder holds nothing but the archive and the script, so these sounds cannot come from
    // loose files. The names use backslashes in the script and in the archive alike.
    auto run = run_sound("bgm \"bgm\\m.wav\"\ndwave 2,\"se\\e.wav\"\nwait 1000\nend\n",
                         {{"00.vl2", test::make_vl2({{"bgm\\m.wav", music}, {"se\\e.wav", effect}})}});
    ASSERT_EQ(run->result.status, 0) << run->result.err;
    const double start = run->out.frames() / 44.1 - 1000;
    EXPECT_NEAR(run->out.tone(441, start + 100, start + 900), 0.5, 0.003);
    EXPECT_NEAR(run->out.tone(1000, start + 100, start + 900), 0.5, 0.003);
}

// --- the wave, MIDI and CD channels

TEST(SoundRun, MidiIsAudibleAndPlaystopSilencesIt) {
    // The note lasts 4000 ms and is still sounding when `playstop` comes after 1500 ms, so the
    // silence that follows is the work of the command.
    auto run = run_sound("play \"a.mid\"\nwait 1500\nplaystop\nwait 1000\nend\n",
                         {{"a.mid", test::midi_file({.note_ms = 4000, .end_ms = 4000})}});
    ASSERT_EQ(run->result.status, 0) << run->result.err;
    const double start = run->out.frames() / 44.1 - 2500, stop = start + 1500;
    const size_t onset = run->out.onset();
    ASSERT_NE(onset, std::string::npos);
    EXPECT_NEAR(onset / 44.1, start, 60) << "the note starts with the command";
    // The level of a MIDI note depends on the sound font and the synthesizer, so the test asks for
    // a minimum and a clear 440 Hz peak instead of an exact amplitude.
    EXPECT_GT(run->out.rms(start + 300, stop - 100), 0.01);
    // The organ's fundamental stands out over the neighbouring frequencies.
    EXPECT_GT(run->out.tone(440, start + 300, stop - 100), 4 * run->out.tone(400, start + 300, stop - 100));
    // Just 50 ms are allowed after the stop, so a note that went on ringing out would fail here.
    EXPECT_LT(run->out.rms(stop + 50, stop + 1000), 0.0001) << "silent after playstop";
}

TEST(SoundRun, MidiLoopsOnlyWithPlay) {
    // A short note, then the track ends: `play` starts it again, `playonce` leaves silence.
    const test::FileList files{{"a.mid", test::midi_file({.note_ms = 200, .end_ms = 300})}};
    struct Case {
        std::string line;
        bool heard_later;
    };
    for (const Case& c : {Case{"play \"a.mid\"", true}, Case{"playonce \"a.mid\"", false}}) {
        auto run = run_sound(c.line + "\nwait 4000\nend\n", files);
        ASSERT_EQ(run->result.status, 0) << run->result.err;
        const double start = run->out.frames() / 44.1 - 4000;
        // The first pass must be heard in both cases. Otherwise the later silence expected of
        // `playonce` would also be met by a file that never played.
        EXPECT_GT(run->out.rms(start, start + 200), 0.01) << c.line;
        // The first pass with its last ringing is over after 1.3 s at most.
        if (c.heard_later)
            EXPECT_GT(run->out.rms(start + 2000, start + 4000), 0.005) << c.line;
        else
            EXPECT_LT(run->out.rms(start + 2000, start + 4000), 0.0001) << c.line;
    }
}

TEST(SoundRun, MidiFilesThatCannotPlayLeaveTheChannelSilent) {
    struct Case {
        std::string what, bytes, define;
        std::vector<std::string> env;
        int status;
    };
    // A well-formed file, used as it is where the sound font is at fault, and with its last four
    // bytes cut off to make the chunk's stated length run past the end of the file.
    const std::string good = test::midi_file({});
    const Case cases[] = {
        {"not a MIDI file", "MThd\x00\x00\x00\x06garbage", "", {}, 0},
        {"a chunk longer than the file", good.substr(0, good.size() - 4), "", {}, 0},
        {"no sound font", good, "", {"VELMOR_SOUNDFONT=/no/such/font.sf2"}, 0},
        {"missing file", "", "", {}, 1},
        {"missing file with noloaderror", "", "noloaderror\n", {}, 0},
    };
    for (const auto& c : cases) {
        test::FileList files;
        // A case with no bytes writes no file, which is how the two missing-file cases come about.
        if (!c.bytes.empty()) files.push_back({"a.mid", c.bytes});
        auto run = run_sound("play \"a.mid\"\nwait 500\nend\n", files, "", {}, c.define, c.env);
        // A file that is there but cannot be played leaves the game running to a normal end. A
        // file that is missing ends it with status 1, unless `noloaderror` is in the definition
        // block. EXPECT lets the remaining cases run after a failure.
        EXPECT_EQ(run->result.status, c.status) << c.what << "\n" << run->result.err;
        EXPECT_EQ(run->out.onset(0.0001), std::string::npos) << c.what;
        if (c.status == 1) {
            EXPECT_NE(run->result.err.find("ロードエラー"), std::string::npos) << run->result.err;
        }
    }
}

TEST(SoundRun, WaveChannelPlaysOnceLoopsAndStops) {
    // 300 ms of tone: `waveloop` keeps it going long after the file's end.
    const test::FileList files{{"my voice.wav", test::sine_wav(Sine{.freq = 441, .frames = 13230})}};
    struct Case {
        std::string script;
        bool heard_late;
    };
    const Case cases[] = {
        {"wave \"my voice.wav\"\nwait 2000\n", false},
        {"waveloop \"my voice.wav\"\nwait 2000\n", true},
        {"waveloop \"my voice.wav\"\nwait 1000\nwavestop\nwait 1000\n", false},
        {"waveloop \"my voice.wav\"\nwait 1000\nstop\nwait 1000\n", false},
        {"waveloop \"my voice.wav\"\nwait 1000\nwave \"\"\nwait 1000\n", false},
    };
    for (const auto& c : cases) {
        auto run = run_sound(c.script + "end\n", files);
        ASSERT_EQ(run->result.status, 0) << run->result.err;
        // The waits in each script add up to 2000 ms, so one calculation finds the start in every
        // case. A new case has to keep that sum.
        const double start = run->out.frames() / 44.1 - 2000;
        EXPECT_NEAR(run->out.tone(441, start + 50, start + 250), 0.5, 0.01) << c.script;
        // The looped tone need not be seamless. An unbroken one would have an RMS of about 0.354,
        // so the limit of 0.3 leaves room for short gaps between passes.
        if (c.heard_late)
            EXPECT_GT(run->out.rms(start + 1200, start + 1950), 0.3) << c.script;
        else
            EXPECT_LT(run->out.rms(start + 1200, start + 1950), 0.0001) << c.script;
    }
}

TEST(SoundRun, WaveLoopRestartsWithinATick) {
    auto run = run_sound("waveloop \"a.wav\"\nwait 2000\nend\n",
                         {{"a.wav", test::sine_wav(Sine{.freq = 441, .frames = 13230})}});
    ASSERT_EQ(run->result.status, 0) << run->result.err;
    // The first frame of the sine is zero, so the onset is the frame after it. Adding the file's
    // 13,230 frames then lands just past the last frame of the first pass, where the gap begins.
    const size_t onset = run->out.onset(0.001);
    ASSERT_NE(onset, std::string::npos);
    // From the end of one pass to the start of the next: the tick's period and one mixed buffer.
    size_t end = onset + 13230, next = end;
    while (next < run->out.frames() && std::abs(run->out.left(next)) < 33) ++next;
    // The search treats samples below 33, about a thousandth of full scale, as silence. If the
    // loop never restarted, it would run to the end of the recording and give a gap of some 1700
    // ms, far over the limit of 55 ms.
    EXPECT_LT((next - end) / 44.1, 30 + 25);
}

TEST(SoundRun, VoiceLinesPlayOnTheWaveChannelUntilAClick) {
    const test::FileList files{{"voice/hello.wav", test::sine_wav(Sine{.freq = 1000, .frames = 88200})}};
    struct Case {
        std::string line;
        bool stopped_by_click;
    };
    for (const Case& c : {Case{"vhello", true}, Case{"wave \"voice\\hello.wav\"", false}}) {
        // The same file is played by both commands and clicked on at 500 ms, so the difference in
        // the result comes from the command. The start is still found 1500 ms before the end, so
        // the click must not cut the `wait` short.
        auto run = run_sound(c.line + "\nwait 1500\nend\n", files, "wait 500\nclick 10 10\n");
        ASSERT_EQ(run->result.status, 0) << run->result.err;
        const double start = run->out.frames() / 44.1 - 1500;
        EXPECT_NEAR(run->out.tone(1000, start + 100, start + 400), 0.5, 0.01) << c.line;
        if (c.stopped_by_click)
            EXPECT_LT(run->out.rms(start + 600, start + 1400), 0.0001) << c.line;
        else
            EXPECT_NEAR(run->out.tone(1000, start + 600, start + 1400), 0.5, 0.01) << c.line;
    }
}

TEST(SoundRun, SoundSwitchOffSilencesTheWaveChannelButNotMidi) {
    auto run = run_sound("wait 100\nwave \"a.wav\"\nplay \"a.mid\"\nwait 1000\nend\n",
                         {{"a.wav", test::sine_wav(Sine{.freq = 1000, .frames = 44100})},
                          {"a.mid", test::midi_file({.note_ms = 2000, .end_ms = 2000})}},
                         "menu 40018\n");
    ASSERT_EQ(run->result.status, 0) << run->result.err;
    const double start = run->out.frames() / 44.1 - 1000;
    // Measured as a tone and not as an RMS, because the MIDI note goes on sounding in the same
    // window and would hide whether the wave channel is silent.
    EXPECT_LT(run->out.tone(1000, start + 100, start + 900), 0.002);
    EXPECT_GT(run->out.tone(440, start + 100, start + 900), 0.005);
}

TEST(SoundRun, CdTracksPlayFromTheGameFolder) {
    TempDir scratch;
    const Sine s{.freq = 441, .frames = 88200};
    const std::string ogg = test::sine_encoded(s, SF_FORMAT_OGG | SF_FORMAT_VORBIS, scratch.path() / "a.ogg");
    ASSERT_FALSE(ogg.empty());
    // Track 3 has 13,200 frames, exactly 132 periods of 441 Hz. When it loops, the sine carries on
    // in phase, so the tone measured across the restarts stays near 0.5.
    const test::FileList files{{"cd/track02.ogg", ogg},
                               {"cd/track03.wav", test::sine_wav(Sine{.freq = 441, .frames = 13200})}};
    // The CD volume runs from 0 to 65,535 and scales the amplitude in proportion, unlike the
    // decibel steps of `gain_of_volume`. The value 32,767 gives almost exactly half, an amplitude
    // of 0.25.
    const double half = 32767.0 / 65535;
    // `input` is empty by default, so cases without a menu command run without an input file. As
    // above, the waits of each script must add up to 2000 ms.
    struct Case {
        std::string script;
        double early, late; // the tone's amplitude over 100..900 ms and 1200..1900 ms
        std::string input = "";
    };
    const Case cases[] = {
        {"play \"*2\"\nwait 2000\n", 0.5, 0.5},
        {"play \"*4\"\nwait 2000\n", 0, 0}, // no file for track 4: nothing, no error
        {"play \"*02\"\nwait 2000\n", 0.5, 0.5},
        {"play \"*2\"\nwait 1000\nplay \"*\"\nwait 1000\n", 0.5, 0}, // no number is track 0
        {"setcdvol 32767\nplay \"*2\"\nwait 2000\n", 0.5 * half, 0.5 * half},
        {"play \"*2\"\nwait 1000\nsetcdvol 0\nwait 1000\n", 0.5, 0},
        {"play \"*2\"\nwait 1000\nplaystop\nwait 1000\n", 0.5, 0},
        {"play \"*2\"\nwait 1000\nplay \"*0\"\nwait 1000\n", 0.5, 0},
        {"play \"*2\"\nwait 1000\nstop\nwait 1000\n", 0.5, 0},
        // Playing the track that plays already does not start it again (the tone goes on).
        {"play \"*2\"\nwait 1000\nplay \"*2\"\nwait 1000\n", 0.5, 0.5},
        // A short track loops with `play`, plays once with `playonce`.
        {"play \"*3\"\nwait 2000\n", 0.5, 0.5},
        {"playonce \"*3\"\nwait 2000\n", 0.5, 0},
        // The CD switch: off plays nothing, back on plays the current track again.
        {"play \"*2\"\nwait 2000\n", 0, 0, "menu 40022\n"},
        {"play \"*2\"\nwait 2000\n", 0.5, 0, "wait 1000\nmenu 40022\n"},
        {"play \"*2\"\nwait 2000\n", 0.5, 0.5, "wait 500\nmenu 40022\nwait 500\nmenu 40021\n"},
    };
    for (const auto& c : cases) {
        auto run = run_sound(c.script + "end\n", files, c.input);
        ASSERT_EQ(run->result.status, 0) << c.script << run->result.err;
        const double start = run->out.frames() / 44.1 - 2000;
        // The early window lies inside the first pass of track 3, which lasts about 299 ms, so it
        // holds for looping and single play alike. It also ends before the earliest menu command
        // that comes after a wait, at 500 ms.
        EXPECT_NEAR(run->out.tone(441, start + 150, start + 250), c.early, 0.02) << c.script << c.input;
        EXPECT_NEAR(run->out.tone(441, start + 1200, start + 1900), c.late, 0.02) << c.script << c.input;
    }
}

// The volume dialog (menu 40024) opened a second into the sounds: its sliders reach what plays
// at once; with `delbgmvol` the music is left as it was.
TEST(SoundRun, TheVolumeDialogChangesWhatPlays) {
    const test::FileList files{
        {"a.wav", test::sine_wav(Sine{.freq = 440, .frames = 132300, .amplitude = 0.3})},
        {"voice/v1.wav", test::sine_wav(Sine{.freq = 1000, .frames = 132300, .amplitude = 0.3})},
        {"m.wav", test::sine_wav(Sine{.freq = 660, .frames = 132300, .amplitude = 0.3})}};
    // Three sounds of 0.3 each: their sum stays below full scale.
    for (bool music_slider : {true, false}) {
        // The sounds last three seconds and the script waits two, so none of them ends by itself
        // while it is measured.
        auto run = run_sound("bgm \"m.wav\"\ndwave 1,\"a.wav\"\ndvv1\nwait 2000\nend\n", files,
                             "wait 1000\nmenu 40024\nanswer voice=20 effect=50 music=30\n", {},
                             music_slider ? "" : "delbgmvol\n");
        ASSERT_EQ(run->result.status, 0) << run->result.err;
        const double start = run->out.frames() / 44.1 - 2000;
        for (double freq : {440.0, 660.0, 1000.0})
            EXPECT_NEAR(run->out.tone(freq, start + 100, start + 900), 0.3, 0.003) << freq;
        // The sliders count attenuation, so the volume is 100 minus the answer: voice=20 means
        // volume 80 and an amplitude of about 0.169, effect=50 gives about 0.071 and music=30
        // about 0.127.
        EXPECT_NEAR(run->out.tone(1000, start + 1100, start + 1900), 0.3 * gain_of_volume(80), 0.003);
        EXPECT_NEAR(run->out.tone(440, start + 1100, start + 1900), 0.3 * gain_of_volume(50), 0.003);
        EXPECT_NEAR(run->out.tone(660, start + 1100, start + 1900),
                    music_slider ? 0.3 * gain_of_volume(70) : 0.3, 0.003)
            << music_slider;
    }
}

// "OK" in the CD drive dialog (menu 40020) closes the device and plays the current track again
// from its start, here a short one-shot that had ended; "ｷｬﾝｾﾙ", the close box and no answer leave it.
TEST(SoundRun, TheCdDriveDialogStartsTheTrackOverOnlyOnOk) {
    const test::FileList files{{"cd/track03.wav", test::sine_wav(Sine{.freq = 441, .frames = 13230})}};
    struct Case {
        const char* answer;
        double again; // the tone after the dialog
    };
    for (const Case& c :
         {Case{"answer ok\n", 0.5}, Case{"answer cancel\n", 0}, Case{"answer close\n", 0}, Case{"", 0}}) {
        // The track lasts 300 ms and has been silent for about 700 ms when the dialog opens. A
        // tone heard after that can only be a new start, not the first pass going on.
        auto run = run_sound("playonce \"*3\"\nwait 2000\nend\n", files,
                             std::string("wait 1000\nmenu 40020\n") + c.answer);
        ASSERT_EQ(run->result.status, 0) << run->result.err;
        const double start = run->out.frames() / 44.1 - 2000;
        EXPECT_NEAR(run->out.tone(441, start + 50, start + 250), 0.5, 0.02) << c.answer;
        EXPECT_LT(run->out.rms(start + 400, start + 990), 0.0001) << c.answer;
        EXPECT_NEAR(run->out.tone(441, start + 1050, start + 1250), c.again, 0.02) << c.answer;
        EXPECT_LT(run->out.rms(start + 1400, start + 1990), 0.0001) << c.answer << "it plays once, as before";
    }
}

TEST(SoundRun, CdFadesOutUnlessConfigSaysCdfadeoff) {
    const test::FileList track{{"cd/track02.wav", test::sine_wav(Sine{.freq = 441, .frames = 441000})}};
    for (bool fade_off : {false, true}) {
        // A fresh copy for each pass keeps `config.txt` out of the run that expects the fade.
        test::FileList files = track;
        if (fade_off) files.push_back({"config.txt", "cdfadeoff\n"});
        auto run = run_sound("cdfadeout 1000\nplay \"*2\"\nwait 1000\nplaystop\nwait 1500\nend\n", files);
        ASSERT_EQ(run->result.status, 0) << run->result.err;
        const double stop = run->out.frames() / 44.1 - 1500;
        EXPECT_NEAR(run->out.tone(441, stop - 500, stop - 100), 0.5, 0.01);
        if (fade_off) {
            EXPECT_LT(run->out.rms(stop + 50, stop + 1400), 0.0001);
        } else {
            // The fade follows the same attenuation scale as the music fades: 500 ms into a fade
            // of 1000 ms the amplitude is about 0.119, not 0.25.
            EXPECT_NEAR(run->out.tone(441, stop + 480, stop + 520), 0.5 * gain_of_volume(50), 0.01);
            EXPECT_LT(run->out.rms(stop + 1050, stop + 1400), 0.0001);
        }
    }
}

TEST(SoundRun, CdVolumeIsReadBackAndRestored) {
    // The tone plays only when getcdvol gave what the script expects.
    const test::FileList files{{"cd/track01.wav", test::sine_wav(Sine{.freq = 441, .frames = 88200})}};
    // The `if` turns a number inside the script into something audible. The second script shows
    // that -5 reads back as 0, and it sets 65,535 again before playing, because the tone is
    // expected at full level every time. The fourth shows that a reset discards the 7 and restores
    // full volume.
    const char* scripts[] = {
        "getcdvol %1\nif %1 == 65535 play \"*1\"\n",
        "setcdvol -5\ngetcdvol %1\nsetcdvol 65535\nif %1 == 0 play \"*1\"\n",
        "setcdrestorevol 65535\nsetcdvol 0\nrestorecdvol\ngetcdvol %1\nif %1 == 65535 play \"*1\"\n",
        "setcdrestorevol 7\nresetcdrestorevol\nrestorecdvol\ngetcdvol %1\nif %1 == 65535 play \"*1\"\n",
    };
    for (const char* script : scripts) {
        auto run = run_sound(std::string(script) + "wait 1000\nend\n", files);
        ASSERT_EQ(run->result.status, 0) << run->result.err;
        const double start = run->out.frames() / 44.1 - 1000;
        EXPECT_NEAR(run->out.tone(441, start + 100, start + 900), 0.5, 0.01) << script;
    }
}

TEST(SoundRun, CdSwitchOfTheSettingsFileHolds) {
    Settings off;
    off.cd_on = 0;
    // No menu input is given here, so the silence has to come from the `envdata` file that is in
    // the folder before the program starts.
    auto run = run_sound("play \"*2\"\nwait 1000\nend\n",
                         {{"cd/track02.wav", test::sine_wav(Sine{.freq = 441, .frames = 88200})},
                          {"envdata", encode_settings(off)}});
    ASSERT_EQ(run->result.status, 0) << run->result.err;
    EXPECT_EQ(run->out.onset(0.0001), std::string::npos);
}

TEST(SoundRun, MidiOfAnotherFormatGoesThroughItsDecoderPlugin) {
    auto run = run_sound(
        "play \"a.xyz\"\nwait 1000\nend\n",
        {{"a.xyz", "XYZ!" + test::midi_file({.note_ms = 2000, .end_ms = 2000})}}, "",
        [](const std::filesystem::path& dir) {
            std::filesystem::copy_file(VELMOR_TEST_PLUGIN, dir / "dec.so");
        },
        "soundpressplgin \"dec.dll|xyz\"\n");
    ASSERT_EQ(run->result.status, 0) << run->result.err;
    const double start = run->out.frames() / 44.1 - 1000;
    // The decoded data must reach the MIDI synthesizer, so the check is the same comparison of 440
    // Hz with 400 Hz that plain MIDI files get.
    EXPECT_GT(run->out.tone(440, start + 100, start + 900), 4 * run->out.tone(400, start + 100, start + 900));
}

TEST(SoundRun, DamagedCdTrackIsThePlayingError) {
    // In contrast to a CD track with no file, which is passed over in silence, a file that is
    // there but cannot be decoded ends the game. The message has to name the file so that a player
    // can find it.
    auto run = run_sound("play \"*5\"\nwait 100\nend\n", {{"cd/track05.ogg", "OggS but not really"}});
    EXPECT_EQ(run->result.status, 1);
    EXPECT_NE(run->result.err.find("CD-DA再生エラー"), std::string::npos) << run->result.err;
    EXPECT_NE(run->result.err.find("cd/track05.ogg"), std::string::npos) << run->result.err;
}

// The real window's device: SDL's disk driver writes what it was given (44,100 Hz, 16-bit stereo).
TEST(SoundRun, MidiReachesTheDeviceOfTheRealWindow) {
    test::Xvfb x(800, 600);
    // A machine without Xvfb skips the test, so a missing tool does not look like a sound failure.
    if (!x.running()) GTEST_SKIP() << "no X server could be started (Xvfb missing)";
    TempDir dir;
    dir.write("a.mid", test::midi_file({.note_ms = 3000, .end_ms = 3000}));
    dir.write("0.txt", "*define\ngame\n*start\nplay \"a.mid\"\nwait 1500\nend\n");
    const auto raw = dir.path() / "device.raw";
    // GTK keeps process-wide allocations until exit; the leak check is for our code.
    auto r = test::run_velmor({dir.path().string()},
                              {"DISPLAY=" + x.display(), "SDL_AUDIODRIVER=disk",
                               "SDL_DISKAUDIOFILE=" + raw.string(), "ASAN_OPTIONS=detect_leaks=0"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::ifstream in(raw, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    Recording out;
    // The disk driver's output is bare samples with no header, so the recording is filled by hand.
    // Half the byte count gives the number of 16-bit samples, and an odd last byte would be
    // dropped. A file that could not be opened gives no samples and fails the length check below.
    out.samples.resize(bytes.size() / 2);
    std::memcpy(out.samples.data(), bytes.data(), out.samples.size() * 2);
    const double ms = out.frames() / 44.1;
    ASSERT_GT(ms, 1000) << "the device ran for the whole wait";
    // The whole recording is measured, because the device's running time is not tied to the
    // script's waits as closely as a file written by `--audio-out`.
    EXPECT_GT(out.rms(0, ms), 0.005);
    EXPECT_GT(out.tone(440, 0, ms), 4 * out.tone(400, 0, ms));
}

// An Ogg Vorbis sine made by libsndfile in `scratch`; empty when it cannot make one.
std::string ogg_sine(const TempDir& scratch, double freq, int frames, const std::string& name) {
    return test::sine_encoded(Sine{.freq = freq, .frames = frames}, SF_FORMAT_OGG | SF_FORMAT_VORBIS,
                              scratch.path() / name);
}

TEST(SoundRun, TheOggPlayerLibraryCrossfadesTheMusic) {
    TempDir scratch;
    const std::string a = ogg_sine(scratch, 441, 441000, "a.ogg"),
                      b = ogg_sine(scratch, 1000, 441000, "b.ogg");
    ASSERT_FALSE(a.empty());
    // With either form of the library, and without one, the old piece fades while the new one
    // already plays at its level.
    for (const char* marker : {"vlogg2.dll", "vlogg.dll", ""}) {
        test::FileList files{{"a.ogg", a}, {"b.ogg", b}};
        // The library is chosen by the presence of a file with its name in the game folder. The
        // empty marker adds no file and covers the run without a library.
        if (*marker) files.push_back({marker, ""});
        auto run =
            run_sound("bgmfadeout 1000\nbgm \"a.ogg\"\nwait 1000\nbgm \"b.ogg\"\nwait 1500\nend\n", files);
        ASSERT_EQ(run->result.status, 0) << marker << run->result.err;
        // The second `bgm` comes 1500 ms before the end. From there the two pieces overlap for the
        // fade's 1000 ms, and their different frequencies let each be followed alone.
        const double change = run->out.frames() / 44.1 - 1500;
        EXPECT_NEAR(run->out.tone(441, change - 800, change - 100), 0.5, 0.02) << marker;
        EXPECT_NEAR(run->out.tone(1000, change + 100, change + 900), 0.5, 0.02) << marker;
        // Half-way through the fade the old piece is at attenuation 50.
        EXPECT_NEAR(run->out.tone(441, change + 480, change + 520), 0.5 * gain_of_volume(50), 0.02) << marker;
        EXPECT_LT(run->out.tone(441, change + 1100, change + 1450), 0.002) << marker;
    }
}

TEST(SoundRun, WithTheOggPlayerLibraryBgmvolLeavesTheLoopMusicPair) {
    TempDir scratch;
    const std::string m = ogg_sine(scratch, 1000, 441000, "m.ogg");
    ASSERT_FALSE(m.empty());
    struct Case {
        const char* marker;
        const char* music;
        double pair; // the loop music pair's amplitude after `bgmvol 50`
    };
    // Volume 50 brings 0.5 down to about 0.119. The music itself must reach this level in every
    // case, and only the pair's level depends on the library and the format of the music.
    const double lowered = 0.5 * gain_of_volume(50);
    const Case cases[] = {
        {"", "m.ogg", lowered},          {"vlogg2.dll", "m.ogg", 0.5},
        {"vlogg2.dll", "m.wav", 0.5}, // the newer library takes every music volume
        {"vlogg.dll", "m.ogg", 0.5},  // the older one only while it plays the music
        {"vlogg.dll", "m.wav", lowered},
    };
    for (const auto& c : cases) {
        test::FileList files{{"m.ogg", m},
                             {"m.wav", test::sine_wav(Sine{.freq = 1000, .frames = 441000})},
                             {"loop.wav", test::sine_wav(Sine{.freq = 441, .frames = 44100})}};
        if (*c.marker) files.push_back({c.marker, ""});
        // The loop file is intro and loop in one. Its 44,100 frames are 441 whole periods, so the
        // restarts leave the tone unbroken.
        auto run = run_sound(std::string("loopbgm \"loop.wav\",\"loop.wav\"\nbgm \"") + c.music +
                                 "\"\nwait 500\nbgmvol 50\nwait 1000\nend\n",
                             files);
        ASSERT_EQ(run->result.status, 0) << c.marker << run->result.err;
        const double vol = run->out.frames() / 44.1 - 1000;
        const std::string what = std::string(c.marker) + " " + c.music;
        EXPECT_NEAR(run->out.tone(1000, vol + 100, vol + 900), lowered, 0.02) << what;
        EXPECT_NEAR(run->out.tone(441, vol + 100, vol + 900), c.pair, 0.01) << what;
    }
}

TEST(SoundRun, LuaPlaysOnTheOggPlayerLibrarysChannels) {
    TempDir scratch;
    const std::string e = ogg_sine(scratch, 441, 441000, "e.ogg");
    ASSERT_FALSE(e.empty());
    // The script calls `go` and `fade`, which `luasub` declares in the definition block, and they
    // run the Lua functions with the prefix `VLCOM_`. Lua volumes are in hundredths of a decibel,
    // so -1250 equals volume 50: 10^(-1250/2000) is about 0.237.
    const std::string lua = "function VLCOM_go()\n"
                            "  VLOggLoad(7, 'e.ogg')\n"
                            "  VLOggVolume(7, -1250)\n" // attenuation 50
                            "  VLOggPlay(7, true)\n"
                            "end\n"
                            "function VLCOM_fade() VLOggFade(7, -1250, -10000, 500, true) end\n";
    auto run = run_sound("go\nwait 1000\nfade\nwait 1000\nend\n",
                         {{"e.ogg", e}, {"vlogg2.dll", ""}, {"dedir.dll", ""}, {"system.lua", lua}}, "", {},
                         "luasub go\nluasub fade\n");
    ASSERT_EQ(run->result.status, 0) << run->result.err;
    const double fade = run->out.frames() / 44.1 - 1000;
    EXPECT_NEAR(run->out.tone(441, fade - 900, fade - 100), 0.5 * gain_of_volume(50), 0.02);
    // The fade takes 500 ms, and 50 ms more are allowed before the channel must be silent. RMS is
    // enough here, since nothing else plays.
    EXPECT_LT(run->out.rms(fade + 550, fade + 950), 0.0001) << "faded and closed";
}

TEST(SoundRun, AVoiceThroughTheOggPlayerLibraryDucksOnlyTheMusicChannel) {
    TempDir scratch;
    const std::string m = ogg_sine(scratch, 441, 441000, "m.ogg"),
                      v = ogg_sine(scratch, 1000, 44100, "v.ogg");
    ASSERT_FALSE(m.empty());
    // Three frequencies keep the parts apart: 441 Hz for the music, 1000 Hz for the voice and 2000
    // Hz for the loop pair. The voice goes out through `dwave 0`, and its one second ends half-way
    // through the last wait.
    auto run = run_sound("bgmdownmode 1\nloopbgm \"loop.wav\",\"loop.wav\"\nbgm \"m.ogg\"\nwait 1000\n"
                         "dwave 0,\"v.ogg\"\nwait 2000\nend\n",
                         {{"m.ogg", m},
                          {"v.ogg", v},
                          {"loop.wav", test::sine_wav(Sine{.freq = 2000, .frames = 44100})},
                          {"vlogg2.dll", ""}});
    ASSERT_EQ(run->result.status, 0) << run->result.err;
    const double voice = run->out.frames() / 44.1 - 2000;
    EXPECT_NEAR(run->out.tone(441, voice - 900, voice - 100), 0.5, 0.02);
    // The drop to volume 60, about 0.158, is the same as without the library.
    EXPECT_NEAR(run->out.tone(441, voice + 100, voice + 900), 0.5 * gain_of_volume(60), 0.02);
    EXPECT_NEAR(run->out.tone(2000, voice + 100, voice + 900), 0.5, 0.01)
        << "the loop music pair is not ducked";
    EXPECT_NEAR(run->out.tone(1000, voice + 100, voice + 900), 0.5, 0.02);
    EXPECT_NEAR(run->out.tone(441, voice + 1200, voice + 1900), 0.5, 0.02) << "back once the voice has ended";
}

TEST(SoundRun, TheVolumeDialogReachesTheOggPlayerLibrarysChannelsAndTheLoopPair) {
    TempDir scratch;
    const std::string e = ogg_sine(scratch, 441, 132300, "e.ogg"),
                      m = ogg_sine(scratch, 1000, 132300, "m.ogg");
    ASSERT_FALSE(e.empty());
    auto run =
        run_sound("loopbgm \"loop.wav\",\"loop.wav\"\nbgm \"m.ogg\"\ndwave 1,\"e.ogg\"\nwait 2000\nend\n",
                  {{"e.ogg", e},
                   {"m.ogg", m},
                   {"loop.wav", test::sine_wav(Sine{.freq = 2000, .frames = 44100, .amplitude = 0.3})},
                   {"vlogg2.dll", ""}},
                  "wait 1000\nmenu 40024\nanswer voice=20 effect=50 music=30\n");
    ASSERT_EQ(run->result.status, 0) << run->result.err;
    const double start = run->out.frames() / 44.1 - 2000;
    EXPECT_NEAR(run->out.tone(441, start + 1100, start + 1900), 0.5 * gain_of_volume(50), 0.02);
    EXPECT_NEAR(run->out.tone(1000, start + 1100, start + 1900), 0.5 * gain_of_volume(70), 0.02);
    // The music slider lowers the pair along with the music channel, although `bgmvol` leaves the
    // pair alone with this library. Volume 70 is a factor of about 0.422, so the pair falls from
    // 0.3 to about 0.127.
    EXPECT_NEAR(run->out.tone(2000, start + 1100, start + 1900), 0.3 * gain_of_volume(70), 0.005);
}

} // namespace
} // namespace velmor
