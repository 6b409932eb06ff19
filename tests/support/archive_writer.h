// The engine's archive writers for the tests, and an SPB encoder (the engine only decodes SPB).
#pragma once

#include "archive/archive_writer.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace velmor::test {

using velmor::BitWriter;
using velmor::lzss_encode;
using velmor::make_simple_archive;
using velmor::make_vl2;
using velmor::make_vla;
using velmor::NamedData;
using velmor::put_be;
using velmor::put_le32;
using velmor::VlaFile;

// SPB encoder. `bgr` holds top-down rows of width * 3 bytes without padding.
inline std::string spb_encode(int width, int height, const std::vector<uint8_t>& bgr) {
    BitWriter bits;
    bits.put(static_cast<uint32_t>(width), 16);
    bits.put(static_cast<uint32_t>(height), 16);
    auto at = [&](int x, int y, int c) { return bgr[(static_cast<size_t>(y) * width + x) * 3 + c]; };
    for (int c = 0; c < 3; ++c) {
        int v = at(0, 0, c);
        bits.put(static_cast<uint32_t>(v), 8);
        int x = 1, y = 0, dir = 1;
        while (y < height) {
            int target[4];
            for (auto& t : target) {
                // Positions outside the picture (past the last row, or x = 1 of a one-pixel-wide
                // picture) take any value: repeat the running one.
                t = (y < height && x < width) ? at(x, y, c) : -1;
                x += dir;
                if (x < 0)
                    ++y, x = 0, dir = 1;
                else if (x >= width)
                    ++y, x = width - 1, dir = -1;
            }
            int d[4], k[4], need = 0, run = v;
            for (int i = 0; i < 4; ++i) {
                int goal = target[i] < 0 ? (run & 0xff) : target[i];
                d[i] = (goal - (run & 0xff)) & 0xff;
                if (d[i] > 127) d[i] -= 256;
                run += d[i];
                k[i] = d[i] > 0 ? 2 * d[i] - 1 : -2 * d[i];
                int m = 0;
                while ((k[i] >> m) != 0) ++m;
                need = std::max(need, m);
            }
            if (need == 0) {
                bits.put(0, 3);
            } else if (need <= 2) {
                bits.put(7, 3);
                bits.put(static_cast<uint32_t>(need - 1), 1);
            } else if (need <= 7) {
                bits.put(static_cast<uint32_t>(need - 2), 3);
            } else {
                bits.put(6, 3); // 8 bits: absolute values
            }
            for (int i = 0; i < 4; ++i) {
                if (need == 0) continue;
                if (need > 7) {
                    v = (v + d[i]) & 0xff;
                    bits.put(static_cast<uint32_t>(v), 8);
                } else {
                    v += d[i];
                    bits.put(static_cast<uint32_t>(k[i]), need);
                }
            }
        }
    }
    return bits.bytes();
}

} // namespace velmor::test
