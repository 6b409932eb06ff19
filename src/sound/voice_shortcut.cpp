// Voice shortcuts: "v" lines on the wave channel, "dv" lines on the voice channel, "mv" lines on
// the music channel.
#include "sound/voice_shortcut.h"

#include "core/engine.h"
#include "sound/sound.h"

namespace velmor {

void play_voice_shortcut(Engine& engine, VoiceShortcut kind, std::string_view name) {
    std::string file = "voice\\" + std::string(name) + (kind == VoiceShortcut::Music ? ".mp3" : ".wav");
    switch (kind) {
    case VoiceShortcut::EffectChannel:
        start_effect(engine, 0, file, false);
        break;
    case VoiceShortcut::Music:
        play_music_voice(engine, file);
        break;
    case VoiceShortcut::Wave:
        play_wave_voice(engine, file);
        break;
    }
}

} // namespace velmor
