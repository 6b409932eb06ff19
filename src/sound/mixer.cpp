// The mixer: commands queued by the engine, voices mixed on the device thread.
#include "sound/mixer.h"

#include <algorithm>
#include <cmath>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

namespace velmor {
namespace {

constexpr int max_chunk = 4096; // frames mixed in one pass

// Gain per attenuation step: 10^(−25 a / 2000), silence at 100.
const std::array<float, 101>& gain_table() {
    static const std::array<float, 101> table = [] {
        std::array<float, 101> t{};
        for (int a = 0; a < 100; ++a) t[a] = static_cast<float>(std::pow(10.0, -25.0 * a / 2000.0));
        t[100] = 0.0f;
        return t;
    }();
    return table;
}

// Gains are mixed in Q15: 32768 is unity, so a sound at full volume is added exactly.
constexpr int32_t unity = 1 << 15;

int32_t q15(float gain) {
    // Rounded to nearest; gains are never negative.
    return std::clamp(static_cast<int32_t>(gain * static_cast<float>(unity) + 0.5f), 0, unity);
}

// The product of a sample and a gain below unity, rounded: itself a 16-bit number.
inline int16_t scaled(int16_t s, int32_t g) {
    return static_cast<int16_t>((s * g + (1 << 14)) >> 15);
}

// The mixing loops are the one hot spot of the sound. On x86-64 the steady loops are written for
// AVX2 as well (the compiler's own vectorising of them is half as fast) and chosen when the
// processor has it; the other loops are built for both and picked by the loader.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define VELMOR_MIX_AVX2 1
#define VELMOR_MIX_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define VELMOR_MIX_CLONES
#endif

bool use_avx2() {
#ifdef VELMOR_MIX_AVX2
    static const bool yes = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return yes;
#else
    return false;
#endif
}

#ifdef VELMOR_MIX_AVX2
// Sixteen samples scaled by the gain (below unity), widened and added to the sum.
__attribute__((target("avx2"))) inline void add16(int32_t* acc, __m256i p) {
    auto* a = reinterpret_cast<__m256i*>(acc);
    const __m256i lo = _mm256_cvtepi16_epi32(_mm256_castsi256_si128(p));
    const __m256i hi = _mm256_cvtepi16_epi32(_mm256_extracti128_si256(p, 1));
    _mm256_storeu_si256(a, _mm256_add_epi32(_mm256_loadu_si256(a), lo));
    _mm256_storeu_si256(a + 1, _mm256_add_epi32(_mm256_loadu_si256(a + 1), hi));
}

__attribute__((target("avx2"))) inline __m256i load16(const int16_t* src) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src));
}

__attribute__((target("avx2"))) void add_steady_avx2(int32_t* acc, const int16_t* src, int samples,
                                                     int32_t g) {
    int i = 0;
    if (g >= unity) {
        for (; i + 16 <= samples; i += 16) add16(acc + i, load16(src + i));
        for (; i < samples; ++i) acc[i] += src[i];
        return;
    }
    const __m256i gv = _mm256_set1_epi16(static_cast<int16_t>(g));
    for (; i + 16 <= samples; i += 16) add16(acc + i, _mm256_mulhrs_epi16(load16(src + i), gv));
    for (; i < samples; ++i) acc[i] += scaled(src[i], g);
}

// Two sounds in one pass over the sum.
__attribute__((target("avx2"))) void add_pair_avx2(int32_t* acc, const int16_t* a, int32_t ga,
                                                   const int16_t* b, int32_t gb, int samples) {
    const __m256i gva = _mm256_set1_epi16(static_cast<int16_t>(ga));
    const __m256i gvb = _mm256_set1_epi16(static_cast<int16_t>(gb));
    int i = 0;
    for (; i + 16 <= samples; i += 16) {
        const __m256i pa = _mm256_mulhrs_epi16(load16(a + i), gva);
        const __m256i pb = _mm256_mulhrs_epi16(load16(b + i), gvb);
        auto* s = reinterpret_cast<__m256i*>(acc + i);
        const __m256i lo = _mm256_add_epi32(_mm256_cvtepi16_epi32(_mm256_castsi256_si128(pa)),
                                            _mm256_cvtepi16_epi32(_mm256_castsi256_si128(pb)));
        const __m256i hi = _mm256_add_epi32(_mm256_cvtepi16_epi32(_mm256_extracti128_si256(pa, 1)),
                                            _mm256_cvtepi16_epi32(_mm256_extracti128_si256(pb, 1)));
        _mm256_storeu_si256(s, _mm256_add_epi32(_mm256_loadu_si256(s), lo));
        _mm256_storeu_si256(s + 1, _mm256_add_epi32(_mm256_loadu_si256(s + 1), hi));
    }
    for (; i < samples; ++i) acc[i] += scaled(a[i], ga) + scaled(b[i], gb);
}
#endif

