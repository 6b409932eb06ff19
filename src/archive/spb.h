// The SPB picture decoder (compression kind 1, and loose files named *.spb).
#pragma once

#include "graphics/surface.h"

#include <cstdint>
#include <span>

namespace velmor {

// Decodes an SPB stream into a new 24-bit surface. False when the stream is damaged: a zero
// width or height, fewer bits than the picture size needs, or a stream that ends early.
bool spb_decode(std::span<const uint8_t> data, Surface& out);

} // namespace velmor
