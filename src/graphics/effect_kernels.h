// The per-row blends of the cross-fade and the soft mask fade, the hot loops of the effects.
#pragma once

#include <cstdint>

namespace velmor {

// For the byte offsets i in [begin, end) of one row whose parity is `parity` (0 even, 1 odd):
// out[i] = T[fresh[i]][v] + T[old[i]][255 - v]. The other bytes are left alone.
void cross_fade_row(uint8_t* out, const uint8_t* fresh, const uint8_t* old, int begin, int end, int parity,
                    int v);

// For every byte i in [begin, end): a = v - mask[i] limited to 0..255,
// out[i] = T[fresh[i]][a] + T[old[i]][255 - a] (the old byte at a = 0, the new one at a = 255).
void soft_mask_row(uint8_t* out, const uint8_t* fresh, const uint8_t* old, const uint8_t* mask, int begin,
                   int end, int v);

} // namespace velmor