// acc += src × g / 32768, rounded, over `samples` samples at a steady gain.
void add_steady(int32_t* __restrict acc, const int16_t* __restrict src, int samples, int32_t g) {
#ifdef VELMOR_MIX_AVX2
    if (use_avx2()) return add_steady_avx2(acc, src, samples, g);
#endif
    if (g >= unity) {
        for (int i = 0; i < samples; ++i) acc[i] += src[i];
        return;
    }
    for (int i = 0; i < samples; ++i) acc[i] += scaled(src[i], g);
}

// Two sounds at steady gains below unity.
void add_pair(int32_t* acc, const int16_t* a, int32_t ga, const int16_t* b, int32_t gb, int samples) {
#ifdef VELMOR_MIX_AVX2
    if (use_avx2()) return add_pair_avx2(acc, a, ga, b, gb, samples);
#endif
    add_steady(acc, a, samples, ga);
    add_steady(acc, b, samples, gb);
}

// The same over `frames` stereo frames with the gain (in Q15 units) moving by `step` a frame
// from `first`: only buffers in which a gain changes take this way.
VELMOR_MIX_CLONES void add_ramp(int32_t* __restrict acc, const int16_t* __restrict src, int frames,
                                float first, float step) {
    for (int i = 0; i < frames; ++i) {
        const int32_t g = std::min(static_cast<int32_t>(first + step * static_cast<float>(i)), unity);
        acc[2 * i] += (src[2 * i] * g + (1 << 14)) >> 15;
        acc[2 * i + 1] += (src[2 * i + 1] * g + (1 << 14)) >> 15;
    }
}

// The sum clipped to 16 bits.
VELMOR_MIX_CLONES void clip_out(int16_t* __restrict out, const int32_t* __restrict acc, int samples) {
    for (int i = 0; i < samples; ++i) out[i] = static_cast<int16_t>(std::clamp(acc[i], -32768, 32767));
}

uint32_t ms_to_frames(uint32_t ms) {
    return static_cast<uint32_t>(static_cast<uint64_t>(ms) * output_rate / 1000);
}

} // namespace

// The runs of one chunk on their way into the sum. Integer sums are the same in any order, so a
// steady run is held back until another one of the same length comes, and the two are added in
// one pass over the sum.
struct Mixer::Batch {
    int32_t* acc;
    int32_t* held_acc = nullptr;
    const int16_t* held_src = nullptr;
    int held_samples = 0;
    int32_t held_gain = 0;

    explicit Batch(int32_t* sum) : acc(sum) {}

    // `frames` frames of `src` into the sum at `at`, the gain going from g0 (before the first)
    // to g1 (at the last frame) in Q15; `done` frames of the buffer's `total` have passed.
    void add(int32_t* at, const int16_t* src, int frames, int32_t g0, int32_t g1, int done, int total) {
        if (g0 != g1) {
            const float step = static_cast<float>(g1 - g0) / static_cast<float>(total);
            add_ramp(at, src, frames, static_cast<float>(g0) + step * static_cast<float>(done + 1), step);
            return;
        }
        if (g1 == 0 || frames <= 0) return;
        if (g1 >= unity) {
            add_steady(at, src, 2 * frames, g1); // a plain sum: nothing to share
            return;
        }
        if (held_samples == 2 * frames && held_acc == at) {
            add_pair(at, held_src, held_gain, src, g1, 2 * frames);
            held_samples = 0;
            return;
        }
        flush();
        held_acc = at;
        held_src = src;
        held_samples = 2 * frames;
        held_gain = g1;
    }

    void flush() {
        if (held_samples) add_steady(held_acc, held_src, held_samples, held_gain);
        held_samples = 0;
    }
};

float attenuation_gain(int attenuation) {
    return gain_table()[static_cast<size_t>(std::clamp(attenuation, 0, 100))];
}

float attenuation_gain(double attenuation) {
    if (!(attenuation > 0.0)) return 1.0f;
    if (attenuation >= 99.0) {
        // From the last audible step to silence in one stride of the scale.
        return attenuation >= 100.0 ? 0.0f : static_cast<float>(gain_table()[99] * (100.0 - attenuation));
    }
    int a = static_cast<int>(attenuation);
    float f = static_cast<float>(attenuation - a);
    return gain_table()[a] + (gain_table()[a + 1] - gain_table()[a]) * f;
}

Mixer::Mixer() {
    queue_.reserve(1024);
    taken_.reserve(1024);
    acc_.resize(static_cast<size_t>(max_chunk) * 2);
    stream_buf_.resize(static_cast<size_t>(max_chunk) * 2);
    gain_table();
    use_avx2(); // decided here, not on the device thread
}

