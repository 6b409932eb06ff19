// Expansion through the `arc` list: extraction plug-ins, and simple archives read by the engine.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace velmor {

struct Engine;

// Asks each `arc` entry in order for the request (`\` separators); the first that writes the
// file into the temporary folder wins. Returns the copy's path, or nullopt when none had it.
std::optional<std::filesystem::path> expand_through_plugins(Engine& engine, std::string_view request);

} // namespace velmor
