// The blend loops of the cross-fade and the soft mask fade: table look-ups, sixteen bytes at a
// time where SSE2 is there.
#include "graphics/effect_kernels.h"

#include "graphics/surface.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velmor {
namespace {

#if defined(__SSE2__)
// x / 255 truncated for 0 <= x <= 255 * 255: the multiplication table's entry T[a][b] for
// x = a * b, exactly (the kernel tests compare every lane with the table).
inline __m128i div255(__m128i x) {
    const __m128i one = _mm_set1_epi16(1);
    return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(x, one), _mm_srli_epi16(x, 8)), 8);
}

// T[n][a] + T[o][255 - a] on 16-bit lanes holding bytes.
inline __m128i blend16(__m128i n, __m128i o, __m128i a) {
    const __m128i full = _mm_set1_epi16(255);
    return _mm_add_epi16(div255(_mm_mullo_epi16(n, a)), div255(_mm_mullo_epi16(o, _mm_sub_epi16(full, a))));
}
#endif

} // namespace

void cross_fade_row(uint8_t* out, const uint8_t* fresh, const uint8_t* old, int begin, int end, int parity,
                    int v) {
    const MulTable& t = mul_table();
    const uint8_t* tv = t[static_cast<size_t>(v)].data();
    const uint8_t* tw = t[static_cast<size_t>(255 - v)].data();
    // T is symmetric, so row v of the table holds T[x][v] for every x.
    int i = begin + ((begin & 1) != parity ? 1 : 0);
#if defined(__SSE2__)
    // Whole 16-byte groups from an even offset: the wanted byte of each 16-bit lane is the low
    // (even) or the high (odd) one.
    int g = (i + 1) & ~1;
    if (g > i && i < end) { // i odd: one byte before the first even group start
        out[i] = static_cast<uint8_t>(tv[fresh[i]] + tw[old[i]]);
        i += 2;
    }
    const __m128i low = _mm_set1_epi16(0x00ff);
    const __m128i a = _mm_set1_epi16(static_cast<short>(v));
    for (; g + 16 <= end; g += 16) {
        const __m128i n = _mm_loadu_si128(reinterpret_cast<const __m128i*>(fresh + g));
        const __m128i o = _mm_loadu_si128(reinterpret_cast<const __m128i*>(old + g));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(out + g));
        __m128i r;
        if (parity) {
            r = blend16(_mm_srli_epi16(n, 8), _mm_srli_epi16(o, 8), a);
            r = _mm_or_si128(_mm_and_si128(d, low), _mm_slli_epi16(r, 8));
        } else {
            r = blend16(_mm_and_si128(n, low), _mm_and_si128(o, low), a);
            r = _mm_or_si128(_mm_andnot_si128(low, d), r);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + g), r);
    }
    i = std::max(i, g + parity);
#endif
    for (; i < end; i += 2) out[i] = static_cast<uint8_t>(tv[fresh[i]] + tw[old[i]]);
}

void soft_mask_row(uint8_t* out, const uint8_t* fresh, const uint8_t* old, const uint8_t* mask, int begin,
                   int end, int v) {
    int i = begin;
#if defined(__SSE2__)
    const __m128i level = _mm_set1_epi16(static_cast<short>(std::clamp(v, 0, 32767)));
    const __m128i full = _mm_set1_epi16(255);
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= end; i += 16) {
        const __m128i n = _mm_loadu_si128(reinterpret_cast<const __m128i*>(fresh + i));
        const __m128i o = _mm_loadu_si128(reinterpret_cast<const __m128i*>(old + i));
        const __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mask + i));
        // max(v - m, 0) by saturation, then at most 255.
        const __m128i a_lo = _mm_min_epi16(_mm_subs_epu16(level, _mm_unpacklo_epi8(m, zero)), full);
        const __m128i a_hi = _mm_min_epi16(_mm_subs_epu16(level, _mm_unpackhi_epi8(m, zero)), full);
        const __m128i lo = blend16(_mm_unpacklo_epi8(n, zero), _mm_unpacklo_epi8(o, zero), a_lo);
        const __m128i hi = blend16(_mm_unpackhi_epi8(n, zero), _mm_unpackhi_epi8(o, zero), a_hi);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(lo, hi));
    }
#endif
    const MulTable& t = mul_table();
    for (; i < end; ++i) {
        const int a = std::clamp(v - mask[i], 0, 255);
        out[i] = static_cast<uint8_t>(t[fresh[i]][static_cast<size_t>(a)] +
                                      t[old[i]][static_cast<size_t>(255 - a)]);
    }
}

} // namespace velmor
