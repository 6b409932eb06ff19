// One second of mixed output (32 effect slots and streamed music, in device-sized buffers)
// against memcpy of the same output bytes.
#include "../tests/support/sound_fixtures.h"
#include "sound/mixer.h"
#include "sound/music_stream.h"

#include "memcpy_baseline.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace {

using namespace velmor;

constexpr int one_second = 44100;
constexpr int device_frames = 1024;

void BM_SoundMemcpyOneSecond(benchmark::State& state) {
    memcpy_baseline(state, int64_t{one_second} * 2 * sizeof(int16_t));
}
BENCHMARK(BM_SoundMemcpyOneSecond);

void BM_MixOneSecond(benchmark::State& state) {
    Mixer mixer;
    StreamWorker worker(false);
    mixer.set_worker(&worker);
    for (int slot = 1; slot <= 32; ++slot) {
        auto pcm = std::make_shared<PcmBuffer>();
        pcm->samples = test::sine_samples(test::Sine{.freq = 100.0 + slot * 17, .frames = 30000});
        mixer.play(slot, pcm, true, slot % 5 * 10);
    }
    const std::string music = test::sine_wav(test::Sine{.freq = 441, .frames = 2 * one_second});
    auto stream = MusicStream::open(std::make_shared<std::vector<uint8_t>>(music.begin(), music.end()), true);
    worker.add(stream);
    mixer.play_stream(music_voice_a, stream, 20);
    std::vector<int16_t> out(device_frames * 2);
    for (auto _ : state) {
        for (int done = 0; done < one_second; done += device_frames) {
            worker.fill_all(); // the stream's decoding is part of the cost
            mixer.mix(out.data(), std::min(device_frames, one_second - done));
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * one_second * 4));
}
BENCHMARK(BM_MixOneSecond);

} // namespace
