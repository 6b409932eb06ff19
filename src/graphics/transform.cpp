// The transform routine: 16.16 fixed-point inverse mapping, nearest-neighbour sampling, the repeat
// of the last result over runs of one source pixel, and the three blends.
#include "graphics/transform.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace velmor {
namespace {

// The inverse mapping over a destination box: u, v (source column and row, 16.16) at the box's
// top-left pixel and their steps per pixel and per row.
struct Mapping {
    Rect box;
    int64_t u0 = 0, v0 = 0;
    int64_t du_x = 0, dv_x = 0, du_y = 0, dv_y = 0;
};

// Limited to 2^31 before scaling, so that no step over a box of the target's size overflows;
// values that large lie far outside every picture anyway.
int64_t fixed(double v) {
    return static_cast<int64_t>(std::clamp(v, -2147483648.0, 2147483648.0) * 65536.0);
}

// a, b: source columns per destination column and row; c, d: source rows likewise.
Mapping map_box(const TransformSource& s, int cx, int cy, int64_t half_w, int64_t half_h, double a, double b,
                double c, double d, const Rect& limit) {
    Mapping m;
    const Rect box{static_cast<int>(std::clamp<int64_t>(cx - half_w, INT32_MIN / 2, INT32_MAX / 2)),
                   static_cast<int>(std::clamp<int64_t>(cy - half_h, INT32_MIN / 2, INT32_MAX / 2)),
                   static_cast<int>(std::clamp<int64_t>(cx + half_w, INT32_MIN / 2, INT32_MAX / 2)),
                   static_cast<int>(std::clamp<int64_t>(cy + half_h, INT32_MIN / 2, INT32_MAX / 2))};
    m.box = intersect(box, limit);
    if (m.box.empty()) return m;
    const double dx = static_cast<double>(m.box.left) - cx, dy = static_cast<double>(m.box.top) - cy;
    m.u0 = fixed(s.width / 2 + dx * a + dy * b);
    m.v0 = fixed(s.height / 2 + dx * c + dy * d);
    m.du_x = fixed(a);
    m.dv_x = fixed(c);
    m.du_y = fixed(b);
    m.dv_y = fixed(d);
    return m;
}

enum class Kind { Alpha, Rgb, Indexed };

#if defined(__x86_64__)
bool have_avx2() {
    static const bool yes = __builtin_cpu_supports("avx2") != 0;
    return yes;
}

// The eight offsets of a step: column x, row y of the cell as 3x + (h - 1 - y) * stride from the
// cell's lowest byte (`bottom` = (h - 1) * stride), never negative.
__attribute__((target("avx2"))) inline __m256i offsets_avx2(__m256i uu, __m256i vv, __m256i strides,
                                                            __m256i bottom) {
    const __m256i x = _mm256_srli_epi32(uu, 16), y = _mm256_srli_epi32(vv, 16);
    return _mm256_add_epi32(_mm256_add_epi32(x, _mm256_add_epi32(x, x)),
                            _mm256_sub_epi32(bottom, _mm256_mullo_epi32(y, strides)));
}

// Lane i of u + i * du (and likewise v), taken modulo 2^32: inside a span the coordinates lie in
// 0..2^31, so the wrapped sums are exact.
__attribute__((target("avx2"))) inline __m256i lanes_avx2(int64_t p, int64_t dp) {
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    return _mm256_add_epi32(
        _mm256_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(p))),
        _mm256_mullo_epi32(lane, _mm256_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(dp)))));
}

__attribute__((target("avx2"))) inline __m256i step_avx2(int64_t dp) {
    return _mm256_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(dp * 8)));
}

// Eight pixels of four bytes packed to 24 bytes at d (the fourth bytes dropped), and read back
// from there (the fourth bytes zero).
__attribute__((target("avx2"))) inline void store8_avx2(uint8_t* d, __m256i px) {
    const __m256i pack = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0, 1, 2, 4,
                                          5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    const __m256i packed =
        _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(px, pack), _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm256_castsi256_si128(packed));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(d + 16), _mm256_extracti128_si256(packed, 1));
}

__attribute__((target("avx2"))) inline __m256i load8_avx2(const uint8_t* d) {
    const __m256i both = _mm256_setr_m128i(_mm_loadu_si128(reinterpret_cast<const __m128i*>(d)),
                                           _mm_loadl_epi64(reinterpret_cast<const __m128i*>(d + 16)));
    const __m256i spread = _mm256_permutevar8x32_epi32(both, _mm256_setr_epi32(0, 1, 2, 2, 3, 4, 5, 5));
    const __m256i expand = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1, 0, 1, 2, -1,
                                            3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    return _mm256_shuffle_epi8(spread, expand);
}

// Whether any of the eight offsets lies beyond `limit` (a read of four bytes there would leave
// the picture).
__attribute__((target("avx2"))) inline bool beyond_avx2(__m256i off, __m256i limit) {
    return !_mm256_testz_si256(_mm256_cmpgt_epi32(off, limit), _mm256_set1_epi32(-1));
}

