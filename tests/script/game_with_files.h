// Runs a game whose folder holds extra files before it starts (CSV, INI, archives, helpers).
#pragma once

#include "core/cp932.h"
#include "core/error_report.h"
#include "core/lifecycle.h"
#include "support/test_support.h"

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace velmor::test {

using FileList = std::vector<std::pair<std::string, std::string>>; // name, bytes as stored

// The script runs after *start (UTF-8, stored as cp932); `define` lines come before `game`. Files
// that start with "#!" are made executable.
inline std::unique_ptr<GameRun> run_with_files(const std::string& body, const FileList& files = {},
                                               const std::string& define = "") {
    auto run = std::make_unique<GameRun>();
    for (const auto& [name, bytes] : files) {
        auto path = run->dir.write(name, bytes);
        if (bytes.rfind("#!", 0) == 0) std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    }
    run->dir.write("0.txt", utf8_to_cp932("*define\n" + define + "game\n*start\n" + body));
    run->fixture = std::make_unique<EngineFixture>(run->dir.path());
    try {
        outer_loop(run->engine());
    } catch (const ScriptError& e) {
        run->failed = true;
        run->error_title = cp932_to_utf8(e.title);
        run->error_message = cp932_to_utf8(e.message);
    }
    return run;
}

} // namespace velmor::test
