// Reading and writing gloval.sav.
#include "save/globals.h"

#include "core/atomic_file.h"
#include "core/engine.h"
#include "save/binary_fields.h"
#include "save/persistence.h"

#include <algorithm>
#include <system_error>

namespace velmor {

std::string encode_globals(const VariableStore& vars, int32_t border) {
    FieldWriter out;
    for (int32_t i = std::clamp(border, 0, variable_count); i < variable_count; ++i) {
        out.int32(vars.numbers[i]);
        out.string(vars.strings[i]);
    }
    return std::move(out.bytes);
}

void decode_globals(VariableStore& vars, int32_t border, std::string_view bytes) {
    FieldReader in{bytes};
    for (int32_t i = std::clamp(border, 0, variable_count); i < variable_count; ++i) {
        vars.numbers[i] = in.int32();
        vars.strings[i] = in.string();
    }
}

void load_globals(Engine& engine) {
    engine.vars.clear_globals(engine.script.global_border);
    auto path = save_file_path(engine, "gloval.sav");
    std::error_code ec;
    std::string bytes;
    if (!std::filesystem::exists(path, ec)) {
        engine.persistence.globals_loaded = true;
    } else if (read_whole_file(path, bytes)) {
        decode_globals(engine.vars, engine.script.global_border, bytes);
        engine.persistence.globals_loaded = true;
    } else {
        // Present but unreadable: zeros for this run, and the file is not overwritten with them.
        engine.persistence.globals_loaded = false;
    }
}

bool write_globals(Engine& engine) {
    return write_file_atomic(save_file_path(engine, "gloval.sav"),
                             encode_globals(engine.vars, engine.script.global_border), nullptr,
                             WriteMode::SkipIfUnchanged);
}

} // namespace velmor
