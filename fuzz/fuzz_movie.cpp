// Fuzzes movie decoding from bytes in memory: probing, demuxing, decoding, scaling and the sound.
#include "sound/movie_decoder.h"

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
    std::string error;
    auto dec = MovieDecoder::open_bytes(std::make_shared<std::vector<uint8_t>>(data, data + size), error);
    if (!dec) return 0;
    dec->set_output_size(64, 48);
    MovieFrame f;
    int64_t last = -1;
    for (int n = 0; n < 64 && dec->next_frame(f); ++n) {
        if (f.time_ms < last || f.pixels.size() != static_cast<size_t>(f.stride) * 48) __builtin_trap();
        last = f.time_ms;
    }
    if (dec->audio().size() % 2 != 0) __builtin_trap();
    return 0;
}
