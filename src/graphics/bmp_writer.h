// BMP files of 24-bit surfaces.
#pragma once

#include "graphics/surface.h"

#include <string>

namespace velmor {

// A 24-bit BMP file: the 14-byte file header, the 40-byte info header and the Surface rows, which
// are already in the file's order and padding.
std::string encode_bmp(const Surface& s);

} // namespace velmor
