// Single-instance guard through an advisory lock on each folder the engine writes into.
#include "core/instance_lock.h"

#include "core/atomic_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace velmor {

std::optional<InstanceLock> InstanceLock::acquire(const std::vector<std::filesystem::path>& folders) {
    InstanceLock lock;
    std::vector<std::filesystem::path> held;
    for (const auto& folder : folders) {
        std::error_code ec;
        auto key = std::filesystem::weakly_canonical(folder, ec);
        if (ec) key = folder;
        bool seen = false;
        for (const auto& h : held) seen = seen || h == key;
        if (seen) continue;
        int fd = ::open(key.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) continue; // no folder to lock: run unguarded rather than refuse
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            return std::nullopt;
        }
        lock.fds_.push_back(fd);
        held.push_back(key);
    }
    for (const auto& folder : held) remove_stale_temporaries(folder);
    return lock;
}

InstanceLock::~InstanceLock() {
    for (int fd : fds_) ::close(fd);
}

} // namespace velmor
