// The kept frame and the PNG writer (libpng into memory, then one atomic file write).
#include "graphics/screenshot.h"

#include "core/atomic_file.h"
#include "core/engine.h"

#include <csetjmp>
#include <cstring>
#include <png.h>

namespace velmor {

// Counts the present first, then takes one of two ways: a platform that keeps the shown frame gets
// the caller's bytes directly, otherwise the kept copy is brought up to date and shown in their
// place. `frame` is passed by value, so resetting `changed` or redirecting `pixels` here does not
// reach the caller's own view.
void present_frame(Engine& engine, FrameView frame) {
    PresentedFrame& kept = engine.presented;
    ++kept.presents;
    if (engine.platform.keeps_shown_frame()) {
        // The window keeps the frame itself (converted as it is shown): no copy here.
        if (kept.width != frame.width || kept.height != frame.height || kept.stride != frame.stride) {
            kept.width = frame.width;
            kept.height = frame.height;
            kept.stride = frame.stride;
            // Bytes in the old layout must not stay behind under the new size. They are not filled
            // again on this path, since presented_frame_rgb asks the platform instead.
            kept.pixels->clear();
            frame.changed.reset();
        }
        engine.platform.present(frame);
        return;
    }
    const size_t bytes = static_cast<size_t>(frame.stride) * frame.height;
    std::vector<uint8_t>& pixels = *kept.pixels;
    // The size test also catches the very first frame and a buffer emptied earlier, where the
    // three numbers alone could match while there are no bytes to patch.
    if (kept.width != frame.width || kept.height != frame.height || kept.stride != frame.stride ||
        pixels.size() != bytes) {
        // A new size: nothing of the frame before stands, so everything is shown anew.
        kept.width = frame.width;
        kept.height = frame.height;
        kept.stride = frame.stride;
        pixels.assign(frame.pixels, frame.pixels + bytes);
        frame.changed.reset();
    } else {
        // Only what changed is copied: the rest of the kept frame is the same already.
        const FrameArea a = frame.changed_area();
        if (!a.empty()) {
            // From the area's top row on, each next one a stride lower in memory.
            size_t at =
                static_cast<size_t>(frame.height - 1 - a.y) * frame.stride + static_cast<size_t>(a.x) * 3;
            // For a 640 x 480 frame with stride 1920 and an area at (10, 20) of 5 x 2 pixels, `at`
            // starts at 459 * 1920 + 30 = 881310, 15 bytes are copied, and the next row is at
            // 879390. When the area reaches the bottom row, the last subtraction wraps below zero,
            // but the loop has ended by then.
            const size_t n = static_cast<size_t>(a.width) * 3, step = static_cast<size_t>(frame.stride);
            for (int j = 0; j < a.height; ++j, at -= step)
                std::memcpy(pixels.data() + at, frame.pixels + at, n);
        }
    }
    // The platform is shown the kept copy, which is complete even when only a small area was
    // copied into it.
    frame.pixels = pixels.data();
    engine.platform.present(frame);
}

// Applies the same layout tests as present_frame, so a non-null result means the buffer can be
// patched in place. On nullptr the caller has to go through present_frame, which sets up the copy.
// The pointer lasts only until the kept vector is resized or replaced.
uint8_t* kept_frame_like(Engine& engine, const FrameView& frame) {
    PresentedFrame& kept = engine.presented;
    if (engine.platform.keeps_shown_frame() || kept.width != frame.width || kept.height != frame.height ||
        kept.stride != frame.stride ||
        kept.pixels->size() != static_cast<size_t>(frame.stride) * frame.height)
        return nullptr;
    return kept.pixels->data();
}

// Copies and checks nothing: it belongs after a kept_frame_like call that returned a buffer for
// this same layout. Without that, the platform would get a pointer that does not fit the frame's
// width, height and stride.
void present_kept_frame(Engine& engine, FrameView frame) {
    ++engine.presented.presents;
    frame.pixels = engine.presented.pixels->data();
    engine.platform.present(frame);
}

bool presented_frame_rgb(const Engine& engine, std::vector<uint8_t>& rgb, int& width, int& height) {
    if (engine.platform.keeps_shown_frame()) return engine.platform.shown_frame_rgb(rgb, width, height);
    const PresentedFrame& f = engine.presented;
    // An empty buffer means no frame has been copied yet; `rgb`, `width` and `height` are left as
    // they were.
    if (f.pixels->empty()) return false;
    width = f.width;
    height = f.height;
    rgb.resize(static_cast<size_t>(f.width) * f.height * 3);
    for (int y = 0; y < f.height; ++y) {
        // The source is bottom-up with padded rows, the result top-down without padding. With
        // height 480, output row 0 is read from stored row 479; with width 5, 15 bytes are taken
        // from each 16-byte row.
        const uint8_t* src = f.pixels->data() + static_cast<size_t>(f.height - 1 - y) * f.stride;
        uint8_t* dst = rgb.data() + static_cast<size_t>(y) * f.width * 3;
        for (int x = 0; x < f.width; ++x) {
            // Blue and red change places, green stays.
            dst[3 * x] = src[3 * x + 2];
            dst[3 * x + 1] = src[3 * x + 1];
            dst[3 * x + 2] = src[3 * x];
        }
    }
    return true;
}

bool write_screenshot(const Engine& engine, const std::string& path, std::string* error) {
    std::vector<uint8_t> rgb;
    int width = 0, height = 0;
    if (!presented_frame_rgb(engine, rgb, width, height)) {
        if (error) *error = "nothing has been displayed yet";
        return false;
    }
    return write_png_rgb(path, rgb.data(), width, height, error);
}

namespace {

// The encoding alone, apart from everything with a destructor: libpng's error jump skips them.
bool encode_png(const uint8_t* rgb, int width, int height, bool fast, png_text* text, int text_count,
                std::string& encoded, std::string* error) {
    // Either creation can fail on its own, so both are tested together and the destroy call takes
    // whatever exists.
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_write_struct(&png, &info);
        if (error) *error = "out of memory";
        return false;
    }
    // libpng reports errors by jumping back here, so this has to stand before the calls that
    // write. `png` and `info` are not changed between this point and a jump, which keeps their
    // values valid for the cleanup.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        if (error) *error = "cannot encode PNG";
        return false;
    }
    png_set_write_fn(
        png, &encoded,
        [](png_structp p, png_bytep data, png_size_t n) {
            // No exception may unwind through libpng: a failed append ends the encoding its own way.
            bool appended = false;
            try {
                static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<const char*>(data), n);
                appended = true;
            } catch (...) {
            }
            // Raised only after the catch block has been left, so the jump does not skip the end
            // of a caught exception.
            if (!appended) png_error(p, "out of memory");
        },
        nullptr);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // Both settings have to be made before the header and rows are written, as they shape the
    // compressed stream from its start.
    if (fast) {
        png_set_compression_level(png, 1);
        png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    }
    // Set before png_write_info, which puts the text ahead of the pixel data; read_png_text gives
    // up at the first IDAT and would not find it later in the file.
    if (text_count > 0) png_set_text(png, info, text, text_count);
    png_write_info(png, info);
    // Rows are packed without padding: at width 640, row 2 starts at byte 3840. That is the layout
    // presented_frame_rgb produces.
    for (int y = 0; y < height; ++y)
        png_write_row(png, const_cast<png_bytep>(rgb + static_cast<size_t>(y) * width * 3));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

