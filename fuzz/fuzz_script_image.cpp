// Fuzzes the script loader, header, label index, word reader, position lookup and error excerpt.
#include "core/engine.h"
#include "core/error_report.h"
#include "core/script_image.h"
#include "platform/platform.h"

#include <cstddef>
#include <cstdint>

using namespace velmor;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::unique_ptr<Platform> platform = [] {
        PlatformOptions o;
        o.headless = true;
        return make_platform(o);
    }();
    Engine engine(*platform, Paths{"/nonexistent", "/nonexistent", "/nonexistent"});
    std::array<std::string, script_file_count> files;
    std::array<bool, script_file_count> present{};
    // The first byte spreads the input over two files so the file table is exercised.
    size_t split = size > 0 ? data[0] % (size + 1) : 0;
    files[0].assign(reinterpret_cast<const char*>(data), split);
    files[3].assign(reinterpret_cast<const char*>(data) + split, size - split);
    present[0] = present[3] = true;
    load_script_from_files(engine.script, files, present);
    apply_script_header(engine.script);
    try {
        build_label_table(engine);
    } catch (const ScriptError&) {
    }
    for (int32_t at : {0, engine.script.length / 2, engine.script.length}) {
        engine.script.cursor = at;
        try {
            read_word(engine);
            report_error(engine, "t", "m");
        } catch (const ScriptError& e) {
            if (e.report.empty()) __builtin_trap();
        }
    }
    return 0;
}
