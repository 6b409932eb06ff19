// Fuzzes the argument readers, the expression evaluator and the variable commands on arbitrary
// argument text: each run ends in a value or a ScriptError, never a crash.
#include "core/engine.h"
#include "core/error_report.h"
#include "script/readers.h"
#include "script/variable_commands.h"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>

using namespace velmor;

namespace {

// The setup every input may refer to: variables, aliases, two arrays and logged names.
void prepare(Engine& engine) {
    auto& v = engine.vars;
    for (int32_t i = 0; i < 16; ++i) {
        v.numbers[static_cast<size_t>(i)] = i * 3 - 7;
        v.strings[static_cast<size_t>(i)] = "#a0b1c" + std::to_string(i);
    }
    v.strings[3] = "*start";
    engine.script.bytes.assign(256, '\0');
    for (const char* text : {"x,5", "big,2147483647"}) {
        engine.script.cursor = engine.script.put_scratch(text);
        cmd_numalias(engine);
    }
    engine.script.cursor = engine.script.put_scratch("s,\"str\"");
    cmd_stralias(engine);
    engine.script.cursor = engine.script.put_scratch("?0[3][4]");
    cmd_dim(engine);
    engine.script.cursor = engine.script.put_scratch("?1[2]");
    cmd_dim(engine);
    engine.logs.add_file("a.bmp");
    engine.logs.add_label("start");
}

using Step = void (*)(Engine&);
std::string scratch_text; // the fuzz target's own buffer for string results

const Step steps[] = {
    [](Engine& e) { read_int(e); },
    [](Engine& e) { read_int_atom(e); },
    [](Engine& e) { read_str(e, scratch_text); },
    [](Engine& e) { read_str_term(e, scratch_text); },
    [](Engine& e) { read_label(e, scratch_text); },
    [](Engine& e) { read_color(e); },
    [](Engine& e) { read_num_var(e, "t", "m"); },
    [](Engine& e) { read_str_var(e, "t", "m"); },
    expect_comma,
    cmd_dim,
    cmd_movl,
    cmd_intlimit,
    cmd_numalias,
    cmd_stralias,
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::unique_ptr<Platform> platform = [] {
        PlatformOptions o;
        o.headless = true;
        return make_platform(o);
    }();
    if (size < 1) return 0;
    Engine engine(*platform, Paths{"/nonexistent", "/nonexistent", "/nonexistent"});
    prepare(engine);
    engine.debug.window_open = (data[0] & 0x80) != 0;
    // The text alone, ended by the image's NUL: readers must stop at the end of the buffer, too.
    engine.script.bytes.assign(reinterpret_cast<const char*>(data) + 1,
                               reinterpret_cast<const char*>(data) + size);
    engine.script.bytes.push_back('\0');
    engine.script.length = static_cast<int32_t>(size - 1);
    engine.script.cursor = 0;
    // The low bits choose the reader; the statement is read again while it advances, as a
    // command with several arguments would.
    for (int round = 0; round < 64; ++round) {
        int32_t before = engine.script.cursor;
        try {
            steps[static_cast<size_t>((data[0] & 0x7f) + round) % std::size(steps)](engine);
            apply_limits(engine);
        } catch (const ScriptError&) {
            if (engine.readers.depth != 0) __builtin_trap();
            break;
        }
        if (engine.script.cursor < 0 ||
            static_cast<size_t>(engine.script.cursor) > engine.script.bytes.size())
            __builtin_trap();
        if (engine.script.cursor == before) {
            if (engine.script.current() == '\0') break;
            ++engine.script.cursor; // step over a byte no reader takes (a ':' or a LF)
        }
    }
    return 0;
}