bool write_png_rgb(const std::string& path, const uint8_t* rgb, int width, int height, std::string* error,
                   const PngOptions& options) {
    // These entries only point into the strings of `options.text`, which must stay unchanged until
    // encode_png returns.
    std::vector<png_text> text(options.text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        text[i].compression = PNG_TEXT_COMPRESSION_NONE;
        text[i].key = const_cast<png_charp>(options.text[i].first.c_str());
        text[i].text = const_cast<png_charp>(options.text[i].second.c_str());
        text[i].text_length = options.text[i].second.size();
    }
    std::string encoded;
    // The whole picture is encoded in memory first, so a failed encoding returns before anything
    // is written to `path`.
    if (!encode_png(rgb, width, height, options.fast, text.data(), static_cast<int>(text.size()), encoded,
                    error))
        return false;
    return write_file_atomic(path, encoded, error, WriteMode::Always, options.sync);
}

// Returns the first matching chunk; on every false return `text` keeps its former value.
bool read_png_text(const std::string& path, const std::string& keyword, std::string& text) {
    std::string bytes;
    if (!read_whole_file(path, bytes)) return false;
    // The chunks before the pixels: a walk over the lengths, checked against the file's size.
    static constexpr char signature[] = "\x89PNG\r\n\x1a\n";
    // A file shorter than eight bytes compares unequal here, so it needs no length test of its
    // own.
    if (bytes.compare(0, 8, signature, 8) != 0) return false;
    size_t at = 8;
    // Each chunk has 12 bytes around its data: length, type and checksum, four each. The loop
    // condition also keeps the subtraction in the length check below from wrapping.
    while (at + 12 <= bytes.size()) {
        const auto* p = reinterpret_cast<const uint8_t*>(bytes.data() + at);
        const size_t length = (size_t{p[0]} << 24) | (size_t{p[1]} << 16) | (size_t{p[2]} << 8) | p[3];
        if (length > bytes.size() - at - 12) return false;
        const std::string_view type(bytes.data() + at + 4, 4);
        const std::string_view data(bytes.data() + at + 8, length);
        if (type == "IDAT" || type == "IEND") return false;
        // The byte after the keyword must be the zero separator, so "Title" does not match a chunk
        // named "Titles". The size test comes first because that byte is then read.
        if (type == "tEXt" && data.size() > keyword.size() && data.substr(0, keyword.size()) == keyword &&
            data[keyword.size()] == '\0') {
            text.assign(data.substr(keyword.size() + 1));
            return true;
        }
        // A 13-byte IHDR at offset 8 leads to the next chunk at 33.
        at += length + 12;
    }
    return false;
}

} // namespace velmor
