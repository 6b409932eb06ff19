// The mixer: commands queued by the engine, voices mixed on the device thread.
#include "sound/mixer.h"

#include <algorithm>
#include <cmath>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

namespace velmor {
namespace {

constexpr int max_chunk = 4096;   // frames mixed in one pass
constexpr int stitch_buffers = 8; // sounds that loop or end inside a chunk, summed as terms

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
#endif
#if defined(VELMOR_MIX_AVX2) && !defined(__SANITIZE_THREAD__) // its runtime is not up when the loader chooses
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

// The four-sound kernel also has a 512-bit form, for processors with AVX-512.
bool use_avx512() {
#ifdef VELMOR_MIX_AVX2
    static const bool yes = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx512bw") != 0;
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

// Four sounds at steady gains over the sum, the first `U` of them at unity. Each block of sixteen
// samples is summed in the order `_mm256_madd_epi16` leaves it — samples 0-3 and 8-11, then 4-7
// and 12-15 — which the saturating pack at the end turns back into frame order. The tail after
// the last whole block is in frame order.
template <int U, bool First>
__attribute__((target("avx2"))) void add_four_avx2(int32_t* acc, const int16_t* const* src, const int32_t* g,
                                                   int samples) {
    const __m256i one = _mm256_set1_epi16(1);
    const __m256i g0 = _mm256_set1_epi16(static_cast<int16_t>(g[0]));
    const __m256i g1 = _mm256_set1_epi16(static_cast<int16_t>(g[1]));
    const __m256i g2 = _mm256_set1_epi16(static_cast<int16_t>(g[2]));
    const __m256i g3 = _mm256_set1_epi16(static_cast<int16_t>(g[3]));
    const int16_t *s0 = src[0], *s1 = src[1], *s2 = src[2], *s3 = src[3];
    int i = 0;
    for (; i + 16 <= samples; i += 16) {
        __m256i p0 = load16(s0 + i), p1 = load16(s1 + i), p2 = load16(s2 + i), p3 = load16(s3 + i);
        if constexpr (U < 1) p0 = _mm256_mulhrs_epi16(p0, g0);
        if constexpr (U < 2) p1 = _mm256_mulhrs_epi16(p1, g1);
        if constexpr (U < 3) p2 = _mm256_mulhrs_epi16(p2, g2);
        if constexpr (U < 4) p3 = _mm256_mulhrs_epi16(p3, g3);
        __m256i lo = _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(p0, p1), one),
                                      _mm256_madd_epi16(_mm256_unpacklo_epi16(p2, p3), one));
        __m256i hi = _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(p0, p1), one),
                                      _mm256_madd_epi16(_mm256_unpackhi_epi16(p2, p3), one));
        auto* a = reinterpret_cast<__m256i*>(acc + i);
        if constexpr (!First) {
            lo = _mm256_add_epi32(lo, _mm256_loadu_si256(a));
            hi = _mm256_add_epi32(hi, _mm256_loadu_si256(a + 1));
        }
        _mm256_storeu_si256(a, lo);
        _mm256_storeu_si256(a + 1, hi);
    }
    for (; i < samples; ++i) {
        int32_t sum = 0;
        for (int k = 0; k < 4; ++k) sum += k < U ? src[k][i] : scaled(src[k][i], g[k]);
        acc[i] = First ? sum : acc[i] + sum;
    }
}

