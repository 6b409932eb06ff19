// Image records (one picture with its tag, transparency, opacity and cells) and the global
// settings of image loading.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace velmor {

struct Surface;

enum class Transparency : int32_t { LeftUp = 0, Alpha = 1, KeyColor = 2, Copy = 3, RightUp = 4 };

inline constexpr int32_t never_advance = 2147483647;
inline constexpr int32_t per_cell_waits = -1;

struct ImageRecord {
    ImageRecord();
    ~ImageRecord();
    ImageRecord(ImageRecord&&) noexcept;
    ImageRecord& operator=(ImageRecord&&) noexcept;

    std::string tag; // empty = no image
    uint32_t animation_start = 0;
    int32_t cell_step = 1;
    int32_t key_red = 0, key_green = 0, key_blue = 0;
    int32_t key_index = 0;
    bool key_is_index = false;        // mode 2 given with `!`
    std::unique_ptr<Surface> surface; // null = no picture
    bool string_flag = false;
    Transparency mode = Transparency::Copy;
    int32_t opacity = -1; // -1 = not set
    int32_t current_cell = 0;
    int32_t cell_count = 1;
    int32_t cell_wait = 0;
    std::vector<int32_t> wait_list; // one time per cell when cell_wait is -1
    int32_t loop_mode = 0;

    bool has_picture() const;
    // Width of one cell, and of its visible (colour) part: half of it in alpha mode.
    int cell_width() const;
    int visible_cell_width() const;
    int height() const;
    // Back to the empty state of a released slot.
    void release();
};

struct ImageSettings {
    static constexpr size_t max_plugins = 50;
    Transparency default_mode = Transparency::LeftUp; // `transmode`
    bool jpeg_mode = false;                           // `jpegmode`
    bool no_load_error = false;                       // `noloaderror`
    std::vector<std::string> plugins;                 // `spi`: "ext|dll", lower-cased
};

} // namespace velmor
