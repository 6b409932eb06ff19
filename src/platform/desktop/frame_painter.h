// The picture of the desktop window: each present converted at once into the painter's own
// surface over what changed, scaled once per paint over what changed (into memory the window
// shares with the display, when it has some), painted with black bars.
#pragma once

#include "platform/platform.h"

#include <cstdint>
#include <vector>

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

namespace velmor {

class FramePainter {
public:
    FramePainter() = default;
    ~FramePainter();
    FramePainter(const FramePainter&) = delete;
    FramePainter& operator=(const FramePainter&) = delete;

    // Where the screen lies in a widget of aw x ah: scaled with its aspect ratio kept, centred.
    struct Placement {
        int x = 0, y = 0, width = 0, height = 0;
    };
    Placement placement(int aw, int ah) const;
    // The screen point under widget point (wx, wy), clamped to the screen.
    void to_screen(double wx, double wy, int aw, int ah, int& x, int& y) const;

    // A new screen size: the picture is black until the next present.
    void resize(int width, int height);
    int width() const { return width_; }
    int height() const { return height_; }

    // Converts what changed into the painter's picture (the presenter may change its frame as
    // soon as this returns) and returns the part of the widget to draw again (empty when nothing
    // is to be drawn). A frame of another size is ignored.
    FrameArea present(const FrameView& frame, int aw, int ah);

    // Keeps the picture at its shown size in the caller's memory (w x h words of 0x00RRGGBB,
    // `stride` bytes a row, at least w x 4), which stays the caller's; even at 1:1 the picture is
    // then copied there, so the caller can hand it to the display itself. Redone whole at the
    // next update. Null gives the painter its own memory back. A placement of another size than
    // the memory's also does, until the caller brings memory of the new size.
    void use_shown_memory(uint8_t* data, int w, int h, int stride);
    bool uses_shown_memory() const { return external_; }
    // Presents not yet brought to the picture at its shown size.
    bool has_pending() const { return !pending_.empty(); }

    // Brings the picture at its shown size up to date with the presents since the last update
    // (scaled, or copied into the caller's memory) and returns the part of the picture that
    // changed, in the picture's own coordinates at its shown size (empty when nothing did).
    FrameArea update_shown(int aw, int ah);

    // Paints the widget over the clip of `cr`: the bars and the picture, brought up to date first.
    void paint(cairo_t* cr, int aw, int ah);

    // The whole widget painted into 0x00RRGGBB pixels, for tests.
    std::vector<uint32_t> paint_to_pixels(int aw, int ah);

    // The picture last presented as top-down RGB rows, 1:1; false before the first present.
    bool shown_rgb(std::vector<uint8_t>& rgb, int& width, int& height) const;

    // How often the picture was scaled for the widget (once per paint at most).
    int scalings() const { return scalings_; }

private:
    FrameArea rescale(const Placement& p, const FrameArea& source);
    void drop_shown();

    int width_ = 0, height_ = 0;
    bool shown_ = false;                 // a frame was presented since the last resize
    FrameArea pending_{};                // presented since the last paint, not yet scaled
    cairo_surface_t* picture_ = nullptr; // the screen, 1:1
    cairo_surface_t* scaled_ = nullptr;  // the screen at the placement's size, when that differs
    int scaled_w_ = 0, scaled_h_ = 0;    // or in the caller's memory
    bool external_ = false;              // scaled_ lies in the caller's memory
    int scalings_ = 0;
};

// The smallest area holding both.
FrameArea unite_areas(const FrameArea& a, const FrameArea& b);
// The area both cover (empty when they do not meet).
FrameArea intersect_areas(const FrameArea& a, const FrameArea& b);
// What of `a` lies outside `hole`, as up to four areas without overlap (the rows above and below
// the hole, then the parts left and right of it).
std::vector<FrameArea> subtract_area(const FrameArea& a, const FrameArea& hole);

// One row of `n` engine pixels (blue, green, red bytes) as 0x00RRGGBB words.
void bgr_to_xrgb(const uint8_t* bgr, uint32_t* out, int n);

// Scales `src` (sw x sh words of 0x00RRGGBB, `src_stride` bytes a row) bilinearly to dw x dh,
// sampling at pixel centres with the edges extended, and writes the columns x0..x1-1 of the rows
// y0..y1-1 of `dst` (`dst_stride` bytes a row). Fixed point, 8-bit weights. `Plain` leaves out
// the AVX2 kernels (which give the same bytes), for tests.
enum class ScalerKernels { Best, Plain };
void scale_bilinear(const uint32_t* src, int sw, int sh, int src_stride, uint32_t* dst, int dw, int dh,
                    int dst_stride, int x0, int y0, int x1, int y1, ScalerKernels kernels = ScalerKernels::Best);

} // namespace velmor
