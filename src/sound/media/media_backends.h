// The module's three backends, one for each library it holds; the entry hands them out.
#pragma once

#include "sound/media_module.h"

namespace velmor {

std::unique_ptr<MediaMovie> open_ffmpeg_movie(MovieInput input, std::string& error);
std::unique_ptr<MediaSynth> make_fluid_synth(const std::string& sound_font);
std::unique_ptr<MediaWave> open_sndfile_wave(SoundBytes canonical_wav);

} // namespace velmor
