// Presents converted into a cairo image surface at once over what changed; in a scaled window one
// scaling per paint over what changed, by our own fixed-point bilinear filter, so the X server
// only copies finished pixels.
#include "platform/desktop/frame_painter.h"

#include <cairo.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace velmor {

namespace {

void bgr_to_xrgb_plain(const uint8_t* s, uint32_t* d, int n) {
    int x = 0;
    // Four pixels from three words.
    for (; x + 4 <= n; x += 4, s += 12) {
        uint32_t w0, w1, w2;
        std::memcpy(&w0, s, 4);
        std::memcpy(&w1, s + 4, 4);
        std::memcpy(&w2, s + 8, 4);
        if constexpr (std::endian::native == std::endian::little) {
            d[x] = w0 & 0xffffff;
            d[x + 1] = (w0 >> 24) | (w1 & 0xffff) << 8;
            d[x + 2] = (w1 >> 16) | (w2 & 0xff) << 16;
            d[x + 3] = w2 >> 8;
        } else {
            for (int i = 0; i < 4; ++i)
                d[x + i] = uint32_t{s[3 * i]} | uint32_t{s[3 * i + 1]} << 8 | uint32_t{s[3 * i + 2]} << 16;
        }
    }
    for (; x < n; ++x, s += 3) d[x] = uint32_t{s[0]} | uint32_t{s[1]} << 8 | uint32_t{s[2]} << 16;
}

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("ssse3"))) void bgr_to_xrgb_ssse3(const uint8_t* s, uint32_t* d, int n) {
    if (n < 6) {
        bgr_to_xrgb_plain(s, d, n);
        return;
    }
    const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    int x = 0;
    // Each load reads 16 bytes for 12, so the loop stops two pixels short of the end at least.
    for (; x + 6 <= n; x += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 3 * x));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), _mm_shuffle_epi8(v, spread));
    }
    // The last four pixels from the row's last 16 bytes, over what the loop wrote already: a
    // highlight's short rows spent a third of their time in the plain loop's tail.
    if (n - x > 4) bgr_to_xrgb_plain(s + 3 * x, d + x, 1);
    const __m128i tail = _mm_setr_epi8(4, 5, 6, -1, 7, 8, 9, -1, 10, 11, 12, -1, 13, 14, 15, -1);
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 3 * n - 16));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + n - 4), _mm_shuffle_epi8(v, tail));
}
#endif

// Built for AVX2 and plain, chosen by the loader; not under the thread sanitizer, whose runtime is
// not up yet when the loader runs the choosers.
#if defined(__SANITIZE_THREAD__)
#define VELMOR_PAINT_CLONES
#else
#define VELMOR_PAINT_CLONES __attribute__((target_clones("avx2", "default")))
#endif

using u8x16 = uint8_t __attribute__((vector_size(16)));
using u16x16 = uint16_t __attribute__((vector_size(32)));

// out = (a × (256 − w) + b × w) / 256 per byte; w in 0..255.
VELMOR_PAINT_CLONES void blend_rows(const uint32_t* a, const uint32_t* b,
                                                                  uint32_t* out, int n, int w) {
    if (w == 0) {
        std::memcpy(out, a, static_cast<size_t>(n) * 4);
        return;
    }
    const auto* pa = reinterpret_cast<const uint8_t*>(a);
    const auto* pb = reinterpret_cast<const uint8_t*>(b);
    auto* po = reinterpret_cast<uint8_t*>(out);
    const int bytes = n * 4;
    const u16x16 wa = u16x16{} + static_cast<uint16_t>(256 - w), wb = u16x16{} + static_cast<uint16_t>(w);
    int i = 0;
    for (; i + 16 <= bytes; i += 16) {
        u8x16 va, vb;
        std::memcpy(&va, pa + i, 16);
        std::memcpy(&vb, pb + i, 16);
        const u16x16 r =
            (__builtin_convertvector(va, u16x16) * wa + __builtin_convertvector(vb, u16x16) * wb) >> 8;
        const u8x16 o = __builtin_convertvector(r, u8x16);
        std::memcpy(po + i, &o, 16);
    }
    for (; i < bytes; ++i) po[i] = static_cast<uint8_t>((pa[i] * (256 - w) + pb[i] * w) >> 8);
}

