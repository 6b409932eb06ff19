// Pictures of text drawn by the message window's text walk, as the text sprites and the string
// picture tag (`:s`) use them.
#pragma once

#include "graphics/image_tag.h"
#include "graphics/surface.h"

namespace velmor {

struct Engine;

// The picture of a string tag: one cell per colour, each the colour half (already multiplied by
// the coverage) and the mask half, laid out as an alpha picture's cells.
void build_string_picture(Engine& engine, const ImageTag& tag, Surface& out);

} // namespace velmor
