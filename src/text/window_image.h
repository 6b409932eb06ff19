// The window background picture, read from an image tag.
#pragma once

#include "graphics/surface.h"

#include <string_view>

namespace velmor {

struct Engine;

// Loads the picture an image tag names into `out` (24-bit). False when it cannot be loaded. Only
// uncompressed 24-bit BMP files are read here; the image loader takes this over when merged.
bool load_window_image(Engine& engine, std::string_view tag, Surface& out);

} // namespace velmor