[[gnu::always_inline]] inline int32_t load4(const uint8_t* p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Four bytes at each of eight offsets from `base`, read one by one into the vector, which on
// some processors (AMD's among them) is much faster than the gather instruction.
[[gnu::always_inline]] __attribute__((target("avx2"))) inline __m256i fetch8_avx2(const uint8_t* base,
                                                                                  __m256i off) {
    const __m128i lo = _mm256_castsi256_si128(off), hi = _mm256_extracti128_si256(off, 1);
    const auto q0 = static_cast<uint64_t>(_mm_cvtsi128_si64(lo)),
               q1 = static_cast<uint64_t>(_mm_extract_epi64(lo, 1));
    const auto q2 = static_cast<uint64_t>(_mm_cvtsi128_si64(hi)),
               q3 = static_cast<uint64_t>(_mm_extract_epi64(hi, 1));
    __m128i a = _mm_cvtsi32_si128(load4(base + static_cast<uint32_t>(q0)));
    __m128i b = _mm_cvtsi32_si128(load4(base + static_cast<uint32_t>(q2)));
    a = _mm_insert_epi32(a, load4(base + (q0 >> 32)), 1);
    b = _mm_insert_epi32(b, load4(base + (q2 >> 32)), 1);
    a = _mm_insert_epi32(a, load4(base + static_cast<uint32_t>(q1)), 2);
    b = _mm_insert_epi32(b, load4(base + static_cast<uint32_t>(q3)), 2);
    a = _mm_insert_epi32(a, load4(base + (q1 >> 32)), 3);
    b = _mm_insert_epi32(b, load4(base + (q3 >> 32)), 3);
    return _mm256_setr_m128i(a, b);
}

// Everything a span reads besides its coordinates.
struct SpanSource {
    const uint8_t* base; // the cell's lowest byte: its bottom row
    int32_t stride;
    int32_t bottom;     // (h - 1) * stride
    int32_t mask_bytes; // alpha: from a colour pixel to its mask pixel
    int32_t opacity;    // 255: full
    bool keyed;
    uint32_t key;       // b | g << 8 | r << 16
    int64_t max_offset; // the last offset from `base` with four bytes to read
};

// Whether the first `reads` pixels of a span could read past `reach`: the largest column with the
// smallest row bounds every offset on the straight line. Only spans through the cell's top row can.
inline bool near_end(const SpanSource& s, int64_t u, int64_t v, int64_t du, int64_t dv, int64_t reads,
                     int64_t reach) {
    const int64_t last = reads - 1;
    if (last < 0) return false;
    const int64_t x = std::max(u, u + last * du) >> 16, y = std::min(v, v + last * dv) >> 16;
    return 3 * x + s.bottom - y * s.stride > reach;
}

// Plain copies of a span, eight pixels a step: four bytes read per pixel, packed to three. When
// `Checked`, a step that would read past `max_offset` ends the run. Returns how many pixels were
// copied.
template <bool Checked>
__attribute__((target("avx2"))) int64_t copy_span_avx2(uint8_t* d, const SpanSource& s, int64_t u, int64_t v,
                                                       int64_t du, int64_t dv, int64_t count) {
    __m256i uu = lanes_avx2(u, du), vv = lanes_avx2(v, dv);
    const __m256i step_u = step_avx2(du), step_v = step_avx2(dv);
    const __m256i strides = _mm256_set1_epi32(s.stride), bottom = _mm256_set1_epi32(s.bottom);
    const __m256i limit = _mm256_set1_epi32(static_cast<int32_t>(std::min<int64_t>(s.max_offset, INT32_MAX)));
    const uint8_t* const base = s.base;
    int64_t done = 0;
    for (; count - done >= 8; done += 8, d += 24) {
        const __m256i off = offsets_avx2(uu, vv, strides, bottom);
        if (Checked && beyond_avx2(off, limit)) break;
        // The fourth byte of each pixel is dropped by the store.
        store8_avx2(d, fetch8_avx2(base, off));
        uu = _mm256_add_epi32(uu, step_u);
        vv = _mm256_add_epi32(vv, step_v);
    }
    return done;
}

// The last offset a blended step may read from: alpha reads the four bytes that end with the mask
// pixel's first.
inline int64_t blend_reach(const SpanSource& s, bool alpha) {
    return alpha ? std::min(s.max_offset, s.max_offset + 3 - s.mask_bytes) : s.max_offset;
}

// x / 255 rounded down, exact for 0..65535 in each 16-bit lane: the table's product.
__attribute__((target("avx2"))) inline __m256i div255_avx2(__m256i x) {
    return _mm256_srli_epi16(_mm256_mulhi_epu16(x, _mm256_set1_epi16(static_cast<int16_t>(0x8081))), 7);
}

// What the pixel loop remembers from one destination pixel to the next: the source pixel last
// handled (offset in the cell, or none), whether it was transparent, and the result written.
struct Carry {
    int32_t last = INT32_MIN;
    bool skip = false;
    uint32_t out = 0;
};

// The pixel loop's blends eight pixels a step, the repeat of a source pixel's result included:
// a pixel whose source pixel is that of the pixel before it takes the result of its run's first
// pixel (from an earlier step through the carry), unless the source pixel is transparent, which
// leaves the destination alone. Alpha: the weight is the mask's; otherwise the opacity, zero for
// the key colour. Returns how many pixels were drawn.
template <Blend B, bool Alpha, bool Checked>
__attribute__((target("avx2"))) int64_t blend_span_avx2(uint8_t* d, const SpanSource& s, int64_t u, int64_t v,
                                                        int64_t du, int64_t dv, int64_t count, Carry& carry) {
    __m256i uu = lanes_avx2(u, du), vv = lanes_avx2(v, dv);
    const __m256i step_u = step_avx2(du), step_v = step_avx2(dv);
    const __m256i strides = _mm256_set1_epi32(s.stride), bottom = _mm256_set1_epi32(s.bottom);
    const int64_t reach = blend_reach(s, Alpha);
    const __m256i limit = _mm256_set1_epi32(static_cast<int32_t>(std::min<int64_t>(reach, INT32_MAX)));
    const __m256i low3 = _mm256_set1_epi32(0xffffff);
    const __m256i full = _mm256_set1_epi32(255), zero = _mm256_setzero_si256();
    const __m256i ones = _mm256_set1_epi32(-1);
    const __m256i opacity = _mm256_set1_epi32(s.opacity),
                  key = _mm256_set1_epi32(static_cast<int32_t>(s.key));
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), seven = _mm256_set1_epi32(7);
    const __m256i back1 = _mm256_setr_epi32(0, 0, 1, 2, 3, 4, 5, 6);
    const __m256i back2 = _mm256_setr_epi32(0, 0, 0, 1, 2, 3, 4, 5);
    const __m256i back4 = _mm256_setr_epi32(0, 0, 0, 0, 0, 1, 2, 3);
    const bool blended = Alpha && s.opacity < 255, keyed = s.keyed;
    const uint8_t* const base = s.base;
    // The mask's byte as the top byte of the four that end there.
    const uint8_t* const mask_base = s.base + s.mask_bytes - 3;
    // The carry in every lane, kept in registers: the stores to the destination could alias it.
    // The result after a transparent pixel is never read again (its repeats draw nothing, the
    // next source pixel is blended afresh), so it need not be held back.
    __m256i last = _mm256_set1_epi32(carry.last), result = _mm256_set1_epi32(static_cast<int32_t>(carry.out));
    __m256i skip = _mm256_set1_epi32(carry.skip ? -1 : 0);
    int64_t done = 0;
    for (; count - done >= 8; done += 8, d += 24) {
        const __m256i off = offsets_avx2(uu, vv, strides, bottom);
        if (Checked && beyond_avx2(off, limit)) break;
        uu = _mm256_add_epi32(uu, step_u);
        vv = _mm256_add_epi32(vv, step_v);
        // Alpha reads the colours only when some pixel is not transparent.
        __m256i colour = Alpha ? zero : _mm256_and_si256(fetch8_avx2(base, off), low3);
        __m256i a;
        if constexpr (Alpha) {
            a = _mm256_sub_epi32(full, _mm256_srli_epi32(fetch8_avx2(mask_base, off), 24));
            if (blended) a = div255_avx2(_mm256_mullo_epi16(a, opacity));
        } else {
            a = opacity;
            if (keyed) a = _mm256_andnot_si256(_mm256_cmpeq_epi32(colour, key), a);
        }
        const __m256i prev = _mm256_blend_epi32(_mm256_permutevar8x32_epi32(off, back1), last, 1);
        last = _mm256_permutevar8x32_epi32(off, seven);
        skip = _mm256_cmpeq_epi32(a, zero);
        // Every source pixel transparent: nothing to draw.
        if (_mm256_testc_si256(skip, ones)) continue;
        if constexpr (Alpha) colour = _mm256_and_si256(fetch8_avx2(base, off), low3);
        if (B == Blend::Normal && _mm256_testc_si256(_mm256_cmpeq_epi32(a, full), ones)) {
            // Every pixel opaque: each run's result is its source colour.
            store8_avx2(d, colour);
            result = _mm256_permutevar8x32_epi32(colour, seven);
            continue;
        }
        const __m256i dd = load8_avx2(d);
        // The weight in both 16-bit halves of each pixel's lane, then per channel.
        const __m256i a2 = _mm256_or_si256(a, _mm256_slli_epi32(a, 16));
        const __m256i a_lo = _mm256_unpacklo_epi32(a2, a2), a_hi = _mm256_unpackhi_epi32(a2, a2);
        const __m256i s_lo = _mm256_unpacklo_epi8(colour, zero), s_hi = _mm256_unpackhi_epi8(colour, zero);
        const __m256i part = _mm256_packus_epi16(div255_avx2(_mm256_mullo_epi16(s_lo, a_lo)),
                                                 div255_avx2(_mm256_mullo_epi16(s_hi, a_hi)));
        __m256i res;
        if constexpr (B == Blend::Normal) {
            const __m256i d_lo = _mm256_unpacklo_epi8(dd, zero), d_hi = _mm256_unpackhi_epi8(dd, zero);
            const __m256i n_lo = _mm256_sub_epi16(_mm256_set1_epi16(255), a_lo);
            const __m256i n_hi = _mm256_sub_epi16(_mm256_set1_epi16(255), a_hi);
            const __m256i keep = _mm256_packus_epi16(div255_avx2(_mm256_mullo_epi16(d_lo, n_lo)),
                                                     div255_avx2(_mm256_mullo_epi16(d_hi, n_hi)));
            res = _mm256_add_epi8(part, keep);
        } else if constexpr (B == Blend::Additive) {
            res = _mm256_adds_epu8(dd, part);
        } else {
            res = _mm256_subs_epu8(dd, part);
        }
        // Each pixel's run start: its own lane where the source pixel changes, -1 for a run that
        // began before this step; the latest start at or before each lane by a prefix maximum.
        __m256i start = _mm256_blendv_epi8(lane, ones, _mm256_cmpeq_epi32(off, prev));
        start = _mm256_max_epi32(start,
                                 _mm256_blend_epi32(_mm256_permutevar8x32_epi32(start, back1), ones, 0x01));
        start = _mm256_max_epi32(start,
                                 _mm256_blend_epi32(_mm256_permutevar8x32_epi32(start, back2), ones, 0x03));
        start = _mm256_max_epi32(start,
                                 _mm256_blend_epi32(_mm256_permutevar8x32_epi32(start, back4), ones, 0x0f));
        const __m256i out = _mm256_blendv_epi8(_mm256_permutevar8x32_epi32(res, start), result,
                                               _mm256_cmpeq_epi32(start, ones));
        result = _mm256_permutevar8x32_epi32(out, seven);
        store8_avx2(d, _mm256_blendv_epi8(out, dd, skip));
    }
    carry.last = _mm256_cvtsi256_si32(last);
    carry.out = static_cast<uint32_t>(_mm256_cvtsi256_si32(result)) & 0xffffff;
    carry.skip = _mm256_extract_epi32(skip, 7) != 0;
    return done;
}

