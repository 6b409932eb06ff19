// The archive commands of the definition block: `vla`, `vl2`, `vl3`, `vladir`, `addvladir`, `arc`.
#include "archive/archive_settings.h"
#include "core/engine.h"
#include "script/command_table.h"
#include "script/readers.h"

#include <string>

namespace velmor {

// Turns the archive commands of a script into calls on the archive settings. A handler with an
// argument reads one string and passes it on untouched, so the limits are applied by the setters;
// no state is kept here.
void cmd_vla(Engine& engine) {
    enable_vla_archives(engine, 0);
}

// The 1 sets prefix_one besides turning archive mode on; the 2 of vl3 sets prefix_two, and neither
// clears the other.
void cmd_vl2(Engine& engine) {
    enable_vla_archives(engine, 1);
}

void cmd_vl3(Engine& engine) {
    enable_vla_archives(engine, 2);
}

void cmd_vladir(Engine& engine) {
    std::string folder;
    read_str(engine, folder);
    set_archive_folder(engine, folder);
}

void cmd_addvladir(Engine& engine) {
    std::string folder;
    read_str(engine, folder);
    set_additional_archive_folder(engine, folder);
}

void cmd_arc(Engine& engine) {
    std::string text;
    read_str(engine, text);
    add_extraction_plugin(engine, text);
}

namespace {

const CommandRow rows[] = {
    {"addvladir", Phase::Any, cmd_addvladir}, {"arc", Phase::Definition, cmd_arc},
    {"vl2", Phase::Definition, cmd_vl2},      {"vl3", Phase::Definition, cmd_vl3},
    {"vla", Phase::Definition, cmd_vla},      {"vladir", Phase::Definition, cmd_vladir},
};

} // namespace

// The rows have static storage, so the span stays valid after the return.
std::span<const CommandRow> archive_commands() {
    return rows;
}

} // namespace velmor
