// Rows of the command table: each subsystem lists its words with the phases they run in.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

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

// The language's whole vocabulary: words without a handler yet report that they are not built.
struct CommandWord {
    const char* word;
    Phase phase;
    const char* feature;
};
std::span<const CommandWord> command_words();

// The commands each subsystem implements.
std::span<const CommandRow> core_commands();
std::span<const CommandRow> control_flow_commands();
std::span<const CommandRow> variable_commands();
std::span<const CommandRow> persistence_commands();
std::span<const CommandRow> archive_commands();
std::span<const CommandRow> message_window_commands();
std::span<const CommandRow> text_commands();
std::span<const CommandRow> debug_picture_commands();
std::span<const CommandRow> window_commands();
std::span<const CommandRow> wait_commands();
std::span<const CommandRow> data_commands();
std::span<const CommandRow> graphics_commands();
std::span<const CommandRow> effect_commands();

} // namespace velmor