// Blocks of four pixels: out = (a × wa + b × wb) / 256 per byte, the weights in `w` (wa, wb for
// each block).
VELMOR_PAINT_CLONES void
blend_weighted(const uint32_t* a, const uint32_t* b, const u16x16* w, uint32_t* out, int blocks) {
    for (int k = 0; k < blocks; ++k) {
        u8x16 va, vb;
        std::memcpy(&va, a + 4 * k, 16);
        std::memcpy(&vb, b + 4 * k, 16);
        const u16x16 r = (__builtin_convertvector(va, u16x16) * w[2 * k] +
                          __builtin_convertvector(vb, u16x16) * w[2 * k + 1]) >>
                         8;
        const u8x16 o = __builtin_convertvector(r, u8x16);
        std::memcpy(out + 4 * k, &o, 16);
    }
}

// Where destination pixel d of `dn` samples a source of `sn`: the left (or top) source pixel and
// the weight of the next one, pixel centres matched, edges extended.
struct Tap {
    int at;
    int weight;
};
Tap tap(int d, int dn, int sn) {
    const int64_t u = ((2 * int64_t{d} + 1) * sn << 15) / dn - 32768; // 16.16 fixed point
    if (u <= 0) return {0, 0};
    const int at = static_cast<int>(u >> 16);
    if (at >= sn - 1) return {sn - 1, 0};
    return {at, static_cast<int>((u >> 8) & 0xff)};
}

// One pixel of blend_weighted.
uint32_t mix_pixel(uint32_t a, uint32_t b, uint32_t w) {
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8)
        out |= (((a >> shift & 0xff) * (256 - w) + (b >> shift & 0xff) * w) >> 8) << shift;
    return out;
}

#if defined(__x86_64__) || defined(__i386__)
// out = (a × (256 − w) + b × w) / 256 per byte of 16 bytes, the weights in 16-bit lanes as the
// bytes are unpacked.
__attribute__((target("avx2"))) inline __m256i mix_avx2(__m256i a, __m256i b, __m256i wa_lo, __m256i wb_lo,
                                                        __m256i wa_hi, __m256i wb_hi) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i lo = _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(a, zero), wa_lo),
                                                          _mm256_mullo_epi16(_mm256_unpacklo_epi8(b, zero), wb_lo)),
                                         8);
    const __m256i hi = _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(a, zero), wa_hi),
                                                          _mm256_mullo_epi16(_mm256_unpackhi_epi8(b, zero), wb_hi)),
                                         8);
    return _mm256_packus_epi16(lo, hi);
}

// blend_rows for w in 1..255, 32 bytes at a time; the same sums, so the same bytes.
__attribute__((target("avx2"))) void blend_rows_avx2(const uint32_t* a, const uint32_t* b, uint32_t* out, int n,
                                                     int w) {
    const __m256i wb = _mm256_set1_epi16(static_cast<short>(w)), wa = _mm256_set1_epi16(static_cast<short>(256 - w));
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i va = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i));
        const __m256i vb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), mix_avx2(va, vb, wa, wb, wa, wb));
    }
    if (i < n) blend_rows(a + i, b + i, out + i, n - i, w);
}

// One source row scaled across: each destination pixel i mixes s[lefts[i]] and s[rights[i]]
// by the weight repeated in the bytes of weight_bytes[i]. Eight pixels whose sources lie within
// eight words take them from one load by two permutes; other blocks (a source more than
// twice as wide, the row's end) and the tail go pixel by pixel, with the same sums.
__attribute__((target("avx2"))) void scale_across_avx2(const uint32_t* s, int sw, const int32_t* lefts,
                                                       const int32_t* rights, const uint32_t* weight_bytes,
                                                       uint32_t* out, int n) {
    const __m256i zero = _mm256_setzero_si256(), full = _mm256_set1_epi16(256);
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const int base = lefts[i];
        const __m256i l = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lefts + i));
        const __m256i r = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rights + i));
        // The columns rise, so the last pixel reaches furthest.
        const int reach = std::max(rights[i + 7], rights[i + 6]);
        if (reach - base < 8 && base + 8 <= sw) {
            const __m256i b = _mm256_set1_epi32(base);
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + base));
            const __m256i pl = _mm256_permutevar8x32_epi32(v, _mm256_sub_epi32(l, b));
            const __m256i pr = _mm256_permutevar8x32_epi32(v, _mm256_sub_epi32(r, b));
            const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weight_bytes + i));
            const __m256i wb_lo = _mm256_unpacklo_epi8(w, zero), wb_hi = _mm256_unpackhi_epi8(w, zero);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i),
                                mix_avx2(pl, pr, _mm256_sub_epi16(full, wb_lo), wb_lo, _mm256_sub_epi16(full, wb_hi),
                                         wb_hi));
            continue;
        }
        for (int k = i; k < i + 8; ++k) out[k] = mix_pixel(s[lefts[k]], s[rights[k]], weight_bytes[k] & 0xff);
    }
    for (; i < n; ++i) out[i] = mix_pixel(s[lefts[i]], s[rights[i]], weight_bytes[i] & 0xff);
}
#endif

} // namespace

