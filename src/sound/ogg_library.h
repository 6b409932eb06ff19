// The built-in Ogg player library: present when the game folder holds its marker file, it plays
// Ogg Vorbis files on channels 0..199 of its own, which are mixer voices of ours.
#pragma once

#include "sound/mixer.h"
#include "sound/sound_decoder.h"

#include <array>
#include <cstdint>
#include <memory>

namespace velmor {

struct Engine;

// Which form of the library the game folder names: "vlogg2.dll" first, else "vlogg.dll" (the
// older form, without Fade). The marker's content is never read.
enum class OggLibraryKind : uint8_t { None, VLogg, VLogg2 };

inline constexpr int ogg_library_channels = 200;
// The music channel's two numbers: 199 (the first) and 198, used in turn after a fade.
inline constexpr int ogg_music_channel = 199, ogg_music_channel_b = 198;
// Levels in hundredths of a decibel, as the library takes them.
inline constexpr int32_t ogg_level_silence = -10000;

struct OggLibraryState {
    OggLibraryKind kind = OggLibraryKind::None;
    // What each channel holds since Open: the file (music channels stream it at Play) or its
    // whole decoded sound (0..197).
    struct Channel {
        SoundBytes bytes;
        std::shared_ptr<PcmBuffer> pcm;
        int32_t level = 0;
    };
    std::array<Channel, ogg_library_channels> channels{};
    // The engine's bookkeeping: which effect channel the library holds, whether it plays the
    // music, whether a voice lowered the music through it.
    std::array<bool, ogg_library_channels> held{};
    bool music = false;
    bool ducked = false;
};

// Start-up: looks for the marker files in the game folder.
void detect_ogg_library(Engine& engine);
OggLibraryKind ogg_library(Engine& engine);
bool ogg_library_loaded(Engine& engine);

// The level of an attenuation 0..100: −10000 at 100, else −25 per step.
int32_t ogg_level_of(int32_t attenuation);
// The mixer voice behind a library channel; -1 outside 0..199.
int ogg_channel_voice(int channel);
// The library channel of the engine's current music voice (199 or 198).
int ogg_music_channel_now(Engine& engine);

// The library's calls. Channels outside 0..199 open nothing and play nothing.
// Open: true when the bytes are an Ogg Vorbis file our decoder reads.
bool ogg_open(Engine& engine, int channel, SoundBytes bytes);
void ogg_close(Engine& engine, int channel);
void ogg_play(Engine& engine, int channel, bool loop);
// Plays looping from `loop_point`, in frames of the file.
void ogg_play2(Engine& engine, int channel, double loop_point);
bool ogg_is_playing(Engine& engine, int channel);
void ogg_volume(Engine& engine, int channel, int32_t level);
// Moves from `start` to `end` over `ms` in the mix, without waiting; with `close` the channel
// fades to silence and is closed at the end.
void ogg_fade(Engine& engine, int channel, int32_t start, int32_t end, int32_t ms, bool close);
// Every channel closed (a load, a reset, the end).
void ogg_close_all(Engine& engine);

} // namespace velmor
