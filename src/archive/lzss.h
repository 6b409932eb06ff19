// The LZSS decoder of compressed archive entries (compression kind 2).
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace velmor {

using LzssWindow = std::array<uint8_t, 256>;

// Decodes `in` into `out`, writing at most out.size() bytes, and returns how many were written.
// The window's bytes 0..238 are reset to spaces; 239..255 keep what the previous decode left,
// which is why the window is engine-wide state and not local to one call.
size_t lzss_decode(LzssWindow& window, std::span<const uint8_t> in, std::span<uint8_t> out);

// The most bytes `stored` input bytes can decode to (every item a 17-byte copy in 13 bits): an
// entry claiming more is damaged, and its unpacked size must not decide an allocation.
uint64_t lzss_max_output(uint64_t stored);

} // namespace velmor
