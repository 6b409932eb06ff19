// Screenshots: the last frame shown, kept by the engine, and the one PNG writer for `shot` lines
// of input scripts, --screenshot and the tests' golden pictures.
#pragma once

#include "core/atomic_file.h"
#include "platform/platform.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace velmor {

struct Engine;

// A copy of the frame last handed to the platform, in its own layout (BGR, bottom-up), kept only
// when the platform does not keep the shown frame itself (headless).
struct PresentedFrame {
    int width = 0, height = 0, stride = 0;
    std::shared_ptr<std::vector<uint8_t>> pixels = std::make_shared<std::vector<uint8_t>>();
    uint64_t presents = 0; // how many frames were shown
};

// Shows the frame and keeps a copy of it for screenshots unless the platform keeps the shown frame
// itself. Every present of the engine goes here;
// `frame.changed` names what differs from the frame presented before (unset: everything), and
// only that is copied and shown.
void present_frame(Engine& engine, FrameView frame);

// The kept frame's bytes when the engine keeps one laid out as `frame` is, so a copy onto the
// frame's changed area can go onto both in one pass; nullptr when the platform keeps its frame.
uint8_t* kept_frame_like(Engine& engine, const FrameView& frame);
// Shows the frame whose changed area the caller has already written into the kept frame
// (through kept_frame_like); the rest is as present_frame.
void present_kept_frame(Engine& engine, FrameView frame);

// The last shown frame as top-down RGB rows (width * 3 bytes each); false when nothing was shown.
bool presented_frame_rgb(const Engine& engine, std::vector<uint8_t>& rgb, int& width, int& height);

// Writes the last shown frame as PNG; false with `error` set when nothing was shown or on failure.
bool write_screenshot(const Engine& engine, const std::string& path, std::string* error);

// How a PNG is made: the defaults give the smallest file; `fast` trades size for speed (zlib
// level 1, the "sub" filter only). `text` adds tEXt chunks (keyword, Latin-1 text).
struct PngOptions {
    bool fast = false;
    std::vector<std::pair<std::string, std::string>> text;
    WriteSync sync = WriteSync::Durable;
};

// Encodes top-down RGB rows as a PNG file, written atomically. False with `error` set on failure.
bool write_png_rgb(const std::string& path, const uint8_t* rgb, int width, int height, std::string* error,
                   const PngOptions& options = {});
// The tEXt chunk of `keyword` in a PNG file; false when the file or the chunk is missing.
bool read_png_text(const std::string& path, const std::string& keyword, std::string& text);

} // namespace velmor
