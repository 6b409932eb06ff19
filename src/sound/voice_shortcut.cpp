// Voice shortcuts: "dv" lines on the voice channel, "mv" lines on the music channel.
#include "sound/voice_shortcut.h"

#include "core/cp932.h"
#include "core/engine.h"
#include "core/error_report.h"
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
        report_error(engine, SJ("未実装"), "the wave channel is not built yet: cannot play " + file);
    }
}

} // namespace velmor
