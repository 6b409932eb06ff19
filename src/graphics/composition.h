// The composition of the screen: the blit of image records, the dirty rectangle, the refresh in
// the fixed layer order, the effect argument reader.
#pragma once

#include "graphics/surface.h"

#include <optional>
#include <string>

namespace velmor {

struct Engine;

// A blit's transparent colour: a source pixel equal to it is skipped.
struct ColourKey {
    bool enabled = false;
    bool by_index = false; // indexed pictures: compare the palette index
    uint8_t index = 0;
    uint8_t b = 0, g = 0, r = 0;
};

// One cell of a picture as the blit and the transform read it.
struct BlitSource {
    const Surface* picture = nullptr; // null: nothing to draw
    int cell_x = 0;                   // first column of the cell
    int width = 0, height = 0;        // the visible part (the colour half in alpha mode)
    int mask_offset = 0;              // alpha mode: columns from a colour pixel to its mask pixel
    Transparency mode = Transparency::Copy;
    int32_t opacity = -1; // -1 = none; 255 and above: full
    bool string_flag = false;
    ColourKey key;
};

// The key of the record's mode, taken from the corners of columns first..first+width-1.
ColourKey colour_key(const ImageRecord& image, const Surface& picture, int first, int width);
// The record's current cell (limited to its cells). The blit takes the corner keys from the
// whole picture; `cell_keys` takes them from the cell, as the transform does.
BlitSource blit_source(const ImageRecord& image, bool cell_keys);
// Draws the cell at (x, y) onto a 24-bit surface, clipped to `clip` and to the surface.
void blit(Surface& dst, const BlitSource& src, int x, int y, const Rect& clip);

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
