// libsndfile over a wave file in memory: the codecs our own reader leaves to it (ADPCM, mu-law,
// A-law, GSM and the rest).
#include "sound/media/media_backends.h"

#include <sndfile.h>

namespace velmor {
namespace {

// Decodes a wave file held in memory through libsndfile's virtual I/O: the callbacks set up in
// open() get this object back as their user pointer and read from its MemoryReader. open() must
// succeed before read() or seek(), which use the handle unchecked.
class SndfileWave final : public MediaWave {
public:
    explicit SndfileWave(SoundBytes bytes) : reader_{std::move(bytes)} {}
    ~SndfileWave() override {
        // Runs before the members are destroyed, so the reader is still there if closing calls
        // back.
        if (snd_) sf_close(snd_);
    }
    // A copy would close the same handle twice, and its callbacks would still point at the first
    // object.
    SndfileWave(const SndfileWave&) = delete;
    SndfileWave& operator=(const SndfileWave&) = delete;

    bool open() {
        vio_.get_filelen = [](void* u) -> sf_count_t { return static_cast<sf_count_t>(reader(u).size()); };
        vio_.seek = [](sf_count_t off, int whence, void* u) -> sf_count_t {
            return reader(u).seek(off, whence) ? static_cast<sf_count_t>(reader(u).pos) : -1;
        };
        vio_.read = [](void* out, sf_count_t n, void* u) -> sf_count_t {
            // A negative count cast to size_t would become a huge length.
            return n <= 0 ? 0 : static_cast<sf_count_t>(reader(u).read(out, static_cast<size_t>(n)));
        };
        vio_.write = [](const void*, sf_count_t, void*) -> sf_count_t { return 0; };
        vio_.tell = [](void* u) -> sf_count_t { return static_cast<sf_count_t>(reader(u).pos); };
        // libsndfile wants the format field zero when opening for reading.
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
        // Counts frames, not samples: 100 stereo frames fill 200 values of out.
        const sf_count_t n = sf_readf_short(snd_, out, frames);
        return n < 0 ? -1 : static_cast<long>(n);
    }
    bool seek(int64_t frame) override { return sf_seek(snd_, frame, SEEK_SET) >= 0; }

private:
    static MemoryReader& reader(void* user) { return static_cast<SndfileWave*>(user)->reader_; }

    MemoryReader reader_;
    SNDFILE* snd_ = nullptr;
    SF_VIRTUAL_IO vio_{};
    int rate_ = 0, channels_ = 0;
};

} // namespace

std::unique_ptr<MediaWave> open_sndfile_wave(SoundBytes canonical_wav) {
    if (!canonical_wav) return nullptr;
    // On the heap, so the address given to libsndfile survives the return.
    auto wave = std::make_unique<SndfileWave>(std::move(canonical_wav));
    if (!wave->open()) return nullptr;
    return wave;
}

} // namespace velmor