// The same thirty-two samples at a time, leaving the sum in the same order as the 256-bit form.
template <int U, bool First>
__attribute__((target("avx512bw"))) void add_four_avx512(int32_t* acc, const int16_t* const* src,
                                                         const int32_t* g, int samples) {
    const __m512i one = _mm512_set1_epi16(1);
    const __m512i g0 = _mm512_set1_epi16(static_cast<int16_t>(g[0]));
    const __m512i g1 = _mm512_set1_epi16(static_cast<int16_t>(g[1]));
    const __m512i g2 = _mm512_set1_epi16(static_cast<int16_t>(g[2]));
    const __m512i g3 = _mm512_set1_epi16(static_cast<int16_t>(g[3]));
    const __m512i lanes01 = _mm512_set_epi64(11, 10, 9, 8, 3, 2, 1, 0);
    const __m512i lanes23 = _mm512_set_epi64(15, 14, 13, 12, 7, 6, 5, 4);
    const int16_t *s0 = src[0], *s1 = src[1], *s2 = src[2], *s3 = src[3];
    int i = 0;
    for (; i + 32 <= samples; i += 32) {
        __m512i p0 = _mm512_loadu_si512(s0 + i), p1 = _mm512_loadu_si512(s1 + i);
        __m512i p2 = _mm512_loadu_si512(s2 + i), p3 = _mm512_loadu_si512(s3 + i);
        if constexpr (U < 1) p0 = _mm512_mulhrs_epi16(p0, g0);
        if constexpr (U < 2) p1 = _mm512_mulhrs_epi16(p1, g1);
        if constexpr (U < 3) p2 = _mm512_mulhrs_epi16(p2, g2);
        if constexpr (U < 4) p3 = _mm512_mulhrs_epi16(p3, g3);
        const __m512i lo = _mm512_add_epi32(_mm512_madd_epi16(_mm512_unpacklo_epi16(p0, p1), one),
                                            _mm512_madd_epi16(_mm512_unpacklo_epi16(p2, p3), one));
        const __m512i hi = _mm512_add_epi32(_mm512_madd_epi16(_mm512_unpackhi_epi16(p0, p1), one),
                                            _mm512_madd_epi16(_mm512_unpackhi_epi16(p2, p3), one));
        // Per 128-bit lane as in the 256-bit form; its two blocks are lanes 0-1 and 2-3 of each.
        __m512i first = _mm512_permutex2var_epi64(lo, lanes01, hi);
        __m512i second = _mm512_permutex2var_epi64(lo, lanes23, hi);
        if constexpr (!First) {
            first = _mm512_add_epi32(first, _mm512_loadu_si512(acc + i));
            second = _mm512_add_epi32(second, _mm512_loadu_si512(acc + i + 16));
        }
        _mm512_storeu_si512(acc + i, first);
        _mm512_storeu_si512(acc + i + 16, second);
    }
    if (i < samples) {
        const int16_t* rest[4] = {s0 + i, s1 + i, s2 + i, s3 + i};
        add_four_avx2<U, First>(acc + i, rest, g, samples - i);
    }
}

using AddFour = void (*)(int32_t*, const int16_t* const*, const int32_t*, int);
template <bool First>
constexpr std::array<AddFour, 5> add_four_table = {add_four_avx2<0, First>, add_four_avx2<1, First>,
                                                   add_four_avx2<2, First>, add_four_avx2<3, First>,
                                                   add_four_avx2<4, First>};
template <bool First>
constexpr std::array<AddFour, 5> add_four_table512 = {add_four_avx512<0, First>, add_four_avx512<1, First>,
                                                      add_four_avx512<2, First>, add_four_avx512<3, First>,
                                                      add_four_avx512<4, First>};

// The stereo terms' sum, the mono terms' sum (one a frame, by the same kernel) and the other
// runs' sum clipped to 16 bits (any may be null).
__attribute__((target("avx2"))) void finish_avx2(int16_t* out, const int32_t* acc, const int32_t* mono,
                                                 const int32_t* side, int samples) {
    const int mono_blocked = samples / 2 / 16 * 16; // the frames the kernel left in its order
    int i = 0;
    for (; i + 16 <= samples; i += 16) {
        __m256i lo = _mm256_setzero_si256(), hi = _mm256_setzero_si256();
        if (acc) {
            lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(acc + i));
            hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(acc + i + 8));
        }
        if (mono) {
            // Frames f..f+7 in frame order, then each doubled in the stereo order: 0, 1 | 4, 5
            // and 2, 3 | 6, 7.
            const int f = i / 2;
            __m256i frames;
            if (f < mono_blocked) {
                const int32_t* block = mono + f / 16 * 16;
                const __m256i m0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block));
                const __m256i m1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 8));
                frames = f % 16 == 0 ? _mm256_permute2x128_si256(m0, m1, 0x20)
                                     : _mm256_permute2x128_si256(m0, m1, 0x31);
            } else {
                frames = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(mono + f));
            }
            lo = _mm256_add_epi32(lo, _mm256_unpacklo_epi32(frames, frames));
            hi = _mm256_add_epi32(hi, _mm256_unpackhi_epi32(frames, frames));
        }
        if (side) {
            // Frame order into the kernel's order: the halves' low lanes, then their high lanes.
            const __m256i f0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(side + i));
            const __m256i f1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(side + i + 8));
            lo = _mm256_add_epi32(lo, _mm256_permute2x128_si256(f0, f1, 0x20));
            hi = _mm256_add_epi32(hi, _mm256_permute2x128_si256(f0, f1, 0x31));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_packs_epi32(lo, hi));
    }
    for (; i < samples; ++i) // past the last block every sum is in frame order
        out[i] = static_cast<int16_t>(
            std::clamp((acc ? acc[i] : 0) + (mono ? mono[i / 2] : 0) + (side ? side[i] : 0), -32768, 32767));
}
#endif