void bgr_to_xrgb(const uint8_t* bgr, uint32_t* out, int n) {
#if defined(__x86_64__) || defined(__i386__)
    static const bool ssse3 = __builtin_cpu_supports("ssse3");
    if (ssse3) {
        bgr_to_xrgb_ssse3(bgr, out, n);
        return;
    }
#endif
    bgr_to_xrgb_plain(bgr, out, n);
}

void scale_bilinear(const uint32_t* src, int sw, int sh, int src_stride, uint32_t* dst, int dw, int dh,
                    int dst_stride, int x0, int y0, int x1, int y1, ScalerKernels kernels) {
    if (sw <= 0 || sh <= 0 || x1 <= x0 || y1 <= y0) return;
#if defined(__x86_64__) || defined(__i386__)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    const bool fast = avx2 && kernels == ScalerKernels::Best;
#else
    const bool fast = false;
    (void)kernels;
#endif
    // The permutes take the sources of eight pixels from eight words: scaling up, or nearly so.
    const bool fast_across = fast && sw <= dw;
    const int n = x1 - x0;
    const int blocks = (n + 3) / 4;
    const size_t padded = static_cast<size_t>(blocks) * 4 + 8;
    // Per destination column: the left and right source pixels and the right one's weight in
    // each byte of a pixel.
    std::vector<int32_t> lefts(padded), rights(padded);
    std::vector<uint32_t> weight_bytes(padded);
    for (int i = 0; i < n; ++i) {
        const Tap t = tap(x0 + i, dw, sw);
        lefts[static_cast<size_t>(i)] = t.at;
        rights[static_cast<size_t>(i)] = t.weight ? t.at + 1 : t.at;
        weight_bytes[static_cast<size_t>(i)] = static_cast<uint32_t>(t.weight) * 0x01010101u;
    }
    std::vector<u16x16> weights;
    if (!fast_across) {
        // Each pixel's weights spread over its four bytes, for the blend of the gathered pairs.
        weights.resize(static_cast<size_t>(blocks) * 2);
        for (int i = 0; i < n; ++i)
            for (int k = 0; k < 4; ++k) {
                const auto w = static_cast<uint16_t>(weight_bytes[static_cast<size_t>(i)] & 0xff);
                weights[static_cast<size_t>(i / 4) * 2][(i % 4) * 4 + k] = static_cast<uint16_t>(256 - w);
                weights[static_cast<size_t>(i / 4) * 2 + 1][(i % 4) * 4 + k] = w;
            }
    }
    // Source rows scaled across once each, the two a destination row needs kept at hand.
    std::vector<uint32_t> rows(padded * 2), left(padded), right(padded);
    int held[2] = {-1, -1};
    const auto across = [&](int sy) -> const uint32_t* {
        for (int i = 0; i < 2; ++i)
            if (held[i] == sy) return rows.data() + static_cast<size_t>(i) * padded;
        // The row held longer ago goes: rows are asked for in rising order.
        const int slot = held[0] < held[1] ? 0 : 1;
        held[slot] = sy;
        uint32_t* out = rows.data() + static_cast<size_t>(slot) * padded;
        const auto* s = reinterpret_cast<const uint32_t*>(reinterpret_cast<const uint8_t*>(src) +
                                                          static_cast<size_t>(sy) * src_stride);
#if defined(__x86_64__) || defined(__i386__)
        if (fast_across) {
            scale_across_avx2(s, sw, lefts.data(), rights.data(), weight_bytes.data(), out, n);
            return out;
        }
#endif
        for (int i = 0; i < n; ++i) {
            left[static_cast<size_t>(i)] = s[lefts[static_cast<size_t>(i)]];
            right[static_cast<size_t>(i)] = s[rights[static_cast<size_t>(i)]];
        }
        blend_weighted(left.data(), right.data(), weights.data(), out, blocks);
        return out;
    };
    for (int y = y0; y < y1; ++y) {
        const Tap t = tap(y, dh, sh);
        const uint32_t* top = across(t.at);
        const uint32_t* below = t.weight ? across(t.at + 1) : top;
        auto* out = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(dst) +
                                                static_cast<size_t>(y) * dst_stride) +
                    x0;
#if defined(__x86_64__) || defined(__i386__)
        if (fast && t.weight) {
            blend_rows_avx2(top, below, out, n, t.weight);
            continue;
        }
#endif
        blend_rows(top, below, out, n, t.weight);
    }
}

