// The interpreter loop. Statements are not run yet: the definition block ends at once and the
// game waits for the player with the screen as the start sequence left it.
#include "script/interpreter.h"

#include "core/engine.h"
#include "core/pump.h"
#include "script/command_table.h"

namespace velmor {

void cmd_game(Engine& engine);

void run_interpreter(Engine& engine) {
    if (engine.core.phase == 1) {
        cmd_game(engine);
        return;
    }
    while (!engine.core.closing && !engine.core.reload_request) {
        engine.platform.awaiting_player();
        pump_a(engine);
    }
}

} // namespace velmor
