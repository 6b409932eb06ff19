// The media libraries (FFmpeg, FluidSynth, libsndfile) as a module of their own, velmor-media.so:
// the engine opens it at the first movie, MIDI file or wave file our own reader cannot decode, so
// a run that plays none of them never loads those libraries and what they pull in.
#pragma once

#include "archive/archive_file.h"
#include "sound/movie_decoder.h"
#include "sound/sound_decoder.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace velmor {

// A movie demuxed and decoded by FFmpeg (see MovieDecoder for what each call does).
class MediaMovie {
public:
    virtual ~MediaMovie() = default;
    virtual int width() const = 0;
    virtual int height() const = 0;
    virtual bool has_audio() const = 0;
    virtual void set_output_size(int width, int height) = 0;
    virtual bool next(MovieFrame& frame, std::vector<int16_t>& audio) = 0;
    virtual bool rewind() = 0;
};

// Where a movie's bytes are: a file by its path, bytes in memory, or `size` bytes of an open
// file from `start`.
struct MovieInput {
    std::string path;
    std::shared_ptr<const std::vector<uint8_t>> bytes;
    FilePtr file;
    uint64_t start = 0, size = 0;
};

// FluidSynth with one sound font, loaded at the first start (see MidiSynth in midi_synth.cpp).
class MediaSynth {
public:
    virtual ~MediaSynth() = default;
    // The pass number of the new file; 0 with `why` when it cannot play.
    virtual uint64_t start(const SoundBytes& bytes, bool fresh, std::string& why) = 0;
    // Up to `frames` stereo frames of pass `pass`; 0 at its end or once another pass has started.
    virtual long render(uint64_t pass, bool loop, long& tail, int16_t* out, long frames) = 0;
};

// libsndfile over a wave file of the engine's making (see SoundDecoder for read and seek).
class MediaWave {
public:
    virtual ~MediaWave() = default;
    virtual int rate() const = 0;
    virtual int channels() const = 0;
    virtual long read(int16_t* out, long frames) = 0;
    virtual bool seek(int64_t frame) = 0;
};

// The module's table. Nothing it returns throws; failures come back as null.
class MediaModule {
public:
    // Null with `error` set (FFmpeg's own description) when the input holds no decodable video.
    virtual std::unique_ptr<MediaMovie> open_movie(MovieInput input, std::string& error) const = 0;
    virtual std::unique_ptr<MediaSynth> make_synth(const std::string& sound_font) const = 0;
    // Null when libsndfile cannot open the file.
    virtual std::unique_ptr<MediaWave> open_wave(SoundBytes canonical_wav) const = 0;

protected:
    ~MediaModule() = default;
};

// The module, opened at the first call and kept; null with `error` naming the module when it
// cannot be loaded.
const MediaModule* media_module(std::string& error);

} // namespace velmor

// The module's one exported entry: its table, which lives as long as the process.
#define VELMOR_MEDIA_ENTRY "velmor_media_module_1"
extern "C" const velmor::MediaModule* velmor_media_module_1();