// Shows the engine's frame, stored bottom row first with three bytes a pixel, in a widget of
// another size. present() only notes the changed area and either borrows the presenter's pixels or
// copies the changed rows into frame_. paint() then runs flush(), which converts the pending area
// into picture_ and, if the placement's size differs, rescales it into scaled_. Areas count from
// the top left, so reads of the frame flip the row. resize() has to come first, because a frame
// that differs from width_ x height_ is dropped.
FrameArea unite_areas(const FrameArea& a, const FrameArea& b) {
    // An empty area is skipped, since its origin would stretch the result: {0, 0, 0, 0} with {10,
    // 10, 5, 5} would give {0, 0, 15, 15}.
    if (a.empty()) return b;
    if (b.empty()) return a;
    const int x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
    const int x1 = std::max(a.x + a.width, b.x + b.width), y1 = std::max(a.y + a.height, b.y + b.height);
    return {x0, y0, x1 - x0, y1 - y0};
}

FrameArea intersect_areas(const FrameArea& a, const FrameArea& b) {
    const int x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    const int x1 = std::min(a.x + a.width, b.x + b.width), y1 = std::min(a.y + a.height, b.y + b.height);
    if (a.empty() || b.empty() || x1 <= x0 || y1 <= y0) return {};
    return {x0, y0, x1 - x0, y1 - y0};
}

std::vector<FrameArea> subtract_area(const FrameArea& a, const FrameArea& hole) {
    const FrameArea h = intersect_areas(a, hole);
    if (h.empty()) return a.empty() ? std::vector<FrameArea>{} : std::vector<FrameArea>{a};
    std::vector<FrameArea> out;
    const auto add = [&](int x, int y, int w, int h2) {
        if (w > 0 && h2 > 0) out.push_back({x, y, w, h2});
    };
    add(a.x, a.y, a.width, h.y - a.y);
    add(a.x, h.y + h.height, a.width, a.y + a.height - h.y - h.height);
    add(a.x, h.y, h.x - a.x, h.height);
    add(h.x + h.width, h.y, a.x + a.width - h.x - h.width, h.height);
    return out;
}

FramePainter::~FramePainter() {
    if (picture_) cairo_surface_destroy(picture_);
    drop_shown();
}

// The smaller of the two ratios makes both sides fit. A 640x480 screen in a 1000x600 widget gets
// min(1.5625, 1.25) = 1.25, so it is 800x600 at (100, 0).
FramePainter::Placement FramePainter::placement(int aw, int ah) const {
    if (width_ <= 0 || height_ <= 0 || aw <= 0 || ah <= 0) return {0, 0, width_, height_};
    const double s = std::min(static_cast<double>(aw) / width_, static_cast<double>(ah) / height_);
    // At least one pixel, so that a very flat or narrow widget does not round a side to zero,
    // which to_screen() would divide by.
    const int w = std::clamp(static_cast<int>(std::lround(width_ * s)), 1, aw);
    const int h = std::clamp(static_cast<int>(std::lround(height_ * s)), 1, ah);
    return {(aw - w) / 2, (ah - h) / 2, w, h};
}

void FramePainter::to_screen(double wx, double wy, int aw, int ah, int& x, int& y) const {
    const Placement p = placement(aw, ah);
    // With 640x480 shown 800 wide at x = 100, widget x 500 gives 400 * 640 / 800 = 320; x 50, on
    // the left bar, gives -40 and is clamped to 0.
    x = std::clamp(static_cast<int>(std::floor((wx - p.x) * width_ / p.width)), 0, std::max(width_ - 1, 0));
    y = std::clamp(static_cast<int>(std::floor((wy - p.y) * height_ / p.height)), 0,
                   std::max(height_ - 1, 0));
}

