// The voice shortcuts of the game phase: `vNAME`, `dvNAME` and `mvNAME`.
#pragma once

#include <string_view>

namespace velmor {

struct Engine;

enum class VoiceShortcut { Wave, EffectChannel, Music };

// Plays "voice\NAME.wav" (wave channel or effect channel 0) or "voice\NAME.mp3" as music.
void play_voice_shortcut(Engine& engine, VoiceShortcut kind, std::string_view name);

} // namespace velmor
