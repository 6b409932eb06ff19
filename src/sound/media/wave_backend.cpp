// libsndfile over a wave file in memory: the codecs our own reader leaves to it (ADPCM, mu-law,
// A-law, GSM and the rest).
#include "sound/media/media_backends.h"

#include <sndfile.h>

#include <algorithm>
#include <cstring>

namespace velmor {
namespace {

class SndfileWave final : public MediaWave {
public:
    explicit SndfileWave(SoundBytes bytes) : bytes_(std::move(bytes)) {}
    ~SndfileWave() override {
        if (snd_) sf_close(snd_);
    }
    SndfileWave(const SndfileWave&) = delete;
    SndfileWave& operator=(const SndfileWave&) = delete;

    bool open() {
        vio_.get_filelen = [](void* u) -> sf_count_t { return static_cast<sf_count_t>(self(u).size()); };
        vio_.seek = [](sf_count_t off, int whence, void* u) -> sf_count_t {
            return self(u).seek_bytes(off, whence) ? static_cast<sf_count_t>(self(u).pos_) : -1;
        };
        vio_.read = [](void* out, sf_count_t n, void* u) -> sf_count_t {
            return n <= 0 ? 0 : static_cast<sf_count_t>(self(u).read_bytes(out, static_cast<size_t>(n)));
        };
        vio_.write = [](const void*, sf_count_t, void*) -> sf_count_t { return 0; };
        vio_.tell = [](void* u) -> sf_count_t { return static_cast<sf_count_t>(self(u).pos_); };
        SF_INFO info{};
        snd_ = sf_open_virtual(&vio_, SFM_READ, &info, this);
        if (!snd_) return false;
        rate_ = info.samplerate;
        channels_ = info.channels;
        return true;
    }

    int rate() const override { return rate_; }
    int channels() const override { return channels_; }
    long read(int16_t* out, long frames) override {
        const sf_count_t n = sf_readf_short(snd_, out, frames);
        return n < 0 ? -1 : static_cast<long>(n);
    }
    bool seek(int64_t frame) override { return sf_seek(snd_, frame, SEEK_SET) >= 0; }

private:
    static SndfileWave& self(void* user) { return *static_cast<SndfileWave*>(user); }
    size_t size() const { return bytes_->size(); }
    size_t read_bytes(void* out, size_t n) {
        n = std::min(n, size() - pos_);
        if (n) std::memcpy(out, bytes_->data() + pos_, n);
        pos_ += n;
        return n;
    }
    // Whence as for fseek; false for a place outside the bytes.
    bool seek_bytes(int64_t offset, int whence) {
        const int64_t base = whence == SEEK_SET   ? 0
                             : whence == SEEK_CUR ? static_cast<int64_t>(pos_)
                                                  : static_cast<int64_t>(size());
        const int64_t to = base + offset;
        if (to < 0 || to > static_cast<int64_t>(size())) return false;
        pos_ = static_cast<size_t>(to);
        return true;
    }

    SoundBytes bytes_;
    size_t pos_ = 0;
    SNDFILE* snd_ = nullptr;
    SF_VIRTUAL_IO vio_{};
    int rate_ = 0, channels_ = 0;
};

} // namespace

std::unique_ptr<MediaWave> open_sndfile_wave(SoundBytes canonical_wav) {
    if (!canonical_wav) return nullptr;
    auto wave = std::make_unique<SndfileWave>(std::move(canonical_wav));
    if (!wave->open()) return nullptr;
    return wave;
}

} // namespace velmor
