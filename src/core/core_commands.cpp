// Commands of the engine core: the end of the definition block, reload, restart and end.
#include "core/engine.h"
#include "core/lifecycle.h"
#include "core/subsystems.h"
#include "script/command_table.h"
#include "ui/main_window.h"

namespace velmor {

void cmd_game(Engine& engine) {
    // The settings file is not read yet: only a customised menu re-posts the settings.
    menus_at_game(engine, false);
    engine.core.definition_ended = true;
}

void cmd_definereset(Engine& engine) { engine.core.reload_request = true; }

void cmd_reset(Engine& engine) { start_sequence(engine); }

void cmd_end(Engine& engine) {
    for (const auto& s : subsystem_hooks())
        if (s.finalize) s.finalize(engine);
    engine.core.exit_status = 0;
    engine.core.closing = true;
}

namespace {

const CommandRow rows[] = {
    {"game", Phase::Definition, cmd_game},
    {"definereset", Phase::Any, cmd_definereset},
    {"reset", Phase::Game, cmd_reset},
    {"end", Phase::Any, cmd_end},
};

} // namespace

std::span<const CommandRow> core_commands() { return rows; }

} // namespace velmor
