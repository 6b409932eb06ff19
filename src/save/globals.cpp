// Reading and writing gloval.sav.
#include "save/globals.h"

#include "core/atomic_file.h"
#include "core/engine.h"
#include "save/binary_fields.h"
#include "save/persistence.h"

#include <algorithm>
#include <system_error>

namespace velmor {

namespace {

// For each variable from the border to 4095: its number, then its string.
template <class V, class Vars> void visit_globals(V& v, Vars& vars, int32_t border) {
    for (int32_t i = std::clamp(border, 0, variable_count); i < variable_count; ++i) {
        v.i32(vars.numbers[static_cast<size_t>(i)]);
        v.str(vars.strings[static_cast<size_t>(i)]);
    }
}

} // namespace

std::string encode_globals(const VariableStore& vars, int32_t border) {
    FieldWriter out;
    visit_globals(out, vars, border);
    return out.take();
}

void decode_globals(VariableStore& vars, int32_t border, std::string_view bytes) {
    FieldReader in{bytes};
    visit_globals(in, vars, border);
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
    return write_persistent_file(engine, save_file_path(engine, "gloval.sav"),
                                 encode_globals(engine.vars, engine.script.global_border));
}

} // namespace velmor
