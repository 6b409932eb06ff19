// The image tag: the text naming a picture with its colour filters, transparency, cells and source.
#pragma once

#include "graphics/image_record.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velmor {

struct Engine;

enum class TagSource : uint8_t {
    File,   // a file name, looked up loose then in the archives
    Blank,  // `*`: a 1x1 black picture
    Fill,   // `>W,H,#rrggbb...`: solid cells
    String, // `:s`: text rendered once per colour
};

inline constexpr size_t max_fill_colors = 32;
inline constexpr size_t max_string_colors = 11;

struct ImageTag {
    TagSource source = TagSource::File;
    std::string file; // File: the name; String: the text
    Transparency mode = Transparency::LeftUp;
    uint32_t key_color = 0; // 0xRRGGBB
    int32_t key_index = 0;
    bool key_is_index = false;
    std::string mask; // `:m`: the mask's own tag

    // Animation: without an animation part one cell that never moves.
    int32_t cells = 1;
    int32_t cell_wait = 0;
    std::vector<int32_t> waits; // when cell_wait is -1
    int32_t loop_mode = 0;

    // Colour filters: -1 = not given.
    int32_t brightness = -1;
    int32_t filter_red = -1, filter_green = -1, filter_blue = -1;

    // Fill
    int32_t fill_width = 0, fill_height = 0;
    std::vector<uint32_t> colors; // Fill cells, or String colours (0xRRGGBB)

    // String sprite layout; absent = the message window's current size and pitch.
    bool string_layout = false;
    int32_t char_width = 0, char_height = 0, char_gap = 0;
    bool style_given = false;
    int32_t style = 0;
};

// Parses a tag (cp932). Tag errors go through the Error report: "タグの指定がおかしいです。"
// (title "タグエラー") for malformed options, cells of 0 and fills of no area, and the messages of
// fills and string sprites.
void parse_image_tag(Engine& engine, std::string_view tag, Transparency default_mode, ImageTag& out);

} // namespace velmor