// acc += src × g / 32768, rounded, over `samples` samples at a steady gain.
void add_steady(int level, int32_t* __restrict acc, const int16_t* __restrict src, int samples, int32_t g) {
#ifdef VELMOR_MIX_AVX2
    if (level >= 1) return add_steady_avx2(acc, src, samples, g);
#endif
    if (g >= unity) {
        for (int i = 0; i < samples; ++i) acc[i] += src[i];
        return;
    }
    for (int i = 0; i < samples; ++i) acc[i] += scaled(src[i], g);
}

// Two sounds at steady gains below unity.
void add_pair(int level, int32_t* acc, const int16_t* a, int32_t ga, const int16_t* b, int32_t gb, int samples) {
#ifdef VELMOR_MIX_AVX2
    if (level >= 1) return add_pair_avx2(acc, a, ga, b, gb, samples);
#endif
    add_steady(level, acc, a, samples, ga);
    add_steady(level, acc, b, samples, gb);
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

// `count` sounds steady over `samples` samples summed into `acc` (its old contents dropped); they
// are ordered unity gains first and padded with silence to a multiple of four. Mono sounds are
// summed the same way into a sum of their own, a sample a frame.
void sum_terms(int level, int32_t* acc, const int16_t* const* src, const int32_t* g, int count, int samples) {
#ifdef VELMOR_MIX_AVX2
    if (level >= 1) {
        for (int k = 0; k < count; k += 4) {
            const auto u =
                static_cast<size_t>(std::count_if(g + k, g + k + 4, [](int32_t x) { return x >= unity; }));
            const auto& table = level >= 2 ? (k == 0 ? add_four_table512<true> : add_four_table512<false>)
                                           : (k == 0 ? add_four_table<true> : add_four_table<false>);
            table[u](acc, src + k, g + k, samples);
        }
        return;
    }
#endif
    std::fill(acc, acc + samples, 0);
    for (int k = 0; k < count; ++k) add_steady(level, acc, src[k], samples, g[k]);
}

// A mono run made stereo.
void widen(int16_t* out, const int16_t* mono, int frames) {
    for (int i = 0; i < frames; ++i) out[2 * i] = out[2 * i + 1] = mono[i];
}

// The sums clipped to 16 bits.
VELMOR_MIX_CLONES void finish_portable(int16_t* __restrict out, const int32_t* acc, const int32_t* mono,
                                       const int32_t* side, int samples) {
    for (int i = 0; i < samples; ++i)
        out[i] = static_cast<int16_t>(
            std::clamp((acc ? acc[i] : 0) + (mono ? mono[i / 2] : 0) + (side ? side[i] : 0), -32768, 32767));
}

void finish(int level, int16_t* out, const int32_t* acc, const int32_t* mono, const int32_t* side, int samples) {
#ifdef VELMOR_MIX_AVX2
    if (level >= 1) return finish_avx2(out, acc, mono, side, samples);
#endif
    finish_portable(out, acc, mono, side, samples);
}

uint32_t ms_to_frames(uint32_t ms) {
    return static_cast<uint32_t>(static_cast<uint64_t>(ms) * output_rate / 1000);
}

} // namespace

// The runs of one chunk that are not steady over all of it (ramps, sounds starting or ending
// inside it) on their way into a sum of their own, cleared only when a chunk has any. Integer
// sums are the same in any order, so a steady run is held back until another one of the same
// length comes, and the two are added in one pass over the sum.
struct Mixer::Batch {
    int level;
    int32_t* acc;
    int samples;
    bool used = false;
    int32_t* held_acc = nullptr;
    const int16_t* held_src = nullptr;
    int held_samples = 0;
    int32_t held_gain = 0;

    Batch(int kernel_level, int32_t* sum, int chunk_samples)
        : level(kernel_level), acc(sum), samples(chunk_samples) {}

    void touch() {
        if (!used) std::fill(acc, acc + samples, 0);
        used = true;
    }

