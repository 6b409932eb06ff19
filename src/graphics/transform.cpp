// The transform routine: 16.16 fixed-point inverse mapping, nearest-neighbour sampling, the repeat
// of the last result over runs of one source pixel, and the three blends.
#include "graphics/transform.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <numbers>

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

// Plain copies of a span, eight pixels a step: one gather of four bytes per pixel, packed to
// three. The last store reaches four bytes past its pixels, so at least ten pixels must be left;
// a step that would read past `max_offset` (four bytes before the picture's end) ends the run.
// The coordinates are taken modulo 2^32: inside the span they lie in 0..2^31, so the wrapped
// sums are exact. Returns how many pixels were copied.
__attribute__((target("avx2"))) int64_t copy_span_avx2(uint8_t* d, const uint8_t* cell, int32_t stride,
                                                       int64_t u, int64_t v, int64_t du, int64_t dv,
                                                       int64_t count, int64_t max_offset) {
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    __m256i uu = _mm256_add_epi32(
        _mm256_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(u))),
        _mm256_mullo_epi32(lane, _mm256_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(du)))));
    __m256i vv = _mm256_add_epi32(
        _mm256_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(v))),
        _mm256_mullo_epi32(lane, _mm256_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(dv)))));
    const __m256i step_u = _mm256_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(du * 8)));
    const __m256i step_v = _mm256_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(dv * 8)));
    const __m256i strides = _mm256_set1_epi32(stride);
    const __m256i limit = _mm256_set1_epi32(static_cast<int32_t>(std::min<int64_t>(max_offset, INT32_MAX)));
    const __m256i pack = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0, 1, 2, 4,
                                          5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    int64_t done = 0;
    for (; count - done >= 10; done += 8, d += 24) {
        const __m256i x = _mm256_srli_epi32(uu, 16), y = _mm256_srli_epi32(vv, 16);
        const __m256i off =
            _mm256_sub_epi32(_mm256_add_epi32(x, _mm256_add_epi32(x, x)), _mm256_mullo_epi32(y, strides));
        if (!_mm256_testz_si256(_mm256_cmpgt_epi32(off, limit), _mm256_set1_epi32(-1))) break;
        const __m256i px =
            _mm256_shuffle_epi8(_mm256_i32gather_epi32(reinterpret_cast<const int*>(cell), off, 1), pack);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm256_castsi256_si128(px));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 12), _mm256_extracti128_si256(px, 1));
        uu = _mm256_add_epi32(uu, step_u);
        vv = _mm256_add_epi32(vv, step_v);
    }
    return done;
}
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

// The range [lo, hi) of steps i for which 0 <= p + i * dp < limit, narrowed from [lo, hi).
// The positions are linear in i, so the inside steps are one run.
void narrow(int64_t p, int64_t dp, int64_t limit, int64_t& lo, int64_t& hi) {
    auto inside = [&](int64_t i) {
        const int64_t q = p + i * dp;
        return q >= 0 && q < limit;
    };
    if (dp == 0) {
        if (!inside(0)) hi = lo;
        return;
    }
    const double x = -static_cast<double>(p) / static_cast<double>(dp);
    const double y = static_cast<double>(limit - p) / static_cast<double>(dp);
    const double first = std::floor(std::min(x, y)) - 1, last = std::ceil(std::max(x, y)) + 1;
    if (first > static_cast<double>(lo)) lo = std::min(hi, static_cast<int64_t>(first));
    if (last < static_cast<double>(hi)) hi = std::max(lo, static_cast<int64_t>(last));
    while (lo < hi && !inside(lo)) ++lo;
    while (hi > lo && !inside(hi - 1)) --hi;
}

template <Blend B, Kind K> void run(Surface& dst, const TransformSource& s, const Mapping& m) {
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
    // The vector copy works in 32 bits: coordinates below 2^31 in 16.16, offsets within 2 GB.
    const int64_t max_offset = static_cast<int64_t>(pic.pixels.size()) - (cell - pic.pixels.data()) - 4;
    const bool vector_copy = plain && have_avx2() && s.width < 32768 && s.height < 32768 &&
                             pic.pixels.size() < (size_t{1} << 31) && max_offset >= 0;
#endif
    int64_t last_x = -1, last_y = -1;
    bool last_skip = false;
    uint8_t out[3] = {0, 0, 0};
    int64_t ru = m.u0, rv = m.v0;
    const int64_t n = int64_t{m.box.right} - m.box.left + 1;
    for (int y = m.box.top; y <= m.box.bottom; ++y, ru += m.du_y, rv += m.dv_y) {
        int64_t lo = 0, hi = n;
        narrow(ru, m.du_x, w16, lo, hi);
        narrow(rv, m.dv_x, h16, lo, hi);
        if (lo >= hi) continue;
        uint8_t* d = dst.row(y) + static_cast<size_t>(m.box.left + lo) * 3;
        int64_t u = ru + lo * m.du_x, v = rv + lo * m.dv_x;
        if (plain) {
            int64_t i = lo;
#if defined(__x86_64__)
            if (vector_copy) {
                const int64_t done = copy_span_avx2(d, cell, static_cast<int32_t>(stride), u, v, m.du_x,
                                                    m.dv_x, hi - lo, max_offset);
                i += done;
                d += done * 3;
                u += done * m.du_x;
                v += done * m.dv_x;
            }
#endif
            for (; i < hi; ++i, u += m.du_x, v += m.dv_x, d += 3) {
                const uint8_t* p = cell - (v >> 16) * stride + (u >> 16) * 3;
                d[0] = p[0];
                d[1] = p[1];
                d[2] = p[2];
            }
            continue;
        }
        for (int64_t i = lo; i < hi; ++i, u += m.du_x, v += m.dv_x, d += 3) {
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

template <Blend B> void run_kind(Surface& dst, const TransformSource& s, const Mapping& m) {
    if (s.mode == Transparency::Alpha)
        run<B, Kind::Alpha>(dst, s, m);
    else if (s.picture->bits == 8)
        run<B, Kind::Indexed>(dst, s, m);
    else
        run<B, Kind::Rgb>(dst, s, m);
}

void run_mapping(Surface& dst, const TransformSource& s, const Mapping& m, Blend blend) {
    if (m.box.empty()) return;
    switch (blend) {
    case Blend::Normal:
        run_kind<Blend::Normal>(dst, s, m);
        break;
    case Blend::Additive:
        run_kind<Blend::Additive>(dst, s, m);
        break;
    default:
        run_kind<Blend::Subtractive>(dst, s, m);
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
    run_mapping(dst, s, map_box(s, cx, cy, r, r, a, b, c, d, target_area(dst, clip)), blend);
}

void draw_linear(Surface& dst, const TransformSource& s, int cx, int cy, int32_t m11, int32_t m12,
                 int32_t m21, int32_t m22, const Rect& clip) {
    if (!drawable(dst, s)) return;
    const double det = (static_cast<double>(m22) * m11 - static_cast<double>(m21) * m12) * 1e-6;
    if (std::fabs(det) < 0.001) return;
    const int64_t w = s.width, h = s.height;
    const int64_t half_w = std::llabs(w * m11 / 2000) + 2 + std::llabs(h * m12 / 2000);
    const int64_t half_h = std::llabs(w * m21 / 2000) + 2 + std::llabs(h * m22 / 2000);
    const double a = m22 / 1000.0 / det, b = -m12 / 1000.0 / det;
    const double c = -m21 / 1000.0 / det, d = m11 / 1000.0 / det;
    run_mapping(dst, s, map_box(s, cx, cy, half_w, half_h, a, b, c, d, target_area(dst, clip)),
                Blend::Normal);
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
