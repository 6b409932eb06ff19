// One second of mixed output (32 effect slots and streamed music, in device-sized buffers)
// against memcpy of the same output bytes; and the decoding of an Ogg Vorbis file named by
// VELMOR_BENCH_OGG (bench/ogg_decode_bench.sh makes one and times oggdec and ffmpeg on it).
#include "../tests/support/sound_fixtures.h"
#include "sound/mixer.h"
#include "sound/music_stream.h"

#include "memcpy_baseline.h"

#include <benchmark/benchmark.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace {

using namespace velmor;

constexpr int one_second = 44100;
constexpr int device_frames = 1024;

void BM_SoundMemcpyOneSecond(benchmark::State& state) {
    memcpy_baseline(state, int64_t{one_second} * 2 * sizeof(int16_t));
}
BENCHMARK(BM_SoundMemcpyOneSecond);

// 32 looping effect slots at five volumes and a streamed music voice; the effects are stereo, or
// mono as from mono files.
void start_sounds(Mixer& mixer, StreamWorker& worker, int channels = 2) {
    mixer.set_worker(&worker);
    for (int slot = 1; slot <= 32; ++slot) {
        auto pcm = std::make_shared<PcmBuffer>();
        pcm->samples =
            test::sine_samples(test::Sine{.freq = 100.0 + slot * 17, .frames = 30000, .channels = channels});
        pcm->channels = channels;
        mixer.play(slot, pcm, true, slot % 5 * 10);
    }
    const std::string music = test::sine_wav(test::Sine{.freq = 441, .frames = 2 * one_second});
    auto stream = MusicStream::open(std::make_shared<std::vector<uint8_t>>(music.begin(), music.end()), true);
    worker.add(stream);
    mixer.play_stream(music_voice_a, stream, 20);
}

// Arguments: the effects' channels, and the loops used (0 the widest, 1 AVX2 at most, 2 plain).
void BM_MixOneSecond(benchmark::State& state) {
    Mixer mixer(static_cast<MixKernels>(state.range(1)));
    StreamWorker worker(false);
    start_sounds(mixer, worker, static_cast<int>(state.range(0)));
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
BENCHMARK(BM_MixOneSecond)->ArgNames({"effect_channels", "kernels"})->ArgsProduct({{2, 1}, {0, 1, 2}});

// Every word read, 64 bytes at a time where the processor can.
#if defined(__x86_64__)
__attribute__((target("avx512f"))) uint64_t read_words_avx512(const uint64_t* w, size_t n) {
    __m512i a = _mm512_setzero_si512(), b = a;
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        a = _mm512_xor_si512(a, _mm512_loadu_si512(w + i));
        b = _mm512_xor_si512(b, _mm512_loadu_si512(w + i + 8));
    }
    alignas(64) uint64_t lanes[8];
    _mm512_store_si512(lanes, _mm512_xor_si512(a, b));
    uint64_t rest = 0;
    for (uint64_t l : lanes) rest ^= l;
    for (; i < n; ++i) rest ^= w[i];
    return rest;
}
#endif

uint64_t read_words(const uint64_t* w, size_t n) {
#if defined(__x86_64__)
    static const bool wide = __builtin_cpu_supports("avx512f");
    if (wide) return read_words_avx512(w, n);
#endif
    uint64_t a = 0;
    for (size_t i = 0; i < n; ++i) a ^= w[i];
    return a;
}

// The floor under the mix: only reading what it reads (the 32 effects' samples, device buffer by
// device buffer from where each stands, and the music's), with nothing added or written.
void BM_ReadInputsOneSecond(benchmark::State& state) {
    const int channels = static_cast<int>(state.range(0));
    constexpr int sound_frames = 30000;
    std::vector<std::vector<uint64_t>> sounds;
    for (int slot = 0; slot < 33; ++slot) // 32 effects and the music
        sounds.emplace_back(static_cast<size_t>(sound_frames * (slot < 32 ? channels : 2)) * 2 / 8, slot);
    std::vector<size_t> pos(sounds.size(), 0);
    for (auto _ : state) {
        uint64_t seen = 0;
        for (int done = 0; done < one_second; done += device_frames) {
            const int n = std::min(device_frames, one_second - done);
            for (size_t k = 0; k < sounds.size(); ++k) {
                const size_t words = static_cast<size_t>(n * (k < 32 ? channels : 2)) * 2 / 8;
                const std::vector<uint64_t>& s = sounds[k];
                if (pos[k] + words > s.size()) pos[k] = 0;
                seen ^= read_words(s.data() + pos[k], words);
                pos[k] += words;
            }
        }
        benchmark::DoNotOptimize(seen);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * one_second * 4));
}
BENCHMARK(BM_ReadInputsOneSecond)->ArgName("effect_channels")->Arg(2)->Arg(1);

// One device callback of 10 ms (441 frames) of the same sounds; the stream is kept filled
// outside the timing, as the worker does on its own thread.
void BM_MixTenMilliseconds(benchmark::State& state) {
    Mixer mixer;
    StreamWorker worker(false);
    start_sounds(mixer, worker);
    constexpr int frames = one_second / 100;
    std::vector<int16_t> out(frames * 2);
    for (auto _ : state) {
        state.PauseTiming();
        worker.fill_all();
        state.ResumeTiming();
        mixer.mix(out.data(), frames);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_MixTenMilliseconds);

SoundBytes bench_ogg(benchmark::State& state) {
    const char* path = std::getenv("VELMOR_BENCH_OGG");
    if (!path) {
        state.SkipWithError("VELMOR_BENCH_OGG names no file (bench/ogg_decode_bench.sh sets it)");
        return nullptr;
    }
    std::ifstream in(path, std::ios::binary);
    auto bytes = std::make_shared<std::vector<uint8_t>>(std::istreambuf_iterator<char>(in),
                                                        std::istreambuf_iterator<char>());
    if (bytes->empty()) state.SkipWithError("VELMOR_BENCH_OGG cannot be read");
    return bytes;
}

// The whole file decoded for an effect slot.
void BM_OggFileWhole(benchmark::State& state) {
    SoundBytes bytes = bench_ogg(state);
    if (!bytes || bytes->empty()) return;
    size_t frames = 0;
    for (auto _ : state) {
        auto pcm = decode_whole(bytes);
        if (!pcm) {
            state.SkipWithError("the file does not decode");
            return;
        }
        frames = pcm->frames();
        benchmark::DoNotOptimize(pcm->samples.data());
    }
    state.counters["frames"] = static_cast<double>(frames);
}
BENCHMARK(BM_OggFileWhole)->Unit(benchmark::kMillisecond);

// The file streamed as music: decoded into the ring and read out until it ends.
void BM_OggFileStreamed(benchmark::State& state) {
    SoundBytes bytes = bench_ogg(state);
    if (!bytes || bytes->empty()) return;
    std::vector<int16_t> out(device_frames * 2);
    for (auto _ : state) {
        auto stream = MusicStream::open(bytes, false);
        if (!stream) {
            state.SkipWithError("the file does not decode");
            return;
        }
        while (!stream->finished()) {
            stream->fill();
            while (stream->read(out.data(), device_frames) > 0) benchmark::DoNotOptimize(out.data());
        }
    }
}
BENCHMARK(BM_OggFileStreamed)->Unit(benchmark::kMillisecond);

} // namespace
