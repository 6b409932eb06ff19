// The sound subsystem's records: what the definition block sets, what the game changes, and the
// device, mixer and streams that live for the whole run.
#pragma once

#include "sound/mixer.h"
#include "sound/music_stream.h"
#include "sound/ogg_library.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace velmor {

class MidiSynth;
class Platform;

inline constexpr int effect_channels = 198; // 0 voice, 1..197 effects
inline constexpr int loop_intro_slot = 198, loop_slot = 199;
inline constexpr size_t max_decoder_plugins = 50;
// The CD volume's units, a mixer control's: 0 silence .. 65535 unity gain.
inline constexpr int32_t cd_volume_full = 65535;

// Set by the definition block: back to these values with every script load, kept by `reset`.
struct SoundSetup {
    bool no_load_error = false;               // `noloaderror`: a missing file is a silent no-op
    bool no_dv = false;                       // `nodv`: the same for the effect channels only
    std::vector<std::string> decoder_plugins; // `soundpressplgin`: "library|ext"
    bool no_music_slider = false;             // `delbgmvol`
};

struct MusicRecord {
    std::string name; // as the script gave it, empty when stopped
    bool loop = false;
    bool remember = false; // a saved game restarts it
    bool has_loop_point = false;
    std::string loop_point_text; // what stood between the parentheses
};

struct LoopMusicRecord {
    std::string intro, loop;
    int32_t state = 0; // 0 idle, 1 intro playing, 2 loop playing
};

// The wave and MIDI channels: what plays, as the script named it (empty when stopped).
struct ChannelRecord {
    std::string name;
    bool loop = false;
};

struct CdRecord {
    int32_t track = -1; // -1: none
    bool loop = false;
};

// Changed by the game: `reset` sets it back.
struct SoundGame {
    MusicRecord music;
    LoopMusicRecord loop_music;
    ChannelRecord wave, midi;
    bool voice_on_wave = false; // a "v" voice line plays on the wave channel
    CdRecord cd;
    int32_t music_attenuation = 0; // current: the base, moved by ducking
    int32_t fade_out_ms = 0, fade_in_ms = 0, cd_fade_out_ms = 0;
    std::array<bool, effect_channels> channel_loop{};
    bool ducked = false; // the music is lowered while the voice channel plays
};

// The output and what feeds it, for the whole run.
struct SoundLive {
    SoundLive();
    ~SoundLive();
    SoundLive(const SoundLive&) = delete;
    SoundLive& operator=(const SoundLive&) = delete;

    Platform* platform = nullptr; // set when the device is opened; closes it at the end
    bool device_open = false;
    bool device_tried = false;
    uint32_t last_unheard_mix = 0; // without a device: the clock of the last catch-up mix
    std::vector<int16_t> unheard;  // where that mix goes
    std::unique_ptr<StreamWorker> worker;
    Mixer mixer;
    // What each effect channel and the loop pair hold (decoded whole), kept after a one-shot
    // ends until the housekeeping releases it.
    std::array<std::shared_ptr<PcmBuffer>, channel_slots> held{};
    int music_voice = music_voice_a;       // a fade-out goes on in the other voice
    bool voice_on_music = false;           // set by the first "mv" voice line, kept for the run
    OggLibraryState ogg;                   // the built-in Ogg player library, when its marker is there
    std::shared_ptr<PcmBuffer> wave;       // what the wave channel holds, replayed by its loop
    SoundBytes midi;                       // the MIDI file playing, restarted by its loop
    std::shared_ptr<MidiSynth> midi_synth; // made at the first MIDI file
    // The CD volume is the machine's, not the game's: it outlives `reset`.
    int32_t cd_volume = cd_volume_full;
    int32_t cd_restore_volume = -1; // `setcdrestorevol`; -1: none
    int32_t cd_switch_seen = 1;     // the CD switch the last housekeeping saw

    std::string audio_out; // `--audio-out`: the run's mix is written here at the end
    std::vector<int16_t> recorded;
};

struct SoundState : SoundSetup, SoundGame {
    SoundSetup& setup() { return *this; }
    SoundGame& game() { return *this; }
    SoundLive live;
};

} // namespace velmor
