// Where a game's saves go when no --save-dir is given: beside the game, or in the user's data folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace velmor {

// "<folder name>-<8 hex digits of a hash of the whole path>": two games of the same folder name
// in different places keep apart, and the same game finds its saves again on every run.
std::string save_folder_name_for(const std::filesystem::path& game_dir);

// The folder for saves of a game that cannot write into its own folder:
// $XDG_DATA_HOME/velmor/<save_folder_name_for>/ (default ~/.local/share). Nothing when neither
// variable gives an absolute path.
std::optional<std::filesystem::path> user_save_folder_for(const std::filesystem::path& game_dir);

// Whether this process may create files in `folder` (access(2): a read-only mount, and the
// folder's permission bits unless the process may ignore them).
bool folder_is_writable(const std::filesystem::path& folder);

} // namespace velmor
