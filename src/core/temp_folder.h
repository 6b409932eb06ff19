// The engine's private temporary folder, created at start and removed with everything in it at exit.
#pragma once

#include <filesystem>

namespace velmor {

class TempFolder {
public:
    // Also removes the folders of engines that were killed (their lock is free). Throws
    // std::runtime_error when no folder can be made.
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

    // The lock file each running engine holds inside its folder.
    static constexpr const char* lock_name = ".velmor-lock";
    // Removes the velmor-XXXXXX folders in `base` whose lock no engine holds.
    static void remove_stale(const std::filesystem::path& base);

private:
    std::filesystem::path path_;
    int lock_fd_ = -1;
};

} // namespace velmor
