// Fuzzes the picture decoders: BMP, packed DIB, PNG (plain and in the alpha layout), JPEG, SPB
// and GIF.
//
// The first byte picks the decoder, so each run spends its time in one of them and a seed of one
// format is mutated for that format: low 3 bits 0 BMP, 1 DIB, 2 PNG, 3 PNG alpha layout, 4 JPEG,
// 5 SPB, 6 GIF, 7 every decoder on the same bytes; bits 3-4 give the alpha layout's cell count
// (1-4). A DIB input is a 16-bit little-endian length of the info block, the block, then the bits.
// The rest of the input is the file. make_image_corpus.py writes seeds in this layout.
#include "graphics/image_decoders.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

using namespace velmor;

namespace {

// The CRC-32 of PNG chunks (zlib's), bit by bit: inputs are small.
uint32_t crc32_of(const uint8_t* p, size_t n) {
    uint32_t crc = 0xffffffffu;
    for (size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int k = 0; k < 8; ++k) crc = crc >> 1 ^ (0xedb88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

void check(bool decoded, const Surface& s) {
    if (!decoded) return;
    if (s.width <= 0 || s.height <= 0 || s.stride != surface_stride(s.width, s.bits) ||
        s.pixels.size() != static_cast<size_t>(s.stride) * static_cast<size_t>(s.height))
        __builtin_trap();
}

// libpng refuses a chunk whose CRC does not match, so nearly every mutation of a PNG would stop
// at its first damaged chunk: a copy with the CRCs mended lets the mutations reach the chunk
// parsers and the inflater. (The stored CRCs are tested by the unchanged bytes in mode 7.)
std::vector<uint8_t> mend_png_crcs(std::span<const uint8_t> file) {
    std::vector<uint8_t> out(file.begin(), file.end());
    size_t at = 8;
    while (out.size() >= at + 12) {
        const uint8_t* p = out.data() + at;
        const uint32_t length = uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
        if (length > out.size() - at - 12) break;
        const uint32_t crc = crc32_of(p + 4, length + 4);
        uint8_t* c = out.data() + at + 8 + length;
        c[0] = static_cast<uint8_t>(crc >> 24);
        c[1] = static_cast<uint8_t>(crc >> 16);
        c[2] = static_cast<uint8_t>(crc >> 8);
        c[3] = static_cast<uint8_t>(crc);
        at += 12 + length;
    }
    return out;
}

void png(std::span<const uint8_t> file, bool alpha, int cells) {
    Surface s;
    const std::vector<uint8_t> mended = mend_png_crcs(file);
    const bool ok = decode_png(mended, s, alpha, cells);
    check(ok, s);
    if (ok && alpha && s.width % 2) __builtin_trap();
}

void dib(std::span<const uint8_t> in) {
    if (in.size() < 2) return;
    const size_t info = std::min<size_t>(in[0] | in[1] << 8, in.size() - 2);
    Surface s;
    check(decode_dib(in.subspan(2, info), in.subspan(2 + info), s), s);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const int mode = data[0] & 7;
    const int cells = 1 + (data[0] >> 3 & 3);
    const std::span<const uint8_t> file(data + 1, size - 1);
    Surface s;
    switch (mode) {
    case 0:
        check(decode_bmp(file, s), s);
        break;
    case 1:
        dib(file);
        break;
    case 2:
        png(file, false, 1);
        break;
    case 3:
        png(file, true, cells);
        break;
    case 4:
        check(decode_jpeg(file, s), s);
        break;
    case 5:
        check(decode_spb(file, s), s);
        break;
    case 6:
        check(decode_gif(file, s), s);
        break;
    default:
        check(decode_bmp(file, s), s);
        check(decode_png(file, s, cells > 1, cells), s);
        check(decode_jpeg(file, s), s);
        check(decode_spb(file, s), s);
        check(decode_gif(file, s), s);
    }
    return 0;
}
