// The transform routine of rotating sprites and the drawing commands: a picture's current cell
// scaled, turned round its centre and blended (normal, additive, subtractive) onto a 24-bit surface.
#pragma once

#include "graphics/composition.h"

#include <cstdint>

namespace velmor {

enum class Blend : int32_t { Normal = 0, Additive = 1, Subtractive = 2 };

// A script's blend number: anything but 0 and 1 is subtractive.
inline Blend blend_of(int32_t n) {
    return n == 0 ? Blend::Normal : n == 1 ? Blend::Additive : Blend::Subtractive;
}

// Where a transform reads: one cell with its transparency and opacity. The keys of the corner
// modes come from the corners of this cell, not of the whole picture.
using TransformSource = BlitSource;

// The record's current cell (limited to the cells it has) with its mode and opacity.
TransformSource transform_source(const ImageRecord& image);
// A whole picture drawn opaque in copy mode: the background of `drawbg2`.
TransformSource copy_source(const Surface& picture);

// Whether the 512-bit blend loops first copy the cell as one word a pixel, colour and weight: by
// default where the draw covers enough more pixels than the cell has.
enum class Weighted : int8_t { Auto, Always, Never };

struct TransformOptions {
    // The translation of angle 0 at scale 100 goes through the plain blit, which gives the same
    // pixels; off, it runs the general loop (the benchmark compares both).
    bool fast_path = true;
    // The vector loops, where the processor has them; off, every pixel goes through the pixel
    // loop (the tests compare both).
    bool vectors = true;
    // Of the vector loops, the 512-bit ones where the processor has them; off, the 256-bit ones
    // (the tests compare both with the pixel loop).
    bool wide = true;
    Weighted weighted = Weighted::Auto;
};

// Draws `src` centred at (cx, cy) at scale_x, scale_y percent, turned `angle` degrees
// anticlockwise, onto `dst` within `clip`. A scale of 0 draws nothing.
void draw_transformed(Surface& dst, const TransformSource& src, int cx, int cy, int32_t scale_x,
                      int32_t scale_y, int32_t angle, Blend blend, const Rect& clip,
                      const TransformOptions& options = {});
inline void draw_transformed(Surface& dst, const ImageRecord& image, int cx, int cy, int32_t scale_x,
                             int32_t scale_y, int32_t angle, Blend blend, const Rect& clip,
                             const TransformOptions& options = {}) {
    draw_transformed(dst, transform_source(image), cx, cy, scale_x, scale_y, angle, blend, clip, options);
}

// Draws `src` through the matrix (m11, m12; m21, m22) in thousandths around (cx, cy), normal blend.
// A flat matrix draws nothing.
void draw_linear(Surface& dst, const TransformSource& src, int cx, int cy, int32_t m11, int32_t m12,
                 int32_t m21, int32_t m22, const Rect& clip, const TransformOptions& options = {});

// The screen area a picture of `image` marks dirty when shown at (x, y) with these scales.
Rect transformed_rect(const ImageRecord& image, int x, int y, int32_t scale_x, int32_t scale_y);

} // namespace velmor
