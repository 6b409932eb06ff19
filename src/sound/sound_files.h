// What the sound channels share to find, load and refuse their files.
#pragma once

#include "sound/sound_decoder.h"

#include <memory>
#include <string>
#include <string_view>

namespace velmor {

struct Engine;

// The text after the last full stop, in lower case.
std::string extension_of(std::string_view name);
// A file that cannot be found: nothing with `noloaderror` (or `nodv` on an effect channel), else
// the load error.
void missing_file(Engine& engine, const std::string& name, bool effect_channel);
[[noreturn]] void damaged_file(Engine& engine, const std::string& name);
// The bytes of a loose file or an archive entry; null when neither holds the name.
SoundBytes read_sound_bytes(Engine& engine, const std::string& name);
// The matching `soundpressplgin` decoder converts the file into `target_name` of the temporary
// folder; its bytes, or null when no decoder takes the extension or it makes nothing.
SoundBytes expand_with_plugin(Engine& engine, const std::string& name, const std::string& ext,
                              const char* target_name);
// Wave, Ogg Vorbis and MP3 decoded whole, other extensions through the decoder plug-ins; null
// (after the tolerated missing-file case) when nothing plays.
std::shared_ptr<PcmBuffer> load_effect_sound(Engine& engine, const std::string& name, bool effect_channel);
// The sound switch is off, or skip mode is on without `mode_wave_demo`: wave and effect sounds
// do not start.
bool effects_silenced(Engine& engine);

} // namespace velmor