uint64_t Mixer::queue(Command c, std::shared_ptr<const void> hold) {
    std::lock_guard lock(queue_mutex_);
    c.seq = next_seq_++;
    const bool replaces = c.op == Op::Play || c.op == Op::Prepare || c.op == Op::Stream || c.op == Op::Stop;
    if (replaces) {
        if (held_[c.voice]) retired_.emplace_back(c.seq, std::move(held_[c.voice]));
        held_[c.voice] = std::move(hold);
        started_[c.voice] = c.op == Op::Stop ? 0 : c.seq;
        fade_stop_[c.voice] = 0;
    }
    queue_.push_back(c);
    return c.seq;
}

void Mixer::play(int voice, std::shared_ptr<const PcmBuffer> pcm, bool loop, int attenuation, int chain_to,
                 size_t loop_from) {
    Command c{.op = Op::Play, .voice = voice, .pcm = pcm.get(), .loop = loop, .chain_to = chain_to};
    c.loop_from = loop_from;
    c.attenuation = attenuation;
    queue(c, std::move(pcm));
}

void Mixer::prepare(int voice, std::shared_ptr<const PcmBuffer> pcm, bool loop, int attenuation) {
    Command c{.op = Op::Prepare, .voice = voice, .pcm = pcm.get(), .loop = loop};
    c.attenuation = attenuation;
    queue(c, std::move(pcm));
}

void Mixer::play_stream(int voice, std::shared_ptr<MusicStream> stream, int attenuation,
                        uint32_t fade_in_ms) {
    Command c{.op = Op::Stream, .voice = voice, .stream = stream.get()};
    c.attenuation = attenuation;
    c.fade_frames = ms_to_frames(fade_in_ms);
    queue(c, std::move(stream));
}

void Mixer::stop(int voice, uint32_t fade_ms) {
    if (fade_ms == 0 || !active(voice)) {
        queue(Command{.op = Op::Stop, .voice = voice}, nullptr);
        return;
    }
    // The sound stays held until the fade has ended; the engine forgets the voice at once.
    Command c{.op = Op::Fade, .voice = voice, .stop_at_end = true};
    c.attenuation = 100;
    c.fade_frames = ms_to_frames(fade_ms);
    std::lock_guard lock(queue_mutex_);
    c.seq = next_seq_++;
    started_[voice] = 0;
    fade_stop_[voice] = c.seq;
    queue_.push_back(c);
}

void Mixer::set_attenuation(int voice, double attenuation) {
    fade_to(voice, attenuation, 0);
}

void Mixer::fade_to(int voice, double attenuation, uint32_t ms) {
    Command c{.op = Op::Fade, .voice = voice};
    c.attenuation = attenuation;
    c.fade_frames = ms_to_frames(ms);
    std::lock_guard lock(queue_mutex_);
    c.seq = next_seq_++;
    queue_.push_back(c);
}

bool Mixer::active(int voice) const {
    uint64_t s = started_[voice];
    return s != 0 && finished_[voice].load(std::memory_order_acquire) != s;
}

bool Mixer::ended(int voice) const {
    uint64_t s = started_[voice];
    return s != 0 && finished_[voice].load(std::memory_order_acquire) == s;
}

bool Mixer::busy() const {
    for (int v = 0; v < mixer_voices; ++v)
        if (active(v)) return true;
    std::lock_guard lock(queue_mutex_);
    if (!retired_.empty() || !queue_.empty()) return true;
    for (const auto& h : held_)
        if (h) return true;
    return false;
}

void Mixer::collect() {
    const uint64_t applied = applied_seq_.load(std::memory_order_acquire);
    std::vector<std::shared_ptr<const void>> freed;
    {
        std::lock_guard lock(queue_mutex_);
        for (auto& r : retired_)
            if (r.first <= applied) freed.push_back(std::move(r.second));
        std::erase_if(retired_, [&](const auto& r) { return r.first <= applied; });
        // A fade-out that has ended lets go of its sound too.
        for (int v = 0; v < mixer_voices; ++v)
            if (started_[v] == 0 && held_[v] && fade_stop_[v] != 0 &&
                finished_[v].load(std::memory_order_acquire) == fade_stop_[v]) {
                freed.push_back(std::move(held_[v]));
                fade_stop_[v] = 0;
            }
    }
    // Destroyed outside the lock: the device thread never waits for a free.
}

