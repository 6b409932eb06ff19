// A small AVI 1.0 writer: one video stream of uncompressed 24-bit DIB frames and an idx1 index,
// written under a temporary name that is renamed over the target when the file is complete.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

namespace velmor {

class AviWriter {
public:
    // The RIFF size field holds the file's length less 8 bytes: 32 bits.
    static constexpr uint64_t riff_limit = std::numeric_limits<uint32_t>::max();

    AviWriter() = default;
    ~AviWriter(); // an unfinished file is removed, the target left as it was
    AviWriter(const AviWriter&) = delete;
    AviWriter& operator=(const AviWriter&) = delete;

    // Starts a file of frames of width x height at `rate` frames per second; `length` is the
    // frame count the script announces. False (nothing created) for a rate or length below 1 or 0,
    // a size no 32-bit file can hold a frame of, or a file that cannot be created.
    bool open(const std::filesystem::path& path, int width, int height, int32_t rate, int32_t length,
              uint64_t limit = riff_limit);
    bool is_open() const { return file_ != nullptr; }
    // Bytes of one frame: rows of width x 3 bytes rounded up to 4, bottom row first.
    size_t frame_bytes() const { return frame_bytes_; }
    // Writes `pixels` (frame_bytes() of them) as frame `n`. Frames skipped over are written as
    // empty chunks (a player holds the frame before). False for a negative n, a frame number
    // already written, a write error, or a frame the 32-bit sizes could not hold: the file is then
    // finished with the frames it has.
    bool write(int32_t n, const uint8_t* pixels);
    // Completes the headers and the index and moves the file to its name; false on failure.
    bool close();

private:
    bool put(const void* data, size_t size);
    bool chunk(uint32_t id, const void* data, uint32_t size);
    // The file's size after the index once `frames` more chunks of `bytes` are added.
    uint64_t size_with(uint64_t frames, uint64_t bytes) const;
    void abandon();

    std::FILE* file_ = nullptr;
    std::filesystem::path target_, temporary_;
    int width_ = 0, height_ = 0;
    int32_t rate_ = 0, length_ = 0;
    size_t frame_bytes_ = 0;
    uint64_t limit_ = riff_limit;
    uint64_t written_ = 0; // bytes of the file so far
    uint64_t movi_at_ = 0; // offset of the 'movi' form type
    int32_t next_frame_ = 0;
    struct Entry {
        uint32_t offset, size;
    };
    std::vector<Entry> index_;
    bool failed_ = false;
};

} // namespace velmor
