// The blend loops of the cross-fade and the soft mask fade: the multiplication table's values,
// 32 bytes at a time with AVX2 (when the processor has it) and 16 with SSE2.
#include "graphics/effect_kernels.h"

#include "graphics/surface.h"

#include <algorithm>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VELMOR_X86_KERNELS 1
#endif

namespace velmor {
namespace {

#if VELMOR_X86_KERNELS
// x / 255 truncated, for 0 <= x <= 255 * 255, is (x * 0x8081) >> 23: the table entry T[a][b] for
// x = a * b exactly (the kernel tests compare every lane with the table).
inline __m128i div255(__m128i x) {
    return _mm_srli_epi16(_mm_mulhi_epu16(x, _mm_set1_epi16(-0x7f7f)), 7);
}

// T[n][a] + T[o][b] on 16-bit lanes holding bytes.
inline __m128i blend(__m128i n, __m128i o, __m128i a, __m128i b) {
    return _mm_add_epi16(div255(_mm_mullo_epi16(n, a)), div255(_mm_mullo_epi16(o, b)));
}

// Whole 16-byte groups from the even offset g on; the bytes of `parity` are the low (even) or
// high (odd) half of each 16-bit lane. Returns where the groups stopped.
int cross_fade_sse2(uint8_t* out, const uint8_t* fresh, const uint8_t* old, int g, int end, int parity,
                    int v) {
    const __m128i low = _mm_set1_epi16(0x00ff);
    const __m128i a = _mm_set1_epi16(static_cast<short>(v)), b = _mm_set1_epi16(static_cast<short>(255 - v));
    for (; g + 16 <= end; g += 16) {
        const __m128i n = _mm_loadu_si128(reinterpret_cast<const __m128i*>(fresh + g));
        const __m128i o = _mm_loadu_si128(reinterpret_cast<const __m128i*>(old + g));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(out + g));
        __m128i r;
        if (parity) {
            r = blend(_mm_srli_epi16(n, 8), _mm_srli_epi16(o, 8), a, b);
            r = _mm_or_si128(_mm_and_si128(d, low), _mm_slli_epi16(r, 8));
        } else {
            r = blend(_mm_and_si128(n, low), _mm_and_si128(o, low), a, b);
            r = _mm_or_si128(_mm_andnot_si128(low, d), r);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + g), r);
    }
    return g;
}

int soft_mask_sse2(uint8_t* out, const uint8_t* fresh, const uint8_t* old, const uint8_t* mask, int i,
                   int end, int v) {
    const __m128i level = _mm_set1_epi16(static_cast<short>(v));
    const __m128i full = _mm_set1_epi16(255);
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= end; i += 16) {
        const __m128i n = _mm_loadu_si128(reinterpret_cast<const __m128i*>(fresh + i));
        const __m128i o = _mm_loadu_si128(reinterpret_cast<const __m128i*>(old + i));
        const __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mask + i));
        // max(v - m, 0) by saturation, then at most 255.
        const __m128i a_lo = _mm_min_epi16(_mm_subs_epu16(level, _mm_unpacklo_epi8(m, zero)), full);
        const __m128i a_hi = _mm_min_epi16(_mm_subs_epu16(level, _mm_unpackhi_epi8(m, zero)), full);
        const __m128i lo =
            blend(_mm_unpacklo_epi8(n, zero), _mm_unpacklo_epi8(o, zero), a_lo, _mm_sub_epi16(full, a_lo));
        const __m128i hi =
            blend(_mm_unpackhi_epi8(n, zero), _mm_unpackhi_epi8(o, zero), a_hi, _mm_sub_epi16(full, a_hi));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(lo, hi));
    }
    return i;
}

// The same two loops on 32 bytes, compiled for AVX2 whatever the build targets and used only
// when the processor has it.
#define VELMOR_AVX2 __attribute__((target("avx2")))

VELMOR_AVX2 inline __m256i div255_avx2(__m256i x) {
    return _mm256_srli_epi16(_mm256_mulhi_epu16(x, _mm256_set1_epi16(-0x7f7f)), 7);
}

VELMOR_AVX2 inline __m256i blend_avx2(__m256i n, __m256i o, __m256i a, __m256i b) {
    return _mm256_add_epi16(div255_avx2(_mm256_mullo_epi16(n, a)), div255_avx2(_mm256_mullo_epi16(o, b)));
}

