// BMP files of 24-bit surfaces.
#include "graphics/bmp_writer.h"

namespace velmor {
namespace {

// Builds a BMP file in a string, field by field. Numbers go out low byte first whatever the
// machine's byte order, and the pixel bytes follow in one piece.
void put_le(std::string& out, uint32_t v, int bytes) {
    for (int k = 0; k < bytes; ++k) out += static_cast<char>((v >> (8 * k)) & 0xff);
}

} // namespace

std::string encode_bmp(const Surface& s) {
    std::string out;
    const auto size = static_cast<uint32_t>(s.pixels.size());
    out += "BM";
    put_le(out, 54 + size, 4);
    put_le(out, 0, 4);
    // The pixels start at 14 + 40 = 54, as there is no palette.
    put_le(out, 54, 4);
    put_le(out, 40, 4);
    put_le(out, static_cast<uint32_t>(s.width), 4);
    put_le(out, static_cast<uint32_t>(s.height), 4);
    put_le(out, 1, 2);
    put_le(out, 24, 2);
    put_le(out, 0, 4);
    put_le(out, size, 4);
    put_le(out, 2835, 4);
    put_le(out, 2835, 4);
    put_le(out, 0, 4);
    put_le(out, 0, 4);
    out.append(reinterpret_cast<const char*>(s.pixels.data()), s.pixels.size());
    return out;
}

} // namespace velmor
