// The MIDI synthesiser source: which files it takes, what it renders, and that it ends.
#include "sound/midi_synth.h"
#include "support/sound_fixtures.h"

#include <gtest/gtest.h>

namespace velmor {
namespace {

// The range constructor converts char by char to uint8_t, so bytes from 0x80 up keep their bits
// whether or not char is signed.
SoundBytes bytes_of(const std::string& s) {
    return std::make_shared<std::vector<uint8_t>>(s.begin(), s.end());
}

TEST(MidiSynth, OnlyWellFormedFilesAreTaken) {
    const std::string good = test::midi_file({});
    std::string two_tracks = good;
    // Bytes 10 and 11 are the big-endian track count of the MThd header, so setting the low one is
    // enough.
    two_tracks[11] = 2; // the header counts a track that is not there
    std::string long_header = good;
    // Byte 7 is the low end of the header length, which is 6 in a standard file.
    long_header[7] = 100;
    std::string no_tracks = good;
    no_tracks[11] = 0;
    struct Case {
        const char* what;
        std::string bytes;
        bool taken;
    };
    // The two stray bytes of "MT" cannot hold an 8-byte chunk header and are tolerated, while a
    // single byte missing from the track itself is not.
    const Case cases[] = {
        {"a good file", good, true},
        {"trailing bytes too short for a chunk", good + "MT", true},
        {"empty", "", false},
        {"not a MIDI file", "RIFF" + good.substr(4), false},
        {"the last chunk cut short", good.substr(0, good.size() - 1), false},
        {"a header longer than the file", long_header, false},
        {"a missing track", two_tracks, false},
        {"no tracks", no_tracks, false},
    };
    for (const auto& c : cases) {
        const auto b = bytes_of(c.bytes);
        EXPECT_EQ(midi_file_well_formed(*b), c.taken) << c.what;
    }
}

// Everything a source renders, bounded.
test::Recording render_all(FrameSource& source) {
    std::vector<int16_t> all, chunk(4096 * 2);
    // render counts frames and the vector counts samples, hence the factor 2. The cap of 10 *
    // output_rate samples is about 5 s of stereo, so a source that never ends fails the length
    // checks instead of hanging the test.
    for (long got; (got = source.render(chunk.data(), 4096)) > 0 && all.size() < 10u * output_rate;)
        all.insert(all.end(), chunk.begin(), chunk.begin() + 2 * got);
    return test::Recording{all};
}

TEST(MidiSynth, APassEndsWithItsSequenceOrItsLastNotes) {
    const auto file = bytes_of(test::midi_file({.note_ms = 300, .end_ms = 500}));
    auto synth = make_midi_synth(midi_sound_font());
    for (bool loop : {false, true}) {
        std::string why;
        auto source = play_midi(synth, file, loop, true, why);
        ASSERT_TRUE(source) << why;
        EXPECT_EQ(source->rate(), output_rate);
        EXPECT_EQ(source->channels(), 2);
        const test::Recording r = render_all(*source);
        EXPECT_GT(r.rms(50, 250), 0.01) << loop;
        // A looped pass ends with the track (a buffer later at most); a single one rings out.
        const double ms = r.frames() / 44.1;
        if (loop) {
            // One buffer of 4096 frames lasts 4096 / 44.1 = 92.9 ms, which the margin of 95 just
            // covers.
            EXPECT_NEAR(ms, 500, 95) << "looped";
        } else {
            EXPECT_GT(ms, 600) << "once";
            EXPECT_LE(ms, 1600) << "once";
        }
    }
}

TEST(MidiSynth, ANewPassEndsTheOldOne) {
    // Three seconds are about 132,300 frames, so the first source still has plenty left after one
    // buffer, and its 0 below can't be the end of the track.
    const auto file = bytes_of(test::midi_file({.note_ms = 3000, .end_ms = 3000}));
    auto synth = make_midi_synth(midi_sound_font());
    std::string why;
    auto first = play_midi(synth, file, false, true, why);
    ASSERT_TRUE(first) << why;
    std::vector<int16_t> chunk(4096 * 2);
    EXPECT_EQ(first->render(chunk.data(), 4096), 4096);
    auto second = play_midi(synth, file, false, true, why);
    ASSERT_TRUE(second) << why;
    EXPECT_EQ(first->render(chunk.data(), 4096), 0);
    EXPECT_EQ(second->render(chunk.data(), 4096), 4096);
}

TEST(MidiSynth, SoundFontThatCannotLoadIsSaid) {
    std::string why;
    auto synth = make_midi_synth("/no/such/font.sf2");
    EXPECT_FALSE(play_midi(synth, bytes_of(test::midi_file({})), false, true, why));
    EXPECT_NE(why.find("/no/such/font.sf2"), std::string::npos) << why;
    // Emptied so that the last check proves the second failure wrote its own message.
    why.clear();
    EXPECT_FALSE(play_midi(synth, bytes_of(test::midi_file({})), false, true, why)) << "and stays so";
    EXPECT_FALSE(why.empty());
}

} // namespace
} // namespace velmor
