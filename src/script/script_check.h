// `velmor --check`: the mistakes a game's script shows without running it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace velmor {

struct CheckFinding {
    int32_t offset = 0; // in the Script image, for the order
    std::string file;   // "0.txt", "03.txt" or the scrambled file
    int line = 0;
    std::string kind;    // label, command, phase, unbuilt, file, effect, loop, encoding
    std::string message; // UTF-8
    bool warning = false;
};

// Loads the script of the folder as a run would and walks every statement; runs none of them.
// Throws std::runtime_error when the folder holds no script.
std::vector<CheckFinding> check_game(const std::filesystem::path& game_dir);

// Prints the findings ("FILE:LINE: message", or JSON lines) on stdout; the exit status: 0 clean,
// 1 with findings, 2 when there is no game or no script.
int run_check(const std::string& game_dir, bool json);

} // namespace velmor
