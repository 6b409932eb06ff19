// FluidSynth without an audio driver: the stream's filling renders the synthesiser, so it runs
// exactly as far as the mixer pulls (the headless clock's mix is the same every run).
#include "sound/media/media_backends.h"

#include <fluidsynth.h>

#include <algorithm>
#include <mutex>
#include <vector>

namespace velmor {
namespace {

constexpr long max_tail_frames = output_rate; // notes still sounding after a single pass's end

void quiet_fluidsynth() {
    // Damaged files would otherwise fill stderr; what matters reaches the caller as a result.
    static std::once_flag once;
    std::call_once(once, [] {
        for (int level : {FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG})
            fluid_set_log_function(level, nullptr, nullptr);
    });
}

// Every FluidSynth call is made under `mutex_`: the engine thread starts files, the stream
// worker renders, and only the source of the current pass may render.
class FluidSynth final : public MediaSynth {
public:
    explicit FluidSynth(std::string font) : font_(std::move(font)) {}
    ~FluidSynth() override {
        if (player_) delete_fluid_player(player_);
        if (synth_) delete_fluid_synth(synth_);
        if (settings_) delete_fluid_settings(settings_);
    }
    FluidSynth(const FluidSynth&) = delete;
    FluidSynth& operator=(const FluidSynth&) = delete;

    // The pass number of the new file; 0 with `why` when it cannot play.
    uint64_t start(const SoundBytes& bytes, bool fresh, std::string& why) override {
        std::lock_guard lock(mutex_);
        ++pass_;
        if (player_) {
            delete_fluid_player(player_);
            player_ = nullptr;
        }
        if (!load(why)) return 0;
        if (fresh) fluid_synth_system_reset(synth_);
        player_ = new_fluid_player(synth_);
        if (!player_ || fluid_player_add_mem(player_, bytes->data(), bytes->size()) != FLUID_OK ||
            fluid_player_play(player_) != FLUID_OK) {
            why = "FluidSynth cannot play the file";
            return 0;
        }
        return pass_;
    }

    // Up to `frames` frames of pass `pass`; 0 at its end or once another pass has started.
    long render(uint64_t pass, bool loop, long& tail, int16_t* out, long frames) override {
        std::lock_guard lock(mutex_);
        if (pass != pass_ || !player_) return 0;
        if (sequence_over()) {
            if (loop || tail >= max_tail_frames || fluid_synth_get_active_voice_count(synth_) == 0) return 0;
            frames = std::min(frames, max_tail_frames - tail);
            tail += frames;
        }
        float_.resize(static_cast<size_t>(frames) * 2);
        if (fluid_synth_write_float(synth_, static_cast<int>(frames), float_.data(), 0, 2, float_.data(), 1,
                                    2) != FLUID_OK)
            return 0;
        // Converted without dither, so the same file always gives the same samples.
        for (size_t i = 0; i < float_.size(); ++i)
            out[i] = static_cast<int16_t>(std::clamp(float_[i] * 32767.0f, -32768.0f, 32767.0f));
        return frames;
    }

private:
    bool load(std::string& why) {
        if (synth_) return true;
        if (!failure_.empty()) {
            why = failure_;
            return false;
        }
        quiet_fluidsynth();
        settings_ = new_fluid_settings();
        if (settings_) {
            fluid_settings_setnum(settings_, "synth.sample-rate", output_rate);
            // FluidSynth's default of 0.2 leaves a General MIDI piece far below the wave sounds.
            fluid_settings_setnum(settings_, "synth.gain", 0.5);
            fluid_settings_setint(settings_, "synth.lock-memory", 0);
            fluid_settings_setint(settings_, "synth.cpu-cores", 1);
            // Events come from the rendered samples, not from the wall clock.
            fluid_settings_setstr(settings_, "player.timing-source", "sample");
            // A loop's restart must not cut the notes still ringing; a fresh start resets itself.
            fluid_settings_setint(settings_, "player.reset-synth", 0);
            synth_ = new_fluid_synth(settings_);
        }
        if (!synth_)
            failure_ = "FluidSynth cannot start";
        else if (fluid_synth_sfload(synth_, font_.c_str(), 1) == FLUID_FAILED)
            failure_ = "the sound font " + font_ + " cannot be loaded";
        if (failure_.empty()) return true;
        if (synth_) delete_fluid_synth(synth_);
        synth_ = nullptr;
        why = failure_;
        return false;
    }

    // This FluidSynth keeps reporting "playing" after the last event: the ticks tell the end.
    bool sequence_over() {
        if (fluid_player_get_status(player_) != FLUID_PLAYER_PLAYING) return true;
        const int total = fluid_player_get_total_ticks(player_);
        return total > 0 && fluid_player_get_current_tick(player_) >= total;
    }

    std::mutex mutex_;
    std::string font_, failure_;
    fluid_settings_t* settings_ = nullptr;
    fluid_synth_t* synth_ = nullptr;
    fluid_player_t* player_ = nullptr;
    uint64_t pass_ = 0;
    std::vector<float> float_;
};

} // namespace

std::unique_ptr<MediaSynth> make_fluid_synth(const std::string& sound_font) {
    return std::make_unique<FluidSynth>(sound_font);
}

} // namespace velmor
