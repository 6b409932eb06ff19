// The JPEG reader through libjpeg-turbo: decodes straight into the bottom-up 24-bit rows.
#include "graphics/image_decoders.h"

#include <jpeglib.h>

#include <csetjmp>
#include <cstdio>
#include <vector>

namespace velmor {
namespace {

struct ErrorJump {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

void error_exit(j_common_ptr info) {
    std::longjmp(reinterpret_cast<ErrorJump*>(info->err)->jump, 1);
}
void no_output(j_common_ptr) {}

// Damaged progressive files can hold thousands of scans that each cost a full pass.
constexpr int max_scans = 256;
void count_scans(j_common_ptr info) {
    auto* d = reinterpret_cast<j_decompress_ptr>(info);
    if (d->input_scan_number > max_scans) error_exit(info);
}

// Owns the decompressor; destroyed on every way out, after any longjmp has landed.
struct Decompressor {
    jpeg_decompress_struct info{};
    ErrorJump error{};
    jpeg_progress_mgr progress{};
    std::vector<unsigned char> cmyk_row;
    bool created = false;
    ~Decompressor() {
        if (created) jpeg_destroy_decompress(&info);
    }
};

// Everything that may longjmp runs here; the function holds no objects with destructors.
bool run(Decompressor& d, std::span<const uint8_t> file, Surface& pic) {
    d.info.err = jpeg_std_error(&d.error.manager);
    d.error.manager.error_exit = error_exit;
    d.error.manager.output_message = no_output;
    if (setjmp(d.error.jump)) return false;
    jpeg_create_decompress(&d.info);
    d.created = true;
    d.progress.progress_monitor = count_scans;
    d.info.progress = &d.progress;
    d.info.mem->max_memory_to_use = 512L * 1024 * 1024;
    jpeg_mem_src(&d.info, file.data(), static_cast<unsigned long>(file.size()));
    if (jpeg_read_header(&d.info, TRUE) != JPEG_HEADER_OK) return false;
    const int64_t w = d.info.image_width, h = d.info.image_height;
    if (w <= 0 || h <= 0 || w > max_picture_side || h > max_picture_side || w * h > max_picture_pixels)
        return false;
    // Every 8x8 block of Huffman-coded data takes at least one bit, so a header announcing more
    // blocks than the file has bits is refused before the picture is allocated. Arithmetic
    // coding can go below a bit a block; it gets a wider bound.
    const int64_t blocks = ((w + 7) / 8) * ((h + 7) / 8);
    if (blocks > static_cast<int64_t>(file.size()) * 8 * (d.info.arith_code ? 64 : 1)) return false;
    const bool cmyk = d.info.jpeg_color_space == JCS_CMYK || d.info.jpeg_color_space == JCS_YCCK;
    d.info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGR;
    jpeg_start_decompress(&d.info);
    if (static_cast<int64_t>(d.info.output_width) != w || static_cast<int64_t>(d.info.output_height) != h)
        return false;
    pic.create(static_cast<int>(w), static_cast<int>(h));
    if (cmyk) d.cmyk_row.resize(static_cast<size_t>(w) * 4);
    while (d.info.output_scanline < d.info.output_height) {
        const int y = static_cast<int>(d.info.output_scanline);
        uint8_t* row = pic.row(y);
        JSAMPROW target = cmyk ? d.cmyk_row.data() : row;
        if (jpeg_read_scanlines(&d.info, &target, 1) != 1) return false;
        if (cmyk) {
            // Adobe writes CMYK inverted: each byte is already 255 - ink.
            for (int64_t x = 0; x < w; ++x) {
                const unsigned char* c = d.cmyk_row.data() + 4 * x;
                const unsigned k = c[3];
                row[3 * x] = static_cast<uint8_t>(c[2] * k / 255);
                row[3 * x + 1] = static_cast<uint8_t>(c[1] * k / 255);
                row[3 * x + 2] = static_cast<uint8_t>(c[0] * k / 255);
            }
        }
    }
    jpeg_finish_decompress(&d.info);
    return true;
}

} // namespace

bool decode_jpeg(std::span<const uint8_t> file, Surface& out) {
    if (file.size() < 4 || file[0] != 0xff || file[1] != 0xd8) return false;
    Decompressor d;
    Surface pic;
    if (!run(d, file, pic)) return false;
    out = std::move(pic);
    return true;
}

} // namespace velmor