    // `frames` frames of `src` into the sum at `at`, the gain going from g0 (before the first)
    // to g1 (at the last frame) in Q15; `done` frames of the buffer's `total` have passed.
    void add(int32_t* at, const int16_t* src, int frames, int32_t g0, int32_t g1, int done, int total) {
        if (frames <= 0 || (g0 == 0 && g1 == 0)) return;
        touch();
        if (g0 != g1) {
            const float step = static_cast<float>(g1 - g0) / static_cast<float>(total);
            add_ramp(at, src, frames, static_cast<float>(g0) + step * static_cast<float>(done + 1), step);
            return;
        }
        if (g1 >= unity) {
            add_steady(level, at, src, 2 * frames, g1); // a plain sum: nothing to share
            return;
        }
        if (held_samples == 2 * frames && held_acc == at) {
            add_pair(level, at, held_src, held_gain, src, g1, 2 * frames);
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
        if (held_samples) add_steady(level, held_acc, held_src, held_samples, held_gain);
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

Mixer::Mixer(MixKernels kernels) {
    // Decided here, not on the device thread.
    level_ = kernels == MixKernels::portable || !use_avx2() ? 0 : kernels == MixKernels::avx2 || !use_avx512() ? 1 : 2;
    queue_.reserve(1024);
    taken_.reserve(1024);
    acc_.resize(static_cast<size_t>(max_chunk) * 2);
    side_.resize(static_cast<size_t>(max_chunk) * 2);
    mono_acc_.resize(static_cast<size_t>(max_chunk));
    zero_.resize(static_cast<size_t>(max_chunk) * 2);
    widened_.resize(static_cast<size_t>(max_chunk) * 2);
    stitch_.resize(static_cast<size_t>(stitch_buffers) * max_chunk * 2);
    gain_table();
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
        v.settled = -1;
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
        set_live(c.voice, voices_[static_cast<size_t>(c.voice)].playing);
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
    // A gain that has stayed put (no fade runs, none ends) is taken as it was.
    bool fade_over = false;
    int32_t g0 = v.settled, g1 = v.settled;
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
    if (v.settled < 0) {
        g0 = q15(v.gain);
        v.gain = attenuation_gain(v.attenuation);
        g1 = q15(v.gain);
        if (g0 == g1 && v.fade_total == 0 && !v.stop_at_end) v.settled = g1;
    }

    int32_t* a = batch.acc + 2 * from;
    int done = 0;
    const bool steady = from == 0 && g0 == g1;
    if (v.pcm) {
        const int16_t* src = v.pcm->samples.data();
        const bool mono = v.pcm->channels == 1;
        const size_t channels = mono ? 1 : 2;
        const size_t total = v.pcm->frames();
        if (steady && v.pos + static_cast<size_t>(n) <= total) {
            // The common case: the whole chunk from one place of the sound at one gain.
            if (g1 > 0) add_term(src + channels * v.pos, g1, mono);
            v.pos += static_cast<size_t>(n);
            done = n;
        }
        // A steady sound that loops or ends inside the chunk is copied together (silence after
        // its end) and summed as a term too, while spare buffers last.
        int16_t* stitch = nullptr;
        if (steady && done < n && g1 > 0 && stitched_ < stitch_buffers)
            stitch = stitch_.data() + static_cast<size_t>(stitched_++) * max_chunk * 2;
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
            const int16_t* from_src = src + channels * v.pos;
            if (stitch) {
                std::copy_n(from_src, static_cast<size_t>(run) * channels,
                            stitch + channels * static_cast<size_t>(done));
            } else if (g0 > 0 || g1 > 0) {
                if (mono) {
                    // Each run of this voice has its own place in the buffer: none overwrites another.
                    widen(widened_.data() + 2 * done, from_src, run);
                    from_src = widened_.data() + 2 * done;
                }
                batch.add(a + 2 * done, from_src, run, g0, g1, done, n);
            }
            done += run;
            v.pos += static_cast<size_t>(run);
        }
        if (stitch) {
            std::fill(stitch + channels * static_cast<size_t>(done),
                      stitch + channels * static_cast<size_t>(n), 0);
            add_term(stitch, g1, mono);
        } else if (mono) {
            batch.flush(); // the next mono voice widens into the same buffer
        }
    } else if (v.stream) {
        // Read in place from the ring; the frames go back to the decoder once the chunk is summed.
        const std::span<const int16_t> first = v.stream->peek(0, n);
        int got = static_cast<int>(first.size() / 2);
        if (steady && got == n) {
            if (g1 > 0) add_term(first.data(), g1, false);
        } else {
            batch.add(a, first.data(), got, g0, g1, 0, n);
            const std::span<const int16_t> second = v.stream->peek(got, n - got);
            batch.add(a + 2 * got, second.data(), static_cast<int>(second.size() / 2), g0, g1, got, n);
            got += static_cast<int>(second.size() / 2);
        }
        consumed_[static_cast<size_t>(consumed_count_++)] = {v.stream, got};
        done = got;
        if (got < n && v.stream->finished_after(got)) v.playing = false;
    }
    if (!v.playing) {
        end_voice(index, v.seq);
        if (v.chain_to > index && v.chain_to < mixer_voices) {
            Voice& next = voices_[v.chain_to];
            if (next.waiting) {
                next.waiting = false;
                next.playing = true;
                set_live(v.chain_to, true);
                next.start_offset = static_cast<size_t>(from + done);
            }
        }
        v = Voice{};
    } else if (fade_over && v.stop_at_end) {
        end_voice(index, v.seq);
        v = Voice{};
    }
}

void Mixer::end_voice(int index, uint64_t seq) {
    ended_now_[static_cast<size_t>(ended_count_++)] = {index, seq};
}

void Mixer::add_term(const int16_t* src, int32_t gain, bool mono) {
    Terms& t = terms_[mono ? 1 : 0];
    if (gain >= unity) {
        t.unity_src[static_cast<size_t>(t.unity_count++)] = src;
    } else {
        t.scaled_src[static_cast<size_t>(t.scaled_count)] = src;
        t.scaled_gain[static_cast<size_t>(t.scaled_count++)] = gain;
    }
}

// The chunk's terms in one list: the stereo ones, then the mono ones, each kind unity gains first
// and padded with silence to a multiple of four. Returns how many of each the list holds.
std::pair<int, int> Mixer::gather_terms() {
    int k = 0;
    std::array<int, 2> counts{};
    for (size_t kind = 0; kind < 2; ++kind) {
        Terms& t = terms_[kind];
        const int start = k;
        for (int i = 0; i < t.unity_count; ++i, ++k) {
            term_src_[static_cast<size_t>(k)] = t.unity_src[static_cast<size_t>(i)];
            term_gain_[static_cast<size_t>(k)] = unity;
        }
        for (int i = 0; i < t.scaled_count; ++i, ++k) {
            term_src_[static_cast<size_t>(k)] = t.scaled_src[static_cast<size_t>(i)];
            term_gain_[static_cast<size_t>(k)] = t.scaled_gain[static_cast<size_t>(i)];
        }
        for (; (k - start) % 4 != 0; ++k) {
            term_src_[static_cast<size_t>(k)] = zero_.data();
            term_gain_[static_cast<size_t>(k)] = 0;
        }
        counts[kind] = k - start;
        t.unity_count = t.scaled_count = 0;
    }
    return {counts[0], counts[1]};
}

void Mixer::mix(int16_t* out, int frames) {
    apply_queued();
    while (frames > 0) {
        const int n = std::min(frames, max_chunk);
        Batch batch(level_, side_.data(), 2 * n);
        // The mixing loops push the voices out of the caches: ask for them again all at once,
        // then for their sounds, instead of waiting for each in turn.
        for_live([&](int i) {
            __builtin_prefetch(&voices_[static_cast<size_t>(i)]);
            __builtin_prefetch(reinterpret_cast<const char*>(&voices_[static_cast<size_t>(i)]) + 64);
        });
        for_live([&](int i) {
            if (voices_[static_cast<size_t>(i)].pcm) __builtin_prefetch(voices_[static_cast<size_t>(i)].pcm);
        });
        // A chain may start a later voice on the way: it is mixed in the same chunk.
        for_live([&](int i) {
            mix_voice(voices_[static_cast<size_t>(i)], i, batch, n);
            set_live(i, voices_[static_cast<size_t>(i)].playing);
        });
        batch.flush();
        const auto [stereo, mono] = gather_terms();
        if (stereo) sum_terms(level_, acc_.data(), term_src_.data(), term_gain_.data(), stereo, 2 * n);
        if (mono) sum_terms(level_, mono_acc_.data(), term_src_.data() + stereo, term_gain_.data() + stereo, mono, n);
        finish(level_, out, stereo ? acc_.data() : nullptr, mono ? mono_acc_.data() : nullptr,
               batch.used ? side_.data() : nullptr, 2 * n);
        // Only now may the decoders refill what was read and the engine free what ended.
        for (int i = 0; i < consumed_count_; ++i) {
            MusicStream* stream = consumed_[static_cast<size_t>(i)].first;
            stream->consume(consumed_[static_cast<size_t>(i)].second);
            if (worker_ && stream->wants_data()) worker_->wake();
        }
        consumed_count_ = 0;
        stitched_ = 0;
        for (int i = 0; i < ended_count_; ++i)
            finished_[static_cast<size_t>(ended_now_[static_cast<size_t>(i)].first)].store(
                ended_now_[static_cast<size_t>(i)].second, std::memory_order_release);
        ended_count_ = 0;
        out += 2 * n;
        frames -= n;
    }
}

} // namespace velmor
