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
// The main window's commands: menu commands, screen mode, menu customisation, the debug window.
std::span<const CommandRow> window_commands();

} // namespace velmor
