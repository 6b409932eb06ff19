// The wave, MIDI and CD channels: one mixer voice each, looped by the 30 ms housekeeping, and the
// CD volume on the CD channel's gain.
#include "archive/resource_lookup.h"
#include "core/cp932.h"
#include "core/engine.h"
#include "core/error_report.h"
#include "sound/midi_synth.h"
#include "sound/sound.h"
#include "sound/sound_files.h"
#include "sound/sound_state.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace velmor {
namespace {

SoundLive& live(Engine& e) {
    return e.sound.live;
}

// The attenuation whose gain is `gain` (0..1): the inverse of attenuation_gain.
double attenuation_of_gain(double gain) {
    if (gain >= 1.0) return 0.0;
    if (gain <= 0.0) return 100.0;
    const double last = attenuation_gain(99);
    if (gain < last) return 100.0 - gain / last;
    int a = 0;
    while (a < 98 && attenuation_gain(a + 1) >= gain) ++a;
    const double hi = attenuation_gain(a), lo = attenuation_gain(a + 1);
    return a + (hi - gain) / (hi - lo);
}

double cd_attenuation(Engine& e) {
    return attenuation_of_gain(static_cast<double>(live(e).cd_volume) / cd_volume_full);
}

// `fresh`: a new file, not a loop's restart.
void play_midi_now(Engine& e, bool fresh) {
    auto& l = live(e);
    if (!l.midi_synth) l.midi_synth = make_midi_synth(midi_sound_font());
    std::string why;
    auto stream = MusicStream::open(play_midi(l.midi_synth, l.midi, e.sound.midi.loop, fresh, why));
    if (!stream) {
        // The channel stays silent, as a device that cannot open the file leaves it.
        std::fprintf(stderr, "velmor: MIDI %s: %s\n", cp932_to_utf8(e.sound.midi.name).c_str(), why.c_str());
        l.midi.reset();
        e.sound.midi = ChannelRecord{};
        return;
    }
    l.worker->add(stream);
    l.mixer.play_stream(midi_voice, stream, 0);
}

// The track's file, tried in the order of the README; null when the game has none.
SoundBytes cd_track_bytes(Engine& e, int32_t track, std::string& name) {
    char base[32];
    std::snprintf(base, sizeof base, "cd/track%02d.", static_cast<int>(track));
    for (const char* ext : {"ogg", "wav", "mp3"}) {
        name = std::string(base) + ext;
        if (auto bytes = read_sound_bytes(e, name)) return bytes;
    }
    return nullptr;
}

void play_cd_now(Engine& e) {
    const CdRecord& cd = e.sound.cd;
    if (cd.track <= 0) return;
    std::string name;
    SoundBytes bytes = cd_track_bytes(e, cd.track, name);
    if (!bytes) return; // no such track on this "disc"
    auto stream = MusicStream::open(bytes, cd.loop);
    // The message and title the drive's playing error shows.
    if (!stream) report_error(e, SJ("ファイル") + name + SJ("を開けません。"), SJ("CD-DA再生エラー"));
    open_sound_device(e);
    auto& l = live(e);
    l.worker->add(stream);
    const double a = cd_attenuation(e);
    l.mixer.play_stream(cd_voice, stream, static_cast<int>(std::lround(a)));
    l.mixer.set_attenuation(cd_voice, a);
}

} // namespace

void stop_wave(Engine& e) {
    live(e).mixer.stop(wave_voice);
    live(e).wave.reset();
    e.sound.wave = ChannelRecord{};
}

void start_wave(Engine& e, const std::string& name, bool loop) {
    stop_wave(e);
    e.sound.voice_on_wave = false;
    if (name.empty() || effects_silenced(e)) return;
    open_sound_device(e);
    auto pcm = load_effect_sound(e, name, false);
    if (!pcm) return;
    auto& l = live(e);
    l.wave = pcm;
    e.sound.wave = ChannelRecord{name, loop};
    // Played once even when looped: the housekeeping starts it again, as the device's was.
    l.mixer.play(wave_voice, pcm, false, 0);
}

void play_wave_voice(Engine& e, const std::string& name) {
    start_wave(e, name, false);
    e.sound.voice_on_wave = true;
}

void wave_voice_clicked(Engine& e) {
    if (!e.sound.voice_on_wave) return;
    stop_wave(e);
    e.sound.voice_on_wave = false;
}

void stop_midi(Engine& e) {
    live(e).mixer.stop(midi_voice);
    live(e).midi.reset();
    e.sound.midi = ChannelRecord{};
}

void start_midi(Engine& e, const std::string& name, bool loop) {
    stop_midi(e);
    if (name.empty()) return;
    const std::string ext = extension_of(name);
    SoundBytes bytes;
    if (ext == "mid" || ext == "midi")
        bytes = read_sound_bytes(e, name);
    else if (resource_exists(e, name))
        bytes = expand_with_plugin(e, name, ext, "Vlmrtmp.mid");
    if (!bytes) {
        missing_file(e, name, false);
        return;
    }
    open_sound_device(e);
    live(e).midi = bytes;
    e.sound.midi = ChannelRecord{name, loop};
    play_midi_now(e, true);
}

void stop_cd(Engine& e) {
    CdRecord& cd = e.sound.cd;
    if (cd.track == -1) return;
    const uint32_t t = e.core.cd_fade_off ? 0 : static_cast<uint32_t>(std::max(0, e.sound.cd_fade_out_ms));
    live(e).mixer.stop(cd_voice, t);
    cd = CdRecord{};
}

void play_cd_track(Engine& e, int32_t track, bool loop) {
    if (e.settings.cd_on == 0) return;
    if (track == 0) {
        stop_cd(e);
        return;
    }
    if (track == e.sound.cd.track && live(e).mixer.active(cd_voice)) return;
    stop_cd(e);
    e.sound.cd = CdRecord{track, loop};
    play_cd_now(e);
}

void reopen_cd(Engine& e) {
    live(e).mixer.stop(cd_voice);
    // With the CD switch off nothing plays; switching it on plays the track as before.
    if (e.settings.cd_on != 0) play_cd_now(e);
}

void set_cd_volume(Engine& e, int32_t volume) {
    live(e).cd_volume = std::max(0, volume);
    live(e).mixer.set_attenuation(cd_voice, cd_attenuation(e));
}

void device_channel_housekeeping(Engine& e) {
    auto& l = live(e);
    // The CD switch of the menu: off stops the drive, on plays the current track again.
    if (e.settings.cd_on != l.cd_switch_seen) {
        l.cd_switch_seen = e.settings.cd_on;
        if (e.settings.cd_on == 0)
            l.mixer.stop(cd_voice);
        else
            play_cd_now(e);
    }
    if (e.sound.midi.loop && l.midi && l.mixer.ended(midi_voice)) play_midi_now(e, false);
    if (e.sound.wave.loop && l.wave && l.mixer.ended(wave_voice)) l.mixer.play(wave_voice, l.wave, false, 0);
}

} // namespace velmor