// The same loops sixteen pixels a step with AVX-512 (with the byte permutes and leading-zero
// counts), where the processor has them. A span's last, partial step goes through masks, so the
// pixel loop only finishes a span the end-of-picture check stopped.
bool have_avx512() {
    static const bool yes =
        __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512bw") != 0 &&
        __builtin_cpu_supports("avx512cd") != 0 && __builtin_cpu_supports("avx512vbmi") != 0;
    return yes;
}

#define VELMOR_AVX512 __attribute__((target("avx512f,avx512bw,avx512cd,avx512vbmi")))
// GCC 12's 512-bit intrinsics start from an undefined vector its own checker then reports.
#pragma GCC diagnostic push
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#pragma GCC diagnostic ignored "-Wuninitialized"

VELMOR_AVX512 inline __m512i offsets_avx512(__m512i uu, __m512i vv, __m512i strides, __m512i bottom) {
    const __m512i x = _mm512_srli_epi32(uu, 16), y = _mm512_srli_epi32(vv, 16);
    return _mm512_add_epi32(_mm512_add_epi32(x, _mm512_add_epi32(x, x)),
                            _mm512_sub_epi32(bottom, _mm512_mullo_epi32(y, strides)));
}

VELMOR_AVX512 inline __m512i lanes_avx512(int64_t p, int64_t dp) {
    const __m512i lane = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    return _mm512_add_epi32(
        _mm512_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(p))),
        _mm512_mullo_epi32(lane, _mm512_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(dp)))));
}

VELMOR_AVX512 inline __m512i step_avx512(int64_t dp) {
    return _mm512_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(dp * 16)));
}

// The bytes of the first n pixels of a step (n <= 16).
inline __mmask64 pixel_bytes(int64_t n) {
    return n >= 16 ? __mmask64{0xffffffffffff} : (__mmask64{1} << (3 * n)) - 1;
}

// Sixteen pixels of four bytes packed to three, stored to the first `bytes` of d; and read back
// (the fourth bytes zero).
VELMOR_AVX512 inline void store16_avx512(uint8_t* d, __m512i px, __mmask64 bytes) {
    const __m512i pack =
        _mm512_set_epi8(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 62, 61, 60, 58, 57, 56, 54, 53, 52,
                        50, 49, 48, 46, 45, 44, 42, 41, 40, 38, 37, 36, 34, 33, 32, 30, 29, 28, 26, 25, 24,
                        22, 21, 20, 18, 17, 16, 14, 13, 12, 10, 9, 8, 6, 5, 4, 2, 1, 0);
    const __m512i packed = _mm512_permutexvar_epi8(pack, px);
    if (bytes == __mmask64{0xffffffffffff}) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), _mm512_castsi512_si256(packed));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 32), _mm512_extracti32x4_epi32(packed, 2));
    } else {
        _mm512_mask_storeu_epi8(d, bytes, packed);
    }
}

VELMOR_AVX512 inline __m512i load16_avx512(const uint8_t* d, __mmask64 bytes) {
    const __m512i spread =
        _mm512_set_epi8(0, 47, 46, 45, 0, 44, 43, 42, 0, 41, 40, 39, 0, 38, 37, 36, 0, 35, 34, 33, 0, 32, 31,
                        30, 0, 29, 28, 27, 0, 26, 25, 24, 0, 23, 22, 21, 0, 20, 19, 18, 0, 17, 16, 15, 0, 14,
                        13, 12, 0, 11, 10, 9, 0, 8, 7, 6, 0, 5, 4, 3, 0, 2, 1, 0);
    const __m512i in = bytes == __mmask64{0xffffffffffff}
                           ? _mm512_inserti32x4(_mm512_castsi256_si512(
                                                    _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d))),
                                                _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + 32)), 2)
                           : _mm512_maskz_loadu_epi8(bytes, d);
    return _mm512_maskz_permutexvar_epi8(__mmask64{0x7777777777777777}, spread, in);
}

