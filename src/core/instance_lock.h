// The single-instance guard: one running engine per game folder and user.
#pragma once

#include <filesystem>
#include <optional>

namespace velmor {

class InstanceLock {
public:
    // nullopt when another engine holds the lock for this folder.
    static std::optional<InstanceLock> acquire(const std::filesystem::path& game_dir);
    InstanceLock(InstanceLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    InstanceLock& operator=(InstanceLock&&) = delete;
    InstanceLock(const InstanceLock&) = delete;
    ~InstanceLock();

private:
    explicit InstanceLock(int fd) : fd_(fd) {}
    int fd_;
};

} // namespace velmor
