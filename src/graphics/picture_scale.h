// Box-filter scaling of 24-bit pictures: screenshots and the save slots' thumbnails.
#pragma once

#include "graphics/surface.h"

namespace velmor {

// `src` scaled to w x h by averaging the source pixels of each target pixel (as smooth as a
// halftone stretch); an empty `src` gives an empty picture.
void scale_picture(const Surface& src, int w, int h, Surface& out);

} // namespace velmor
