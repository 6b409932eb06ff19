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

using u8x16 = uint8_t __attribute__((vector_size(16)));
using u16x16 = uint16_t __attribute__((vector_size(32)));

// out = (a × (256 − w) + b × w) / 256 per byte; w in 0..255.
__attribute__((target_clones("avx2", "default"))) void blend_rows(const uint32_t* a, const uint32_t* b,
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
__attribute__((target_clones("avx2", "default"))) void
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
                    int dst_stride, int x0, int y0, int x1, int y1) {
    if (sw <= 0 || sh <= 0 || x1 <= x0 || y1 <= y0) return;
    const int n = x1 - x0;
    std::vector<Tap> columns(static_cast<size_t>(n));
    for (int x = x0; x < x1; ++x) columns[static_cast<size_t>(x - x0)] = tap(x, dw, sw);
    // Each pixel's weights spread over its four bytes, for the blend of the gathered pairs.
    const int blocks = (n + 3) / 4;
    std::vector<u16x16> weights(static_cast<size_t>(blocks) * 2);
    for (int i = 0; i < n; ++i)
        for (int k = 0; k < 4; ++k) {
            const auto w = static_cast<uint16_t>(columns[static_cast<size_t>(i)].weight);
            weights[static_cast<size_t>(i / 4) * 2][(i % 4) * 4 + k] = static_cast<uint16_t>(256 - w);
            weights[static_cast<size_t>(i / 4) * 2 + 1][(i % 4) * 4 + k] = w;
        }
    // Source rows scaled across once each, the two a destination row needs kept at hand.
    const size_t padded = static_cast<size_t>(blocks) * 4;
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
        for (int i = 0; i < n; ++i) {
            const Tap t = columns[static_cast<size_t>(i)];
            left[static_cast<size_t>(i)] = s[t.at];
            right[static_cast<size_t>(i)] = s[t.weight ? t.at + 1 : t.at];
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
        blend_rows(top, below, out, n, t.weight);
    }
}

FrameArea unite_areas(const FrameArea& a, const FrameArea& b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    const int x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
    const int x1 = std::max(a.x + a.width, b.x + b.width), y1 = std::max(a.y + a.height, b.y + b.height);
    return {x0, y0, x1 - x0, y1 - y0};
}

FramePainter::~FramePainter() {
    if (picture_) cairo_surface_destroy(picture_);
    if (scaled_) cairo_surface_destroy(scaled_);
}

FramePainter::Placement FramePainter::placement(int aw, int ah) const {
    if (width_ <= 0 || height_ <= 0 || aw <= 0 || ah <= 0) return {0, 0, width_, height_};
    const double s = std::min(static_cast<double>(aw) / width_, static_cast<double>(ah) / height_);
    const int w = std::clamp(static_cast<int>(std::lround(width_ * s)), 1, aw);
    const int h = std::clamp(static_cast<int>(std::lround(height_ * s)), 1, ah);
    return {(aw - w) / 2, (ah - h) / 2, w, h};
}

void FramePainter::to_screen(double wx, double wy, int aw, int ah, int& x, int& y) const {
    const Placement p = placement(aw, ah);
    x = std::clamp(static_cast<int>(std::floor((wx - p.x) * width_ / p.width)), 0, std::max(width_ - 1, 0));
    y = std::clamp(static_cast<int>(std::floor((wy - p.y) * height_ / p.height)), 0,
                   std::max(height_ - 1, 0));
}

void FramePainter::resize(int width, int height) {
    width_ = std::max(width, 0);
    height_ = std::max(height, 0);
    if (picture_) cairo_surface_destroy(picture_);
    picture_ = cairo_image_surface_create(CAIRO_FORMAT_RGB24, std::max(width_, 1), std::max(height_, 1));
    if (scaled_) cairo_surface_destroy(scaled_);
    scaled_ = nullptr;
    scaled_w_ = scaled_h_ = 0;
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

void FramePainter::rescale(const Placement& p, const FrameArea& source) {
    const double sx = static_cast<double>(p.width) / width_, sy = static_cast<double>(p.height) / height_;
    const int x0 = std::max(static_cast<int>(std::floor(source.x * sx)) - 1, 0);
    const int y0 = std::max(static_cast<int>(std::floor(source.y * sy)) - 1, 0);
    const int x1 = std::min(static_cast<int>(std::ceil((source.x + source.width) * sx)) + 1, p.width);
    const int y1 = std::min(static_cast<int>(std::ceil((source.y + source.height) * sy)) + 1, p.height);
    if (x1 <= x0 || y1 <= y0) return;
    cairo_surface_flush(picture_);
    cairo_surface_flush(scaled_);
    scale_bilinear(reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(picture_)), width_, height_,
                   cairo_image_surface_get_stride(picture_),
                   reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(scaled_)), p.width, p.height,
                   cairo_image_surface_get_stride(scaled_), x0, y0, x1, y1);
    cairo_surface_mark_dirty_rectangle(scaled_, x0, y0, x1 - x0, y1 - y0);
    ++scalings_;
}

void FramePainter::paint(cairo_t* cr, int aw, int ah) {
    if (!picture_) {
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_paint(cr);
        return;
    }
    const Placement p = placement(aw, ah);
    const bool scaled = p.width != width_ || p.height != height_;
    if (scaled) {
        FrameArea a = pending_;
        if (!scaled_ || scaled_w_ != p.width || scaled_h_ != p.height) {
            if (scaled_) cairo_surface_destroy(scaled_);
            scaled_ = cairo_image_surface_create(CAIRO_FORMAT_RGB24, p.width, p.height);
            scaled_w_ = p.width;
            scaled_h_ = p.height;
            a = {0, 0, width_, height_};
        }
        if (!a.empty()) rescale(p, a);
    }
    pending_ = {};
    // The bars: only where the clip reaches them, which is after a change of size or an expose.
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_rectangle(cr, 0, 0, aw, p.y);
    cairo_rectangle(cr, 0, p.y + p.height, aw, ah - p.y - p.height);
    cairo_rectangle(cr, 0, p.y, p.x, p.height);
    cairo_rectangle(cr, p.x + p.width, p.y, aw - p.x - p.width, p.height);
    cairo_fill(cr);
    // The picture is ready at its shown size: the server only copies it.
    cairo_set_source_surface(cr, scaled ? scaled_ : picture_, p.x, p.y);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_rectangle(cr, p.x, p.y, p.width, p.height);
    cairo_fill(cr);
}

std::vector<uint32_t> FramePainter::paint_to_pixels(int aw, int ah) {
    std::vector<uint32_t> pixels(static_cast<size_t>(std::max(aw, 0)) * std::max(ah, 0));
    if (pixels.empty()) return pixels;
    cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_RGB24, aw, ah);
    cairo_t* cr = cairo_create(target);
    paint(cr, aw, ah);
    cairo_destroy(cr);
    cairo_surface_flush(target);
    const uint8_t* data = cairo_image_surface_get_data(target);
    const int stride = cairo_image_surface_get_stride(target);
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
