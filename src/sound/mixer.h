// The mixer: 200 channel slots holding whole decoded sounds, two streamed music voices, per-voice
// gain on the attenuation scale ramped over one buffer, chaining and fades inside the mix.
#pragma once

#include "sound/music_stream.h"
#include "sound/sound_decoder.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace velmor {

inline constexpr int channel_slots = 200; // 0 voice, 1..197 effects, 198/199 the loop music pair
inline constexpr int music_voice_a = 200, music_voice_b = 201;
inline constexpr int wave_voice = 202, midi_voice = 203, cd_voice = 204;
inline constexpr int movie_voice = 205; // the sound of the movie playing
inline constexpr int mixer_voices = 206;

// Linear gain of an attenuation 0 (unity) .. 100 (silence): level −25 × a hundredths of a decibel.
// Values outside are clamped, so no gain ever exceeds unity.
float attenuation_gain(int attenuation);
// The same for a fractional attenuation (fades move through the scale).
float attenuation_gain(double attenuation);

// Which mixing loops a mixer may use: the widest the processor has, the 256-bit ones at most, or
// only the plain loops (the tests compare them all).
enum class MixKernels : uint8_t { widest, avx2, portable };

class Mixer {
public:
    explicit Mixer(MixKernels kernels = MixKernels::widest);

    // Engine thread. Every call is queued and takes effect at the start of the next mixed buffer.
    // `chain_to` starts that slot (prepared with `prepare`) on the frame after this one ends.
    // A loop restarts at frame `loop_from`.
    void play(int voice, std::shared_ptr<const PcmBuffer> pcm, bool loop, int attenuation, int chain_to = -1,
              size_t loop_from = 0);
    void prepare(int voice, std::shared_ptr<const PcmBuffer> pcm, bool loop, int attenuation);
    void play_stream(int voice, std::shared_ptr<MusicStream> stream, int attenuation,
                     uint32_t fade_in_ms = 0);
    // Stops at once, or fades to silence over `fade_ms` and stops then.
    void stop(int voice, uint32_t fade_ms = 0);
    void set_attenuation(int voice, double attenuation);
    // Moves to `attenuation` over `ms` (0: ramped over one buffer).
    void fade_to(int voice, double attenuation, uint32_t ms);
    // Playing or waiting to be started by a chain (what the engine last asked, minus what ended).
    bool active(int voice) const;
    // The voice was started and has come to its end by itself.
    bool ended(int voice) const;
    // Frees the sounds the mixer no longer uses. Engine thread.
    void collect();
    // Some voice plays, or a sound waits for `collect`. Engine thread.
    bool busy() const;

    // The device thread (or the headless clock): never allocates, never waits for the engine.
    void mix(int16_t* out, int frames);
    // Without a device nothing mixes: the queued changes are applied here instead.
    void apply_queued();
    void set_worker(StreamWorker* worker) { worker_ = worker; }

private:
    enum class Op : uint8_t { Play, Prepare, Stream, Stop, Fade };
    struct Command {
        Op op;
        int voice;
        const PcmBuffer* pcm = nullptr;
        MusicStream* stream = nullptr;
        bool loop = false;
        int chain_to = -1;
        size_t loop_from = 0;
        double attenuation = 0;
        uint32_t fade_frames = 0;
        bool stop_at_end = false;
        uint64_t seq = 0;
    };
    struct Voice {
        const PcmBuffer* pcm = nullptr;
        MusicStream* stream = nullptr;
        size_t pos = 0;
        bool loop = false;
        size_t loop_from = 0;
        bool playing = false;
        bool waiting = false; // prepared for a chain
        int chain_to = -1;
        size_t start_offset = 0; // frames into the current buffer where a chained start begins
        float gain = 0.0f;       // applied at the end of the last buffer
        int32_t settled = -1;    // the gain in Q15 while no fade or change moves it, else -1
        double attenuation = 0;  // where a fade stands
        double fade_from = 0, fade_to = 0;
        uint32_t fade_total = 0, fade_done = 0;
        bool stop_at_end = false;
        uint64_t seq = 0;
    };

