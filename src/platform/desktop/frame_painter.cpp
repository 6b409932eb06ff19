// Presents kept in the engine's layout until the paint; one conversion and one scaling per paint,
// done here with pixman (cairo image surfaces) so the X server only copies finished pixels.
#include "platform/desktop/frame_painter.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace velmor {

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

FramePainter::~FramePainter() {
    if (picture_) cairo_surface_destroy(picture_);
    if (scaled_) cairo_surface_destroy(scaled_);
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
    // Three bytes a pixel, rounded up to a multiple of 4: a width of 5 needs 15 bytes and gets a
    // stride of 16.
    stride_ = (width_ * 3 + 3) / 4 * 4;
    // The copy is made only when a presenter does not lend its frame.
    frame_.clear();
    // own_frame() takes an empty vector as the sign to allocate for the new size.
    frame_.shrink_to_fit();
    if (picture_) cairo_surface_destroy(picture_);
    picture_ = cairo_image_surface_create(CAIRO_FORMAT_RGB24, std::max(width_, 1), std::max(height_, 1));
    // Without scaled_ the next flush() that needs scaling builds it anew and fills all of it.
    if (scaled_) cairo_surface_destroy(scaled_);
    scaled_ = nullptr;
    scaled_w_ = scaled_h_ = 0;
    // An area of the old size could reach outside the new picture, so it must not survive.
    pending_ = {};
    owner_.reset();
    source_ = nullptr; // black, as the new picture surface is
    source_stride_ = stride_;
}

// Makes frame_ the current source before a partial copy goes into it. If a lent frame was shown
// until now, its whole picture is taken over first, because the next present brings only the
// changed rows and an area still pending is read from source_ too.
void FramePainter::own_frame() {
    if (frame_.empty()) frame_.assign(static_cast<size_t>(stride_) * height_, 0);
    if (!owner_) {
        source_ = frame_.data();
        source_stride_ = stride_;
        return;
    }
    // Row by row, as the lent frame may have another stride than frame_.
    for (int row = 0; row < height_; ++row)
        std::memcpy(frame_.data() + static_cast<size_t>(row) * stride_,
                    source_ + static_cast<size_t>(row) * source_stride_, static_cast<size_t>(width_) * 3);
    // Released only after the copy, since this reference keeps the pixels behind source_ alive.
    owner_.reset();
    source_ = frame_.data();
    source_stride_ = stride_;
}

FrameArea FramePainter::present(const FrameView& frame, int aw, int ah) {
    if (frame.width != width_ || frame.height != height_ || !frame.pixels || width_ == 0 || height_ == 0) {
        // The presenter may have let go of the pixels lent before: show the copy from now on.
        if (frame.owner && frame.owner == owner_) {
            owner_.reset();
            // With no copy to fall back on the source is null; flush() then converts nothing and
            // picture_ keeps what it last showed.
            source_ = frame_.empty() ? nullptr : frame_.data();
            source_stride_ = stride_;
        }
        return {};
    }
    const FrameArea a = frame.changed_area();
    if (frame.owner) {
        // Lent until the next present: read at the paint, never copied.
        owner_ = frame.owner;
        // Areas pending from earlier presents will be read from this frame as well, so it has to
        // hold the whole picture and not just the changed area.
        source_ = frame.pixels;
        source_stride_ = frame.stride;
    } else {
        // Has to come before the copy: it allocates frame_ and brings it up to date outside the
        // changed area.
        own_frame();
        const size_t bytes = static_cast<size_t>(a.width) * 3;
        for (int y = a.y; y < a.y + a.height; ++y) {
            // Row 0 in memory is the bottom of the picture: with a height of 480, y = 0 is row
            // 479.
            const size_t row = static_cast<size_t>(height_ - 1 - y);
            std::memcpy(frame_.data() + row * stride_ + static_cast<size_t>(a.x) * 3,
                        frame.pixels + row * frame.stride + static_cast<size_t>(a.x) * 3, bytes);
        }
    }
    // An empty change still switches the source above, but asks for no drawing.
    if (a.empty()) return {};
    pending_ = unite_areas(pending_, a);
    // The widget pixels whose bilinear samples reach into the area, a pixel more each way.
    const Placement p = placement(aw, ah);
    const double sx = static_cast<double>(p.width) / width_, sy = static_cast<double>(p.height) / height_;
    // At a scale of 1.25, an area with x = 10 and width 4 covers 12.5 to 17.5, which widens to 11
    // up to 19. The offset of the placement is added only at the end.
    const int x0 = std::max(static_cast<int>(std::floor(a.x * sx)) - 1, 0);
    const int y0 = std::max(static_cast<int>(std::floor(a.y * sy)) - 1, 0);
    const int x1 = std::min(static_cast<int>(std::ceil((a.x + a.width) * sx)) + 1, p.width);
    const int y1 = std::min(static_cast<int>(std::ceil((a.y + a.height) * sy)) + 1, p.height);
    return {p.x + x0, p.y + y0, x1 - x0, y1 - y0};
}

