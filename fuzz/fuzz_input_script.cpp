// Fuzzes the input-script parser and player.
#include "platform/input_script.h"

#include <cstddef>
#include <cstdint>

using namespace velmor;

// Parses the input as a script and plays it on a simulated clock, at most 20 steps of 50 ms.
// InputScriptError is an accepted outcome; another exception would escape and end the run.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        auto script = InputScript::parse(std::string_view(reinterpret_cast<const char*>(data), size), "fuzz");
        std::deque<Event> queue;
        script.start(0);
        for (uint32_t now = 0; now < 1000 && !script.exhausted(); now += 50) {
            script.feed(now, queue, "shots");
            queue.clear();
            script.take_answer();
        }
    } catch (const InputScriptError&) {
    }
    return 0;
}