void FramePainter::resize(int width, int height) {
    width_ = std::max(width, 0);
    height_ = std::max(height, 0);
    if (picture_) cairo_surface_destroy(picture_);
    picture_ = cairo_image_surface_create(CAIRO_FORMAT_RGB24, std::max(width_, 1), std::max(height_, 1));
    drop_shown();
    pending_ = {};
    shown_ = false;
}

FrameArea FramePainter::present(const FrameView& frame, int aw, int ah) {
    if (frame.width != width_ || frame.height != height_ || !frame.pixels || width_ == 0 || height_ == 0)
        return {};
    const FrameArea a = frame.changed_area();
    if (a.empty()) return {};
    shown_ = true;
    cairo_surface_flush(picture_);
    uint8_t* out = cairo_image_surface_get_data(picture_);
    const int out_stride = cairo_image_surface_get_stride(picture_);
    for (int y = a.y; y < a.y + a.height; ++y)
        bgr_to_xrgb(frame.pixels + static_cast<size_t>(height_ - 1 - y) * frame.stride + 3 * a.x,
                    reinterpret_cast<uint32_t*>(out + static_cast<size_t>(y) * out_stride) + a.x, a.width);
    cairo_surface_mark_dirty_rectangle(picture_, a.x, a.y, a.width, a.height);
    pending_ = unite_areas(pending_, a);
    // The widget pixels whose bilinear samples reach into the area, a pixel more each way.
    const Placement p = placement(aw, ah);
    const double sx = static_cast<double>(p.width) / width_, sy = static_cast<double>(p.height) / height_;
    const int x0 = std::max(static_cast<int>(std::floor(a.x * sx)) - 1, 0);
    const int y0 = std::max(static_cast<int>(std::floor(a.y * sy)) - 1, 0);
    const int x1 = std::min(static_cast<int>(std::ceil((a.x + a.width) * sx)) + 1, p.width);
    const int y1 = std::min(static_cast<int>(std::ceil((a.y + a.height) * sy)) + 1, p.height);
    return {p.x + x0, p.y + y0, x1 - x0, y1 - y0};
}

FrameArea FramePainter::rescale(const Placement& p, const FrameArea& source) {
    const double sx = static_cast<double>(p.width) / width_, sy = static_cast<double>(p.height) / height_;
    const int x0 = std::max(static_cast<int>(std::floor(source.x * sx)) - 1, 0);
    const int y0 = std::max(static_cast<int>(std::floor(source.y * sy)) - 1, 0);
    const int x1 = std::min(static_cast<int>(std::ceil((source.x + source.width) * sx)) + 1, p.width);
    const int y1 = std::min(static_cast<int>(std::ceil((source.y + source.height) * sy)) + 1, p.height);
    if (x1 <= x0 || y1 <= y0) return {};
    cairo_surface_flush(picture_);
    cairo_surface_flush(scaled_);
    scale_bilinear(reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(picture_)), width_, height_,
                   cairo_image_surface_get_stride(picture_),
                   reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(scaled_)), p.width, p.height,
                   cairo_image_surface_get_stride(scaled_), x0, y0, x1, y1);
    cairo_surface_mark_dirty_rectangle(scaled_, x0, y0, x1 - x0, y1 - y0);
    ++scalings_;
    return {x0, y0, x1 - x0, y1 - y0};
}

void FramePainter::drop_shown() {
    if (scaled_) cairo_surface_destroy(scaled_);
    scaled_ = nullptr;
    scaled_w_ = scaled_h_ = 0;
    external_ = false;
}

void FramePainter::use_shown_memory(uint8_t* data, int w, int h, int stride) {
    drop_shown();
    if (!data || w <= 0 || h <= 0 || stride < cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, w)) return;
    scaled_ = cairo_image_surface_create_for_data(data, CAIRO_FORMAT_RGB24, w, h, stride);
    if (cairo_surface_status(scaled_) != CAIRO_STATUS_SUCCESS) {
        drop_shown();
        return;
    }
    scaled_w_ = w;
    scaled_h_ = h;
    external_ = true;
    // The memory holds nothing of ours yet.
    pending_ = {0, 0, width_, height_};
}

