// Single-instance guard through an advisory lock on a per-user file named after the game folder.
#include "core/instance_lock.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmor {
namespace {

// FNV-1a: a stable name for the folder's lock file.
uint64_t folder_hash(const std::string& s) {
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : s) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

std::filesystem::path lock_folder() {
    // The per-user runtime folder is private; the shared temporary folder is the fallback.
    if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && *run) {
        struct stat st {};
        if (::stat(run, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid()) return run;
    }
    const char* tmp = std::getenv("TMPDIR");
    return tmp && *tmp ? tmp : "/tmp";
}

} // namespace

std::optional<InstanceLock> InstanceLock::acquire(const std::filesystem::path& game_dir) {
    std::error_code ec;
    auto canonical = std::filesystem::weakly_canonical(game_dir, ec);
    std::string key = (ec ? game_dir : canonical).string();
    char name[64];
    std::snprintf(name, sizeof name, "velmor-%u-%016llx.lock", static_cast<unsigned>(::getuid()),
                  static_cast<unsigned long long>(folder_hash(key)));
    auto path = lock_folder() / name;
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return InstanceLock(-1); // no place to lock in: run unguarded rather than refuse
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_uid != ::getuid()) {
        ::close(fd);
        return InstanceLock(-1);
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return std::nullopt;
    }
    return InstanceLock(fd);
}

InstanceLock::~InstanceLock() {
    if (fd_ >= 0) ::close(fd_);
}

} // namespace velmor
