// The script commands of the sound channels, their volumes, fades and loader options.
#include "core/cp932.h"
#include "core/engine.h"
#include "core/error_report.h"
#include "script/command_table.h"
#include "script/data_commands.h"
#include "script/readers.h"
#include "sound/sound.h"
#include "sound/sound_state.h"

namespace velmor {
namespace {

// Callers keep the result in a local before they read the next operand, because C++ leaves the
// evaluation order of function arguments open and the script text has to be consumed from left to
// right.
int32_t read_channel_then_comma(Engine& e) {
    int32_t n = read_int(e);
    expect_comma(e);
    return n;
}

// 100 − v as an attenuation; the range error for v outside 0..100.
int32_t read_attenuation(Engine& e) {
    int32_t v = read_int(e);
    // Both ends are allowed: volume 100 gives attenuation 0 and volume 0 gives 100. A script
    // volume of 70 is kept as 30, which store_volume later turns back into 70.
    if (v < 0 || v > 100) report_error(e, SJ("エラー"), SJ("ボリュームは０～１００です。"));
    return 100 - v;
}

// The value is already worked out when the variable operand is read here. The index must lie in
// 0..variable_count-1, since the write at the end indexes the array directly and relies on the
// report before it to end the command.
void store_number(Engine& e, const char* message, int32_t value) {
    int32_t var = read_num_var(e, SJ("構文エラー"), message);
    if (var < 0 || var >= variable_count)
        report_error(e, SJ("エラー"), SJ("変数番号が範囲外をさしています。"));
    e.vars.numbers[static_cast<size_t>(var)] = value;
}

void store_volume(Engine& e, const char* message, int32_t attenuation) {
    store_number(e, message, 100 - attenuation);
}

// The three starters of the music channel differ only in their arguments: bgm loops and passes
// Set, bgmsave plays once and passes Set, bgmonce plays once and passes Clear.
void cmd_bgm(Engine& e) {
    start_music(e, read_str(e), true, MusicRemember::Set);
}
void cmd_bgmsave(Engine& e) {
    start_music(e, read_str(e), false, MusicRemember::Set);
}
void cmd_bgmonce(Engine& e) {
    start_music(e, read_str(e), false, MusicRemember::Clear);
}
void cmd_bgmstop(Engine& e) {
    stop_music(e);
}
void cmd_loopbgm(Engine& e) {
    std::string intro = read_str(e);
    expect_comma(e);
    std::string loop = read_str(e);
    start_loop_music(e, intro, loop);
}
void cmd_loopbgmstop(Engine& e) {
    stop_loop_music(e);
}
// Ends four channels in turn. Effect channels and the loop music pair get no stop call here;
// dwavestop and loopbgmstop make those.
void cmd_stop(Engine& e) {
    stop_cd(e);
    stop_midi(e);
    stop_wave(e);
    stop_music(e);
}

void cmd_wave(Engine& e) {
    start_wave(e, read_str(e), false);
}
void cmd_waveloop(Engine& e) {
    start_wave(e, read_str(e), true);
}
void cmd_wavestop(Engine& e) {
    stop_wave(e);
}

// "*k": CD track k (read as atoi reads it: 0 without digits), else a MIDI file.
void play_midi_or_cd(Engine& e, bool loop) {
    // "*3" loses its star and "3" becomes track 3. A lone "*" gives track 0, which stops the CD
    // channel. An empty name has no star and goes to start_midi.
    std::string s = read_str(e);
    if (s.empty() || s[0] != '*')
        start_midi(e, s, loop);
    else
        play_cd_track(e, atoi_value(std::string_view(s).substr(1)), loop);
}
void cmd_play(Engine& e) {
    play_midi_or_cd(e, true);
}
void cmd_playonce(Engine& e) {
    play_midi_or_cd(e, false);
}
void cmd_playstop(Engine& e) {
    stop_cd(e);
    stop_midi(e);
}

void cmd_getcdvol(Engine& e) {
    // The CD volume is stored as it stands, not through store_volume, because it is kept as a
    // volume and not as an attenuation.
    store_number(e, SJ("getcdvolの第一引数は数字変数です。").c_str(), e.sound.live.cd_volume);
}
void cmd_setcdvol(Engine& e) {
    set_cd_volume(e, read_int(e));
}
void cmd_setcdrestorevol(Engine& e) {
    // -1 is the mark for no restore volume, so setting -1 has the same effect as
    // resetcdrestorevol. Another negative number is kept, and restorecdvol hands it to
    // set_cd_volume, where it becomes 0.
    e.sound.live.cd_restore_volume = read_int(e);
}
void cmd_resetcdrestorevol(Engine& e) {
    e.sound.live.cd_restore_volume = -1;
}
void cmd_restorecdvol(Engine& e) {
    if (e.sound.live.cd_restore_volume != -1) set_cd_volume(e, e.sound.live.cd_restore_volume);
}

void cmd_dwave(Engine& e) {
    int32_t n = read_channel_then_comma(e);
    start_effect(e, n, read_str(e), false);
}
void cmd_dwaveloop(Engine& e) {
    int32_t n = read_channel_then_comma(e);
    e.sound.voice_on_wave = false;
    start_effect(e, n, read_str(e), true);
}
void cmd_dwaveload(Engine& e) {
    int32_t n = read_channel_then_comma(e);
    load_effect(e, n, read_str(e));
}
void cmd_dwaveplay(Engine& e) {
    play_loaded_effect(e, read_int(e), false);
}
void cmd_dwaveplayloop(Engine& e) {
    play_loaded_effect(e, read_int(e), true);
}
void cmd_dwavestop(Engine& e) {
    stop_effect(e, read_int(e));
}
void cmd_chvol(Engine& e) {
    int32_t n = read_channel_then_comma(e);
    int32_t v = read_int(e);
    // -1 is a stop request in place of a volume; another value goes on to set_channel_volume as
    // read.
    if (v == -1)
        stop_effect(e, n);
    else
        set_channel_volume(e, n, v);
}

void cmd_bgmvol(Engine& e) {
    int32_t a = read_attenuation(e);
    // The attenuation lives in two places and both are written: getbgmvol reads the copy in
    // e.sound, so without the second write it would report the old volume. bgmvol 80 puts 20 in
    // each.
    e.settings.music_attenuation = a;
    e.sound.music_attenuation = a;
    apply_music_attenuation(e, a);
}
void cmd_voicevol(Engine& e) {
    // Store first, then apply: apply_channel_volumes receives only a channel range and no volume,
    // so it has to find the new one in the state.
    e.settings.voice_attenuation = read_attenuation(e);
    apply_channel_volumes(e, 0, 0);
}
void cmd_sevol(Engine& e) {
    e.settings.effect_attenuation = read_attenuation(e);
    // Channel 0 is left out because it follows the voice volume.
    apply_channel_volumes(e, 1, effect_channels - 1);
}
void cmd_getbgmvol(Engine& e) {
    store_volume(e, SJ("getbgmvolの第一引数は数字変数です。").c_str(), e.sound.music_attenuation);
}
void cmd_getvoicevol(Engine& e) {
    store_volume(e, SJ("getvoicevolの第一引数は数字変数です。").c_str(), e.settings.voice_attenuation);
}
void cmd_getsevol(Engine& e) {
    store_volume(e, SJ("getsevolの第一引数は数字変数です。").c_str(), e.settings.effect_attenuation);
}

void cmd_bgmfadeout(Engine& e) {
    e.sound.fade_out_ms = read_int(e);
}
void cmd_bgmfadein(Engine& e) {
    e.sound.fade_in_ms = read_int(e);
}
void cmd_cdfadeout(Engine& e) {
    e.sound.cd_fade_out_ms = read_int(e);
}
void cmd_bgmdownmode(Engine& e) {
    e.settings.bgm_down_mode = read_int(e);
}
void cmd_nodv(Engine& e) {
    e.sound.no_dv = true;
}
void cmd_noloaderror(Engine& e) {
    e.sound.no_load_error = true;
    e.graphics.images.no_load_error = true;
}
void cmd_dsound(Engine& e) {
    open_sound_device(e);
}
void cmd_soundpressplgin(Engine& e) {
    std::string entry = read_str(e);
    if (e.sound.decoder_plugins.size() >= max_decoder_plugins)
        report_error(e, SJ("エラー"), SJ("Sound press plug-in設定が多すぎます。"));
    e.sound.decoder_plugins.push_back(entry);
}
void cmd_delbgmvol(Engine& e) {
    e.sound.no_music_slider = true;
}
void cmd_voltest(Engine&) {}

constexpr Phase A = Phase::Any, D = Phase::Definition, G = Phase::Game;

// Several names share one handler. mp3loop equals bgm, while plain mp3 equals bgmonce and does not
// loop. The volume setters appear again under a def name for the definition phase, so their
// handlers have to work in both phases.
const CommandRow rows[] = {
    {"bgm", G, cmd_bgm},
    {"mp3loop", G, cmd_bgm},
    {"bgmsave", G, cmd_bgmsave},
    {"mp3save", G, cmd_bgmsave},
    {"bgmonce", G, cmd_bgmonce},
    {"mp3", G, cmd_bgmonce},
    {"bgmstop", G, cmd_bgmstop},
    {"mp3stop", G, cmd_bgmstop},
    {"loopbgm", G, cmd_loopbgm},
    {"loopbgmstop", G, cmd_loopbgmstop},
    {"stop", G, cmd_stop},
    {"wave", G, cmd_wave},
    {"waveloop", G, cmd_waveloop},
    {"wavestop", G, cmd_wavestop},
    {"play", G, cmd_play},
    {"playonce", G, cmd_playonce},
    {"playstop", G, cmd_playstop},
    {"getcdvol", A, cmd_getcdvol},
    {"setcdvol", A, cmd_setcdvol},
    {"setcdrestorevol", A, cmd_setcdrestorevol},
    {"resetcdrestorevol", A, cmd_resetcdrestorevol},
    {"restorecdvol", A, cmd_restorecdvol},
    {"dwave", G, cmd_dwave},
    {"dwaveloop", G, cmd_dwaveloop},
    {"dwaveload", G, cmd_dwaveload},
    {"dwaveplay", G, cmd_dwaveplay},
    {"dwaveplayloop", G, cmd_dwaveplayloop},
    {"dwavestop", G, cmd_dwavestop},
    {"chvol", G, cmd_chvol},
    {"bgmvol", G, cmd_bgmvol},
    {"mp3vol", G, cmd_bgmvol},
    {"defbgmvol", D, cmd_bgmvol},
    {"defmp3vol", D, cmd_bgmvol},
    {"voicevol", G, cmd_voicevol},
    {"defvoicevol", D, cmd_voicevol},
    {"sevol", G, cmd_sevol},
    {"defsevol", D, cmd_sevol},
    {"getbgmvol", G, cmd_getbgmvol},
    {"getmp3vol", G, cmd_getbgmvol},
    {"getvoicevol", G, cmd_getvoicevol},
    {"getsevol", G, cmd_getsevol},
    {"mp3fadeout", A, cmd_bgmfadeout},
    {"bgmfadeout", A, cmd_bgmfadeout},
    {"mp3fadein", A, cmd_bgmfadein},
    {"bgmfadein", A, cmd_bgmfadein},
    {"cdfadeout", A, cmd_cdfadeout},
    {"bgmdownmode", A, cmd_bgmdownmode},
    {"nodv", D, cmd_nodv},
    {"noloaderror", D, cmd_noloaderror},
    {"dsound", D, cmd_dsound},
    {"soundpressplgin", D, cmd_soundpressplgin},
    {"delbgmvol", D, cmd_delbgmvol},
    {"voltest", G, cmd_voltest},
};

} // namespace

// The span points into a constant array at namespace scope, so it stays valid for the whole run.
std::span<const CommandRow> sound_commands() {
    return rows;
}

} // namespace velmor
