// A minimal reader for the window background picture: uncompressed 24-bit BMP files.
#include "text/window_image.h"

#include "core/atomic_file.h"
#include "core/engine.h"

#include <cstring>

namespace velmor {
namespace {

// Builds the value low byte first. The casts through unsigned char keep a byte of 0x80 or more
// from being sign-extended into the higher bytes. There is no bounds check: at + 3 must lie inside
// b.
uint32_t le32(const std::string& b, size_t at) {
    return static_cast<uint32_t>(static_cast<unsigned char>(b[at])) |
           static_cast<uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}

} // namespace

bool load_window_image(Engine& engine, std::string_view tag, Surface& out) {
    // ":c;name" and similar: the options end at the ';'.
    if (!tag.empty() && tag[0] == ':') {
        size_t semi = tag.find(';');
        // Without a ';' the name becomes empty rather than keeping the options.
        tag = semi == std::string_view::npos ? std::string_view() : tag.substr(semi + 1);
    }
    auto path = engine.game_files.find_file(tag);
    std::string bytes;
    // The order matters: the path is tested before it is dereferenced, and the 54-byte minimum
    // comes before the header reads, the last of which ends at byte 33.
    if (!path || !read_whole_file(*path, bytes) || bytes.size() < 54 || bytes[0] != 'B' || bytes[1] != 'M')
        return false;
    const uint32_t offset = le32(bytes, 10);
    const auto width = static_cast<int32_t>(le32(bytes, 18));
    const auto height = static_cast<int32_t>(le32(bytes, 22));
    // The four bytes at 28 hold two 16-bit fields; the mask keeps the lower one, the bit count.
    const uint32_t bits = le32(bytes, 28) & 0xffff, compression = le32(bytes, 30);
    if (bits != 24 || compression != 0 || width <= 0 || height == 0 || width > 16384 || height > 16384 ||
        height < -16384)
        return false;
    const int h = height < 0 ? -height : height;
    // File rows are padded to a multiple of four bytes: width 5 gives 15 bytes of pixels and a
    // stride of 16.
    const size_t stride = (static_cast<size_t>(width) * 3 + 3) & ~size_t{3};
    // Comparing the offset first keeps the unsigned subtraction from wrapping round.
    if (offset > bytes.size() || bytes.size() - offset < stride * static_cast<size_t>(h)) return false;
    // Every check is behind this point, so a failed load leaves `out` as it was.
    out.create(width, h);
    for (int y = 0; y < h; ++y) {
        // Bottom-up files store the top row last; top-down ones (negative height) first.
        int file_row = height > 0 ? h - 1 - y : y;
        std::memcpy(out.row(y), bytes.data() + offset + stride * static_cast<size_t>(file_row),
                    static_cast<size_t>(width) * 3);
    }
    return true;
}

} // namespace velmor
