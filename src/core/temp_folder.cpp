// Private temporary folder (mode 0700 from mkdtemp) with the lock that tells it is in use.
#include "core/temp_folder.h"

#include <cstdlib>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmor {
namespace {

std::filesystem::path temp_base() {
    const char* base = std::getenv("TMPDIR");
    return base && *base ? base : "/tmp";
}

bool is_engine_folder_name(const std::string& name) {
    if (name.size() != 13 || name.compare(0, 7, "velmor-") != 0) return false;
    for (char c : name.substr(7))
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    return true;
}

// A lock taken on the folder's lock file; -1 when it is held by a running engine or missing.
int try_lock(const std::filesystem::path& folder) {
    int fd = ::open((folder / TempFolder::lock_name).c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

void TempFolder::remove_stale(const std::filesystem::path& base) {
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(base, ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        const auto& folder = it->path();
        struct stat st {};
        if (!is_engine_folder_name(folder.filename().string()) || ::lstat(folder.c_str(), &st) != 0 ||
            !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
            continue;
        // A folder without a lock file is one being made right now, or not ours: it stays.
        int fd = try_lock(folder);
        if (fd < 0) continue;
        std::error_code rm;
        std::filesystem::remove_all(folder, rm);
        ::close(fd);
    }
}

TempFolder::TempFolder() {
    const auto base = temp_base();
    remove_stale(base);
    std::string pattern = (base / "velmor-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create a temporary folder in " + pattern);
    path_ = pattern;
    // The lock file appears under its own name only once it is locked: an engine starting at
    // the same moment would otherwise find it free between its creation and the flock and remove
    // this folder as a dead engine's.
    const std::filesystem::path fresh = path_ / (std::string(lock_name) + ".new");
    lock_fd_ = ::open(fresh.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_CREAT | O_EXCL, 0600);
    if (lock_fd_ >= 0 &&
        (::flock(lock_fd_, LOCK_EX | LOCK_NB) != 0 || ::rename(fresh.c_str(), (path_ / lock_name).c_str()) != 0)) {
        ::close(lock_fd_);
        lock_fd_ = -1;
    }
    if (lock_fd_ < 0) {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
        throw std::runtime_error("cannot lock the temporary folder " + pattern);
    }
}

TempFolder::~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
    if (lock_fd_ >= 0) ::close(lock_fd_);
}

} // namespace velmor