// Four bytes at each of sixteen offsets from `base`, read one by one as in the 256-bit loops
// (on this AMD EPYC also faster than the 512-bit gather: 79 against 94 us for the alpha benchmark).
[[gnu::always_inline]] VELMOR_AVX512 inline __m512i fetch16_avx512(const uint8_t* base, __m512i off) {
    return _mm512_inserti64x4(_mm512_castsi256_si512(fetch8_avx2(base, _mm512_castsi512_si256(off))),
                              fetch8_avx2(base, _mm512_extracti64x4_epi64(off, 1)), 1);
}

template <bool Checked>
VELMOR_AVX512 int64_t copy_span_avx512(uint8_t* d, const SpanSource& s, int64_t u, int64_t v, int64_t du,
                                       int64_t dv, int64_t count) {
    __m512i uu = lanes_avx512(u, du), vv = lanes_avx512(v, dv);
    const __m512i step_u = step_avx512(du), step_v = step_avx512(dv);
    const __m512i strides = _mm512_set1_epi32(s.stride), bottom = _mm512_set1_epi32(s.bottom);
    const __m512i limit = _mm512_set1_epi32(static_cast<int32_t>(std::min<int64_t>(s.max_offset, INT32_MAX)));
    const uint8_t* const base = s.base;
    int64_t done = 0;
    for (; done < count; done += 16, d += 48) {
        const int64_t n = std::min<int64_t>(16, count - done);
        const __mmask16 active = static_cast<__mmask16>((1u << n) - 1);
        const __m512i off = offsets_avx512(uu, vv, strides, bottom);
        if (Checked && _mm512_mask_cmpgt_epi32_mask(active, off, limit) != 0) break;
        // The lanes past the span read the cell's first pixel.
        store16_avx512(d, fetch16_avx512(base, _mm512_maskz_mov_epi32(active, off)), pixel_bytes(n));
        uu = _mm512_add_epi32(uu, step_u);
        vv = _mm512_add_epi32(vv, step_v);
    }
    return std::min(done, count);
}

VELMOR_AVX512 inline __m512i div255_avx512(__m512i x) {
    return _mm512_srli_epi16(_mm512_mulhi_epu16(x, _mm512_set1_epi16(static_cast<int16_t>(0x8081))), 7);
}

// Stores a step of blended pixels `res` over `dd`: each pixel takes the result of its run's first
// pixel, the highest changing lane at or below it (from the count of leading zeros); a run that
// began before this step takes the carried `result`. Transparent lanes keep the destination.
[[gnu::always_inline]] VELMOR_AVX512 inline void store_runs_avx512(uint8_t* d, __m512i res, __m512i dd,
                                                                 __mmask16 change, __mmask16 skip, int64_t n,
                                                                 __mmask64 bytes, __m512i& result) {
    // Lane i: the bits of lanes 0..i.
    const __m512i upto =
        _mm512_setr_epi32(1, 3, 7, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095, 8191, 16383, 32767, 65535);
    const __m512i start = _mm512_sub_epi32(_mm512_set1_epi32(31),
                                           _mm512_lzcnt_epi32(_mm512_and_si512(_mm512_set1_epi32(change), upto)));
    const __m512i out =
        _mm512_mask_permutexvar_epi32(result, _mm512_cmpge_epi32_mask(start, _mm512_setzero_si512()), start, res);
    result = _mm512_permutexvar_epi32(_mm512_set1_epi32(static_cast<int32_t>(n - 1)), out);
    store16_avx512(d, _mm512_mask_blend_epi32(skip, out, dd), bytes);
}

// The carry a span leaves for the next: `before` holds the last step's offsets, whose last drawn
// lane is the span's last pixel. The pixels drawn.
[[gnu::always_inline]] VELMOR_AVX512 inline int64_t end_span_avx512(int64_t done, int64_t count, __m512i before,
                                                                  __m512i result, bool last_skip, Carry& carry) {
    done = std::min(done, count);
    if (done > 0) {
        const int64_t n = done - ((done - 1) & ~int64_t{15});
        carry.last = _mm512_cvtsi512_si32(
            _mm512_permutexvar_epi32(_mm512_set1_epi32(static_cast<int32_t>(n - 1)), before));
        carry.out = static_cast<uint32_t>(_mm512_cvtsi512_si32(result)) & 0xffffff;
        carry.skip = last_skip;
    }
    return done;
}

