// Sound file decoders over bytes in memory, and the conversion to the mixer's format.
#include "sound/sound_decoder.h"

#include "sound/media_module.h"

#include <mpg123.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <mutex>
#include <string>

namespace velmor {
namespace {

// Assembles the value byte by byte, so the host's byte order and the alignment of `p` do not
// matter. The caller must have checked that two bytes are there.
uint16_t le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
uint32_t le32(const uint8_t* p) {
    // Each byte is widened before its shift: as a plain int, a top byte of 0x80 or more shifted by
    // 24 would reach the sign bit.
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// The first occurrence of a four-byte tag at or after `from`; npos when none.
size_t find_tag(std::span<const uint8_t> bytes, size_t from, const char* tag) {
    if (bytes.size() < 4) return std::string_view::npos;
    // Every byte offset is tried instead of walking chunk by chunk, so a wrong chunk length cannot
    // lead the search astray. A `from` past the end finds nothing.
    for (size_t i = from; i + 4 <= bytes.size(); ++i)
        if (std::memcmp(bytes.data() + i, tag, 4) == 0) return i;
    return std::string_view::npos;
}

enum class Kind { WavPcm, Sndfile, Ogg, Mp3 };

// Rates outside these are damage: a 1 Hz file would grow 44,100 times when converted.
constexpr int64_t min_rate = 1000, max_rate = 384000;

} // namespace

// True for the PCM that `read` converts itself. Frames must be packed without gaps: 16-bit stereo
// needs a `block_align` of 4. This also keeps `block_align` above zero, which `read` and `seek`
// rely on when they divide by it.
bool WavLayout::own_pcm() const {
    return format_tag == 1 && (bits == 8 || bits == 16) && channels >= 1 &&
           block_align == channels * (bits / 8);
}

// Locates the format record and the sample data and returns their offsets, copying no samples. A
// length that runs past the end of the file rejects the file; it is not trimmed.
std::optional<WavLayout> read_wav_layout(std::span<const uint8_t> bytes) {
    size_t fmt = find_tag(bytes, 0, "fmt ");
    if (fmt == std::string_view::npos || bytes.size() - fmt < 8) return std::nullopt;
    uint32_t fmt_len = le32(bytes.data() + fmt + 4);
    size_t rec = fmt + 8;
    // The fields read below end at byte 16 of the record. Comparing with the bytes left, instead
    // of adding the length to an offset, keeps a huge length from wrapping around.
    if (fmt_len < 16 || fmt_len > bytes.size() - rec) return std::nullopt;
    WavLayout w;
    w.fmt_offset = rec;
    w.fmt_size = fmt_len;
    const uint8_t* f = bytes.data() + rec;
    w.format_tag = le16(f);
    w.channels = le16(f + 2);
    w.rate = le32(f + 4);
    w.block_align = le16(f + 12);
    w.bits = le16(f + 14);
    // The search starts behind the format record, so the letters "data" inside that record cannot
    // match.
    size_t data = find_tag(bytes, rec + fmt_len, "data");
    if (data == std::string_view::npos || bytes.size() - data < 8) return std::nullopt;
    uint32_t data_len = le32(bytes.data() + data + 4);
    w.data_offset = data + 8;
    if (data_len > bytes.size() - w.data_offset) return std::nullopt;
    w.data_size = data_len;
    if (w.channels == 0 || w.rate < min_rate || w.rate > max_rate) return std::nullopt;
    return w;
}

// State of the one decoder in use; the opener that succeeds sets `kind`, and `read` and `seek`
// switch on it. The Ogg and MP3 libraries keep this object's address for their callbacks, so it
// must not move once opened.
struct SoundDecoder::Impl {
    Kind kind;
    MemoryReader reader;
    // WavPcm
    WavLayout wav;
    // Stays a multiple of `block_align` and never exceeds `data_size`.
    size_t wav_pos = 0; // bytes into the data chunk
    // libsndfile, in the media module
    std::unique_ptr<MediaWave> wave;
    // libvorbisfile
    OggVorbis_File ogg{};
    // Set only once `ov_open_callbacks` has succeeded, since only then is there something for
    // `ov_clear` to release.
    bool ogg_open = false;
    // libmpg123
    mpg123_handle* mp3 = nullptr;
    std::vector<int16_t> scratch;

