// gloval.sav: the global variables from the global border to 4095.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velmor {

struct Engine;
struct VariableStore;

// For each variable from the border to 4095: its number as int32, then its string and a NUL.
std::string encode_globals(const VariableStore& vars, int32_t border);
// Sets the globals from a file image; what the file lacks reads as 0 and the empty string.
void decode_globals(VariableStore& vars, int32_t border, std::string_view bytes);

// Load sequence: the globals from gloval.sav in the save folder, or 0 and empty without one.
void load_globals(Engine& engine);
// Writes gloval.sav (skipped when nothing changed); false when it could not be written.
bool write_globals(Engine& engine);

} // namespace velmor