template <Blend B, bool Alpha, bool Checked>
VELMOR_AVX512 int64_t blend_span_avx512(uint8_t* d, const SpanSource& s, int64_t u, int64_t v, int64_t du,
                                        int64_t dv, int64_t count, Carry& carry) {
    __m512i uu = lanes_avx512(u, du), vv = lanes_avx512(v, dv);
    const __m512i step_u = step_avx512(du), step_v = step_avx512(dv);
    const __m512i strides = _mm512_set1_epi32(s.stride), bottom = _mm512_set1_epi32(s.bottom);
    const int64_t reach = blend_reach(s, Alpha);
    const __m512i limit = _mm512_set1_epi32(static_cast<int32_t>(std::min<int64_t>(reach, INT32_MAX)));
    const __m512i low3 = _mm512_set1_epi32(0xffffff);
    const __m512i full = _mm512_set1_epi32(255), zero = _mm512_setzero_si512();
    const __m512i opacity = _mm512_set1_epi32(s.opacity),
                  key = _mm512_set1_epi32(static_cast<int32_t>(s.key));
    const bool blended = Alpha && s.opacity < 255, keyed = s.keyed;
    const uint8_t* const base = s.base;
    const uint8_t* const mask_base = s.base + s.mask_bytes - 3;
    // The offsets of the step before (lane 15 the last pixel's source) and the result of its last
    // run, in every lane.
    __m512i before = _mm512_set1_epi32(carry.last),
            result = _mm512_set1_epi32(static_cast<int32_t>(carry.out));
    bool last_skip = carry.skip;
    int64_t done = 0;
    for (; done < count; done += 16, d += 48) {
        const int64_t n = std::min<int64_t>(16, count - done);
        const auto active = static_cast<__mmask16>((1u << n) - 1);
        const __mmask64 bytes = pixel_bytes(n);
        // The lanes past the span read the cell's first pixel.
        const __m512i off = _mm512_maskz_mov_epi32(active, offsets_avx512(uu, vv, strides, bottom));
        if (Checked && _mm512_mask_cmpgt_epi32_mask(active, off, limit) != 0) break;
        uu = _mm512_add_epi32(uu, step_u);
        vv = _mm512_add_epi32(vv, step_v);
        __m512i colour = zero, a;
        if constexpr (Alpha) {
            a = _mm512_sub_epi32(full, _mm512_srli_epi32(fetch16_avx512(mask_base, off), 24));
            if (blended) a = div255_avx512(_mm512_mullo_epi16(a, opacity));
        } else {
            colour = _mm512_and_si512(fetch16_avx512(base, off), low3);
            a = opacity;
            if (keyed) a = _mm512_maskz_mov_epi32(_mm512_cmpneq_epi32_mask(colour, key), a);
        }
        // Where the source pixel changes from the pixel before.
        const __mmask16 change = _mm512_cmpneq_epi32_mask(off, _mm512_alignr_epi32(off, before, 15));
        before = off;
        const __mmask16 skip = _mm512_cmpeq_epi32_mask(a, zero);
        last_skip = (skip >> (n - 1) & 1) != 0;
        // Every source pixel transparent: nothing to draw.
        if ((skip & active) == active) continue;
        if constexpr (Alpha) colour = _mm512_and_si512(fetch16_avx512(base, off), low3);
        if (B == Blend::Normal && (_mm512_cmpeq_epi32_mask(a, full) & active) == active) {
            store16_avx512(d, colour, bytes);
            result = _mm512_permutexvar_epi32(_mm512_set1_epi32(static_cast<int32_t>(n - 1)), colour);
            continue;
        }
        const __m512i dd = load16_avx512(d, bytes);
        const __m512i a2 = _mm512_or_si512(a, _mm512_slli_epi32(a, 16));
        const __m512i a_lo = _mm512_unpacklo_epi32(a2, a2), a_hi = _mm512_unpackhi_epi32(a2, a2);
        const __m512i s_lo = _mm512_unpacklo_epi8(colour, zero), s_hi = _mm512_unpackhi_epi8(colour, zero);
        const __m512i part = _mm512_packus_epi16(div255_avx512(_mm512_mullo_epi16(s_lo, a_lo)),
                                                 div255_avx512(_mm512_mullo_epi16(s_hi, a_hi)));
        __m512i res;
        if constexpr (B == Blend::Normal) {
            const __m512i d_lo = _mm512_unpacklo_epi8(dd, zero), d_hi = _mm512_unpackhi_epi8(dd, zero);
            const __m512i n_lo = _mm512_sub_epi16(_mm512_set1_epi16(255), a_lo);
            const __m512i n_hi = _mm512_sub_epi16(_mm512_set1_epi16(255), a_hi);
            const __m512i keep = _mm512_packus_epi16(div255_avx512(_mm512_mullo_epi16(d_lo, n_lo)),
                                                     div255_avx512(_mm512_mullo_epi16(d_hi, n_hi)));
            res = _mm512_add_epi8(part, keep);
        } else if constexpr (B == Blend::Additive) {
            res = _mm512_adds_epu8(dd, part);
        } else {
            res = _mm512_subs_epu8(dd, part);
        }
        store_runs_avx512(d, res, dd, change, skip, n, bytes, result);
    }
    return end_span_avx512(done, count, before, result, last_skip, carry);
}

// The cell's pixels one word each for the blend loops: the colour already multiplied by its weight
// (the alpha mask's with the opacity, or the opacity and zero for the key colour) in the low three
// bytes, the weight in the top one. Built for one draw where the sprite covers enough more pixels
// than the cell has: each destination pixel then reads one word instead of a colour and a mask,
// and the colour's product is done once per cell pixel instead of once per run.
template <bool Alpha>
VELMOR_AVX512 void weigh_cell_avx512(uint32_t* out, const uint8_t* cell, ptrdiff_t stride, int w, int h,
                                     const SpanSource& s) {
    const __m512i full = _mm512_set1_epi32(255), zero = _mm512_setzero_si512();
    const __m512i opacity = _mm512_set1_epi32(s.opacity),
                  key = _mm512_set1_epi32(static_cast<int32_t>(s.key));
    const __m512i low = _mm512_set1_epi32(0xff);
    const bool blended = Alpha && s.opacity < 255;
    for (int y = 0; y < h; ++y, out += w) {
        const uint8_t* row = cell - y * stride;
        for (int x = 0; x < w; x += 16) {
            const int n = std::min(16, w - x);
            const __mmask64 bytes = pixel_bytes(n);
            const __m512i colour = load16_avx512(row + 3 * x, bytes);
            __m512i a;
            if constexpr (Alpha) {
                a = _mm512_sub_epi32(full,
                                     _mm512_and_si512(load16_avx512(row + s.mask_bytes + 3 * x, bytes), low));
                if (blended) a = div255_avx512(_mm512_mullo_epi16(a, opacity));
            } else {
                a = opacity;
                if (s.keyed) a = _mm512_maskz_mov_epi32(_mm512_cmpneq_epi32_mask(colour, key), a);
            }
            // Weights of only 0 and 255 (most of a picture) keep or clear the colour.
            const __mmask16 opaque = _mm512_cmpeq_epi32_mask(a, full);
            __m512i part;
            if ((opaque | _mm512_cmpeq_epi32_mask(a, zero)) == 0xffff) {
                part = _mm512_maskz_mov_epi32(opaque, colour);
            } else {
                const __m512i a2 = _mm512_or_si512(a, _mm512_slli_epi32(a, 16));
                const __m512i a_lo = _mm512_unpacklo_epi32(a2, a2), a_hi = _mm512_unpackhi_epi32(a2, a2);
                part = _mm512_packus_epi16(
                    div255_avx512(_mm512_mullo_epi16(_mm512_unpacklo_epi8(colour, zero), a_lo)),
                    div255_avx512(_mm512_mullo_epi16(_mm512_unpackhi_epi8(colour, zero), a_hi)));
            }
            _mm512_mask_storeu_epi32(out + x, static_cast<__mmask16>((1u << n) - 1),
                                     _mm512_or_si512(part, _mm512_slli_epi32(a, 24)));
        }
    }
}

