// The single-instance guard: one running engine per game folder and per save folder.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

namespace velmor {

class InstanceLock {
public:
    // Locks the folders themselves, so every engine sees the same lock whatever its environment.
    // nullopt when another engine holds one of them. Once held, temporary files that the atomic
    // writer left in them (a killed run) are removed: nothing else can be writing them now.
    static std::optional<InstanceLock> acquire(const std::vector<std::filesystem::path>& folders);
    InstanceLock(InstanceLock&& other) noexcept : fds_(std::move(other.fds_)) { other.fds_.clear(); }
    InstanceLock& operator=(InstanceLock&&) = delete;
    InstanceLock(const InstanceLock&) = delete;
    ~InstanceLock();

private:
    InstanceLock() = default;
    std::vector<int> fds_;
};

} // namespace velmor
