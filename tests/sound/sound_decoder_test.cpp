// The decoders on small fixtures: our RIFF reader, libsndfile, Ogg Vorbis, MP3, damaged files.
#include "sound/music_stream.h"
#include "sound/sound_decoder.h"
#include "support/sound_fixtures.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

namespace velmor {
namespace {

using test::Sine;

// Feeds WAV, Ogg, MP3 and junk bytes to decode_whole and MusicStream, and checks the output
// against samples computed from the same sine formula as the input. Inputs that libsndfile has to
// encode pass through a temporary folder; the rest are built in memory. Uncompressed audio at the
// output rate must match sample for sample, while lossy or resampled audio is judged by length,
// level or a tolerance. The damaged inputs must be refused or, for cut files, at least leave the
// decoder standing.
SoundBytes bytes_of(const std::string& s) {
    return std::make_shared<std::vector<uint8_t>>(s.begin(), s.end());
}

// Stereo at the output rate; a mono file stays one channel (the mixer puts it on both sides).
TEST(SoundDecoder, PcmWaveFilesDecodeToTheOutputRate) {
    // `frames` is the length expected after decoding, not the length in the file: 1000 frames at
    // 22,050 Hz become 2000 at 44,100 Hz.
    struct Case {
        const char* what;
        Sine sine;
        int bits;
        std::string extra_chunk;
        size_t frames;
    };
    // A well-formed chunk of 14 bytes: tag, a length of 6, and 6 bytes of content. The even length
    // means no pad byte is due before "data".
    std::string list = "LIST";
    test::put32(list, 6);
    list += "INFOab";
    const Case cases[] = {
        {"16-bit stereo", Sine{.frames = 1000}, 16, "", 1000},
        {"mono stays mono", Sine{.frames = 1000, .channels = 1}, 16, "", 1000},
        {"mono at 22,050 Hz", Sine{.frames = 1000, .rate = 22050, .channels = 1}, 16, "", 2000},
        {"8-bit", Sine{.frames = 1000}, 8, "", 1000},
        {"22,050 Hz is resampled", Sine{.frames = 1000, .rate = 22050}, 16, "", 2000},
        {"a chunk between fmt and data", Sine{.frames = 1000}, 16, list, 1000},
    };
    for (const auto& c : cases) {
        auto pcm = decode_whole(bytes_of(test::sine_wav(c.sine, c.bits, c.extra_chunk)));
        ASSERT_TRUE(pcm) << c.what;
        EXPECT_NEAR(static_cast<double>(pcm->frames()), static_cast<double>(c.frames), 2) << c.what;
        // Frame 100 at the output rate is frame 100 × rate / 44,100 of the file.
        Sine at_output = c.sine;
        at_output.rate = output_rate;
        // sine_wav keeps only the high byte of a sample for 8 bits, which loses up to 255, so 300
        // covers it. Resampling gets 200 for interpolation; 16-bit data at the output rate must be
        // exact.
        const int tolerance = c.bits == 8 ? 300 : c.sine.rate != output_rate ? 200 : 0;
        const size_t channels = static_cast<size_t>(c.sine.channels);
        ASSERT_EQ(pcm->channels, c.sine.channels) << c.what;
        ASSERT_EQ(pcm->samples.size(), pcm->frames() * channels) << c.what;
        EXPECT_NEAR(pcm->samples[100 * channels], test::sine_sample(at_output, 100), tolerance) << c.what;
        // Left against right for stereo. With one channel both indexes are the same, so the check
        // holds trivially.
        EXPECT_EQ(pcm->samples[100 * channels], pcm->samples[100 * channels + channels - 1]) << c.what;
    }
}

TEST(SoundDecoder, DamagedWaveFilesAreRefusedBeforeAnythingIsRead) {
    const std::string good = test::sine_wav(Sine{.frames = 100});
    // Returns a copy of the good file with four bytes at `at` overwritten, low byte first as RIFF
    // stores them.
    auto with_u32 = [&](size_t at, uint32_t v) {
        std::string s = good;
        for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
        return s;
    };
    // The fmt tag sits at 12, its length at 16 and its record at 20 to 35. The data tag follows at
    // 36, its length at 40 and the samples at 44. Inside the record, channels are at 22 and the
    // rate at 24.
    const size_t fmt_len = 16, data_len = 40;
    // 100 stereo frames of 16 bits make 400 bytes of samples, so a length of 401 is the smallest
    // one that runs past the end.
    const std::pair<const char*, std::string> cases[] = {
        {"data length past the end", with_u32(data_len, 0xfffffff0u)},
        {"data length one byte too long", with_u32(data_len, 401)},
        {"fmt length past the end", with_u32(fmt_len, 0x7fffffffu)},
        {"fmt record too short", with_u32(fmt_len, 4)},
        {"no data chunk", good.substr(0, 36)},
        {"cut inside the data length", good.substr(0, 42)},
        {"header only", good.substr(0, 12)},
        {"a rate of 1 Hz", with_u32(24, 1)},
        {"zero channels",
         [&] {
             std::string s = good;
             s[22] = s[23] = 0;
             return s;
         }()},
    };
    for (const auto& [what, bytes] : cases) {
        auto span = std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        // Both entry points are asked, so that no other decoder behind decode_whole picks up a
        // file the layout reader refused.
        EXPECT_FALSE(read_wav_layout(span)) << what;
        EXPECT_FALSE(decode_whole(bytes_of(bytes))) << what;
    }
    // Writes back the length the file already had: the helper itself does not spoil a file, so the
    // refusals above come from the values.
    EXPECT_TRUE(decode_whole(bytes_of(with_u32(data_len, 400))));
}

TEST(SoundDecoder, OtherCodecsDecode) {
    test::TempDir dir;
    const Sine s{.freq = 441, .frames = 44100};
    struct Case {
        const char* what;
        int format;
    };
    const Case cases[] = {
        {"IMA ADPCM wave through libsndfile", SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM},
        {"Ogg Vorbis", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
        {"MP3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III},
    };
    for (const auto& c : cases) {
        std::string bytes = test::sine_encoded(s, c.format, dir.path() / "x");
        // Recorded as a failure without leaving the test, so the remaining codecs are still tried.
        if (bytes.empty()) {
            ADD_FAILURE() << "libsndfile cannot write the fixture: " << c.what;
            continue;
        }
        auto pcm = decode_whole(bytes_of(bytes));
        ASSERT_TRUE(pcm) << c.what;
        // Codecs work in blocks and may pad the ends, so the length is only held to within 2000
        // frames of one second.
        EXPECT_NEAR(static_cast<double>(pcm->frames()), 44100.0, 2000) << c.what;
        test::Recording r{pcm->samples};
        // Lossy samples cannot be compared one by one, so the strength of the tone is measured
        // instead. The window leaves out the first and last 100 ms, where padding and block edges
        // would disturb it; 0.5 is the default amplitude of Sine.
        EXPECT_NEAR(r.tone(441, 100, 900), 0.5, 0.02) << c.what;
        // Cut in half and cut to its first bytes: no crash, at most a shorter sound.
        for (size_t keep : {bytes.size() / 2, size_t{60}}) {
            auto cut = decode_whole(bytes_of(bytes.substr(0, keep)));
            if (cut) {
                EXPECT_LE(cut->frames(), pcm->frames() + 44100) << c.what;
            }
        }
    }
}

TEST(SoundDecoder, LibsndfileSeesOnlyTheCheckedChunks) {
    // Between the format and the data a chunk whose length points far past the file, and the
    // RIFF length wrong too: the game's reader finds "data" by its tag, and libsndfile is handed a
    // file of those two chunks alone, so it decodes the same sound.
    test::TempDir dir;
    const Sine s{.freq = 441, .frames = 22050};
    std::string bytes = test::sine_encoded(s, SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, dir.path() / "x");
    ASSERT_FALSE(bytes.empty());
    auto clean = decode_whole(bytes_of(bytes));
    ASSERT_TRUE(clean);
    const size_t data = bytes.find("data");
    ASSERT_NE(data, std::string::npos);
    // The false chunk claims 0x7fffffff bytes but has 8. Its filler does not contain "data", so a
    // search for the tag still lands on the real chunk.
    std::string damaged =
        bytes.substr(0, data) + std::string("LIST\xff\xff\xff\x7f", 8) + "junkjunk" + bytes.substr(data);
    // Bytes 4 to 7 hold the RIFF length, which becomes 1. The explicit count of 4 keeps the zero
    // bytes, at which a plain literal would end.
    damaged.replace(4, 4, std::string("\x01\x00\x00\x00", 4));
    auto pcm = decode_whole(bytes_of(damaged));
    ASSERT_TRUE(pcm);
    EXPECT_EQ(pcm->samples, clean->samples);
}

TEST(SoundDecoder, ShortOggEffectsFillOneSecond) {
    test::TempDir dir;
    // 4410 frames are a tenth of a second, so nine tenths of the expected result is filling; the
    // last sample being 0 shows that it ends in silence.
    std::string ogg =
        test::sine_encoded(Sine{.frames = 4410}, SF_FORMAT_OGG | SF_FORMAT_VORBIS, dir.path() / "x");
    auto pcm = decode_whole(bytes_of(ogg));
    ASSERT_TRUE(pcm);
    EXPECT_EQ(pcm->frames(), 44100u);
    EXPECT_EQ(pcm->samples.back(), 0);
}

TEST(SoundDecoder, GarbageIsRefused) {
    // Some of these begin like real files, so a look at the first bytes is not enough to refuse
    // them: two carry a genuine tag, and a run of 0xff matches the set bits of an MPEG frame sync.
    for (std::string junk : {std::string(), std::string("RIFF"), std::string("OggS") + std::string(200, 'x'),
                             std::string(5000, '\xff'), std::string(3000, '\0')})
        EXPECT_FALSE(decode_whole(bytes_of(junk))) << junk.size();
}

// A looping stream restarts at its loop point with every frame once, in whatever pieces it is read.
TEST(MusicStream, LoopsFromItsLoopPointWithoutSeams) {
    const Sine s{.freq = 300, .frames = 3000};
    auto stream = MusicStream::open(bytes_of(test::sine_wav(s)), true, 1000);
    ASSERT_TRUE(stream);
    std::vector<int16_t> got;
    // 777 does not divide 3000 or 2000, so the ends of the loop fall inside reads rather than
    // between them.
    std::vector<int16_t> buf(2 * 777);
    // `got` counts samples, two to a frame. 12,000 frames are the first pass of 3000 and then four
    // and a half rounds of the 2000-frame loop.
    while (got.size() < 2 * 12000) {
        stream->fill();
        int n = stream->read(buf.data(), 777);
        got.insert(got.end(), buf.begin(), buf.begin() + 2 * n);
    }
    for (size_t i = 0; i < 12000; ++i) {
        // Maps an output frame to its file frame: 2999 is 2999, 3000 goes back to 1000, 4999 is
        // 2999 again and 5000 is 1000.
        int64_t k = i < 3000 ? static_cast<int64_t>(i) : 1000 + (static_cast<int64_t>(i) - 3000) % 2000;
        ASSERT_EQ(got[2 * i], test::sine_sample(s, k)) << "frame " << i;
    }
    EXPECT_FALSE(stream->finished());
}

TEST(MusicStream, OneShotStreamsFinish) {
    auto stream = MusicStream::open(bytes_of(test::sine_wav(Sine{.frames = 500})), false);
    ASSERT_TRUE(stream);
    stream->fill();
    std::vector<int16_t> buf(2 * 1000);
    // Asks for more than there is: the count returned is the frames delivered, not the frames
    // requested.
    EXPECT_EQ(stream->read(buf.data(), 1000), 500);
    stream->fill();
    EXPECT_TRUE(stream->finished());
}

} // namespace
} // namespace velmor