VELMOR_AVX2 int cross_fade_avx2(uint8_t* out, const uint8_t* fresh, const uint8_t* old, int g, int end,
                                int parity, int v) {
    const __m256i low = _mm256_set1_epi16(0x00ff);
    const __m256i a = _mm256_set1_epi16(static_cast<short>(v)),
                  b = _mm256_set1_epi16(static_cast<short>(255 - v));
    for (; g + 32 <= end; g += 32) {
        const __m256i n = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(fresh + g));
        const __m256i o = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(old + g));
        const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(out + g));
        __m256i r;
        if (parity) {
            r = blend_avx2(_mm256_srli_epi16(n, 8), _mm256_srli_epi16(o, 8), a, b);
            r = _mm256_or_si256(_mm256_and_si256(d, low), _mm256_slli_epi16(r, 8));
        } else {
            r = blend_avx2(_mm256_and_si256(n, low), _mm256_and_si256(o, low), a, b);
            r = _mm256_or_si256(_mm256_andnot_si256(low, d), r);
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + g), r);
    }
    return g;
}

VELMOR_AVX2 int soft_mask_avx2(uint8_t* out, const uint8_t* fresh, const uint8_t* old, const uint8_t* mask,
                               int i, int end, int v) {
    const __m256i level = _mm256_set1_epi16(static_cast<short>(v));
    const __m256i full = _mm256_set1_epi16(255);
    const __m256i zero = _mm256_setzero_si256();
    for (; i + 32 <= end; i += 32) {
        const __m256i n = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(fresh + i));
        const __m256i o = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(old + i));
        const __m256i m = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(mask + i));
        // Unpacking and packing both work within 128-bit halves, so the byte order comes back.
        const __m256i a_lo = _mm256_min_epi16(_mm256_subs_epu16(level, _mm256_unpacklo_epi8(m, zero)), full);
        const __m256i a_hi = _mm256_min_epi16(_mm256_subs_epu16(level, _mm256_unpackhi_epi8(m, zero)), full);
        const __m256i lo = blend_avx2(_mm256_unpacklo_epi8(n, zero), _mm256_unpacklo_epi8(o, zero), a_lo,
                                      _mm256_sub_epi16(full, a_lo));
        const __m256i hi = blend_avx2(_mm256_unpackhi_epi8(n, zero), _mm256_unpackhi_epi8(o, zero), a_hi,
                                      _mm256_sub_epi16(full, a_hi));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_packus_epi16(lo, hi));
    }
    return i;
}

#undef VELMOR_AVX2

bool has_avx2() {
    static const bool yes = __builtin_cpu_supports("avx2");
    return yes;
}
#endif

} // namespace

void cross_fade_row(uint8_t* out, const uint8_t* fresh, const uint8_t* old, int begin, int end, int parity,
                    int v) {
    const MulTable& t = mul_table();
    // T is symmetric, so row v of the table holds T[x][v] for every x.
    const uint8_t* tv = t[static_cast<size_t>(v)].data();
    const uint8_t* tw = t[static_cast<size_t>(255 - v)].data();
    int i = begin + ((begin & 1) != parity ? 1 : 0);
#if VELMOR_X86_KERNELS
    // The groups start at an even offset; an odd first byte before it is done alone.
    int g = (i + 1) & ~1;
    if (g > i && i < end) out[i] = static_cast<uint8_t>(tv[fresh[i]] + tw[old[i]]);
    if (has_avx2()) g = cross_fade_avx2(out, fresh, old, g, end, parity, v);
    g = cross_fade_sse2(out, fresh, old, g, end, parity, v);
    i = g + parity;
#endif
    for (; i < end; i += 2) out[i] = static_cast<uint8_t>(tv[fresh[i]] + tw[old[i]]);
}

void soft_mask_row(uint8_t* out, const uint8_t* fresh, const uint8_t* old, const uint8_t* mask, int begin,
                   int end, int v) {
    v = std::clamp(v, 0, 32767);
    int i = begin;
#if VELMOR_X86_KERNELS
    if (has_avx2()) i = soft_mask_avx2(out, fresh, old, mask, i, end, v);
    i = soft_mask_sse2(out, fresh, old, mask, i, end, v);
#endif
    const MulTable& t = mul_table();
    for (; i < end; ++i) {
        const size_t a = static_cast<size_t>(std::clamp(v - mask[i], 0, 255));
        out[i] = static_cast<uint8_t>(t[fresh[i]][a] + t[old[i]][255 - a]);
    }
}

} // namespace velmor
