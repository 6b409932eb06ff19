// The save folder of a game started without --save-dir.
#include "save/save_location.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace velmor {

// Derives a per-game save folder under the user's data directory from the game's path, and tests
// whether a folder can be written; nothing here creates one.
std::string save_folder_name_for(const std::filesystem::path& game_dir) {
    // FNV-1a: stable across builds and machines, unlike std::hash.
    uint32_t h = 2166136261u;
    // The path is hashed as spelled, so "/games/a" and "/games/a/" get different folders.
    for (unsigned char c : game_dir.string()) h = (h ^ c) * 16777619u;
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08x", h);
    std::string name = game_dir.filename().string();
    // filename() is empty for a path ending in a slash.
    if (name.empty()) name = "game";
    return name + "-" + hex;
}

std::optional<std::filesystem::path> user_save_folder_for(const std::filesystem::path& game_dir) {
    std::filesystem::path data;
    // An unset, empty or relative value falls through to HOME.
    if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x == '/')
        data = x;
    else if (const char* home = std::getenv("HOME"); home && *home == '/')
        data = std::filesystem::path(home) / ".local" / "share";
    else
        return std::nullopt;
    return data / "velmor" / save_folder_name_for(game_dir);
}

bool folder_is_writable(const std::filesystem::path& folder) {
    return ::access(folder.c_str(), W_OK | X_OK) == 0;
}

} // namespace velmor
