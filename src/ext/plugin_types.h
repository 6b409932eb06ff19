// The plug-in header's types as the engine fills them from its own records.
#pragma once

#include "graphics/surface.h"

#include <velmor/plugin.h>

namespace velmor {

// A surface as a plug-in sees it: its pixels, not a copy.
inline VlmrDib plugin_dib(Surface& s) {
    return VlmrDib{s.width, s.height, s.stride, s.bits == 8 ? 256 : 0, s.pixels.data()};
}

} // namespace velmor
