// The sound channels: name resolution, effect and voice channels, the music channel, the loop
// music pair, volumes, fades, voice ducking, the device and the subsystem hooks.
#include "sound/sound.h"

#include "archive/resource_lookup.h"
#include "core/atomic_file.h"
#include "core/cp932.h"
#include "core/engine.h"
#include "core/error_report.h"
#include "ext/c_boundary.h"
#include "ext/dll_cache.h"
#include "sound/ogg_library.h"
#include "sound/sound_files.h"

#include <charconv>
#include <cstdio>
#include <cstring>

namespace velmor {

SoundLive::SoundLive() = default;

SoundLive::~SoundLive() {
    // The device thread pulls from the mixer: it stops before the mixer goes.
    if (device_open && platform) platform->close_audio();
}

namespace {

SoundLive& live(Engine& e) {
    return e.sound.live;
}

} // namespace

std::string extension_of(std::string_view name) {
    size_t dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string() : lower_ascii(name.substr(dot + 1));
}

namespace {

// "(p)file": the loop point and the file; nullopt without the closing parenthesis.
struct LoopPointName {
    std::string file;
    std::string text; // between the parentheses
    int64_t point = 0;
};
std::optional<LoopPointName> split_loop_point(const std::string& name) {
    size_t close = name.find(')');
    if (close == std::string::npos) return std::nullopt;
    LoopPointName l;
    l.text = name.substr(1, close - 1);
    l.file = name.substr(close + 1);
    int64_t p = 0;
    auto r = std::from_chars(l.text.data(), l.text.data() + l.text.size(), p);
    l.point = r.ec == std::errc() ? std::max<int64_t>(0, p) : 0;
    return l;
}

} // namespace

// A file that cannot be found: nothing with the tolerance flags, else the load error.
void missing_file(Engine& e, const std::string& name, bool effect_channel) {
    if (e.sound.no_load_error || (effect_channel && e.sound.no_dv)) return;
    report_error(e, SJ("ロードエラー"), SJ("ファイル") + name + SJ("を開けません。"));
}

[[noreturn]] void damaged_file(Engine& e, const std::string& name) {
    report_error(e, SJ("ロードエラー"), SJ("ファイル") + name + SJ("を開けません。"));
}

// The bytes of a loose file or an archive entry; null when neither holds the name.
SoundBytes read_sound_bytes(Engine& e, const std::string& name) {
    auto bytes = std::make_shared<std::vector<uint8_t>>();
    if (!read_resource(e, name, *bytes)) return nullptr;
    return bytes;
}

// A decoder plug-in of `soundpressplgin` converts the file into `target` in the temporary
// folder; its bytes are returned and both temporary files are gone afterwards.
SoundBytes expand_with_plugin(Engine& e, const std::string& name, const std::string& ext,
                              const char* target_name) {
    for (const auto& entry : e.sound.decoder_plugins) {
        size_t bar = entry.find('|');
        if (bar == std::string::npos || entry.substr(bar + 1) != ext) continue;
        using Expand = VlmrExpandFunction*;
        auto expand = reinterpret_cast<Expand>(dll_function(e, entry.substr(0, bar), "expand"));
        if (!expand) return nullptr;
        std::optional<std::filesystem::path> copy;
        std::filesystem::path source;
        if (auto loose = e.game_files.find_file(name))
            source = *loose;
        else if ((copy = expand_resource(e, name)))
            source = *copy;
        else
            return nullptr;
        const std::filesystem::path target = temp_path_for(e, target_name);
        call_for_c(e.boundary, "the sound decoder plug-in", [&] { expand(source.c_str(), target.c_str()); });
        raise_boundary_failure(e);
        std::string bytes;
        bool ok = read_whole_file(target, bytes);
        std::error_code ec;
        std::filesystem::remove(target, ec);
        if (copy) std::filesystem::remove(*copy, ec);
        if (!ok) return nullptr;
        return std::make_shared<std::vector<uint8_t>>(bytes.begin(), bytes.end());
    }
    return nullptr;
}

// The effect-channel loader: wave, Ogg Vorbis and MP3 by the built-in decoders, other extensions
// through the decoder plug-ins. Null (after the tolerated missing-file case) when nothing plays.
std::shared_ptr<PcmBuffer> load_effect_sound(Engine& e, const std::string& name, bool effect_channel) {
    const std::string ext = extension_of(name);
    SoundBytes bytes;
    if (ext == "wav" || ext == "ogg" || ext == "mp3") {
        bytes = read_sound_bytes(e, name);
    } else {
        if (!resource_exists(e, name)) {
            missing_file(e, name, effect_channel);
            return nullptr;
        }
        bytes = expand_with_plugin(e, name, ext, "Vlmrtmp.wav");
        if (!bytes) damaged_file(e, name);
    }
    if (!bytes) {
        missing_file(e, name, effect_channel);
        return nullptr;
    }
    auto pcm = decode_whole(bytes);
    if (!pcm) damaged_file(e, name);
    return pcm;
}

bool effects_silenced(Engine& e) {
    return e.settings.sound_on == 0 || (e.input.skip_mode != 0 && !e.window.modes.sound_in_skip);
}

namespace {

void check_channel(Engine& e, int32_t channel) {
    if (channel < 0 || channel >= effect_channels)
        report_error(e, SJ("エラー"),
                     SJ("効果音のチャンネル番号") + std::to_string(channel) + SJ("は０～１９７です。"));
}

int32_t channel_attenuation(Engine& e, int32_t channel) {
    return channel == 0 ? e.settings.voice_attenuation : e.settings.effect_attenuation;
}

// Voice ducking: the music drops 40 steps while the voice channel speaks. A voice the Ogg player
// library plays lowers only the library's music channel, until the library says it has ended.
void duck_music(Engine& e, bool through_library = false) {
    if (e.settings.bgm_down_mode == 0) return;
    const int32_t a = std::min(100, e.sound.music_attenuation + 40);
    if (through_library) {
        ogg_volume(e, ogg_music_channel_now(e), ogg_level_of(a));
        live(e).ogg.ducked = true;
        return;
    }
    auto& m = live(e).mixer;
    m.set_attenuation(live(e).music_voice, a);
    m.set_attenuation(loop_intro_slot, a);
    m.set_attenuation(loop_slot, a);
    e.sound.ducked = true;
}

uint32_t fade_out_time(Engine& e) {
    uint32_t t = static_cast<uint32_t>(std::max(0, e.sound.fade_out_ms));
    // Skipping hurries the fade, so skipped scenes do not wait for the music.
    if (e.input.skip_mode != 0 || e.platform.key_down(Key::Ctrl)) t /= 8;
    return t;
}

// Volumes of the effect channels go through the Ogg player library: always with its newer form,
// with the older one only while it holds `channel`.
bool volume_through_library(Engine& e, int32_t channel) {
    auto& o = live(e).ogg;
    return o.kind == OggLibraryKind::VLogg2 || (o.kind == OggLibraryKind::VLogg && o.held[channel]);
}

void stop_all(Engine& e) {
    auto& l = live(e);
    ogg_close_all(e);
    for (int v = 0; v < mixer_voices; ++v) l.mixer.stop(v);
    for (auto& h : l.held) h.reset();
    l.wave.reset();
    l.midi.reset();
    e.sound.music = MusicRecord{};
    e.sound.loop_music = LoopMusicRecord{};
    e.sound.ducked = false;
    l.mixer.collect();
}

} // namespace

void open_sound_device(Engine& e) {
    auto& l = live(e);
    if (l.device_tried) return;
    l.device_tried = true;
    l.platform = &e.platform;
    // Headless, the pull runs on the engine's own thread at the pace of the virtual clock: the
    // streams are filled right before each pull, so a run is the same every time.
    const bool threaded = std::strcmp(e.platform.name(), "headless") != 0;
    l.worker = std::make_unique<StreamWorker>(threaded);
    l.mixer.set_worker(l.worker.get());
    const bool record = !l.audio_out.empty() && !threaded;
    if (!l.audio_out.empty() && threaded)
        std::fprintf(stderr, "velmor: --audio-out is written by headless runs only\n");
    SoundLive* lp = &l;
    l.device_open = e.platform.open_audio(
        output_rate,
        [lp, threaded, record](int16_t* out, int frames) {
            if (!threaded) lp->worker->fill_all();
            lp->mixer.mix(out, frames);
            if (record) lp->recorded.insert(lp->recorded.end(), out, out + 2 * frames);
        },
        e.boundary);
    l.last_unheard_mix = e.platform.now_ms();
}

void sound_load_defaults(Engine& e) {
    e.sound.setup() = SoundSetup{};
    open_sound_device(e);
}

void sound_game_reset(Engine& e) {
    stop_all(e);
    e.sound.game() = SoundGame{};
    e.sound.music_attenuation = e.settings.music_attenuation;
    live(e).music_voice = music_voice_a;
}

void sound_housekeeping(Engine& e) {
    auto& l = live(e);
    if (!l.worker) return; // no load sequence has run
    if (!l.device_open) {
        // Nothing pulls without a device: the mix runs here, unheard, so sounds still end.
        uint32_t now = e.platform.now_ms();
        uint32_t ms = std::min<uint32_t>(now - l.last_unheard_mix, 1000);
        l.last_unheard_mix = now;
        int frames = static_cast<int>(static_cast<uint64_t>(ms) * output_rate / 1000);
        l.unheard.resize(static_cast<size_t>(frames) * 2);
        if (!l.worker->threaded()) l.worker->fill_all();
        l.mixer.mix(l.unheard.data(), frames);
    }
    // One-shot effects that have ended let go of their sound.
    for (int n = 0; n < loop_intro_slot - 1; ++n)
        if (l.held[n] && !e.sound.channel_loop[n] && l.mixer.ended(n)) {
            l.held[n].reset();
            l.mixer.stop(n);
        }
    device_channel_housekeeping(e);
    if (e.sound.ducked && !l.mixer.active(0)) {
        e.sound.ducked = false;
        apply_music_attenuation(e, e.sound.music_attenuation);
    }
    if (l.ogg.ducked && !ogg_is_playing(e, 0)) {
        l.ogg.ducked = false;
        apply_music_attenuation(e, e.sound.music_attenuation);
    }
    if (e.sound.loop_music.state == 1 && !l.mixer.active(loop_intro_slot)) e.sound.loop_music.state = 2;
    l.mixer.collect();
}

bool sound_housekeeping_due(Engine& e) {
    auto& l = live(e);
    if (!l.worker) return false;
    if (!l.device_open || e.sound.ducked || l.ogg.ducked || e.sound.loop_music.state == 1) return true;
    if (e.settings.cd_on != l.cd_switch_seen || (e.sound.midi.loop && l.midi) ||
        (e.sound.wave.loop && l.wave))
        return true;
    for (const auto& h : l.held)
        if (h) return true;
    return l.mixer.busy();
}

void sound_shutdown(Engine& e) {
    auto& l = live(e);
    stop_all(e);
    if (l.device_open) e.platform.close_audio();
    l.device_open = false;
    if (!l.audio_out.empty() && l.worker && !l.worker->threaded()) {
        std::string error;
        if (!write_file_atomic(l.audio_out, wav_file_bytes(l.recorded.data(), l.recorded.size() / 2), &error))
            std::fprintf(stderr, "velmor: --audio-out %s: %s\n", l.audio_out.c_str(), error.c_str());
    }
}

void stop_effect(Engine& e, int32_t channel) {
    check_channel(e, channel);
    auto& l = live(e);
    if (l.ogg.held[channel]) ogg_close(e, channel);
    l.ogg.held[channel] = false;
    l.mixer.stop(channel);
    l.held[channel].reset();
    e.sound.channel_loop[channel] = false;
}

void start_effect(Engine& e, int32_t channel, const std::string& given, bool loop) {
    stop_effect(e, channel);
    if (given.empty() || effects_silenced(e)) return;
    std::string name = given;
    int64_t loop_point = 0;
    if (name[0] == '(') {
        auto l = split_loop_point(name);
        if (!l) return;
        name = l->file;
        loop_point = l->point;
        loop = true;
    }
    open_sound_device(e);
    if (ogg_library_loaded(e) && ogg_open(e, channel, read_sound_bytes(e, name))) {
        auto& o = live(e).ogg;
        o.held[channel] = true;
        if (channel == 0) duck_music(e, true);
        // The level first, so the sound starts at it.
        ogg_volume(e, channel, ogg_level_of(channel_attenuation(e, channel)));
        if (given[0] == '(')
            ogg_play2(e, channel, static_cast<double>(loop_point));
        else
            ogg_play(e, channel, loop);
        e.sound.channel_loop[channel] = loop;
        return;
    }
    auto pcm = load_effect_sound(e, name, true);
    if (!pcm) return;
    if (channel == 0) duck_music(e);
    auto& l = live(e);
    l.held[channel] = pcm;
    e.sound.channel_loop[channel] = loop;
    l.mixer.play(channel, pcm, loop, channel_attenuation(e, channel), -1, static_cast<size_t>(loop_point));
}

void load_effect(Engine& e, int32_t channel, const std::string& name) {
    stop_effect(e, channel);
    if (name.empty()) return;
    live(e).held[channel] = load_effect_sound(e, name, true);
}

void play_loaded_effect(Engine& e, int32_t channel, bool loop) {
    check_channel(e, channel);
    auto& l = live(e);
    e.sound.channel_loop[channel] = loop;
    if (!l.held[channel]) return;
    if (channel == 0) duck_music(e);
    l.mixer.play(channel, l.held[channel], loop, channel_attenuation(e, channel));
}

void set_channel_volume(Engine& e, int32_t channel, int32_t volume) {
    check_channel(e, channel);
    // Not range-checked: the gain is clamped at unity and at silence.
    live(e).mixer.set_attenuation(channel, 100.0 - volume);
}

void apply_channel_volumes(Engine& e, int32_t first, int32_t last) {
    auto& m = live(e).mixer;
    const bool library = volume_through_library(e, 0);
    for (int n = first; n <= last; ++n)
        if (library)
            ogg_volume(e, n, ogg_level_of(channel_attenuation(e, n)));
        else
            m.set_attenuation(n, channel_attenuation(e, n));
}

void stop_music(Engine& e) {
    auto& l = live(e);
    const uint32_t t = fade_out_time(e);
    if (l.ogg.music) {
        // The library fades in the mix and closes the channel at the end; a new piece starts on
        // the other channel of the pair meanwhile.
        l.ogg.music = false;
        const int ch = ogg_music_channel_now(e);
        if (e.sound.fade_out_ms > 0 && !l.voice_on_music) {
            ogg_fade(e, ch, l.ogg.channels[static_cast<size_t>(ch)].level, ogg_level_silence,
                     static_cast<int32_t>(t), true);
            l.music_voice = l.music_voice == music_voice_a ? music_voice_b : music_voice_a;
        } else {
            ogg_close(e, ch);
        }
    } else if (t > 0 && !l.voice_on_music && l.mixer.active(l.music_voice)) {
        // The old piece fades in its own voice while a new one may already start in the other.
        l.mixer.stop(l.music_voice, t);
        l.music_voice = l.music_voice == music_voice_a ? music_voice_b : music_voice_a;
    } else {
        l.mixer.stop(l.music_voice);
    }
    e.sound.music.name.clear();
    e.sound.music.loop = false;
    e.sound.music.has_loop_point = false;
    e.sound.music.loop_point_text.clear();
}

void start_music(Engine& e, const std::string& given, bool loop, MusicRemember remember) {
    std::string name = given;
    std::optional<LoopPointName> point;
    if (!name.empty() && name[0] == '(') {
        point = split_loop_point(name);
        if (!point) return; // no closing parenthesis: the music keeps playing
        name = point->file;
        loop = true;
    }
    if (remember == MusicRemember::Set) e.sound.music.remember = true;
    if (remember == MusicRemember::Clear) e.sound.music.remember = false;
    stop_music(e);
    if (name.empty()) return;
    e.sound.music.name = given;
    e.sound.music.loop = loop;
    if (point) {
        e.sound.music.has_loop_point = true;
        e.sound.music.loop_point_text = point->text;
    }
    SoundBytes bytes = read_sound_bytes(e, name);
    auto& l = live(e);
    const int32_t a = l.voice_on_music ? e.settings.voice_attenuation : e.sound.music_attenuation;
    if (ogg_library_loaded(e) && ogg_open(e, ogg_music_channel_now(e), bytes)) {
        const int ch = ogg_music_channel_now(e);
        l.ogg.music = true;
        const int32_t fade_in = std::max(0, e.sound.fade_in_ms);
        ogg_volume(e, ch, fade_in > 0 ? ogg_level_silence : ogg_level_of(a));
        if (point)
            ogg_play2(e, ch, static_cast<double>(point->point));
        else
            ogg_play(e, ch, loop);
        if (fade_in > 0) ogg_fade(e, ch, ogg_level_silence, ogg_level_of(a), fade_in, false);
        return;
    }
    if (!bytes) {
        missing_file(e, name, false);
        e.sound.music.name.clear();
        return;
    }
    auto stream = MusicStream::open(bytes, loop, point ? point->point : 0);
    if (!stream) damaged_file(e, name);
    open_sound_device(e);
    l.worker->add(stream);
    l.mixer.play_stream(l.music_voice, stream, a, static_cast<uint32_t>(std::max(0, e.sound.fade_in_ms)));
}

bool voice_playing(Engine& e) {
    auto& l = live(e);
    // A one-shot on the wave channel is a voice too ("v" lines).
    if (!e.sound.wave.loop && l.mixer.active(wave_voice)) return true;
    return l.mixer.active(l.voice_on_music ? l.music_voice : 0);
}

void play_music_voice(Engine& e, const std::string& name) {
    live(e).voice_on_music = true;
    start_music(e, name, false, MusicRemember::Keep);
}

namespace {

void stop_loop_pair(Engine& e, uint32_t fade_ms) {
    auto& l = live(e);
    l.mixer.stop(loop_intro_slot, fade_ms);
    l.mixer.stop(loop_slot, fade_ms);
    l.held[loop_intro_slot].reset();
    l.held[loop_slot].reset();
    e.sound.loop_music = LoopMusicRecord{};
}

} // namespace

void stop_loop_music(Engine& e) {
    stop_loop_pair(e, e.sound.loop_music.state != 0 ? fade_out_time(e) : 0);
}

void start_loop_music(Engine& e, const std::string& intro, const std::string& loop) {
    if (intro.empty()) {
        stop_loop_music(e);
        return;
    }
    stop_loop_pair(e, 0);
    e.sound.music.remember = true;
    auto first = load_effect_sound(e, intro, false);
    auto second = loop.empty() ? nullptr : load_effect_sound(e, loop, false);
    if (!first) return;
    auto& l = live(e);
    e.sound.loop_music = LoopMusicRecord{intro, loop, 1};
    l.held[loop_intro_slot] = first;
    const int32_t a =
        e.sound.ducked ? std::min(100, e.sound.music_attenuation + 40) : e.sound.music_attenuation;
    if (second) {
        l.held[loop_slot] = second;
        l.mixer.prepare(loop_slot, second, true, a);
    }
    // The loop starts in the mix on the frame after the intro's last one.
    l.mixer.play(loop_intro_slot, first, false, a, second ? loop_slot : -1);
}

void apply_music_attenuation(Engine& e, int32_t a) {
    auto& o = live(e).ogg;
    if (o.kind == OggLibraryKind::VLogg2 || (o.kind == OggLibraryKind::VLogg && o.music)) {
        // The library's music channel alone: the loop music pair and a movie keep their level.
        ogg_volume(e, ogg_music_channel_now(e), ogg_level_of(a));
        return;
    }
    auto& m = live(e).mixer;
    m.set_attenuation(live(e).music_voice, a);
    m.set_attenuation(loop_intro_slot, a);
    m.set_attenuation(loop_slot, a);
    m.set_attenuation(movie_voice, a); // a movie's sound follows the music volume
}

void apply_volume_dialog(Engine& e, bool closing) {
    auto& l = live(e);
    const int32_t music = e.sound.music_attenuation;
    const int32_t lowered = std::min(100, music + 40);
    // A voice through the Ogg player library lowers the music channel but not the loop pair.
    const int32_t pair = e.sound.ducked ? lowered : music;
    const int32_t heard = e.sound.ducked || l.ogg.ducked ? lowered : music;
    l.mixer.set_attenuation(loop_intro_slot, pair);
    l.mixer.set_attenuation(loop_slot, pair);
    for (int32_t c = 0; c < effect_channels; ++c)
        if (volume_through_library(e, c))
            ogg_volume(e, c, ogg_level_of(channel_attenuation(e, c)));
        else
            l.mixer.set_attenuation(c, channel_attenuation(e, c));
    if (!closing && l.voice_on_music && !e.movie.async) return;
    e.settings.music_attenuation = music;
    apply_music_attenuation(e, heard);
}

std::string wav_file_bytes(const int16_t* samples, size_t frames) {
    std::string out;
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
    };
    auto u16 = [&](uint16_t v) {
        out += static_cast<char>(v & 0xff);
        out += static_cast<char>(v >> 8);
    };
    const uint32_t data = static_cast<uint32_t>(frames * 4);
    out += "RIFF";
    u32(36 + data);
    out += "WAVEfmt ";
    u32(16);
    u16(1);
    u16(2);
    u32(output_rate);
    u32(output_rate * 4);
    u16(4);
    u16(16);
    out += "data";
    u32(data);
    for (size_t i = 0; i < frames * 2; ++i) u16(static_cast<uint16_t>(samples[i]));
    return out;
}

} // namespace velmor
