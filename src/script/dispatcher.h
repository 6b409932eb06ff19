// Command dispatch: script-defined layers first, then the built-in table by phase.
#pragma once

#include "script/command_table.h"

#include <string>
#include <string_view>
#include <unordered_map>

namespace velmor {

struct Engine;

struct CommandEntry {
    Phase phase;
    CommandHandler handler; // null while the command's feature is not built
    const char* feature;
};

// The whole vocabulary merged with every subsystem's handlers, built once. A handler row for a
// word outside the vocabulary, in another phase, or given twice is a programming error: the
// merge throws std::logic_error.
const std::unordered_map<std::string_view, CommandEntry>& command_index();

// Runs the command `word` (lower-cased) with the cursor after the word.
void dispatch(Engine& engine, std::string_view word, bool definition_mode);

} // namespace velmor