// The blend loop over a weighted cell (`words`, `w` words a row): as blend_span_avx512, with one
// read per pixel and the colour's product already taken. Offsets are bytes from `words`.
template <Blend B>
VELMOR_AVX512 int64_t blend_weighted_avx512(uint8_t* d, const uint32_t* words, int32_t w, int64_t u,
                                            int64_t v, int64_t du, int64_t dv, int64_t count, Carry& carry) {
    __m512i uu = lanes_avx512(u, du), vv = lanes_avx512(v, dv);
    const __m512i step_u = step_avx512(du), step_v = step_avx512(dv);
    const __m512i width = _mm512_set1_epi32(w);
    const __m512i low3 = _mm512_set1_epi32(0xffffff);
    const __m512i zero = _mm512_setzero_si512();
    const auto* const base = reinterpret_cast<const uint8_t*>(words);
    __m512i before = _mm512_set1_epi32(carry.last),
            result = _mm512_set1_epi32(static_cast<int32_t>(carry.out));
    bool last_skip = carry.skip;
    int64_t done = 0;
    for (; done < count; done += 16, d += 48) {
        const int64_t n = std::min<int64_t>(16, count - done);
        const auto active = static_cast<__mmask16>((1u << n) - 1);
        const __mmask64 bytes = pixel_bytes(n);
        // The lanes past the span read the cell's first word.
        const __m512i at =
            _mm512_add_epi32(_mm512_srli_epi32(uu, 16), _mm512_mullo_epi32(_mm512_srli_epi32(vv, 16), width));
        const __m512i off = _mm512_maskz_mov_epi32(active, _mm512_slli_epi32(at, 2));
        uu = _mm512_add_epi32(uu, step_u);
        vv = _mm512_add_epi32(vv, step_v);
        const __m512i word = fetch16_avx512(base, off);
        const __m512i a = _mm512_srli_epi32(word, 24), colour = _mm512_and_si512(word, low3);
        const __mmask16 change = _mm512_cmpneq_epi32_mask(off, _mm512_alignr_epi32(off, before, 15));
        before = off;
        const __mmask16 skip = _mm512_cmpeq_epi32_mask(a, zero);
        last_skip = (skip >> (n - 1) & 1) != 0;
        if ((skip & active) == active) continue;
        if (B == Blend::Normal && (_mm512_cmpeq_epi32_mask(a, _mm512_set1_epi32(255)) & active) == active) {
            store16_avx512(d, colour, bytes);
            result = _mm512_permutexvar_epi32(_mm512_set1_epi32(static_cast<int32_t>(n - 1)), colour);
            continue;
        }
        const __m512i dd = load16_avx512(d, bytes);
        __m512i res;
        if constexpr (B == Blend::Normal) {
            const __m512i na = _mm512_sub_epi32(_mm512_set1_epi32(255), a);
            const __m512i n2 = _mm512_or_si512(na, _mm512_slli_epi32(na, 16));
            const __m512i n_lo = _mm512_unpacklo_epi32(n2, n2), n_hi = _mm512_unpackhi_epi32(n2, n2);
            const __m512i keep =
                _mm512_packus_epi16(div255_avx512(_mm512_mullo_epi16(_mm512_unpacklo_epi8(dd, zero), n_lo)),
                                    div255_avx512(_mm512_mullo_epi16(_mm512_unpackhi_epi8(dd, zero), n_hi)));
            res = _mm512_add_epi8(colour, keep);
        } else if constexpr (B == Blend::Additive) {
            res = _mm512_adds_epu8(dd, colour);
        } else {
            res = _mm512_subs_epu8(dd, colour);
        }
        store_runs_avx512(d, res, dd, change, skip, n, bytes, result);
    }
    return end_span_avx512(done, count, before, result, last_skip, carry);
}
#pragma GCC diagnostic pop
#undef VELMOR_AVX512
#endif

template <Blend B> inline uint8_t mix(const MulTable& t, uint8_t s, uint8_t d, int a) {
    const int part = t[s][static_cast<size_t>(a)];
    if constexpr (B == Blend::Normal)
        return static_cast<uint8_t>(part + t[d][static_cast<size_t>(255 - a)]);
    else if constexpr (B == Blend::Additive)
        return static_cast<uint8_t>(std::min(255, d + part));
    else
        return static_cast<uint8_t>(std::max(0, d - part));
}

// The steps i of one coordinate p + i * dp along a destination row, dp fixed for the whole box.
class Steps {
public:
    Steps(int64_t dp, int64_t limit)
        : dp_(dp), limit_(limit), inverse_(dp == 0 ? 0.0 : 1.0 / static_cast<double>(dp)) {}

    // Narrows [lo, hi) to the steps with 0 <= p + i * dp < limit. The positions are linear in i,
    // so the inside steps are one run; the estimate in doubles is corrected exactly.
    void narrow(int64_t p, int64_t& lo, int64_t& hi) const {
        auto inside = [&](int64_t i) {
            const int64_t q = p + i * dp_;
            return q >= 0 && q < limit_;
        };
        if (dp_ == 0) {
            if (!inside(0)) hi = lo;
            return;
        }
        const double x = -static_cast<double>(p) * inverse_;
        const double y = static_cast<double>(limit_ - p) * inverse_;
        const double first = std::floor(std::min(x, y)) - 1, last = std::ceil(std::max(x, y)) + 1;
        if (first > static_cast<double>(lo)) lo = std::min(hi, static_cast<int64_t>(first));
        if (last < static_cast<double>(hi)) hi = std::max(lo, static_cast<int64_t>(last));
        while (lo < hi && !inside(lo)) ++lo;
        while (hi > lo && !inside(hi - 1)) --hi;
    }

private:
    int64_t dp_, limit_;
    double inverse_;
};

#if defined(__x86_64__)
// Whether a draw gains from weighing its cell first: it draws at least 1.5 times as many pixels as
// the cell has (the box holds the sprite's pixels, as many as the cell's over the mapping's area
// scale). Cells larger than 4M pixels are not copied.
bool weigh_first(const TransformSource& s, const Mapping& m, Weighted weighted) {
    const int64_t cell = int64_t{s.width} * s.height;
    if (weighted == Weighted::Never || cell > int64_t{1} << 22) return false;
    if (weighted == Weighted::Always) return true;
    const double box = (static_cast<double>(m.box.right) - m.box.left + 1) *
                       (static_cast<double>(m.box.bottom) - m.box.top + 1);
    const double per_pixel = std::fabs(static_cast<double>(m.du_x) * static_cast<double>(m.dv_y) -
                                       static_cast<double>(m.du_y) * static_cast<double>(m.dv_x)) /
                             65536.0 / 65536.0;
    const double drawn = per_pixel > 0 ? std::min(box, static_cast<double>(cell) / per_pixel) : box;
    return drawn >= 1.5 * static_cast<double>(cell);
}

// The weighted cell of the current draw, one buffer for every kind of draw, kept between draws so
// that it is allocated once (16 MB at most, the cap above).
std::vector<uint32_t>& weight_words() {
    static thread_local std::vector<uint32_t> words;
    return words;
}
#endif

