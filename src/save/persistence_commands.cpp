// Commands that switch on the persistent files: `globalon`, `kidokuskip`, `kidokumode`, `filelog`,
// `labellog`.
#include "core/engine.h"
#include "save/read_flags.h"
#include "save/settings.h"
#include "script/command_table.h"
#include "script/readers.h"

namespace velmor {

// Script commands that mostly raise switches tested later: read_logs and write_logs look at the
// log flags, write_persistent_files at the one for globals. Two act at once: kidokuskip builds the
// read-flag array straight away, and kidokumode passes its new setting to write_settings.
void cmd_globalon(Engine& engine) {
    engine.persistence.globals_on = true;
}

void cmd_kidokuskip(Engine& engine) {
    enable_read_flags(engine);
}

void cmd_kidokumode(Engine& engine) {
    // Every non-zero argument is stored as 1, so 5 and -1 both switch the mode on.
    engine.settings.read_skip_mode = read_int(engine) != 0 ? 1 : 0;
    write_settings(engine);
}

void cmd_filelog(Engine& engine) {
    engine.logs.file_logging = true;
}

void cmd_labellog(Engine& engine) {
    engine.logs.label_logging = true;
}

namespace {

const CommandRow rows[] = {
    // clang-format off
    {"kidokumode", Phase::Any, cmd_kidokumode},
    {"kidokuskip", Phase::Definition, cmd_kidokuskip},
    {"filelog", Phase::Definition, cmd_filelog},
    {"labellog", Phase::Definition, cmd_labellog},
    {"globalon", Phase::Definition, cmd_globalon},
    // clang-format on
};

} // namespace

std::span<const CommandRow> persistence_commands() {
    return rows;
}

} // namespace velmor
