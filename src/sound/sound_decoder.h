// Sound file decoders: our own RIFF reader for PCM wave files, libsndfile (in the media module)
// for other wave codecs, libvorbisfile for Ogg Vorbis and libmpg123 for MP3, all reading from
// bytes in memory.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace velmor {

inline constexpr int output_rate = 44100; // the mixer's rate; everything is converted to it

using SoundBytes = std::shared_ptr<const std::vector<uint8_t>>;

// A read position in shared bytes, for the libraries' callback readers.
struct MemoryReader {
    SoundBytes bytes;
    size_t pos = 0;
    size_t size() const { return bytes->size(); }
    size_t read(void* out, size_t n) {
        n = std::min(n, size() - pos);
        if (n) std::memcpy(out, bytes->data() + pos, n);
        pos += n;
        return n;
    }
    // Whence as for fseek; false for a place outside the bytes.
    bool seek(int64_t offset, int whence) {
        int64_t base = whence == SEEK_SET   ? 0
                       : whence == SEEK_CUR ? static_cast<int64_t>(pos)
                                            : static_cast<int64_t>(size());
        int64_t to = base + offset;
        if (to < 0 || to > static_cast<int64_t>(size())) return false;
        pos = static_cast<size_t>(to);
        return true;
    }
};

// Where the PCM data of a wave file stands and how it is laid out.
struct WavLayout {
    uint16_t format_tag = 0;
    uint16_t channels = 0;
    uint32_t rate = 0;
    uint16_t bits = 0;
    uint16_t block_align = 0;
    size_t fmt_offset = 0; // the format record, after its chunk header
    size_t fmt_size = 0;
    size_t data_offset = 0;
    size_t data_size = 0;
    // Plain PCM our reader decodes itself (8 or 16 bits); anything else goes to libsndfile.
    bool own_pcm() const;
};

// Reads the layout the way the wave files of these games are read: the first "fmt " from the
// start, its length and record, then the first "data" after it and its length. Every length is
// checked against the bytes present; nullopt for a file that is not a usable wave file.
std::optional<WavLayout> read_wav_layout(std::span<const uint8_t> bytes);

// A decoder over one file's bytes: interleaved 16-bit frames at the file's own rate and
// channel count.
class SoundDecoder {
public:
    // The kind is taken from the content ("RIFF", "OggS", else MP3); null when it cannot be opened.
    static std::unique_ptr<SoundDecoder> open(SoundBytes bytes);
    ~SoundDecoder();
    SoundDecoder(const SoundDecoder&) = delete;
    SoundDecoder& operator=(const SoundDecoder&) = delete;

    int rate() const { return rate_; }
    int channels() const { return channels_; }
    bool is_ogg() const;
    // Up to `frames` frames into `out` (room for frames × channels samples); 0 at the end, -1
    // when the data is damaged.
    long read(int16_t* out, long frames);
    // Back to frame `frame` of the file (the loop point); false when the decoder cannot seek.
    bool seek(int64_t frame);

    struct Impl;

private:
    explicit SoundDecoder(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
    int rate_ = 0, channels_ = 0;
};

// Converts a decoder's frames to stereo at the output rate by linear interpolation, keeping its
// place between calls so a stream has no seams.
class Resampler {
public:
    Resampler(int rate, int channels) : step_(static_cast<double>(rate) / output_rate), channels_(channels) {}
    // Appends the converted frames of `in` (frames × channels samples) to `out` (stereo).
    void convert(const int16_t* in, long frames, std::vector<int16_t>& out);
    bool passthrough() const { return step_ == 1.0 && channels_ == 2; }

private:
    double step_;
    int channels_;
    double pos_ = 0.0; // position of the next output between prev_ (0) and cur_ (1)
    bool primed_ = false;
    int16_t prev_[2] = {0, 0}, cur_[2] = {0, 0};
};

// Stereo 16-bit PCM at the output rate, decoded whole (effect channels, the loop music pair).
struct PcmBuffer {
    std::vector<int16_t> samples; // interleaved left, right; or one sample a frame when mono
    int channels = 2;             // 1: a mono file's sound, heard the same on both sides
    // A shift, not a division: the mixer asks for every voice in every buffer.
    size_t frames() const { return channels == 1 ? samples.size() : samples.size() / 2; }
};

// The most a whole-file decode keeps: ten minutes of sound.
inline constexpr size_t max_decoded_frames = static_cast<size_t>(output_rate) * 600;

// Decodes a whole file to the output rate, a mono file kept mono (half the bytes for the mixer to
// read); null when it cannot be opened, is damaged, or is longer than max_decoded_frames. An Ogg
// file shorter than one second is padded with silence to one second, as the players these games
// were made for loaded them.
std::shared_ptr<PcmBuffer> decode_whole(SoundBytes bytes);

} // namespace velmor
