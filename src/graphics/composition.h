// The composition of the screen: the blit of image records, the dirty rectangle, the refresh in
// the fixed layer order, the effect argument reader.
#pragma once

#include "graphics/surface.h"

#include <optional>
#include <string>

namespace velmor {

struct Engine;

// Draws the record's current cell with its transparency mode and opacity at (x, y) onto a
// 24-bit surface, clipped to `clip` and to the surface; reads nothing outside the picture.
void draw_image(Surface& dst, const ImageRecord& image, int x, int y, const Rect& clip);
// Copies a w x h block of a 24-bit surface to (x, y), clipped.
void copy_block(Surface& dst, const Surface& src, int x, int y, int w, int h, const Rect& clip);

Rect screen_rect(const Engine& engine);
// Unites with the dirty rectangle, clipped to the screen.
void add_dirty(Engine& engine, const Rect& r);
// What a picture at (x, y) marks dirty: (x, y, x + visible cell width + 1, y + height + 1).
Rect image_rect(const ImageRecord& image, int x, int y);

// Rebuilds the composition over the rectangle (clipped to the screen).
void refresh(Engine& engine, const Rect& r);
// Runs effect `type` over `rect` (no rectangle = the whole screen): the transitions of effects.h.
void run_effect(Engine& engine, int type, int duration, const std::string& image, std::optional<Rect> rect);
// The tail of every display command: the effect number, or an inline type, duration and image.
void read_effect(Engine& engine);

} // namespace velmor
