// Movies through the media module: the decoder is FFmpeg's, opened at the first movie played.
#include "sound/movie_decoder.h"

#include "sound/media_module.h"

#include <cstdint>

namespace velmor {

// Opens movies from a path, from bytes in memory or from part of an open file, and leaves the
// decoding to the media module. Each way in fills a MovieInput, and one shared helper hands it to
// the module. A decoder object exists only around an opened movie, so the forwarding methods use
// it without a null check. Sound met while fetching pictures gathers in one queue, which the
// caller empties.
struct MovieDecoder::Impl {
    std::unique_ptr<MediaMovie> movie;
};

MovieDecoder::MovieDecoder(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
MovieDecoder::~MovieDecoder() = default;

// Turns a failed opening into a null decoder. Plain new is used because make_unique cannot reach
// the private constructor.
std::unique_ptr<MovieDecoder> MovieDecoder::adopt(std::unique_ptr<Impl> impl) {
    if (!impl->movie) return nullptr;
    return std::unique_ptr<MovieDecoder>(new MovieDecoder(std::move(impl)));
}

namespace {

std::unique_ptr<MediaMovie> open_input(MovieInput input, std::string& error) {
    const MediaModule* media = media_module(error);
    if (!media) return nullptr;
    return media->open_movie(std::move(input), error);
}

} // namespace

std::unique_ptr<MovieDecoder> MovieDecoder::open_file(const std::filesystem::path& path, std::string& error) {
    MovieInput input;
    input.path = path.string();
    auto impl = std::make_unique<Impl>();
    impl->movie = open_input(std::move(input), error);
    return adopt(std::move(impl));
}

std::unique_ptr<MovieDecoder> MovieDecoder::open_bytes(std::shared_ptr<const std::vector<uint8_t>> bytes,
                                                       std::string& error) {
    if (!bytes) return nullptr;
    MovieInput input;
    // The size is read before the move, which leaves `bytes` null.
    input.size = bytes->size();
    input.bytes = std::move(bytes);
    auto impl = std::make_unique<Impl>();
    impl->movie = open_input(std::move(input), error);
    return adopt(std::move(impl));
}

std::unique_ptr<MovieDecoder> MovieDecoder::open_window(FilePtr file, uint64_t start, uint64_t size,
                                                        std::string& error) {
    // With both values at most half of INT64_MAX, start + size still fits a signed 64-bit offset.
    if (!file || start > INT64_MAX / 2 || size > INT64_MAX / 2) return nullptr;
    MovieInput input;
    input.file = std::move(file);
    input.start = start;
    input.size = size;
    auto impl = std::make_unique<Impl>();
    impl->movie = open_input(std::move(input), error);
    return adopt(std::move(impl));
}

int MovieDecoder::width() const {
    return impl_->movie->width();
}
int MovieDecoder::height() const {
    return impl_->movie->height();
}
bool MovieDecoder::has_audio() const {
    return impl_->movie->has_audio();
}
void MovieDecoder::set_output_size(int width, int height) {
    impl_->movie->set_output_size(width, height);
}
bool MovieDecoder::next_frame(MovieFrame& frame) {
    return impl_->movie->next(frame, audio_);
}
// audio_ keeps its contents, so sound decoded before the jump back stays queued ahead of the new
// pass.
bool MovieDecoder::rewind() {
    return impl_->movie->rewind();
}

} // namespace velmor
