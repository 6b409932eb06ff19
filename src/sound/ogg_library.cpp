// The built-in Ogg player library: its marker files, its channels on the mixer's voices, and its
// calls (Open, Close, Play, Play2, IsPlaying, Volume, Fade).
#include "sound/ogg_library.h"

#include "core/engine.h"
#include "sound/sound.h"

#include <algorithm>
#include <cmath>

namespace velmor {

namespace {

// Plays Ogg files on numbered channels, each tied to one mixer voice. Opening checks the data and
// keeps either the file bytes, for channels that stream, or the whole decoded sound; playing then
// starts the voice from what is kept. Volume and fades turn library levels into mixer attenuation,
// and each channel remembers its level for the next start. All state sits in the engine's live
// sound data, and a channel has to be opened before it can play.
OggLibraryState& lib(Engine& e) {
    return e.sound.live.ogg;
}

// Each 25 units of level make one step: −1000 gives 40, and −2500 or lower gives 100.
double attenuation_of_level(int32_t level) {
    if (level <= ogg_level_silence) return 100.0;
    // No level above 0: the gain never exceeds unity.
    return std::clamp(-static_cast<double>(level) / 25.0, 0.0, 100.0);
}

} // namespace

void detect_ogg_library(Engine& e) {
    auto& files = e.game_files;
    lib(e).kind = files.file_exists("vlogg2.dll")  ? OggLibraryKind::VLogg2
                  : files.file_exists("vlogg.dll") ? OggLibraryKind::VLogg
                                                   : OggLibraryKind::None;
}

OggLibraryKind ogg_library(Engine& e) {
    return lib(e).kind;
}

bool ogg_library_loaded(Engine& e) {
    return lib(e).kind != OggLibraryKind::None;
}

// Undone by attenuation_of_level: 40 becomes −1000 and comes back as 40. 100 jumps to the silence
// level instead of −2500.
int32_t ogg_level_of(int32_t attenuation) {
    return attenuation >= 100 ? ogg_level_silence : attenuation * -25;
}

// The functions below test for −1 before they index the channel array.
int ogg_channel_voice(int channel) {
    if (channel < 0 || channel >= ogg_library_channels) return -1;
    // The music channels stream on the music voices, apart from the loop music pair's slots.
    if (channel == ogg_music_channel) return music_voice_a;
    if (channel == ogg_music_channel_b) return music_voice_b;
    return channel;
}

int ogg_music_channel_now(Engine& e) {
    return e.sound.live.music_voice == music_voice_a ? ogg_music_channel : ogg_music_channel_b;
}

bool ogg_open(Engine& e, int channel, SoundBytes bytes) {
    const int voice = ogg_channel_voice(channel);
    if (voice < 0) return false;
    // The old sound goes first, so a failed open leaves the channel empty.
    ogg_close(e, channel);
    if (!bytes) return false;
    // This decoder only checks the format; a streamed channel gets a fresh one at each start.
    auto decoder = SoundDecoder::open(bytes);
    if (!decoder || !decoder->is_ogg()) return false;
    auto& c = lib(e).channels[static_cast<size_t>(channel)];
    if (voice >= channel_slots) {
        c.bytes = std::move(bytes); // streamed from Play on
    } else {
        decoder.reset();
        c.pcm = decode_whole(bytes);
        if (!c.pcm) return false;
    }
    // Every successful open returns to full volume, so a level set earlier does not carry over.
    c.level = 0;
    return true;
}

void ogg_close(Engine& e, int channel) {
    const int voice = ogg_channel_voice(channel);
    if (voice < 0) return;
    auto& c = lib(e).channels[static_cast<size_t>(channel)];
    // An empty channel leaves its voice alone, so a sound still fading out after a closing fade is
    // not cut off here.
    if (c.bytes || c.pcm) e.sound.live.mixer.stop(voice);
    c.bytes.reset();
    c.pcm.reset();
}

namespace {

// Starts whatever the channel holds; an empty one does nothing and does not open the sound device.
void start(Engine& e, int channel, bool loop, int64_t loop_frame) {
    const int voice = ogg_channel_voice(channel);
    if (voice < 0) return;
    auto& c = lib(e).channels[static_cast<size_t>(channel)];
    if (!c.bytes && !c.pcm) return;
    open_sound_device(e);
    auto& l = e.sound.live;
    const double a = attenuation_of_level(c.level);
    if (c.pcm) {
        l.mixer.play(voice, c.pcm, loop, static_cast<int>(std::lround(a)), -1,
                     static_cast<size_t>(loop_frame));
        // The play call takes whole steps only, so the exact value follows: level −1010 starts at
        // 40 and is then set to 40.4.
        l.mixer.set_attenuation(voice, a);
        return;
    }
    auto stream = MusicStream::open(c.bytes, loop, loop_frame);
    if (!stream) return;
    // Adding fills the ring at once, so the mixer finds frames when the voice starts.
    l.worker->add(stream);
    l.mixer.play_stream(voice, stream, static_cast<int>(std::lround(a)));
    l.mixer.set_attenuation(voice, a);
}

} // namespace

void ogg_play(Engine& e, int channel, bool loop) {
    start(e, channel, loop, 0);
}

void ogg_play2(Engine& e, int channel, double loop_point) {
    // NaN and negative points loop from the start; the decoder clamps points past the end.
    const double p = std::isfinite(loop_point) ? std::clamp(loop_point, 0.0, 9.0e15) : 0.0;
    start(e, channel, true, static_cast<int64_t>(p));
}

bool ogg_is_playing(Engine& e, int channel) {
    const int voice = ogg_channel_voice(channel);
    return voice >= 0 && e.sound.live.mixer.active(voice);
}

// The level is stored even when nothing plays, and the next start uses it.
void ogg_volume(Engine& e, int channel, int32_t level) {
    const int voice = ogg_channel_voice(channel);
    if (voice < 0) return;
    lib(e).channels[static_cast<size_t>(channel)].level = level;
    e.sound.live.mixer.set_attenuation(voice, attenuation_of_level(level));
}

void ogg_fade(Engine& e, int channel, int32_t start_level, int32_t end_level, int32_t ms, bool close) {
    const int voice = ogg_channel_voice(channel);
    if (voice < 0) return;
    auto& m = e.sound.live.mixer;
    // A negative time counts as 0.
    const uint32_t t = static_cast<uint32_t>(std::max(0, ms));
    m.set_attenuation(voice, attenuation_of_level(start_level));
    if (close) {
        // The mixer keeps the fading sound to its end; the channel is free at once.
        m.stop(voice, t);
        auto& c = lib(e).channels[static_cast<size_t>(channel)];
        c.bytes.reset();
        c.pcm.reset();
        return;
    }
    // The end level is stored at once, so a restart during the fade begins there.
    lib(e).channels[static_cast<size_t>(channel)].level = end_level;
    m.fade_to(voice, attenuation_of_level(end_level), t);
}

// The bookkeeping is cleared along with the channels, while `kind` stays, so the library still
// counts as present.
void ogg_close_all(Engine& e) {
    for (int ch = 0; ch < ogg_library_channels; ++ch) ogg_close(e, ch);
    lib(e).held = {};
    lib(e).music = false;
    lib(e).ducked = false;
}

} // namespace velmor
