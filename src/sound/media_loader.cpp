// Opening the media module: once, at the first file that needs it, and never closed (FFmpeg and
// FluidSynth keep threads and global state).
#include "sound/media_module.h"

#include "platform/platform.h"

#include <cstdio>
#include <dlfcn.h>
#include <mutex>

namespace velmor {

const MediaModule* media_module(std::string& error) {
    static std::once_flag once;
    static const MediaModule* table = nullptr;
    static std::string failure;
    // The engine thread and the stream worker may both get here first.
    std::call_once(once, [] {
        std::string why;
        void* module = open_engine_module("velmor-media.so", why);
        if (!module) {
            failure = "cannot load the media module: " + why;
            return;
        }
        using Entry = const MediaModule* (*)();
        auto entry = reinterpret_cast<Entry>(dlsym(module, VELMOR_MEDIA_ENTRY));
        table = entry ? entry() : nullptr;
        if (!table) failure = "the media module velmor-media.so has no entry " VELMOR_MEDIA_ENTRY;
    });
    // Said once on stderr, for the callers that only skip a file they cannot play; each caller
    // still gets the reason to report in its own way.
    static std::once_flag said;
    if (!table) std::call_once(said, [] { std::fprintf(stderr, "velmor: %s\n", failure.c_str()); });
    if (!table) error = failure;
    return table;
}

} // namespace velmor