    uint64_t queue(Command c, std::shared_ptr<const void> hold);
    void apply(const Command& c);
    struct Batch;
    void mix_voice(Voice& v, int index, Batch& batch, int frames);
    void end_voice(int index, uint64_t seq);
    void add_term(const int16_t* src, int32_t gain, bool mono);
    std::pair<int, int> gather_terms();

    // Engine side.
    mutable std::mutex queue_mutex_; // held only to append or swap the queue
    std::vector<Command> queue_, taken_;
    uint64_t next_seq_ = 1;
    std::array<uint64_t, mixer_voices> started_{}; // seq of the start the engine last asked
    std::array<std::shared_ptr<const void>, mixer_voices> held_;
    std::array<uint64_t, mixer_voices> fade_stop_{}; // seq of the fade-out the held sound ends with
    std::vector<std::pair<uint64_t, std::shared_ptr<const void>>> retired_;

    // Mixer side.
    std::array<Voice, mixer_voices> voices_{};
    // voices_[i].playing as bits, so finding the few that play costs little.
    std::array<uint64_t, (mixer_voices + 63) / 64> live_{};
    void set_live(int voice, bool on) {
        const uint64_t bit = uint64_t{1} << (voice % 64);
        live_[static_cast<size_t>(voice / 64)] =
            on ? live_[static_cast<size_t>(voice / 64)] | bit : live_[static_cast<size_t>(voice / 64)] & ~bit;
    }
    // Calls `f` with each playing voice in order, seeing voices that `f` itself starts later on.
    template <class F> void for_live(F&& f) {
        for (size_t w = 0; w < live_.size(); ++w)
            for (uint64_t bits = live_[w]; bits != 0;) {
                const int b = __builtin_ctzll(bits);
                f(static_cast<int>(w * 64) + b);
                bits = b == 63 ? 0 : live_[w] & (~uint64_t{0} << (b + 1));
            }
    }
    int level_ = 0; // the loops it uses: 0 plain, 1 AVX2, 2 AVX-512
    std::vector<int32_t> acc_;      // the sum of one chunk's stereo terms
    std::vector<int32_t> mono_acc_; // and of its mono terms, a sample a frame
    std::vector<int32_t> side_;     // the sum of its other runs (ramps, starts and ends inside it)
    std::vector<int16_t> zero_;     // silence that pads the terms to a multiple of four
    // The sounds steady over the whole chunk, summed four at a time by one kernel instead of a
    // pass each: those at unity gain and those below, stereo and mono; then all in one list, each
    // kind padded with silence.
    struct Terms {
        std::array<const int16_t*, mixer_voices> unity_src{}, scaled_src{};
        std::array<int32_t, mixer_voices> scaled_gain{};
        int unity_count = 0, scaled_count = 0;
    };
    std::array<Terms, 2> terms_{}; // stereo, mono
    std::array<const int16_t*, mixer_voices + 8> term_src_{};
    std::array<int32_t, mixer_voices + 8> term_gain_{};
    std::vector<int16_t> widened_; // a mono sound's run that is not a term, made stereo
    std::vector<int16_t> stitch_;  // the runs of sounds that loop or end inside the chunk, joined
    int stitched_ = 0;
    // What waits until the chunk is summed: the engine may free a sound once it has ended, and the
    // decoder may write over frames once they are consumed.
    std::array<std::pair<int, uint64_t>, mixer_voices> ended_now_{};
    int ended_count_ = 0;
    std::array<std::pair<MusicStream*, int>, mixer_voices> consumed_{};
    int consumed_count_ = 0;
    StreamWorker* worker_ = nullptr;

    // Shared.
    std::atomic<uint64_t> applied_seq_{0};
    std::array<std::atomic<uint64_t>, mixer_voices> finished_{}; // seq of a start that has ended
};

} // namespace velmor
