// Movie decoding through FFmpeg (in the media module): pictures scaled to a given size in the
// screen's own layout, sound converted to the mixer's format, read from a file or from bytes in
// memory (archive entries).
#pragma once

#include "archive/archive_file.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace velmor {

struct MovieFrame {
    int64_t time_ms = 0;         // when it is due, from the start of the movie
    int width = 0, height = 0;   // the size it was scaled to
    int stride = 0;              // bytes per row, rounded up to 4
    std::vector<uint8_t> pixels; // blue-green-red rows, the top row first
};

class MovieDecoder {
public:
    // Null with `error` set (FFmpeg's own description) when the file holds no decodable video, or
    // naming the media module when it cannot be loaded.
    static std::unique_ptr<MovieDecoder> open_file(const std::filesystem::path& path, std::string& error);
    // The same over bytes in memory, read through FFmpeg's I/O callbacks without a copy on disk.
    static std::unique_ptr<MovieDecoder> open_bytes(std::shared_ptr<const std::vector<uint8_t>> bytes,
                                                    std::string& error);
    // The same over `size` bytes of an open file from `start` (a stored archive entry), read in
    // place.
    static std::unique_ptr<MovieDecoder> open_window(FilePtr file, uint64_t start, uint64_t size,
                                                     std::string& error);
    ~MovieDecoder();
    MovieDecoder(const MovieDecoder&) = delete;
    MovieDecoder& operator=(const MovieDecoder&) = delete;

    int width() const;
    int height() const;
    bool has_audio() const;
    // Pictures come out at this size (the default is the movie's own).
    void set_output_size(int width, int height);

    // The next picture into `frame`; false at the end of the movie or at damage past which
    // nothing more decodes. Sound met on the way is added to the audio queue.
    bool next_frame(MovieFrame& frame);
    // Stereo 16-bit frames at the mixer's rate decoded so far and not yet taken.
    std::vector<int16_t>& audio() { return audio_; }
    // Back to the start for a loop; false when the file cannot seek.
    bool rewind();

    struct Impl;

private:
    explicit MovieDecoder(std::unique_ptr<Impl> impl);
    // Null when the module opened no movie.
    static std::unique_ptr<MovieDecoder> adopt(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
    std::vector<int16_t> audio_;
};

} // namespace velmor
