// The mixer: the attenuation scale, chaining, fades, ramps and the release of finished sounds.
#include "sound/mixer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <random>
#include <thread>

namespace velmor {
namespace {

std::shared_ptr<PcmBuffer> constant(int16_t value, size_t frames) {
    auto p = std::make_shared<PcmBuffer>();
    p->samples.assign(frames * 2, value);
    return p;
}

// Every set of loops the tests run: the widest this processor has, the 256-bit ones and the plain
// ones (a kernel the processor lacks falls back to the next, so some may repeat another).
constexpr MixKernels all_kernels[] = {MixKernels::widest, MixKernels::avx2, MixKernels::portable};

std::vector<int16_t> mix(Mixer& m, int frames) {
    std::vector<int16_t> out(static_cast<size_t>(frames) * 2);
    m.mix(out.data(), frames);
    return out;
}

TEST(Mixer, AttenuationScaleHasNoGainAboveUnity) {
    EXPECT_FLOAT_EQ(attenuation_gain(0), 1.0f);
    EXPECT_FLOAT_EQ(attenuation_gain(100), 0.0f);
    EXPECT_NEAR(attenuation_gain(40), std::pow(10.0, -0.5), 1e-6); // −1000: −10 dB
    EXPECT_NEAR(attenuation_gain(1), std::pow(10.0, -25.0 / 2000), 1e-6);
    EXPECT_FLOAT_EQ(attenuation_gain(-50), 1.0f) << "chvol above 100 is clamped";
    EXPECT_FLOAT_EQ(attenuation_gain(250), 0.0f);
    EXPECT_FLOAT_EQ(attenuation_gain(-3.5), 1.0f);
    for (int a = 0; a < 100; ++a) EXPECT_GT(attenuation_gain(a), attenuation_gain(a + 1));
}

TEST(Mixer, ChainedSlotStartsOnTheFrameAfterTheIntro) {
    Mixer m;
    m.prepare(199, constant(200, 50), true, 0);
    m.play(198, constant(100, 130), false, 0, 199);
    std::vector<int16_t> all;
    for (int n : {64, 64, 64, 64}) {
        auto part = mix(m, n);
        all.insert(all.end(), part.begin(), part.end());
    }
    for (size_t i = 0; i < 256; ++i) EXPECT_EQ(all[2 * i], i < 130 ? 100 : 200) << i;
    EXPECT_TRUE(m.ended(198));
    EXPECT_TRUE(m.active(199));
}

TEST(Mixer, VolumeChangesRampOverOneBuffer) {
    Mixer m;
    m.play(1, constant(10000, 100000), false, 0);
    mix(m, 256);
    m.set_attenuation(1, 100);
    auto out = mix(m, 256);
    EXPECT_LT(out[0], 10000);
    EXPECT_GT(out[0], 9900);
    for (size_t i = 1; i < 256; ++i) EXPECT_LE(out[2 * i], out[2 * (i - 1)]);
    EXPECT_EQ(out[2 * 255], 0);
    EXPECT_EQ(mix(m, 16)[0], 0);
}

TEST(Mixer, FadeOutStopsAndLetsGo) {
    Mixer m;
    auto pcm = constant(10000, 441000);
    std::weak_ptr<PcmBuffer> watch = pcm;
    m.play(5, std::move(pcm), true, 0);
    mix(m, 100);
    m.stop(5, 100); // 4410 frames
    EXPECT_FALSE(m.active(5));
    auto half = mix(m, 2205);
    EXPECT_NEAR(half[2 * 2204], 10000 * attenuation_gain(50), 60);
    auto rest = mix(m, 2300);
    EXPECT_EQ(rest[2 * 2299], 0);
    m.collect();
    EXPECT_TRUE(watch.expired());
}

TEST(Mixer, ReplacedSoundsAreFreedOnlyAfterTheMixerLetGo) {
    Mixer m;
    auto first = constant(1, 1000);
    std::weak_ptr<PcmBuffer> watch = first;
    m.play(3, std::move(first), false, 0);
    mix(m, 10);
    m.play(3, constant(2, 1000), false, 0);
    m.collect();
    EXPECT_FALSE(watch.expired()) << "the mixer may still be reading it";
    EXPECT_EQ(mix(m, 10)[0], 2);
    m.collect();
    EXPECT_TRUE(watch.expired());
}

// Sounds mixed together are the sum of the same sounds mixed alone, sample for sample: what the
// mixer adds in one pass (steady runs of the same length are taken two at a time) must be each
// sound's own samples at its own gain, wherever runs start, end, loop or ramp.
TEST(Mixer, TogetherIsTheSumOfEachAlone) {
    struct Sound {
        int voice;
        int attenuation;
        size_t frames;
        bool loop;
        size_t loop_from;
        int chain_to; // -1, or the voice prepared to follow it
    };
    const Sound sounds[] = {
        {1, 0, 5000, false, 0, -1},   {2, 10, 5000, false, 0, -1}, {3, 37, 5000, false, 0, -1},
        {4, 37, 300, false, 0, -1},   {5, 99, 1000, true, 17, -1}, {6, 10, 2000, true, 0, -1},
        {7, 100, 5000, false, 0, -1}, {8, 55, 700, false, 0, 9},   {10, 20, 624, false, 0, -1},
        {11, 20, 64, true, 3, -1},    {12, 1, 5000, false, 0, -1},
    };
    // In the second buffer (300 frames) sound 8 ends after 188 frames, the sound chained to it
    // plays the other 112, and sound 10 ends after 112: runs of one length at two places.
    // A different waveform per voice, so a sample taken from the wrong sound shows.
    auto wave = [](int voice, size_t frames) {
        auto p = std::make_shared<PcmBuffer>();
        p->samples.resize(frames * 2);
        for (size_t i = 0; i < frames; ++i) {
            p->samples[2 * i] = static_cast<int16_t>(((i * (7 + voice)) % 4001) - 2000);
            p->samples[2 * i + 1] = static_cast<int16_t>(1500 - ((i * (3 + voice)) % 3001));
        }
        return p;
    };
    auto start = [&](Mixer& m, const Sound& s) {
        if (s.chain_to >= 0) m.prepare(s.chain_to, wave(s.chain_to, 5000), false, 30);
        m.play(s.voice, wave(s.voice, s.frames), s.loop, s.attenuation, s.chain_to, s.loop_from);
    };
    const int buffers[] = {512, 300, 1024, 77, 1024, 1024, 500, 1024};
    auto run = [&](Mixer& m) {
        std::vector<int32_t> all;
        for (size_t b = 0; b < std::size(buffers); ++b) {
            if (b == 3) m.set_attenuation(3, 60); // ramps in buffer 3
            if (b == 5) m.fade_to(6, 80, 30);     // a fade over several buffers
            for (int16_t v : mix(m, buffers[b])) all.push_back(v);
        }
        return all;
    };
    for (MixKernels kernels : all_kernels) {
        SCOPED_TRACE(static_cast<int>(kernels));
        Mixer together(kernels);
        for (const Sound& s : sounds) start(together, s);
        const std::vector<int32_t> mixed = run(together);
        std::vector<int32_t> sum(mixed.size(), 0);
        for (const Sound& s : sounds) {
            Mixer alone(kernels);
            start(alone, s);
            const std::vector<int32_t> one = run(alone);
            for (size_t i = 0; i < sum.size(); ++i) sum[i] += one[i];
        }
        size_t differ = 0;
        for (size_t i = 0; i < sum.size(); ++i) differ += sum[i] != mixed[i];
        EXPECT_EQ(differ, 0u);
        EXPECT_LT(*std::max_element(sum.begin(), sum.end()), 32767) << "the sum must not clip";
    }
}

// Each sample of a sound below unity is its product with the gain in fifteen fraction bits,
// rounded, in every place of a buffer (whole blocks of the fast loops and the tails after them),
// and for any number of sounds at once; mono sounds reach both sides with the same value.
TEST(Mixer, EverySampleIsItsRoundedProduct) {
    auto q15 = [](int attenuation) {
        return std::clamp(static_cast<int32_t>(attenuation_gain(attenuation) * 32768.0f + 0.5f), 0, 32768);
    };
    auto wave = [](int voice, size_t frames, int channels) {
        auto p = std::make_shared<PcmBuffer>();
        p->channels = channels;
        p->samples.resize(frames * static_cast<size_t>(channels));
        for (size_t i = 0; i < p->samples.size(); ++i)
            p->samples[i] = static_cast<int16_t>(((i * (13 + 2 * voice)) % 2001) - 1000);
        return p;
    };
    const int attenuations[] = {0, 3, 20, 45, 99};
    for (MixKernels kernels : all_kernels)
    for (int count : {1, 3, 4, 5, 9, 30}) {
        for (int channels : {1, 2}) {
            Mixer m(kernels);
            std::vector<std::shared_ptr<PcmBuffer>> sounds;
            for (int v = 0; v < count; ++v) {
                sounds.push_back(wave(v, 4000, (v % 2 == 0) ? channels : 3 - channels));
                m.play(v + 1, sounds.back(), false, attenuations[v % 5]);
            }
            size_t frame = 0;
            for (int frames : {1000, 37, 8, 1, 1024}) {
                const std::vector<int16_t> out = mix(m, frames);
                size_t wrong = 0;
                for (int f = 0; f < frames; ++f)
                    for (int side = 0; side < 2; ++side) {
                        int32_t want = 0;
                        for (int v = 0; v < count; ++v) {
                            const PcmBuffer& p = *sounds[static_cast<size_t>(v)];
                            const size_t at =
                                (frame + static_cast<size_t>(f)) * static_cast<size_t>(p.channels) +
                                (p.channels == 2 ? static_cast<size_t>(side) : 0);
                            want += (p.samples[at] * q15(attenuations[v % 5]) + (1 << 14)) >> 15;
                        }
                        wrong += out[2 * static_cast<size_t>(f) + static_cast<size_t>(side)] != want;
                    }
                EXPECT_EQ(wrong, 0u) << count << " sounds, buffer of " << frames << ", channels " << channels
                                     << ", kernels " << static_cast<int>(kernels);
                frame += static_cast<size_t>(frames);
            }
        }
    }
}

// A mono sound mixes exactly as the same sound with two equal sides, wherever its runs start, end,
// loop, chain or ramp.
TEST(Mixer, MonoSoundsMixAsTheirStereoTwins) {
    struct Sound {
        int voice, attenuation;
        size_t frames;
        bool loop;
        size_t loop_from;
        int chain_to;
    };
    const Sound sounds[] = {
        {1, 0, 5000, false, 0, -1},  {2, 10, 5000, false, 0, -1}, {3, 37, 300, false, 0, -1},
        {4, 99, 1000, true, 17, -1}, {5, 10, 2000, true, 0, -1},  {6, 55, 700, false, 0, 7},
        {8, 20, 64, true, 3, -1},
    };
    auto wave = [](int voice, size_t frames, bool mono) {
        auto p = std::make_shared<PcmBuffer>();
        p->channels = mono ? 1 : 2;
        for (size_t i = 0; i < frames; ++i) {
            const auto v = static_cast<int16_t>(((i * (7 + voice)) % 4001) - 2000);
            p->samples.push_back(v);
            if (!mono) p->samples.push_back(v);
        }
        return p;
    };
    auto run = [&](bool mono, MixKernels kernels) {
        Mixer m(kernels);
        for (const Sound& s : sounds) {
            if (s.chain_to >= 0) m.prepare(s.chain_to, wave(s.chain_to, 5000, mono), false, 30);
            m.play(s.voice, wave(s.voice, s.frames, mono), s.loop, s.attenuation, s.chain_to, s.loop_from);
        }
        // A stereo sound beside them all the time.
        m.play(20, constant(300, 20000), false, 15);
        std::vector<int16_t> all;
        const int buffers[] = {512, 300, 1024, 77, 1024, 1024, 500, 1024, 13};
        for (size_t b = 0; b < std::size(buffers); ++b) {
            if (b == 3) m.set_attenuation(2, 60);
            if (b == 5) m.fade_to(5, 80, 30);
            for (int16_t v : mix(m, buffers[b])) all.push_back(v);
        }
        return all;
    };
    for (MixKernels kernels : all_kernels) {
        const std::vector<int16_t> mono = run(true, kernels), stereo = run(false, kernels);
        ASSERT_EQ(mono.size(), stereo.size());
        size_t differ = 0;
        for (size_t i = 0; i < mono.size(); ++i) differ += mono[i] != stereo[i];
        EXPECT_EQ(differ, 0u) << "kernels " << static_cast<int>(kernels);
    }
}

TEST(Mixer, LoudSumsClipInsteadOfWrapping) {
    for (MixKernels kernels : all_kernels) {
        Mixer m(kernels);
        for (int v = 0; v < 4; ++v) m.play(v, constant(30000, 100), false, 0);
        EXPECT_EQ(mix(m, 10)[0], 32767) << "kernels " << static_cast<int>(kernels);
        // Every slot at the extremes: far past 16 bits, still clipped on the right side.
        for (int16_t extreme : {int16_t{-32768}, int16_t{32767}}) {
            Mixer all(kernels);
            for (int v = 0; v < channel_slots; ++v) all.play(v, constant(extreme, 100), false, v % 2 ? 0 : 1);
            const std::vector<int16_t> out = mix(all, 70);
            EXPECT_EQ(std::count(out.begin(), out.end(), extreme), 140) << extreme << ", kernels "
                                                                         << static_cast<int>(kernels);
        }
    }
}

// The vector loops give the plain loops' output, sample for sample, for many sounds at once —
// stereo and mono, at unity and below, looping and ending inside buffers — quiet enough that
// most sums stay in range, and loud enough that most clip.
TEST(Mixer, EveryKernelGivesThePlainLoopsOutput) {
    struct Case {
        int voices;
        int amplitude;
    };
    for (const Case c : {Case{150, 250}, Case{150, 32768}, Case{7, 32768}}) {
        auto run = [&](MixKernels kernels) {
            std::mt19937 rng(static_cast<uint32_t>(c.voices + c.amplitude));
            Mixer m(kernels);
            const int attenuations[] = {0, 0, 5, 30, 99, 50};
            for (int v = 1; v <= c.voices; ++v) {
                auto p = std::make_shared<PcmBuffer>();
                p->channels = v % 3 == 0 ? 1 : 2;
                p->samples.resize((200 + rng() % 6000) * static_cast<size_t>(p->channels));
                for (int16_t& x : p->samples)
                    x = static_cast<int16_t>(std::clamp<int>(static_cast<int>(rng() % (2 * c.amplitude + 1)) - c.amplitude,
                                                             -32768, 32767));
                m.play(v, std::move(p), v % 4 == 0, attenuations[v % 6]);
            }
            std::vector<int16_t> all;
            for (int frames : {1000, 37, 8, 1, 1024, 4173, 441, 63, 2000}) {
                const std::vector<int16_t> out = mix(m, frames);
                all.insert(all.end(), out.begin(), out.end());
            }
            return all;
        };
        const std::vector<int16_t> plain = run(MixKernels::portable);
        for (MixKernels kernels : {MixKernels::widest, MixKernels::avx2}) {
            const std::vector<int16_t> fast = run(kernels);
            ASSERT_EQ(fast.size(), plain.size());
            size_t differ = 0;
            for (size_t i = 0; i < fast.size(); ++i) differ += fast[i] != plain[i];
            EXPECT_EQ(differ, 0u) << c.voices << " voices at ±" << c.amplitude << ", kernels "
                                  << static_cast<int>(kernels);
        }
        if (c.amplitude < 1000) { // most of the quiet mix is not clipped, so it shows a wrong sum
            const size_t clipped = static_cast<size_t>(std::count_if(plain.begin(), plain.end(), [](int16_t x) {
                return x == 32767 || x == -32768;
            }));
            EXPECT_LT(clipped, plain.size() / 10);
        }
    }
}

// The engine side and a device thread at once, with a threaded stream worker: sounds are
// started, replaced, faded, stopped and collected while the mix runs (the sanitizer build sees
// every sound freed after the mixer let go of it).
TEST(Mixer, EngineAndDeviceThreadsShareIt) {
    Mixer m;
    StreamWorker worker(true);
    m.set_worker(&worker);
    std::atomic<bool> done{false};
    std::thread device([&] {
        std::vector<int16_t> out(2 * 512);
        while (!done.load()) m.mix(out.data(), 512);
    });
    std::mt19937 rng(7);
    std::string wav = "RIFF----WAVEfmt ";
    const uint8_t fmt[] = {16, 0, 0, 0, 1, 0, 2, 0, 0x44, 0xac, 0, 0, 0x10, 0xb1, 2, 0, 4, 0, 16, 0};
    wav.append(reinterpret_cast<const char*>(fmt), sizeof fmt);
    wav += "data";
    const uint32_t data = 4 * 3000;
    for (int i = 0; i < 4; ++i) wav += static_cast<char>(data >> (8 * i));
    wav.append(data, '\x10');
    auto bytes = std::make_shared<std::vector<uint8_t>>(wav.begin(), wav.end());
    for (int step = 0; step < 3000; ++step) {
        const int voice = static_cast<int>(rng() % 8);
        switch (rng() % 5) {
        case 0:
            m.play(voice, constant(static_cast<int16_t>(rng() % 1000), 100 + rng() % 2000), rng() % 2 == 0,
                   0);
            break;
        case 1: {
            auto s = MusicStream::open(bytes, rng() % 2 == 0);
            worker.add(s);
            m.play_stream(music_voice_a + static_cast<int>(rng() % 2), s, 10, rng() % 50);
            break;
        }
        case 2:
            m.stop(voice, rng() % 2 ? 0 : 5);
            break;
        case 3:
            m.fade_to(voice, static_cast<double>(rng() % 101), rng() % 20);
            break;
        default:
            m.collect();
        }
        if (step % 64 == 0) std::this_thread::yield();
    }
    done.store(true);
    device.join();
    m.collect();
}

} // namespace
} // namespace velmor
