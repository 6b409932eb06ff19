// The BMP reader: every uncompressed depth and header layout, checked against the file's bytes.
#include "graphics/image_decoders.h"

#include <algorithm>
#include <cstring>

namespace velmor {
namespace {

// Turns an uncompressed BMP, either a whole file or an info header with separate pixel bytes, into
// a Surface. Both entry points parse the header first, fill the palette of a temporary Surface for
// depths up to 8 bits, and pass the pixel bytes to decode_pixels, which copies that palette into
// the picture it builds. The order matters: read_header limits the depth, the sides and the pixel
// count, and the later shifts, products and allocations rely on those limits. The caller's surface
// is assigned only after the last step has succeeded.
uint32_t le16(const uint8_t* p) {
    return static_cast<uint32_t>(p[0] | p[1] << 8);
}
uint32_t le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

constexpr uint32_t bi_rgb = 0, bi_bitfields = 3, bi_alphabitfields = 6;

// One channel of a bit-field pixel scaled to 8 bits.
struct Field {
    uint32_t mask = 0;
    int shift = 0, width = 0;
    // Takes the lowest set bit as the shift and counts the set bits that adjoin it: 0x07e0 gives
    // shift 5 and width 6. A zero mask must return early, as the first loop would never find a bit
    // to stop at.
    explicit Field(uint32_t m) : mask(m) {
        if (!m) return;
        while (!((m >> shift) & 1)) ++shift;
        while (width < 32 - shift && ((m >> (shift + width)) & 1)) ++width;
    }
    uint8_t get(uint32_t v) const {
        // A channel without a mask reads as 0; this also keeps the divisor below from being 0.
        if (!width) return 0;
        uint32_t c = (v & mask) >> shift;
        uint32_t max = width >= 32 ? 0xffffffffu : (1u << width) - 1;
        // Maps 0..max onto 0..255, rounding down: 16 in a 5-bit channel gives 16 * 255 / 31 = 131.
        // The product is 64-bit because a wide channel times 255 overflows 32 bits.
        return static_cast<uint8_t>(static_cast<uint64_t>(c) * 255 / max);
    }
};

struct Header {
    int64_t width = 0, height = 0;
    bool top_down = false;
    int bits = 0;
    uint32_t compression = bi_rgb;
    uint32_t colors_used = 0;
    uint32_t masks[3] = {0, 0, 0}; // red, green, blue
    size_t header_size = 0;        // info header plus bit-field masks stored after it
    size_t palette_entry = 4;      // 3 in OS/2 core headers
};

bool read_header(std::span<const uint8_t> info, Header& h) {
    if (info.size() < 12) return false;
    const uint8_t* p = info.data();
    const uint32_t size = le32(p);
    // The size the header claims must fit the bytes at hand, since the field reads below depend on
    // it.
    if (size < 12 || size > info.size()) return false;
    h.header_size = size;
    if (size == 12) { // OS/2 core header
        h.width = le16(p + 4);
        h.height = le16(p + 6);
        h.bits = static_cast<int>(le16(p + 10));
        h.palette_entry = 3;
    } else {
        if (size < 40) return false;
        h.width = static_cast<int32_t>(le32(p + 4));
        const int32_t height = static_cast<int32_t>(le32(p + 8));
        h.top_down = height < 0;
        // Widened before the sign change, because the lowest 32-bit value has no positive
        // counterpart in 32 bits.
        h.height = h.top_down ? -static_cast<int64_t>(height) : height;
        h.bits = static_cast<int>(le16(p + 14));
        h.compression = le32(p + 16);
        h.colors_used = le32(p + 32);
        if (h.compression == bi_bitfields || h.compression == bi_alphabitfields) {
            // The masks follow a 40-byte header; later headers hold them inside.
            if (size == 40) {
                if (info.size() < 52) return false;
                // Three 4-byte masks after the 40 bytes move the start of the palette or pixels to
                // 52.
                h.header_size = 52;
            } else if (size < 52) {
                return false;
            }
            for (int i = 0; i < 3; ++i) h.masks[i] = le32(p + 40 + 4 * i);
        }
    }
    // The plane count sits at offset 8 in the core header and at 12 in the longer ones.
    if (le16(p + (size == 12 ? 8 : 12)) != 1) return false; // planes
    if (h.width <= 0 || h.height <= 0 || h.width > max_picture_side || h.height > max_picture_side ||
        h.width * h.height > max_picture_pixels)
        return false;
    switch (h.bits) {
    case 1:
    case 4:
    case 8:
    case 24:
        return h.compression == bi_rgb;
    case 16:
    case 32:
        if (h.compression == bi_rgb) {
            if (h.bits == 16) {
                // Without stored masks, 16-bit pixels hold five bits per channel and the top bit
                // is ignored.
                h.masks[0] = 0x7c00;
                h.masks[1] = 0x03e0;
                h.masks[2] = 0x001f;
            } else {
                h.masks[0] = 0xff0000;
                h.masks[1] = 0x00ff00;
                h.masks[2] = 0x0000ff;
            }
            return true;
        }
        return h.compression == bi_bitfields || h.compression == bi_alphabitfields;
    default:
        return false;
    }
}

// Reads the colour table of an indexed picture; `info` ends where the pixel bits could start.
bool read_palette(std::span<const uint8_t> table, const Header& h, Surface& out) {
    const uint32_t max_entries = 1u << h.bits;
    uint32_t entries = h.colors_used ? std::min(h.colors_used, max_entries) : max_entries;
    // The depth is 1, 4 or 8 here, so at most 256 entries are wanted; an 8-bit table of 4-byte
    // entries needs 1024 bytes.
    if (table.size() < entries * h.palette_entry) {
        // Files that announce a full table but store fewer entries keep what is there.
        entries = static_cast<uint32_t>(table.size() / h.palette_entry);
        if (!entries) return false;
    }
    for (uint32_t i = 0; i < entries; ++i) {
        const uint8_t* e = table.data() + i * h.palette_entry;
        // Entries are stored blue, green, red and packed with red highest: bytes 10, 20, 30 (hex)
        // become 0x302010. A fourth byte is ignored.
        out.palette[i] = static_cast<uint32_t>(e[2]) << 16 | static_cast<uint32_t>(e[1]) << 8 | e[0];
    }
    return true;
}

bool decode_pixels(const Header& h, std::span<const uint8_t> bits, Surface& out) {
    const int w = static_cast<int>(h.width), ht = static_cast<int>(h.height);
    const int64_t stride = surface_stride(h.width, h.bits);
    // The last row needs only its pixel bytes, not its padding.
    const int64_t last_row = (h.width * h.bits + 7) / 8;
    // This one test covers the whole loop below, which reads rows without further checks. At 1
    // bit, a last row 10 pixels wide needs (10 + 7) / 8 = 2 bytes.
    if (static_cast<int64_t>(bits.size()) < stride * (h.height - 1) + last_row) return false;
    const bool indexed = h.bits <= 8;
    Surface pic;
    if (indexed) {
        pic.create_indexed(w, ht);
        // The palette comes in through `out`, so callers must have read it before this call.
        pic.palette = out.palette;
    } else {
        pic.create(w, ht);
    }
    Field red(h.masks[0]), green(h.masks[1]), blue(h.masks[2]);
    for (int y = 0; y < ht; ++y) {
        // Rows are stored bottom first unless the height was negative: with 10 rows, y = 0 reads
        // file row 9.
        const int file_row = h.top_down ? y : ht - 1 - y;
        const uint8_t* s = bits.data() + static_cast<size_t>(file_row) * static_cast<size_t>(stride);
        uint8_t* d = pic.row(y);
        switch (h.bits) {
        case 1:
            // The leftmost pixel is the highest bit of its byte; in the 4-bit case it is the high
            // half.
            for (int x = 0; x < w; ++x) d[x] = (s[x >> 3] >> (7 - (x & 7))) & 1;
            break;
        case 4:
            for (int x = 0; x < w; ++x) d[x] = (s[x >> 1] >> ((x & 1) ? 0 : 4)) & 15;
            break;
        case 8:
            std::memcpy(d, s, static_cast<size_t>(w));
            break;
        case 24:
            std::memcpy(d, s, static_cast<size_t>(w) * 3);
            break;
        default:
            for (int x = 0; x < w; ++x) {
                const uint32_t v = h.bits == 16 ? le16(s + 2 * x) : le32(s + 4 * x);
                d[3 * x] = blue.get(v);
                d[3 * x + 1] = green.get(v);
                d[3 * x + 2] = red.get(v);
            }
        }
    }
    out = std::move(pic);
    return true;
}

} // namespace

bool decode_bmp(std::span<const uint8_t> file, Surface& out) {
    if (file.size() < 14 + 12 || file[0] != 'B' || file[1] != 'M') return false;
    Header h;
    if (!read_header(file.subspan(14), h)) return false;
    const size_t table_start = 14 + h.header_size;
    size_t bits_start = table_start;
    Surface result;
    if (h.bits <= 8) {
        // The colour count is capped as in read_palette, so an oversized count cannot push the
        // computed start of the pixels too far.
        const uint32_t entries = h.colors_used ? std::min(h.colors_used, 1u << h.bits) : 1u << h.bits;
        bits_start = table_start + static_cast<size_t>(entries) * h.palette_entry;
    }
    // The bits offset of the file header is honoured when it points past the headers; writers
    // that pad the colour table or leave a gap rely on it.
    const uint32_t offset = le32(file.data() + 10);
    // An offset inside the headers, or at or past the end of the file, is ignored and the computed
    // start stays.
    if (offset >= table_start && offset < file.size()) bits_start = offset;
    if (bits_start > file.size()) return false;
    // The table ends where the pixels start, so an early pixel offset shortens it and read_palette
    // keeps fewer entries.
    if (h.bits <= 8 && !read_palette(file.subspan(table_start, bits_start - table_start), h, result))
        return false;
    return decode_pixels(h, file.subspan(bits_start), result) && (out = std::move(result), true);
}

bool decode_dib(std::span<const uint8_t> info, std::span<const uint8_t> bits, Surface& out) {
    Header h;
    if (!read_header(info, h)) return false;
    Surface result;
    // header_size already includes masks stored after a 40-byte header, so the table starts behind
    // them.
    if (h.bits <= 8 && !read_palette(info.subspan(h.header_size), h, result)) return false;
    return decode_pixels(h, bits, result) && (out = std::move(result), true);
}

} // namespace velmor