// Redraws the part of scaled_ that depends on `source`, an area in screen pixels. The rounding
// must stay the same as in present(), or the area the widget redraws and the area refreshed here
// would drift apart.
void FramePainter::rescale(const Placement& p, const FrameArea& source) {
    const double sx = static_cast<double>(p.width) / width_, sy = static_cast<double>(p.height) / height_;
    const int x0 = std::max(static_cast<int>(std::floor(source.x * sx)) - 1, 0);
    const int y0 = std::max(static_cast<int>(std::floor(source.y * sy)) - 1, 0);
    const int x1 = std::min(static_cast<int>(std::ceil((source.x + source.width) * sx)) + 1, p.width);
    const int y1 = std::min(static_cast<int>(std::ceil((source.y + source.height) * sy)) + 1, p.height);
    if (x1 <= x0 || y1 <= y0) return;
    cairo_t* c = cairo_create(scaled_);
    // The clip is set before cairo_scale, so it is in whole pixels of scaled_ and has no soft
    // edges.
    cairo_rectangle(c, x0, y0, x1 - x0, y1 - y0);
    cairo_clip(c);
    cairo_scale(c, sx, sy);
    cairo_set_source_surface(c, picture_, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(c), CAIRO_FILTER_BILINEAR);
    // Samples beyond the border repeat the edge pixel; otherwise they would be transparent and the
    // edges of the picture would blend with nothing.
    cairo_pattern_set_extend(cairo_get_source(c), CAIRO_EXTEND_PAD);
    cairo_set_operator(c, CAIRO_OPERATOR_SOURCE);
    cairo_paint(c);
    cairo_destroy(c);
    cairo_surface_flush(scaled_);
}

// Brings picture_ and, where needed, scaled_ up to date for placement p. It clears pending_, so a
// second paint without a present converts nothing.
void FramePainter::flush(const Placement& p) {
    const bool scaled = p.width != width_ || p.height != height_;
    bool whole = false;
    if (scaled && (!scaled_ || scaled_w_ != p.width || scaled_h_ != p.height)) {
        if (scaled_) cairo_surface_destroy(scaled_);
        scaled_ = cairo_image_surface_create(CAIRO_FORMAT_RGB24, p.width, p.height);
        scaled_w_ = p.width;
        scaled_h_ = p.height;
        // A new surface holds nothing yet, so it is filled from all of picture_, even if only a
        // small area is pending.
        whole = true;
    }
    const FrameArea a = pending_;
    pending_ = {};
    if (!a.empty() && source_) {
        // Cairo wants a flush before its pixels are written directly and a dirty mark afterwards.
        cairo_surface_flush(picture_);
        uint8_t* out = cairo_image_surface_get_data(picture_);
        const int out_stride = cairo_image_surface_get_stride(picture_);
        for (int y = a.y; y < a.y + a.height; ++y) {
            const uint8_t* s = source_ + static_cast<size_t>(height_ - 1 - y) * source_stride_ + 3 * a.x;
            auto* d = reinterpret_cast<uint32_t*>(out + static_cast<size_t>(y) * out_stride) + a.x;
            // The first byte lands in the lowest bits, which are blue in cairo's RGB24: the bytes
            // 0x10, 0x20, 0x30 become 0x302010.
            for (int x = 0; x < a.width; ++x, s += 3)
                d[x] = uint32_t{s[0]} | uint32_t{s[1]} << 8 | uint32_t{s[2]} << 16;
        }
        cairo_surface_mark_dirty_rectangle(picture_, a.x, a.y, a.width, a.height);
        ++conversions_;
    }
    // A change of the widget's size alone needs no conversion, as picture_ still holds the earlier
    // ones.
    if (scaled) rescale(p, whole ? FrameArea{0, 0, width_, height_} : a);
}

void FramePainter::paint(cairo_t* cr, int aw, int ah) {
    if (!picture_) {
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_paint(cr);
        return;
    }
    const Placement p = placement(aw, ah);
    // Comes before any drawing, as it may replace scaled_.
    flush(p);
    // The bars: only where the clip reaches them, which is after a change of size or an expose.
    cairo_set_source_rgb(cr, 0, 0, 0);
    // Top, bottom, left and right. For 800x600 at (100, 0) in 1000x600 the first two are empty and
    // the others cover x 0 to 100 and 900 to 1000.
    cairo_rectangle(cr, 0, 0, aw, p.y);
    cairo_rectangle(cr, 0, p.y + p.height, aw, ah - p.y - p.height);
    cairo_rectangle(cr, 0, p.y, p.x, p.height);
    cairo_rectangle(cr, p.x + p.width, p.y, aw - p.x - p.width, p.height);
    cairo_fill(cr);
    // The picture is ready at its shown size: the server only copies it.
    cairo_set_source_surface(cr,
                             scaled_ && p.width == scaled_w_ && p.height == scaled_h_ &&
                                     (p.width != width_ || p.height != height_)
                                 ? scaled_
                                 : picture_,
                             p.x, p.y);
    // The surface has the size it is shown at, so no filter is needed.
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

} // namespace velmor
