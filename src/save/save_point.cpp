// Save points. The snapshot itself comes with saved games; the interpreter already marks where.
#include "save/save_point.h"

#include "core/engine.h"

namespace velmor {

void take_save_point(Engine& engine) {
    engine.script_state.save_point_taken = true;
    engine.save_point.pending = false;
}

} // namespace velmor
