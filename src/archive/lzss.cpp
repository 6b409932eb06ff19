// LZSS decoding with a 256-byte window that starts writing at position 239.
#include "archive/lzss.h"

#include "archive/bit_reader.h"

#include <algorithm>

namespace velmor {

namespace {
constexpr unsigned window_start = 239;
}

uint64_t lzss_max_output(uint64_t stored) {
    return stored * 8 / 13 * 17 + 1;
}

size_t lzss_decode(LzssWindow& window, std::span<const uint8_t> in, std::span<uint8_t> out) {
    std::fill(window.begin(), window.begin() + window_start, uint8_t{0x20});
    unsigned r = window_start;
    BitReader bits(in);
    size_t o = 0;
    // An item whose bits run past the input is dropped whole.
    while (o < out.size() && bits.bits_left() >= 9) {
        if (bits.read(1)) {
            auto b = static_cast<uint8_t>(bits.read(8));
            out[o++] = b;
            window[r] = b;
            r = (r + 1) & 0xff;
            continue;
        }
        if (bits.bits_left() < 12) break;
        unsigned p = bits.read(8);
        unsigned n = bits.read(4) + 2;
        // Bytes written during the copy are read by its later steps (runs of one byte).
        for (unsigned k = 0; k < n && o < out.size(); ++k) {
            uint8_t b = window[(p + k) & 0xff];
            out[o++] = b;
            window[r] = b;
            r = (r + 1) & 0xff;
        }
    }
    return o;
}

} // namespace velmor
