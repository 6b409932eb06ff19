// The command line of `velmor`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmor {

struct Options {
    std::string game_dir = ".";
    bool headless = false;
    bool fullscreen = false;
    std::string input;      // input script, empty for none
    std::string screenshot; // PNG written at exit, empty for none
    std::string audio_out;  // headless: WAV of the run's mix written at exit, empty for none
    std::string save_dir;   // empty: the game folder
    uint32_t timeout_ms = 600000;
    bool allow_programs = false; // headless: `winexec` and `shell` may start what the game names
    bool check = false;          // --check: report the script's mistakes, run nothing
    bool json = false;           // --json: the findings of --check as JSON lines
    bool help = false;
    bool version = false;
};

struct UsageError {
    std::string message;
};

// Throws UsageError for an unknown option or a missing or bad value.
Options parse_command_line(const std::vector<std::string>& args);

extern const char* const usage_text;

} // namespace velmor
