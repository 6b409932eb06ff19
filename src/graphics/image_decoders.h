// The picture decoders: BMP and SPB (the engine's own), PNG through libpng, JPEG through
// libjpeg-turbo.
// Each checks every size against the bytes present and fails on damaged input, never reading or
// writing outside a buffer.
#pragma once

#include "graphics/surface.h"

#include <cstdint>
#include <span>

namespace velmor {

// Uncompressed BMP files of 1, 4, 8, 16, 24 and 32 bits, bottom-up or top-down, with the
// Windows, OS/2 and later info headers. 1-, 4- and 8-bit pictures become 8-bit surfaces with a
// 256-entry palette; 16- and 32-bit ones are converted to 24 bits.
bool decode_bmp(std::span<const uint8_t> file, Surface& out);

// A packed bitmap as image plug-ins return it: an info header with its colour table, and the
// pixel bits apart from it.
bool decode_dib(std::span<const uint8_t> info, std::span<const uint8_t> bits, Surface& out);

// A PNG as a 24-bit surface. With `alpha_layout`, the picture is cut into `cells` cells and each
// becomes a colour half followed by a mask half (mask = 255 - alpha): the surface is twice as wide.
bool decode_png(std::span<const uint8_t> file, Surface& out, bool alpha_layout = false, int cells = 1);

// A baseline or progressive JPEG (grey, colour or CMYK) as a 24-bit surface.
bool decode_jpeg(std::span<const uint8_t> file, Surface& out);

// An SPB picture (archive entries of compression kind 1, loose *.spb files) as a 24-bit surface.
// False when the stream is damaged: a zero width or height, fewer bits than the picture size
// needs, or a stream that ends early.
bool decode_spb(std::span<const uint8_t> data, Surface& out);

// The first frame of a GIF file (through giflib) on black, at the size of the file's screen.
bool decode_gif(std::span<const uint8_t> file, Surface& out);

// The largest picture any decoder makes, in pixels: bigger headers are refused before allocating.
inline constexpr int64_t max_picture_pixels = int64_t{1} << 26;
inline constexpr int max_picture_side = 32768;

} // namespace velmor
