// Programs started for the engine with posix_spawnp, with their control pipes; shared by both backends.
#pragma once

#include "platform/platform.h"

#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace velmor {

// The descriptor number a started program finds its control pipe at.
inline constexpr int program_control_fd = 3;

class ProgramLauncher {
public:
    ProgramLauncher();
    ~ProgramLauncher();
    ProgramLauncher(const ProgramLauncher&) = delete;
    ProgramLauncher& operator=(const ProgramLauncher&) = delete;

    // Starts args[0] with the arguments, without a shell; null when it cannot be started.
    std::unique_ptr<StartedProgram> start(const std::vector<std::string>& args, bool control);

private:
    // Programs nobody watches any more: collected once they end, so none stays a zombie.
    std::shared_ptr<std::vector<pid_t>> unwatched_;
};

// Collects the ended ones among `pids` and removes them from the list.
void reap_ended(std::vector<pid_t>& pids);

} // namespace velmor