template <Blend B, Kind K>
void run(Surface& dst, const TransformSource& s, const Mapping& m, [[maybe_unused]] bool vector_ok,
         [[maybe_unused]] bool wide_ok, [[maybe_unused]] Weighted weighted) {
    // The steps per pixel in registers: the stores to the destination could alias the mapping.
    const int64_t du = m.du_x, dv = m.dv_x;
    const MulTable& t = mul_table();
    const Surface& pic = *s.picture;
    const ColourKey& key = s.key;
    const bool full = s.opacity < 0 || s.opacity >= 255;
    const int o = full ? 255 : s.opacity;
    const int64_t w16 = int64_t{s.width} << 16, h16 = int64_t{s.height} << 16;
    // Picture row sy lies sy strides below the top row in memory.
    const ptrdiff_t stride = pic.stride;
    const uint8_t* cell = pic.row(0) + static_cast<ptrdiff_t>(s.cell_x) * (K == Kind::Indexed ? 1 : 3);
    // Copying whole pixels needs no memory of the last one: a repeat gives the same bytes.
    const bool plain = K == Kind::Rgb && B == Blend::Normal && full && !key.enabled;
#if defined(__x86_64__)
    // The vector loops work in 32 bits: coordinates below 2^31 in 16.16, offsets within 2 GB.
    const ptrdiff_t bottom = (s.height - 1) * stride;
    const uint8_t* base = cell - bottom;
    const int64_t max_offset = static_cast<int64_t>(pic.pixels.size()) - (base - pic.pixels.data()) - 4;
    const bool vectors = vector_ok && have_avx2() && s.width < 32768 && s.height < 32768 &&
                         pic.pixels.size() < (size_t{1} << 31) && max_offset >= 0;
    const bool wide = vectors && wide_ok && have_avx512();
    const bool vector_copy = plain && vectors;
    // Rendered text and palette pictures stay with the pixel loop.
    const bool vector_blend = vectors && !plain && ((K == Kind::Alpha && !s.string_flag) || K == Kind::Rgb);
    const SpanSource span{base,
                          static_cast<int32_t>(stride),
                          static_cast<int32_t>(bottom),
                          s.mask_offset * 3,
                          o,
                          key.enabled,
                          uint32_t{key.b} | uint32_t{key.g} << 8 | uint32_t{key.r} << 16,
                          max_offset};
    std::vector<uint32_t>& weights = weight_words();
    const bool weighed = vector_blend && wide && weigh_first(s, m, weighted);
    if (weighed) {
        weights.resize(static_cast<size_t>(s.width) * static_cast<size_t>(s.height));
        weigh_cell_avx512<K == Kind::Alpha>(weights.data(), cell, stride, s.width, s.height, span);
    }
#endif
    int64_t last_x = -1, last_y = -1;
    bool last_skip = false;
    uint8_t out[3] = {0, 0, 0};
    int64_t ru = m.u0, rv = m.v0;
    const int64_t n = int64_t{m.box.right} - m.box.left + 1;
    const Steps across_u(du, w16), across_v(dv, h16);
    for (int y = m.box.top; y <= m.box.bottom; ++y, ru += m.du_y, rv += m.dv_y) {
        int64_t lo = 0, hi = n;
        across_u.narrow(ru, lo, hi);
        across_v.narrow(rv, lo, hi);
        if (lo >= hi) continue;
        uint8_t* d = dst.row(y) + static_cast<size_t>(m.box.left + lo) * 3;
        int64_t u = ru + lo * du, v = rv + lo * dv;
        if (plain) {
            int64_t i = lo;
#if defined(__x86_64__)
            if (vector_copy) {
                const int64_t count = hi - lo;
                int64_t done;
                if (wide)
                    done = near_end(span, u, v, du, dv, count, max_offset)
                               ? copy_span_avx512<true>(d, span, u, v, du, dv, count)
                               : copy_span_avx512<false>(d, span, u, v, du, dv, count);
                else
                    done = near_end(span, u, v, du, dv, count & ~int64_t{7}, max_offset)
                               ? copy_span_avx2<true>(d, span, u, v, du, dv, count)
                               : copy_span_avx2<false>(d, span, u, v, du, dv, count);
                i += done;
                d += done * 3;
                u += done * du;
                v += done * dv;
            }
#endif
            for (; i < hi; ++i, u += du, v += dv, d += 3) {
                const uint8_t* p = cell - (v >> 16) * stride + (u >> 16) * 3;
                d[0] = p[0];
                d[1] = p[1];
                d[2] = p[2];
            }
            continue;
        }
        int64_t i = lo;
#if defined(__x86_64__)
        if (vector_blend && (wide || hi - lo >= 8)) {
            Carry carry;
            if (last_x >= 0)
                carry.last = static_cast<int32_t>(weighed ? 4 * (last_x + last_y * s.width)
                                                          : 3 * last_x + bottom - last_y * stride);
            carry.skip = last_skip;
            carry.out = uint32_t{out[0]} | uint32_t{out[1]} << 8 | uint32_t{out[2]} << 16;
            constexpr bool alpha = K == Kind::Alpha;
            const int64_t count = hi - lo, reach = blend_reach(span, alpha);
            int64_t done;
            if (weighed)
                done = blend_weighted_avx512<B>(d, weights.data(), s.width, u, v, du, dv, count, carry);
            else if (wide)
                done = near_end(span, u, v, du, dv, count, reach)
                           ? blend_span_avx512<B, alpha, true>(d, span, u, v, du, dv, count, carry)
                           : blend_span_avx512<B, alpha, false>(d, span, u, v, du, dv, count, carry);
            else
                done = near_end(span, u, v, du, dv, count & ~int64_t{7}, reach)
                           ? blend_span_avx2<B, alpha, true>(d, span, u, v, du, dv, count, carry)
                           : blend_span_avx2<B, alpha, false>(d, span, u, v, du, dv, count, carry);
            if (done > 0) {
                i += done;
                d += done * 3;
                u += done * du;
                v += done * dv;
                last_x = (u - du) >> 16;
                last_y = (v - dv) >> 16;
                last_skip = carry.skip;
                out[0] = static_cast<uint8_t>(carry.out);
                out[1] = static_cast<uint8_t>(carry.out >> 8);
                out[2] = static_cast<uint8_t>(carry.out >> 16);
            }
        }
#endif
        for (; i < hi; ++i, u += du, v += dv, d += 3) {
            const int64_t sx = u >> 16, sy = v >> 16;
            if (sx == last_x && sy == last_y) {
                // A magnified pixel repeats the result of the first pixel of its run.
                if (!last_skip) {
                    d[0] = out[0];
                    d[1] = out[1];
                    d[2] = out[2];
                }
                continue;
            }
            last_x = sx;
            last_y = sy;
            const uint8_t* row = cell - sy * stride;
            uint8_t sb, sg, sr;
            int a;
            if constexpr (K == Kind::Alpha) {
                const uint8_t* p = row + sx * 3;
                if (s.string_flag) {
                    // Rendered text: the colour half is already multiplied by coverage, so the
                    // destination keeps its share (the mask) and the colour is added.
                    const uint8_t* keep = t[p[static_cast<size_t>(s.mask_offset) * 3]].data();
                    last_skip = false;
                    for (int c = 0; c < 3; ++c) {
                        const int part = t[p[c]][static_cast<size_t>(o)];
                        if constexpr (B == Blend::Normal)
                            out[c] = static_cast<uint8_t>(std::min(255, keep[d[c]] + part));
                        else if constexpr (B == Blend::Additive)
                            out[c] = static_cast<uint8_t>(std::min(255, d[c] + part));
                        else
                            out[c] = static_cast<uint8_t>(std::max(0, d[c] - part));
                    }
                    d[0] = out[0];
                    d[1] = out[1];
                    d[2] = out[2];
                    continue;
                }
                a = 255 - p[static_cast<size_t>(s.mask_offset) * 3];
                if (!full) a = t[static_cast<size_t>(a)][static_cast<size_t>(o)];
                // A fully transparent pixel leaves the destination alone for its whole run.
                last_skip = a == 0;
                if (last_skip) continue;
                sb = p[0];
                sg = p[1];
                sr = p[2];
            } else if constexpr (K == Kind::Rgb) {
                const uint8_t* p = row + sx * 3;
                sb = p[0];
                sg = p[1];
                sr = p[2];
                last_skip = key.enabled && sb == key.b && sg == key.g && sr == key.r;
                if (last_skip) continue;
                a = o;
            } else {
                const uint8_t idx = row[sx];
                const uint32_t c = pic.palette[idx];
                sb = static_cast<uint8_t>(c);
                sg = static_cast<uint8_t>(c >> 8);
                sr = static_cast<uint8_t>(c >> 16);
                last_skip = key.enabled &&
                            (key.by_index ? idx == key.index : (sb == key.b && sg == key.g && sr == key.r));
                if (last_skip) continue;
                a = o;
            }
            if (B == Blend::Normal && a == 255) {
                out[0] = sb;
                out[1] = sg;
                out[2] = sr;
            } else {
                out[0] = mix<B>(t, sb, d[0], a);
                out[1] = mix<B>(t, sg, d[1], a);
                out[2] = mix<B>(t, sr, d[2], a);
            }
            d[0] = out[0];
            d[1] = out[1];
            d[2] = out[2];
        }
    }
}

