// The module's exported table.
#include "sound/media/media_backends.h"

namespace velmor {
namespace {

// Stateless forwarding from the module's interface to the backend functions, which hand ownership
// of what they make to the caller through the exported C function's table.
class Table final : public MediaModule {
public:
    std::unique_ptr<MediaMovie> open_movie(MovieInput input, std::string& error) const override {
        return open_ffmpeg_movie(std::move(input), error);
    }
    std::unique_ptr<MediaSynth> make_synth(const std::string& sound_font) const override {
        return make_fluid_synth(sound_font);
    }
    std::unique_ptr<MediaWave> open_wave(SoundBytes canonical_wav) const override {
        return open_sndfile_wave(std::move(canonical_wav));
    }
};

} // namespace
} // namespace velmor

extern "C" __attribute__((visibility("default"))) const velmor::MediaModule* velmor_media_module_1() {
    // Constructed on the first call and shared by later ones; the caller borrows the pointer and
    // must not delete it.
    static const velmor::Table table;
    return &table;
}
