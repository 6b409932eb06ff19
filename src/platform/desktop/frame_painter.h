// The picture of the desktop window: presents gathered until the next paint, converted and scaled
// once per paint over what changed, painted with black bars around it.
#pragma once

#include "platform/platform.h"

#include <cstdint>
#include <memory>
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

    // Keeps what changed for the next paint and returns the part of the widget to draw again
    // (empty when nothing is to be drawn). A frame of another size is ignored.
    FrameArea present(const FrameView& frame, int aw, int ah);

    // Paints the widget over the clip of `cr`: the bars and the picture, converted and scaled
    // first where presents changed it since the last paint.
    void paint(cairo_t* cr, int aw, int ah);

    // The whole widget painted into 0x00RRGGBB pixels, for tests.
    std::vector<uint32_t> paint_to_pixels(int aw, int ah);

    // How often presented pixels were converted for the screen (once per paint at most).
    int conversions() const { return conversions_; }

private:
    void flush(const Placement& p);
    void rescale(const Placement& p, const FrameArea& source);

    int width_ = 0, height_ = 0, stride_ = 0;
    void own_frame();

    std::vector<uint8_t> frame_;        // a copy of the presented frame, in the engine's layout
    std::shared_ptr<const void> owner_; // set while the pixels are read from the presenter's frame
    const uint8_t* source_ = nullptr;   // the presented frame: frame_ or the presenter's
    int source_stride_ = 0;
    FrameArea pending_{};                // presented since the last paint, not yet converted
    cairo_surface_t* picture_ = nullptr; // the screen, 1:1
    cairo_surface_t* scaled_ = nullptr;  // the screen at the placement's size, when that differs
    int scaled_w_ = 0, scaled_h_ = 0;
    int conversions_ = 0;
};

// The smallest area holding both.
FrameArea unite_areas(const FrameArea& a, const FrameArea& b);

} // namespace velmor
