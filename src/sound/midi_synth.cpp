// MIDI files: the checks made before a file reaches FluidSynth, and the sources the mixer pulls.
#include "sound/midi_synth.h"

#include "sound/media_module.h"

#include <cstdlib>
#include <mutex>

namespace velmor {
namespace {

constexpr char default_sound_font[] = "/usr/share/sounds/sf2/TimGM6mb.sf2";

uint32_t be32(std::span<const uint8_t> b, size_t at) {
    return static_cast<uint32_t>(b[at]) << 24 | static_cast<uint32_t>(b[at + 1]) << 16 |
           static_cast<uint32_t>(b[at + 2]) << 8 | b[at + 3];
}

} // namespace

// The run's synthesiser: FluidSynth from the media module, made at the first file played.
class MidiSynth {
public:
    explicit MidiSynth(std::string font) : font_(std::move(font)) {}

    uint64_t start(const SoundBytes& bytes, bool fresh, std::string& why) {
        MediaSynth* synth = backend(why);
        return synth ? synth->start(bytes, fresh, why) : 0;
    }

    // Only a source whose start succeeded renders, so the backend is there.
    long render(uint64_t pass, bool loop, long& tail, int16_t* out, long frames) {
        MediaSynth* synth = backend_.get();
        return synth ? synth->render(pass, loop, tail, out, frames) : 0;
    }

private:
    MediaSynth* backend(std::string& why) {
        std::lock_guard lock(mutex_);
        if (!backend_) {
            const MediaModule* media = media_module(why);
            if (!media) return nullptr;
            backend_ = media->make_synth(font_);
        }
        return backend_.get();
    }

    std::mutex mutex_;
    std::string font_;
    std::unique_ptr<MediaSynth> backend_;
};

namespace {

class MidiSource final : public FrameSource {
public:
    MidiSource(std::shared_ptr<MidiSynth> synth, uint64_t pass, bool loop)
        : synth_(std::move(synth)), pass_(pass), loop_(loop) {}
    int rate() const override { return output_rate; }
    int channels() const override { return 2; }
    long render(int16_t* out, long frames) override {
        return synth_->render(pass_, loop_, tail_, out, frames);
    }

private:
    std::shared_ptr<MidiSynth> synth_;
    uint64_t pass_;
    bool loop_;
    long tail_ = 0;
};

} // namespace

std::string midi_sound_font() {
    const char* chosen = std::getenv("VELMOR_SOUNDFONT");
    return chosen && *chosen ? chosen : default_sound_font;
}

bool midi_file_well_formed(std::span<const uint8_t> b) {
    if (b.size() < 14 || be32(b, 0) != 0x4d546864 /* MThd */) return false;
    const uint32_t header = be32(b, 4);
    if (header < 6 || header > b.size() - 8) return false;
    const unsigned tracks = static_cast<unsigned>(b[10]) << 8 | b[11];
    if (tracks == 0) return false;
    // Every chunk that follows must fit in the file, and the tracks the header counts must be there.
    size_t at = 8 + header;
    unsigned found = 0;
    while (b.size() - at >= 8) {
        const uint32_t length = be32(b, at + 4);
        if (length > b.size() - at - 8) return false;
        if (be32(b, at) == 0x4d54726b /* MTrk */) ++found;
        at += 8 + static_cast<size_t>(length);
    }
    return found >= tracks;
}

std::shared_ptr<MidiSynth> make_midi_synth(std::string sound_font) {
    return std::make_shared<MidiSynth>(std::move(sound_font));
}

std::unique_ptr<FrameSource> play_midi(const std::shared_ptr<MidiSynth>& synth, const SoundBytes& bytes,
                                       bool loop, bool fresh, std::string& why) {
    if (!bytes || !midi_file_well_formed(*bytes)) {
        why = "not a MIDI file";
        return nullptr;
    }
    const uint64_t pass = synth->start(bytes, fresh, why);
    if (pass == 0) return nullptr;
    return std::make_unique<MidiSource>(synth, pass, loop);
}

} // namespace velmor
