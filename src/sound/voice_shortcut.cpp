// Voice shortcuts; the sound channels that play them are not built yet.
#include "sound/voice_shortcut.h"

#include "core/cp932.h"
#include "core/engine.h"
#include "core/error_report.h"

namespace velmor {

void play_voice_shortcut(Engine& engine, VoiceShortcut kind, std::string_view name) {
    std::string file = "voice\\" + std::string(name) + (kind == VoiceShortcut::Music ? ".mp3" : ".wav");
    report_error(engine, SJ("未実装"), "sound is not built yet: cannot play " + file);
}

} // namespace velmor
