// SPB decoding: three colour planes, each a serpentine scan of 4-value groups of coded deltas.
#include "archive/bit_reader.h"
#include "graphics/image_decoders.h"

namespace velmor {

namespace {

// One colour plane; false when the bits run out.
bool decode_plane(BitReader& bits, Surface& out, int plane) {
    const int w = out.width, h = out.height;
    if (bits.bits_left() < 8) return false;
    uint32_t v = bits.read(8); // wraps freely: only the low 8 bits are ever stored
    out.row(0)[plane] = static_cast<uint8_t>(v);
    int x = 1, y = 0, dir = 1;
    while (y < h) {
        if (bits.bits_left() < 3) return false;
        uint32_t n = bits.read(3);
        int m = 0;
        if (n >= 1 && n <= 6) {
            m = static_cast<int>(n) + 2;
        } else if (n == 7) {
            if (bits.bits_left() < 1) return false;
            m = static_cast<int>(bits.read(1)) + 1;
        }
        for (int i = 0; i < 4; ++i) {
            if (m == 8) {
                if (bits.bits_left() < 8) return false;
                v = bits.read(8);
            } else if (m > 0) {
                if (bits.bits_left() < static_cast<uint64_t>(m)) return false;
                uint32_t k = bits.read(m);
                if (k & 1)
                    v += (k + 1) / 2;
                else
                    v -= k / 2;
            }
            // A picture one pixel wide starts its scan at x = 1, outside the row: that value is
            // consumed but not stored (writing it would land in the next row's memory).
            if (y < h && x < w) out.row(y)[3 * x + plane] = static_cast<uint8_t>(v);
            x += dir;
            if (x < 0) {
                ++y;
                x = 0;
                dir = 1;
            } else if (x >= w) {
                ++y;
                x = w - 1;
                dir = -1;
            }
        }
    }
    return true;
}

} // namespace

bool decode_spb(std::span<const uint8_t> data, Surface& out) {
    BitReader bits(data);
    if (bits.bits_left() < 32) return false;
    const uint32_t w = bits.read(16), h = bits.read(16);
    if (w == 0 || h == 0) return false;
    // Every group of four values costs at least 3 bits: a size the stream cannot fill is refused
    // before the surface is allocated.
    const uint64_t groups = (static_cast<uint64_t>(w) * h - 1) / 4;
    if (bits.bits_left() < 3 * (8 + 3 * groups)) return false;
    Surface picture;
    picture.create(static_cast<int>(w), static_cast<int>(h));
    for (int plane = 0; plane < 3; ++plane)
        if (!decode_plane(bits, picture, plane)) return false;
    out = std::move(picture);
    return true;
}

} // namespace velmor