template <Blend B>
void run_kind(Surface& dst, const TransformSource& s, const Mapping& m, const TransformOptions& o) {
    if (s.mode == Transparency::Alpha)
        run<B, Kind::Alpha>(dst, s, m, o.vectors, o.wide, o.weighted);
    else if (s.picture->bits == 8)
        run<B, Kind::Indexed>(dst, s, m, o.vectors, o.wide, o.weighted);
    else
        run<B, Kind::Rgb>(dst, s, m, o.vectors, o.wide, o.weighted);
}

void run_mapping(Surface& dst, const TransformSource& s, const Mapping& m, Blend blend,
                 const TransformOptions& options) {
    if (m.box.empty()) return;
    switch (blend) {
    case Blend::Normal:
        run_kind<Blend::Normal>(dst, s, m, options);
        break;
    case Blend::Additive:
        run_kind<Blend::Additive>(dst, s, m, options);
        break;
    default:
        run_kind<Blend::Subtractive>(dst, s, m, options);
        break;
    }
}

// Whether the source can be drawn at all: alpha needs a 24-bit picture, other depths are 8 or 24.
bool drawable(const Surface& dst, const TransformSource& s) {
    if (!s.picture || s.width <= 0 || s.height <= 0 || dst.bits != 24 || dst.empty()) return false;
    if (s.mode == Transparency::Alpha) return s.picture->bits == 24;
    return s.picture->bits == 24 || s.picture->bits == 8;
}

Rect target_area(const Surface& dst, const Rect& clip) {
    return intersect(clip, {0, 0, dst.width - 1, dst.height - 1});
}

} // namespace

TransformSource transform_source(const ImageRecord& image) {
    return blit_source(image, true);
}

TransformSource copy_source(const Surface& picture) {
    TransformSource s;
    if (picture.empty()) return s;
    s.picture = &picture;
    s.width = picture.width;
    s.height = picture.height;
    s.opacity = 255;
    return s;
}

void draw_transformed(Surface& dst, const TransformSource& s, int cx, int cy, int32_t scale_x,
                      int32_t scale_y, int32_t angle, Blend blend, const Rect& clip,
                      const TransformOptions& options) {
    if (scale_x == 0 || scale_y == 0 || !drawable(dst, s)) return;
    const int32_t turn = angle % 360;
    if (options.fast_path && turn == 0 && scale_x == 100 && scale_y == 100 && blend == Blend::Normal) {
        // The general loop maps every source pixel once here, and the box always holds the picture.
        blit(dst, s, cx - s.width / 2, cy - s.height / 2, clip);
        return;
    }
    const double theta = -turn * std::numbers::pi / 180.0;
    const double fx = scale_x / 100.0, fy = scale_y / 100.0;
    double a = std::cos(theta), b = std::sin(theta), c = -std::sin(theta), d = std::cos(theta);
    if (scale_x != 100) {
        a /= fx;
        b /= fx;
    }
    if (scale_y != 100) {
        c /= fy;
        d /= fy;
    }
    const double sw = s.width * (scale_x * 0.01), sh = s.height * (scale_y * 0.01);
    const auto r = static_cast<int64_t>(0.5 * std::sqrt(sh * sh + sw * sw));
    run_mapping(dst, s, map_box(s, cx, cy, r, r, a, b, c, d, target_area(dst, clip)), blend, options);
}

void draw_linear(Surface& dst, const TransformSource& s, int cx, int cy, int32_t m11, int32_t m12,
                 int32_t m21, int32_t m22, const Rect& clip, const TransformOptions& options) {
    if (!drawable(dst, s)) return;
    const double det = (static_cast<double>(m22) * m11 - static_cast<double>(m21) * m12) * 1e-6;
    if (std::fabs(det) < 0.001) return;
    const int64_t w = s.width, h = s.height;
    const int64_t half_w = std::llabs(w * m11 / 2000) + 2 + std::llabs(h * m12 / 2000);
    const int64_t half_h = std::llabs(w * m21 / 2000) + 2 + std::llabs(h * m22 / 2000);
    const double a = m22 / 1000.0 / det, b = -m12 / 1000.0 / det;
    const double c = -m21 / 1000.0 / det, d = m11 / 1000.0 / det;
    run_mapping(dst, s, map_box(s, cx, cy, half_w, half_h, a, b, c, d, target_area(dst, clip)), Blend::Normal,
                options);
}

Rect transformed_rect(const ImageRecord& image, int x, int y, int32_t scale_x, int32_t scale_y) {
    if (!image.has_picture()) return {};
    // The products are taken in 64 bits and divided before squaring, the squares in doubles.
    const auto w = static_cast<double>(int64_t{image.visible_cell_width()} * scale_x / 100);
    const auto h = static_cast<double>(int64_t{image.height()} * scale_y / 100);
    const double r2 = std::min(std::sqrt(w * w + h * h) + 1, 4.0e9);
    const auto r = static_cast<int64_t>(r2);
    auto at = [](int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    return {at(x - r / 2), at(y - r / 2), at(x + r / 2), at(y + r / 2)};
}

} // namespace velmor
