// The multiplication table every blend uses: entry [b][a] = a * b / 255, truncated.
#pragma once

#include <array>
#include <cstdint>

namespace velmor {

using MultiplicationTable = std::array<std::array<uint8_t, 256>, 256>;

// Built once; a constant afterwards, so blends are table look-ups with no division per pixel.
inline const MultiplicationTable& multiplication_table() {
    static const MultiplicationTable table = [] {
        MultiplicationTable t{};
        for (int b = 0; b < 256; ++b)
            for (int a = 0; a < 256; ++a) t[b][a] = static_cast<uint8_t>(a * b / 255);
        return t;
    }();
    return table;
}

} // namespace velmor
