// The sound channels' fields of a saved game, and their stop and restart around a load.
#include "core/engine.h"
#include "save/saved_game.h"
#include "sound/movie.h"
#include "sound/ogg_library.h"
#include "sound/sound.h"

namespace velmor {

// Records names, loop flags and loop points but no playing positions, so restore_sound starts each
// sound from its beginning.
void capture_sound(const Engine& engine, SavedGame& g) {
    const SoundState& so = engine.sound;
    SavedSound& d = g.sound;
    d.midi = so.midi.name;
    d.wave = so.wave.name;
    d.cd_track = so.cd.track;
    d.midi_loop = so.midi.loop;
    d.wave_loop = so.wave.loop;
    d.cd_loop = so.cd.loop;
    d.music_loop = so.music.loop;
    d.remember = so.music.remember;
    // Without remember, or while the music channel carries a voice, d.music keeps whatever g
    // already held.
    if (so.music.remember && !so.live.voice_on_music) d.music = so.music.name;
    SavedExtras& h = g.extras;
    h.loop_intro = so.loop_music.intro;
    h.loop_loop = so.loop_music.loop;
    h.music_loop_point = so.music.has_loop_point ? 1 : 0;
    h.loop_point_text = so.music.loop_point_text;
}

void stop_sounds_for_load(Engine& engine) {
    SoundState& so = engine.sound;
    const int32_t fade = so.fade_out_ms, cd_fade = so.cd_fade_out_ms;
    so.fade_out_ms = so.cd_fade_out_ms = 0;
    stop_movie(engine);
    stop_cd(engine);
    stop_wave(engine);
    stop_midi(engine);
    stop_loop_music(engine);
    for (int32_t ch = 0; ch < effect_channels; ++ch) stop_effect(engine, ch);
    if (ogg_library_loaded(engine)) {
        // Every channel of the Ogg player library closes; the music starts again on its first.
        ogg_close_all(engine);
        so.live.music_voice = music_voice_a;
    }
    // The music is restarted by restore_sound, the one playing before when the save did not
    // remember its own.
    so.fade_out_ms = fade;
    so.cd_fade_out_ms = cd_fade;
}

void restore_sound(Engine& engine, const SavedGame& g) {
    const SavedSound& d = g.sound;
    const SavedExtras& h = g.extras;
    SoundState& so = engine.sound;
    if (d.cd_track != -1) play_cd_track(engine, d.cd_track, d.cd_loop != 0);
    if (!d.midi.empty()) start_midi(engine, d.midi, d.midi_loop != 0);
    // A one-shot wave had its moment.
    if (!d.wave.empty() && d.wave_loop != 0) start_wave(engine, d.wave, true);
    // A copy, not a reference: start_music calls stop_music, which clears so.music.name before the
    // given name is stored there.
    std::string music = so.music.name;
    if (d.remember != 0 && !so.live.voice_on_music) music = d.music;
    const int32_t fade = so.fade_out_ms;
    // With no fade, stop_music cuts the old piece and keeps the same mixer voice.
    so.fade_out_ms = 0;
    if (music.empty()) {
        stop_music(engine);
    } else {
        start_music(engine, music, d.music_loop != 0, d.remember ? MusicRemember::Set : MusicRemember::Clear);
        // Must follow start_music, which resets both fields; the stream's own loop point was
        // already parsed from a name such as "(500)a.ogg".
        so.music.has_loop_point = h.music_loop_point != 0;
        so.music.loop_point_text = h.music_loop_point != 0 ? h.loop_point_text : std::string();
    }
    so.fade_out_ms = fade;
    // Runs after the music because start_loop_music sets music.remember, which
    // MusicRemember::Clear would otherwise undo.
    if (!h.loop_intro.empty()) start_loop_music(engine, h.loop_intro, h.loop_loop);
}

} // namespace velmor
