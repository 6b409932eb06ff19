// Surfaces, rectangles, the multiplication table, image records and the screen surfaces.
#include "graphics/surface.h"

#include "core/engine.h"
#include "graphics/screenshot.h"

#include <algorithm>
#include <cstring>

namespace velmor {

// Gives pictures their pixel memory and sets up the surfaces the screen is drawn from. Creation
// sizes a zeroed buffer with padded rows, and the cell measures of an image record are derived
// from its surface. For the screen, graphics_load_defaults has to run before
// create_screen_surfaces, because it zeroes the standing-image lines the latter computes.
// clear_screen in turn takes its size from the composition made there, and present_display passes
// the display buffer on to present_frame.
void Surface::create(int w, int h) {
    width = w;
    height = h;
    bits = 24;
    stride = static_cast<int>(surface_stride(w, 24));
    pixels.assign(static_cast<size_t>(stride) * static_cast<size_t>(h), 0);
}

void Surface::create_indexed(int w, int h) {
    width = w;
    height = h;
    bits = 8;
    // One byte per pixel, padded: a width of 5 gives (40 + 31) / 32 * 4 = 8 bytes per row.
    stride = static_cast<int>(surface_stride(w, 8));
    pixels.assign(static_cast<size_t>(stride) * static_cast<size_t>(h), 0);
    palette.fill(0);
}

void Surface::release() {
    width = height = stride = 0;
    bits = 24;
    pixels.clear();
    pixels.shrink_to_fit();
}

void Surface::fill(uint8_t blue, uint8_t green, uint8_t red) {
    // An 8-bit picture is left unchanged, since its rows hold one byte per pixel and not three.
    if (bits != 24) return;
    for (int y = 0; y < height; ++y) {
        uint8_t* p = row(y);
        for (int x = 0; x < width; ++x) {
            p[3 * x] = blue;
            p[3 * x + 1] = green;
            p[3 * x + 2] = red;
        }
    }
}

void convert_to_24(const Surface& in, Surface& out) {
    // Built apart from `out`, so `in` and `out` may be the same surface.
    Surface result;
    result.create(in.width, in.height);
    for (int y = 0; y < in.height; ++y) {
        const uint8_t* s = in.row(y);
        uint8_t* d = result.row(y);
        if (in.bits == 24) {
            std::memcpy(d, s, static_cast<size_t>(in.width) * 3);
            continue;
        }
        for (int x = 0; x < in.width; ++x) {
            uint32_t c = in.palette[s[x]];
            // The low palette byte is blue: 0x00102030 is stored as 0x30, 0x20, 0x10.
            d[3 * x] = static_cast<uint8_t>(c);
            d[3 * x + 1] = static_cast<uint8_t>(c >> 8);
            d[3 * x + 2] = static_cast<uint8_t>(c >> 16);
        }
    }
    out = std::move(result);
}

Rect intersect(const Rect& a, const Rect& b) {
    // Rectangles that don't meet give right < left or bottom < top, which empty() reports: columns
    // 0..9 and 20..29 give 20..9.
    return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
            std::min(a.bottom, b.bottom)};
}

Rect unite(const Rect& a, const Rect& b) {
    // Without these tests the 0 and -1 edges of an empty rectangle would stretch the result
    // towards the origin.
    if (a.empty()) return b;
    if (b.empty()) return a;
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
            std::max(a.bottom, b.bottom)};
}

const MulTable& mul_table() {
    static const MulTable table = [] {
        MulTable t{};
        // Full weight keeps a value (255 * 255 / 255 = 255); 128 * 128 / 255 truncates to 64.
        for (int b = 0; b < 256; ++b)
            for (int a = 0; a < 256; ++a) t[b][a] = static_cast<uint8_t>(a * b / 255);
        return t;
    }();
    return table;
}

ImageRecord::ImageRecord() = default;
ImageRecord::~ImageRecord() = default;
ImageRecord::ImageRecord(ImageRecord&&) noexcept = default;
ImageRecord& ImageRecord::operator=(ImageRecord&&) noexcept = default;

bool ImageRecord::has_picture() const {
    return surface && !surface->empty();
}

int ImageRecord::cell_width() const {
    // A cell count of 0 counts as one cell; leftover columns are dropped, so 100 pixels in 3 cells
    // give 33.
    return has_picture() ? surface->width / std::max(cell_count, 1) : 0;
}

int ImageRecord::visible_cell_width() const {
    return mode == Transparency::Alpha ? cell_width() / 2 : cell_width();
}

int ImageRecord::height() const {
    return has_picture() ? surface->height : 0;
}

void ImageRecord::release() {
    *this = ImageRecord();
}

void create_screen_surfaces(Engine& engine) {
    GraphicsState& g = engine.graphics;
    const int w = engine.script.screen_width, h = engine.script.screen_height;
    g.display.create(w, h);
    g.composition.create(w, h);
    g.work.create(128, 128);
    if (!g.background.surface) g.background.surface = std::make_unique<Surface>();
    g.background.surface->create(w, h);
    // A width of 640 gives centres 160, 320 and 480.
    g.standing_centre = {w / 4, w / 2, 3 * (w / 4)};
    g.base_line = h;
    g.dirty = Rect{};
}

void clear_screen(Engine& engine) {
    GraphicsState& g = engine.graphics;
    // This also drops the background's surface, so a new one is made below.
    g.game() = GraphicsGame{};
    g.background.surface = std::make_unique<Surface>();
    g.background.surface->create(g.composition.width, g.composition.height);
    g.composition.fill(0, 0, 0);
    g.display.fill(0, 0, 0);
    present_display(engine);
}

void present_display(Engine& engine) {
    present_frame(engine, engine.graphics.display.view());
}

void present_display(Engine& engine, const Rect& changed) {
    FrameView frame = engine.graphics.display.view();
    frame.changed = frame_area(changed);
    present_frame(engine, frame);
}

void graphics_load_defaults(Engine& engine) {
    engine.graphics.setup() = GraphicsSetup{};
}

} // namespace velmor
