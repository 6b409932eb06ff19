// Rows of the command table: each subsystem lists its words with the phases they run in.
#pragma once

#include <cstdint>
#include <span>

namespace velmor {

struct Engine;

enum class Phase : uint8_t {
    Definition = 1, // only in the definition block
    Game = 2,       // only after `game`
    Any = 3,
};

using CommandHandler = void (*)(Engine&);

struct CommandRow {
    const char* word;
    Phase phase;
    CommandHandler handler;
};

// The commands of the engine core: `game`, `definereset`, `reset`, `end`.
std::span<const CommandRow> core_commands();
// The archive settings: `vla`, `vl2`, `vl3`, `vladir`, `addvladir`, `arc`.
std::span<const CommandRow> archive_commands();

} // namespace velmor