FrameArea FramePainter::update_shown(int aw, int ah) {
    if (!picture_) return {};
    const Placement p = placement(aw, ah);
    const bool scaled = p.width != width_ || p.height != height_;
    if (scaled_ && (scaled_w_ != p.width || scaled_h_ != p.height)) drop_shown();
    FrameArea a = pending_;
    pending_ = {};
    // 1:1 in our own memory: the picture is painted as it is.
    if (!scaled && !external_) return a;
    if (!scaled_) {
        scaled_ = cairo_image_surface_create(CAIRO_FORMAT_RGB24, p.width, p.height);
        scaled_w_ = p.width;
        scaled_h_ = p.height;
        a = {0, 0, width_, height_};
    }
    if (a.empty()) return {};
    if (scaled) return rescale(p, a);
    cairo_surface_flush(picture_);
    cairo_surface_flush(scaled_);
    const uint8_t* from = cairo_image_surface_get_data(picture_);
    uint8_t* to = cairo_image_surface_get_data(scaled_);
    const int from_stride = cairo_image_surface_get_stride(picture_), to_stride = cairo_image_surface_get_stride(scaled_);
    for (int y = a.y; y < a.y + a.height; ++y)
        std::memcpy(to + static_cast<size_t>(y) * to_stride + 4 * static_cast<size_t>(a.x),
                    from + static_cast<size_t>(y) * from_stride + 4 * static_cast<size_t>(a.x),
                    4 * static_cast<size_t>(a.width));
    cairo_surface_mark_dirty_rectangle(scaled_, a.x, a.y, a.width, a.height);
    return a;
}

void FramePainter::paint(cairo_t* cr, int aw, int ah) {
    if (!picture_) {
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_paint(cr);
        return;
    }
    const Placement p = placement(aw, ah);
    update_shown(aw, ah);
    // The bars: only where the clip reaches them, which is after a change of size or an expose.
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_rectangle(cr, 0, 0, aw, p.y);
    cairo_rectangle(cr, 0, p.y + p.height, aw, ah - p.y - p.height);
    cairo_rectangle(cr, 0, p.y, p.x, p.height);
    cairo_rectangle(cr, p.x + p.width, p.y, aw - p.x - p.width, p.height);
    cairo_fill(cr);
    // The picture is ready at its shown size: the server only copies it.
    cairo_set_source_surface(cr, scaled_ ? scaled_ : picture_, p.x, p.y);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_rectangle(cr, p.x, p.y, p.width, p.height);
    cairo_fill(cr);
}

// Goes through paint(), so it also uses up the pending area and can raise conversions().
std::vector<uint32_t> FramePainter::paint_to_pixels(int aw, int ah) {
    // A negative side counts as zero and gives an empty result before any surface is made.
    std::vector<uint32_t> pixels(static_cast<size_t>(std::max(aw, 0)) * std::max(ah, 0));
    if (pixels.empty()) return pixels;
    cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_RGB24, aw, ah);
    cairo_t* cr = cairo_create(target);
    paint(cr, aw, ah);
    cairo_destroy(cr);
    cairo_surface_flush(target);
    const uint8_t* data = cairo_image_surface_get_data(target);
    const int stride = cairo_image_surface_get_stride(target);
    // The surface's rows may be longer than aw pixels, so its own stride is used; the mask drops
    // the top byte, which RGB24 leaves unused.
    for (int y = 0; y < ah; ++y)
        for (int x = 0; x < aw; ++x)
            pixels[static_cast<size_t>(y) * aw + x] =
                reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride)[x] & 0xffffffu;
    cairo_surface_destroy(target);
    return pixels;
}

bool FramePainter::shown_rgb(std::vector<uint8_t>& rgb, int& width, int& height) const {
    if (!shown_ || !picture_) return false;
    width = width_;
    height = height_;
    rgb.resize(static_cast<size_t>(width_) * height_ * 3);
    cairo_surface_flush(picture_);
    const uint8_t* data = cairo_image_surface_get_data(picture_);
    const int stride = cairo_image_surface_get_stride(picture_);
    for (int y = 0; y < height_; ++y) {
        const auto* s = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride);
        uint8_t* d = rgb.data() + static_cast<size_t>(y) * width_ * 3;
        for (int x = 0; x < width_; ++x) {
            d[3 * x] = static_cast<uint8_t>(s[x] >> 16);
            d[3 * x + 1] = static_cast<uint8_t>(s[x] >> 8);
            d[3 * x + 2] = static_cast<uint8_t>(s[x]);
        }
    }
    return true;
}

} // namespace velmor
