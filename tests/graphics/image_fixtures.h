// Writers of small test pictures (BMP of every depth, PNG, JPEG), golden-picture comparison and a
// game run on a folder that holds such pictures.
#pragma once

#include "core/engine.h"
#include "support/test_support.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace velmor::test {

// A colour as 0xRRGGBB; pictures are given top-down, row by row.
using Pixels = std::vector<uint32_t>;

Pixels solid(int w, int h, uint32_t rgb);
// Columns of `cells` equal parts, cell i in colours[i].
Pixels strip(int w, int h, const std::vector<uint32_t>& colours);

struct BmpOptions {
    int bits = 24; // 1, 4, 8, 16, 24 or 32
    bool top_down = false;
    bool bitfields = false; // 16 bits: 565 masks; 32 bits: explicit masks
    int colors_used = 0;    // indexed pictures: table entries stored (0 = all)
    int gap = 0;            // bytes between the colour table and the bits (the offset says where)
};
// Indexed depths take the distinct colours of the picture as the palette, in order of first use.
std::string make_bmp(int w, int h, const Pixels& pixels, const BmpOptions& options = {});
// `alpha` 0..255 per pixel when given (opaque otherwise).
std::string make_png(int w, int h, const Pixels& pixels, const std::vector<uint8_t>& alpha = {});
// One bit a pixel, every pixel black or white: the smallest files a picture of that size has.
std::string make_png_1bit(int w, int h, bool white);
std::string make_jpeg(int w, int h, const Pixels& pixels, bool grey = false);

// The picture the platform shows now, top-down RGB.
struct Frame {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    uint32_t at(int x, int y) const;
};
Frame shown_frame(Engine& engine);
Frame read_png_frame(const std::filesystem::path& path);

// Compares with <folder>/<name>.png (folder relative to the source tree) pixel by pixel. On a difference the actual
// picture is written to the test temp folder as <name>.actual.png and its path is printed.
// VELMOR_UPDATE_GOLDEN=1 writes the golden file instead.
void expect_golden(const std::string& name, const Frame& frame,
                   const std::string& folder = "tests/graphics/golden");

// A game folder with files, run through the outer loop on the headless platform.
using PictureRun = GameRun;
using Files = FileList;
std::unique_ptr<PictureRun> run_pictures(const Files& files, const std::string& script_utf8,
                                         const std::string& input = "");

} // namespace velmor::test