void Mixer::apply(const Command& c) {
    Voice& v = voices_[c.voice];
    switch (c.op) {
    case Op::Play:
    case Op::Prepare:
    case Op::Stream:
        v = Voice{};
        v.pcm = c.pcm;
        v.stream = c.stream;
        v.loop = c.loop;
        v.chain_to = c.chain_to;
        v.loop_from = c.pcm && c.loop_from < c.pcm->frames() ? c.loop_from : 0;
        v.seq = c.seq;
        v.attenuation = c.attenuation;
        v.playing = c.op != Op::Prepare;
        v.waiting = c.op == Op::Prepare;
        if (c.op == Op::Stream && c.fade_frames > 0) {
            v.attenuation = 100;
            v.fade_from = 100;
            v.fade_to = c.attenuation;
            v.fade_total = c.fade_frames;
        }
        v.gain = attenuation_gain(v.attenuation);
        break;
    case Op::Stop:
        v = Voice{};
        break;
    case Op::Fade:
        if (!v.playing && !v.waiting) {
            // Ended by itself before the fade-out came: the held sound may go.
            if (c.stop_at_end) finished_[c.voice].store(c.seq, std::memory_order_release);
            break;
        }
        if (c.stop_at_end && !v.playing) {
            // A sound still waiting for its chain is never heard: it goes at once.
            v = Voice{};
            finished_[c.voice].store(c.seq, std::memory_order_release);
            break;
        }
        v.fade_from = v.attenuation;
        v.fade_to = c.attenuation;
        v.fade_total = c.fade_frames;
        v.fade_done = 0;
        if (c.fade_frames == 0) v.attenuation = c.attenuation;
        if (c.stop_at_end) {
            v.stop_at_end = true;
            v.seq = c.seq; // the end of the fade is reported as the end of this command
        }
        break;
    }
}

void Mixer::apply_queued() {
    uint64_t last = 0;
    {
        std::lock_guard lock(queue_mutex_);
        std::swap(queue_, taken_);
    }
    for (const auto& c : taken_) {
        apply(c);
        last = c.seq;
    }
    taken_.clear();
    if (last) applied_seq_.store(last, std::memory_order_release);
}

void Mixer::mix_voice(Voice& v, int index, Batch& batch, int frames) {
    const int from = static_cast<int>(std::min<size_t>(v.start_offset, static_cast<size_t>(frames)));
    v.start_offset = 0;
    const int n = frames - from;
    if (n <= 0) return;
    // Where the gain stands at the end of this buffer; it moves there linearly, so no change clicks.
    bool fade_over = false;
    if (v.fade_total > 0) {
        v.fade_done = std::min<uint32_t>(v.fade_total, v.fade_done + static_cast<uint32_t>(n));
        double p = static_cast<double>(v.fade_done) / v.fade_total;
        v.attenuation = v.fade_from + (v.fade_to - v.fade_from) * p;
        if (v.fade_done == v.fade_total) {
            v.attenuation = v.fade_to;
            v.fade_total = 0;
            fade_over = true;
        }
    } else if (v.stop_at_end) {
        fade_over = true;
    }
    const int32_t g0 = q15(v.gain);
    v.gain = attenuation_gain(v.attenuation);
    const int32_t g1 = q15(v.gain);

    int32_t* a = batch.acc + 2 * from;
    int done = 0;
    if (v.pcm) {
        const int16_t* src = v.pcm->samples.data();
        const size_t total = v.pcm->frames();
        while (done < n && v.playing) {
            if (v.pos >= total) {
                if (v.loop && total > 0) {
                    v.pos = v.loop_from;
                    continue;
                }
                v.playing = false;
                break;
            }
            int run = static_cast<int>(std::min<size_t>(static_cast<size_t>(n - done), total - v.pos));
            batch.add(a + 2 * done, src + 2 * v.pos, run, g0, g1, done, n);
            done += run;
            v.pos += static_cast<size_t>(run);
        }
    } else if (v.stream) {
        int got = v.stream->read(stream_buf_.data(), n);
        batch.add(a, stream_buf_.data(), got, g0, g1, 0, n);
        batch.flush(); // the stream buffer is used again by the next stream
        done = got;
        if (got < n && v.stream->finished()) v.playing = false;
        if (worker_ && v.stream->wants_data()) worker_->wake();
    }
    if (!v.playing) {
        finished_[index].store(v.seq, std::memory_order_release);
        if (v.chain_to > index && v.chain_to < mixer_voices) {
            Voice& next = voices_[v.chain_to];
            if (next.waiting) {
                next.waiting = false;
                next.playing = true;
                next.start_offset = static_cast<size_t>(from + done);
            }
        }
        v = Voice{};
    } else if (fade_over && v.stop_at_end) {
        finished_[index].store(v.seq, std::memory_order_release);
        v = Voice{};
    }
}

void Mixer::mix(int16_t* out, int frames) {
    apply_queued();
    while (frames > 0) {
        const int n = std::min(frames, max_chunk);
        int32_t* acc = acc_.data();
        std::fill(acc, acc + 2 * n, 0);
        Batch batch(acc);
        for (int i = 0; i < mixer_voices; ++i)
            if (voices_[i].playing) mix_voice(voices_[i], i, batch, n);
        batch.flush();
        clip_out(out, acc, 2 * n);
        out += 2 * n;
        frames -= n;
    }
}

} // namespace velmor
