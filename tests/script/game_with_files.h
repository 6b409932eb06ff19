// Runs a game whose folder holds extra files before it starts (CSV, INI, archives, helpers).
#pragma once

#include "support/test_support.h"

#include <memory>
#include <string>

namespace velmor::test {

// The script runs after *start (UTF-8, stored as cp932); `define` lines come before `game`.
inline std::unique_ptr<GameRun> run_with_files(const std::string& body, const FileList& files = {},
                                               const std::string& define = "") {
    return run_game("*define\n" + define + "game\n*start\n" + body, "", files);
}

} // namespace velmor::test
