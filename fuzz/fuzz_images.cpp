// Fuzzes the picture decoders: BMP, PNG (plain and in the alpha layout), JPEG, SPB and GIF.
#include "graphics/image_decoders.h"

#include <cstddef>
#include <cstdint>

using namespace velmor;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> bytes(data, size);
    Surface s;
    if (decode_bmp(bytes, s) && (s.width <= 0 || s.height <= 0)) __builtin_trap();
    if (size > 8) {
        // The first byte picks how the PNG is cut into cells, as a tag would.
        const int cells = 1 + data[size - 1] % 4;
        decode_png(bytes, s);
        decode_png(bytes, s, true, cells);
    }
    if (decode_jpeg(bytes, s) && s.pixels.size() != static_cast<size_t>(s.stride) * s.height)
        __builtin_trap();
    if (decode_spb(bytes, s) && s.pixels.size() != static_cast<size_t>(s.stride) * s.height) __builtin_trap();
    if (decode_gif(bytes, s) && s.pixels.size() != static_cast<size_t>(s.stride) * s.height) __builtin_trap();
    return 0;
}
