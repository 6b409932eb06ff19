// Fuzzes the wave file reader: the chunk walk, our PCM decoder and the libsndfile fallback.
#include "sound/sound_decoder.h"

#include "sound/media_module.h"

#include <cstddef>
#include <cstdint>

using namespace velmor;

// The decoders live in the media module: opened before fuzzing starts so that its coverage
// counters are among those the fuzzer watches.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::string error;
    if (!media_module(error)) __builtin_trap();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> bytes(data, size);
    if (auto w = read_wav_layout(bytes)) {
        if (w->data_offset > size || w->data_size > size - w->data_offset) __builtin_trap();
    }
    auto pcm = decode_whole(std::make_shared<std::vector<uint8_t>>(data, data + size));
    // Whole frames of one or two channels.
    if (pcm && (pcm->channels < 1 || pcm->channels > 2 || pcm->samples.size() % pcm->channels != 0))
        __builtin_trap();
    return 0;
}
