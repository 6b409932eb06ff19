// The mixer: the attenuation scale, chaining, fades, ramps and the release of finished sounds.
#include "sound/mixer.h"

#include <gtest/gtest.h>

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

TEST(Mixer, LoudSumsClipInsteadOfWrapping) {
    Mixer m;
    for (int v = 0; v < 4; ++v) m.play(v, constant(30000, 100), false, 0);
    EXPECT_EQ(mix(m, 10)[0], 32767);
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
