// The engine's private temporary folder, created at start and removed with everything in it at exit.
#pragma once

#include <filesystem>

namespace velmor {

class TempFolder {
public:
    TempFolder(); // throws std::runtime_error when no folder can be made
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

} // namespace velmor