    ~Impl() {
        if (ogg_open) ov_clear(&ogg);
        if (mp3) mpg123_delete(mp3);
    }
};

namespace {

MemoryReader& reader_of(void* user) {
    return static_cast<SoundDecoder::Impl*>(user)->reader;
}

// The longest format record a codec of libsndfile has (extensible: 40 bytes) with room to spare.
constexpr size_t max_format_record = 256;

// "RIFF", "WAVE", the format chunk and the data chunk, each with its exact length.
SoundBytes canonical_wav(const std::vector<uint8_t>& bytes, const WavLayout& w) {
    // The 28 bytes are the 12 of the RIFF header and 8 each for the tag and length of the two
    // chunks.
    std::vector<uint8_t> out(28 + w.fmt_size + w.data_size);
    uint8_t* p = out.data();
    auto put = [&](const void* from, size_t n) {
        std::memcpy(p, from, n);
        p += n;
    };
    auto le = [&](size_t v) {
        const uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                              static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
        put(b, 4);
    };
    put("RIFF", 4);
    // The RIFF length leaves out its own tag and length field: a format record of 18 bytes and
    // 1,000 bytes of data make a file of 1,046 and a length of 1,038.
    le(20 + w.fmt_size + w.data_size);
    put("WAVEfmt ", 8);
    le(w.fmt_size);
    put(bytes.data() + w.fmt_offset, w.fmt_size);
    put("data", 4);
    le(w.data_size);
    put(bytes.data() + w.data_offset, w.data_size);
    return std::make_shared<const std::vector<uint8_t>>(std::move(out));
}

bool open_wav(SoundDecoder::Impl& d, int& rate, int& channels) {
    auto layout = read_wav_layout(*d.reader.bytes);
    if (!layout) return false;
    // Plain PCM is read straight from the file's bytes, with no copy and without loading the media
    // module.
    if (layout->own_pcm()) {
        d.kind = Kind::WavPcm;
        d.wav = *layout;
        rate = static_cast<int>(layout->rate);
        channels = layout->channels;
        return true;
    }
    // libsndfile reads only a file of our making: the checked format record and data, nothing
    // else of the game's bytes, so no chunk walk of its own can go astray on a damaged file.
    if (layout->fmt_size > max_format_record) return false;
    std::string error;
    const MediaModule* media = media_module(error);
    if (!media) return false; // then reported as any file that cannot be decoded
    d.kind = Kind::Sndfile;
    d.wave = media->open_wave(canonical_wav(*d.reader.bytes, *layout));
    if (!d.wave || d.wave->channels() <= 0 || d.wave->rate() < min_rate || d.wave->rate() > max_rate)
        return false;
    rate = d.wave->rate();
    channels = d.wave->channels();
    return true;
}

bool open_ogg(SoundDecoder::Impl& d, int& rate, int& channels) {
    ov_callbacks cb{};
    // Follows `fread`: the result counts items, not bytes, hence the division and the guard
    // against a size of zero.
    cb.read_func = [](void* out, size_t size, size_t n, void* u) -> size_t {
        if (size == 0) return 0;
        return reader_of(u).read(out, size * n) / size;
    };
    cb.seek_func = [](void* u, ogg_int64_t off, int whence) -> int {
        return reader_of(u).seek(off, whence) ? 0 : -1;
    };
    // Nothing to close: the reader shares ownership of the bytes, which go with the `Impl`.
    cb.close_func = nullptr;
    cb.tell_func = [](void* u) -> long { return static_cast<long>(reader_of(u).pos); };
    if (ov_open_callbacks(&d, &d.ogg, nullptr, 0, cb) != 0) return false;
    // Set before the checks below, so the destructor still clears the stream when one of them
    // fails.
    d.ogg_open = true;
    d.kind = Kind::Ogg;
    vorbis_info* vi = ov_info(&d.ogg, -1);
    if (!vi || vi->channels <= 0 || vi->rate < min_rate || vi->rate > max_rate) return false;
    rate = static_cast<int>(vi->rate);
    channels = vi->channels;
    return true;
}

bool open_mp3(SoundDecoder::Impl& d, int& rate, int& channels) {
    static std::once_flag init;
    // The library's global setup runs once per process, even when several threads open their first
    // MP3 together.
    std::call_once(init, [] { mpg123_init(); });
    int err = 0;
    d.mp3 = mpg123_new(nullptr, &err);
    if (!d.mp3) return false;
    d.kind = Kind::Mp3;
    mpg123_param(d.mp3, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    // Clears the library's default formats, then allows every rate it supports but only signed
    // 16-bit samples, the one sample type `read` can deliver.
    mpg123_format_none(d.mp3);
    const long* rates = nullptr;
    size_t count = 0;
    mpg123_rates(&rates, &count);
    for (size_t i = 0; i < count; ++i)
        mpg123_format(d.mp3, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    auto read = [](void* u, void* out, size_t n) -> mpg123_ssize_t {
        return static_cast<mpg123_ssize_t>(reader_of(u).read(out, n));
    };
    // Follows `lseek`: the result is the new position, or -1 on failure.
    auto seek = [](void* u, off_t off, int whence) -> off_t {
        auto& r = reader_of(u);
        if (!r.seek(off, whence)) return -1;
        return static_cast<off_t>(r.pos);
    };
    if (mpg123_replace_reader_handle(d.mp3, read, seek, nullptr) != MPG123_OK) return false;
    if (mpg123_open_handle(d.mp3, &d) != MPG123_OK) return false;
    long r = 0;
    int ch = 0, enc = 0;
    if (mpg123_getformat(d.mp3, &r, &ch, &enc) != MPG123_OK || r < min_rate || r > max_rate || ch <= 0)
        return false;
    // From here on only the rate and channel count just reported are allowed as output, as callers
    // size their buffers by them.
    mpg123_format_none(d.mp3);
    mpg123_format(d.mp3, r, ch, MPG123_ENC_SIGNED_16);
    rate = static_cast<int>(r);
    channels = ch;
    return true;
}

} // namespace

SoundDecoder::SoundDecoder(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here because destroying `impl_` needs the complete `Impl`.
SoundDecoder::~SoundDecoder() = default;

// Picks the decoder from the content, never from a file name. There is no second try: a file that
// looks like a wave but fails in `open_wav` is not offered to the others.
std::unique_ptr<SoundDecoder> SoundDecoder::open(SoundBytes bytes) {
    if (!bytes) return nullptr;
    auto impl = std::make_unique<Impl>();
    impl->reader.bytes = bytes;
    int rate = 0, channels = 0;
    bool ok;
    auto starts = [&](const char* tag) {
        return bytes->size() >= 4 && std::memcmp(bytes->data(), tag, 4) == 0;
    };
    // A missing tag gives npos, which is not below 64. MP3 comes last because its files have no
    // single opening tag to test for.
    if (starts("RIFF") || starts("RIFX") || find_tag(*bytes, 0, "fmt ") < 64)
        ok = open_wav(*impl, rate, channels);
    else if (starts("OggS"))
        ok = open_ogg(*impl, rate, channels);
    else
        ok = open_mp3(*impl, rate, channels);
    if (!ok) return nullptr;
    std::unique_ptr<SoundDecoder> d(new SoundDecoder(std::move(impl)));
    d->rate_ = rate;
    d->channels_ = channels;
    return d;
}

bool SoundDecoder::is_ogg() const {
    return impl_->kind == Kind::Ogg;
}

// Fills `out` with up to `frames` interleaved frames at the file's own rate and returns how many,
// 0 at the end or -1 on damage. `out` must hold `frames` times the channel count in samples.
long SoundDecoder::read(int16_t* out, long frames) {
    Impl& d = *impl_;
    if (frames <= 0) return 0;
    switch (d.kind) {
    case Kind::WavPcm: {
        const size_t frame_bytes = d.wav.block_align;
        // Counts whole frames only: 10 bytes left with a `block_align` of 4 give 2 frames, and the
        // odd 2 bytes are never read.
        size_t left = (d.wav.data_size - d.wav_pos) / frame_bytes;
        size_t n = std::min(left, static_cast<size_t>(frames));
        const uint8_t* p = d.reader.bytes->data() + d.wav.data_offset + d.wav_pos;
        size_t samples = n * channels_;
        // The copy also copes with data at an odd address. Samples of 8 bits are unsigned around
        // 128, so 0 becomes -32768, 128 becomes 0 and 255 becomes 32512.
        if (d.wav.bits == 16 && std::endian::native == std::endian::little)
            std::memcpy(out, p, samples * sizeof(int16_t));
        else if (d.wav.bits == 16)
            for (size_t i = 0; i < samples; ++i) out[i] = static_cast<int16_t>(le16(p + 2 * i));
        else
            for (size_t i = 0; i < samples; ++i) out[i] = static_cast<int16_t>((p[i] - 128) << 8);
        d.wav_pos += n * frame_bytes;
        return static_cast<long>(n);
    }
    case Kind::Sndfile: {
        return d.wave->read(out, frames);
    }
    case Kind::Ogg: {
        long want = frames * channels_ * 2, got = 0;
        // One `ov_read` call returns at most a packet's worth, so it is repeated until the request
        // is filled.
        while (got < want) {
            int section = 0;
            long r = ov_read(&d.ogg, reinterpret_cast<char*>(out) + got,
                             static_cast<int>(std::min(want - got, 1L << 20)), 0, 2, 1, &section);
            // A gap in the stream is skipped, and decoding goes on with what follows it.
            if (r == OV_HOLE) continue;
            // Frames decoded before the damage are handed over first; -1 is returned only when
            // there are none.
            if (r < 0) return got ? got / (channels_ * 2) : -1;
            if (r == 0) break;
            // A chained stream whose next link has another layout is taken as the end.
            vorbis_info* vi = ov_info(&d.ogg, -1);
            if (!vi || vi->channels != channels_) break;
            got += r;
        }
        return got / (channels_ * 2);
    }
    case Kind::Mp3: {
        size_t want = static_cast<size_t>(frames) * channels_ * 2, got = 0;
        while (got < want) {
            size_t done = 0;
            int r = mpg123_read(d.mp3, reinterpret_cast<unsigned char*>(out) + got, want - got, &done);
            // Counted before the result is looked at, because bytes can arrive together with a
            // status other than OK.
            got += done;
            if (r == MPG123_DONE) break;
            // This status may merely announce the format already known; only a different rate or
            // channel count ends the sound.
            if (r == MPG123_NEW_FORMAT) {
                long rate = 0;
                int ch = 0, enc = 0;
                mpg123_getformat(d.mp3, &rate, &ch, &enc);
                if (ch != channels_ || rate != rate_) break;
                continue;
            }
            if (r != MPG123_OK) return got ? static_cast<long>(got / (channels_ * 2)) : -1;
            // Without this, a success that delivers no bytes would loop forever.
            if (done == 0) break;
        }
        return static_cast<long>(got / (channels_ * 2));
    }
    }
    return -1;
}

bool SoundDecoder::seek(int64_t frame) {
    Impl& d = *impl_;
    if (frame < 0) frame = 0;
    switch (d.kind) {
    case Kind::WavPcm: {
        size_t frames = d.wav.data_size / d.wav.block_align;
        // Clamped to the last whole frame, so the subtraction of `wav_pos` in `read` cannot wrap
        // below zero.
        d.wav_pos =
            static_cast<size_t>(std::min<int64_t>(frame, static_cast<int64_t>(frames))) * d.wav.block_align;
        return true;
    }
    case Kind::Sndfile:
        return d.wave->seek(frame);
    case Kind::Ogg:
        return ov_pcm_seek(&d.ogg, frame) == 0;
    case Kind::Mp3:
        return mpg123_seek(d.mp3, static_cast<off_t>(frame), SEEK_SET) >= 0;
    }
    return false;
}

// Linear interpolation between two neighbouring input frames, appended to `out` as stereo.
// `prev_`, `cur_` and `pos_` survive the call, so a sound may come in chunks of any size without a
// seam. With a `step_` of 0.5, input values 0, 100, 200 give 0, 50, 100, 150.
void Resampler::convert(const int16_t* in, long frames, std::vector<int16_t>& out) {
    auto frame_at = [&](long i, int16_t f[2]) {
        const int16_t* p = in + i * channels_;
        f[0] = p[0];
        // Mono goes to both sides; channels after the second are dropped.
        f[1] = channels_ >= 2 ? p[1] : p[0];
    };
    if (passthrough()) {
        out.insert(out.end(), in, in + frames * 2);
        return;
    }
    long next = 0;
    if (!primed_) {
        if (frames == 0) return;
        // The first frame becomes the one the interpolation starts from on the next step.
        frame_at(0, cur_);
        next = 1;
        primed_ = true;
        // A position of 1.0 makes the loop below move this frame into `prev_` and fetch its
        // successor before anything is put out.
        pos_ = 1.0;
    }
    for (;;) {
        // A loop, since a step above 1 can pass several input frames at once. When the chunk runs
        // out, `pos_` keeps its value and the next call resumes here.
        while (pos_ >= 1.0) {
            if (next >= frames) return;
            prev_[0] = cur_[0];
            prev_[1] = cur_[1];
            frame_at(next++, cur_);
            pos_ -= 1.0;
        }
        for (int c = 0; c < 2; ++c)
            out.push_back(static_cast<int16_t>(prev_[c] + (cur_[c] - prev_[c]) * pos_));
        pos_ += step_;
    }
}

// Decodes a whole sound into memory at the output rate. Damage met midway discards everything
// decoded so far, as does exceeding `max_decoded_frames`.
std::shared_ptr<PcmBuffer> decode_whole(SoundBytes bytes) {
    auto dec = SoundDecoder::open(std::move(bytes));
    if (!dec) return nullptr;
    auto pcm = std::make_shared<PcmBuffer>();
    Resampler rs(dec->rate(), dec->channels());
    std::vector<int16_t> chunk(static_cast<size_t>(4096) * dec->channels());
    for (;;) {
        long n = dec->read(chunk.data(), 4096);
        if (n < 0) return nullptr;
        if (n == 0) break;
        rs.convert(chunk.data(), n, pcm->samples);
        // Checked after each chunk, so a tiny file that expands enormously is stopped soon after
        // it crosses the limit.
        if (pcm->frames() > max_decoded_frames) return nullptr;
    }
    // Folding in place works because the source index is never behind the target: 5, 5, 9, 9
    // becomes 5, 9. `channels` changes last, since the loop and the resize still count two-sided
    // frames.
    if (dec->channels() == 1) {
        // The resampler's two sides of a mono file are equal: keep one.
        for (size_t i = 0; i < pcm->frames(); ++i) pcm->samples[i] = pcm->samples[2 * i];
        pcm->samples.resize(pcm->frames());
        pcm->samples.shrink_to_fit();
        pcm->channels = 1;
    }
    // An Ogg sound shorter than one second is filled up with silence to a full second. This
    // follows the mono step so that the size uses the final channel count.
    if (dec->is_ogg() && pcm->frames() < static_cast<size_t>(output_rate))
        pcm->samples.resize(static_cast<size_t>(output_rate) * static_cast<size_t>(pcm->channels), 0);
    return pcm;
}

} // namespace velmor
