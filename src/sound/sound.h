// The sound channels as the script sees them: effect channels, the voice channel, the music
// channel, the loop music pair, the wave, MIDI and CD channels, their volumes, fades and voice
// ducking.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velmor {

struct Engine;

// Subsystem hooks.
void sound_load_defaults(Engine& engine);
void sound_game_reset(Engine& engine);
void sound_housekeeping(Engine& engine);
// The housekeeping has something to do: a sound plays or waits to be let go, a loop to restart.
bool sound_housekeeping_due(Engine& engine);
void sound_shutdown(Engine& engine);

// Opens the output device once (the load sequence, `dsound`).
void open_sound_device(Engine& engine);

// Effect channel n (0..197): stop it, then play `name` once or looping (nothing for an empty
// name, with the sound switch off, or in skip mode without `mode_wave_demo`).
void start_effect(Engine& engine, int32_t channel, const std::string& name, bool loop);
void stop_effect(Engine& engine, int32_t channel);
// `dwaveload`: stop the channel and load the sound into it without playing.
void load_effect(Engine& engine, int32_t channel, const std::string& name);
// `dwaveplay`, `dwaveplayloop`: play what the channel holds.
void play_loaded_effect(Engine& engine, int32_t channel, bool loop);
// `chvol`: the channel's volume for the sound it holds now.
void set_channel_volume(Engine& engine, int32_t channel, int32_t volume);
// The voice volume applied to channel 0 (`voicevol`), the effect volume to 1..197 (`sevol`).
void apply_channel_volumes(Engine& engine, int32_t first, int32_t last);

enum class MusicRemember { Set, Clear, Keep };
// The music channel: stop (fading out when a fade-out time is set), then play `name`.
void start_music(Engine& engine, const std::string& name, bool loop, MusicRemember remember);
void stop_music(Engine& engine);
void start_loop_music(Engine& engine, const std::string& intro, const std::string& loop);
void stop_loop_music(Engine& engine);

// Applies the music current attenuation to the music channel and the loop music pair.
void apply_music_attenuation(Engine& engine, int32_t attenuation);

// The volume dialog moved a slider (or closes, `closing`): the voice and effect attenuations reach
// the effect channels, the music current attenuation the loop music pair, and the music channel
// too, becoming the base, unless an "mv" voice holds the music channel while no movie plays
// (closing: always). A voice that is speaking keeps the music lowered.
void apply_volume_dialog(Engine& engine, bool closing);

// The voice the automatic mode waits for: the voice channel, or the music channel once an "mv"
// voice line has played.
bool voice_playing(Engine& engine);

// The "mv" voice line: the music channel plays the voice at the voice volume.
void play_music_voice(Engine& engine, const std::string& name);

// The wave channel: stop it, then play `name` once or looping (nothing for an empty name, with
// the sound switch off, or in skip mode without `mode_wave_demo`).
void start_wave(Engine& engine, const std::string& name, bool loop);
void stop_wave(Engine& engine);
// The "v" voice line: the voice plays once on the wave channel, and a click stops it.
void play_wave_voice(Engine& engine, const std::string& name);
// A left click that counts as a click: it silences a "v" voice.
void wave_voice_clicked(Engine& engine);

// The MIDI channel: stop it, then play `name` once or looping. A file that cannot be played
// leaves the channel silent.
void start_midi(Engine& engine, const std::string& name, bool loop);
void stop_midi(Engine& engine);

// The CD channel plays track files of the game folder ("cd/trackNN.ogg", ".wav" or ".mp3").
// Track 0 stops it; a track without a file plays nothing. Nothing while the CD switch is off.
void play_cd_track(Engine& engine, int32_t track, bool loop);
// Stops the CD channel, fading over `cdfadeout` unless config.txt says `cdfadeoff`.
void stop_cd(Engine& engine);
// In the units of cd_volume_full; negative values become 0.
void set_cd_volume(Engine& engine, int32_t volume);
// The CD device is closed and opened again (another drive was chosen): the sound stops at once,
// and the current track, if any, starts again from its beginning with its loop flag.
void reopen_cd(Engine& engine);

// The 30 ms housekeeping of the wave, MIDI and CD channels: their loops and the CD switch.
void device_channel_housekeeping(Engine& engine);

// The `--audio-out` file: 44,100 Hz, 16-bit stereo WAV bytes of interleaved samples.
std::string wav_file_bytes(const int16_t* samples, size_t frames);

} // namespace velmor
