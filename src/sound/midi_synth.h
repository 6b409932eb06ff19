// MIDI files rendered by FluidSynth into stereo frames at the mixer's rate, pulled like a decoder.
#pragma once

#include "sound/music_stream.h"
#include "sound/sound_decoder.h"

#include <memory>
#include <span>
#include <string>

namespace velmor {

// The sound font of the MIDI channel: $VELMOR_SOUNDFONT when set, else TimGM6mb's.
std::string midi_sound_font();

// A standard MIDI file whose header and chunk lengths stand within its bytes.
bool midi_file_well_formed(std::span<const uint8_t> bytes);

// The run's one synthesiser: the sound font is loaded once, at the first file played.
class MidiSynth;
std::shared_ptr<MidiSynth> make_midi_synth(std::string sound_font);

// Plays `bytes` from its start; the source made before ends at once. `fresh` silences what the
// synthesiser still sounds; a loop's restart is not fresh, so the last notes ring on into the
// new pass as they would on a MIDI device. A looped pass ends with its sequence, a single one
// once its last notes have died away too (at most a second later). Null, with `why`, when the
// file is not a MIDI file or the sound font cannot be loaded.
std::unique_ptr<FrameSource> play_midi(const std::shared_ptr<MidiSynth>& synth, const SoundBytes& bytes,
                                       bool loop, bool fresh, std::string& why);

} // namespace velmor
