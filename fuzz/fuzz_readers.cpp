// Fuzzes the argument readers, the expression evaluator and the variable commands on arbitrary
// argument text: each run ends in a value or a ScriptError, never a crash.
#include "core/engine.h"
#include "core/error_report.h"
#include "script/readers.h"
#include "script/variable_commands.h"

#include <cstddef>
#include <cstdint>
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
    engine.logs.files.insert(log_key("a.bmp"));
    engine.logs.labels.insert(log_key("start"));
}

void run_one(Engine& engine, uint8_t which) {
    std::string text;
    switch (which % 14) {
    case 0: read_int(engine); break;
    case 1: read_int_atom(engine); break;
    case 2: read_str(engine, text); break;
    case 3: read_str_term(engine, text); break;
    case 4: read_label(engine, text); break;
    case 5: read_color(engine); break;
    case 6: read_num_var(engine, "t", "m"); break;
    case 7: read_str_var(engine, "t", "m"); break;
    case 8: expect_comma(engine); break;
    case 9: cmd_dim(engine); break;
    case 10: cmd_movl(engine); break;
    case 11: cmd_intlimit(engine); break;
    case 12: cmd_numalias(engine); break;
    case 13: cmd_stralias(engine); break;
    }
}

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
    engine.script.bytes.assign(reinterpret_cast<const char*>(data) + 1, reinterpret_cast<const char*>(data) + size);
    engine.script.bytes.push_back('\0');
    engine.script.length = static_cast<int32_t>(size - 1);
    engine.script.cursor = 0;
    // The low bits choose the reader; the statement is read again while it advances, as a
    // command with several arguments would.
    for (int round = 0; round < 64; ++round) {
        int32_t before = engine.script.cursor;
        try {
            run_one(engine, static_cast<uint8_t>((data[0] & 0x7f) + round));
            apply_limits(engine);
        } catch (const ScriptError&) {
            if (engine.readers.depth != 0) __builtin_trap();
            break;
        }
        if (engine.script.cursor < 0 || static_cast<size_t>(engine.script.cursor) > engine.script.bytes.size())
            __builtin_trap();
        if (engine.script.cursor == before) {
            if (engine.script.current() == '\0') break;
            ++engine.script.cursor; // step over a byte no reader takes (a ':' or a LF)
        }
    }
    return 0;
}
