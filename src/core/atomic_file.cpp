// Atomic file writer: temporary file, fsync, rename, fsync of the folder.
#include "core/atomic_file.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmor {
namespace {

// Replaces files as a whole: the new contents go into a temporary file beside the target, which is
// renamed over it only once all bytes are written. The temporary name follows a fixed pattern, by
// which the cleanup recognises what a killed writer left behind. Descriptors sit in a small owner
// that closes them on early returns, and the writer's errors leave as text built from errno.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    int release() {
        int f = fd_;
        fd_ = -1;
        return f;
    }

private:
    int fd_;
};

bool fail(std::string* error, const std::string& what) {
    if (error) *error = what + ": " + std::strerror(errno);
    return false;
}

} // namespace

bool is_atomic_temporary_name(std::string_view name) {
    // mkstemp fills the six places with letters and digits.
    constexpr size_t random = 6;
    // The shortest match has nine bytes, as in ".a.Ab12Cd": a dot, one byte of name, a dot at size
    // - 7 and the six random places.
    if (name.size() < random + 3 || name[0] != '.' || name[name.size() - random - 1] != '.') return false;
    for (char c : name.substr(name.size() - random))
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    return true;
}

void remove_stale_temporaries(const std::filesystem::path& folder) {
    DIR* d = ::opendir(folder.c_str());
    if (!d) return;
    const int dir_fd = ::dirfd(d);
    while (dirent* e = ::readdir(d)) {
        if (!is_atomic_temporary_name(e->d_name)) continue;
        struct stat st {};
        // Only our own plain files: never a link, a folder or another user's file.
        if (::fstatat(dir_fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
            st.st_uid != ::getuid())
            continue;
        ::unlinkat(dir_fd, e->d_name, 0);
    }
    ::closedir(d);
}

bool read_whole_file(const std::filesystem::path& path, std::string& out) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return false;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    out.clear();
    out.reserve(static_cast<size_t>(st.st_size));
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) break;
        out.append(buffer, static_cast<size_t>(n));
    }
    return true;
}

bool write_file_atomic(const std::filesystem::path& path, std::string_view data, std::string* error,
                       WriteMode mode, WriteSync sync) {
    if (mode == WriteMode::SkipIfUnchanged) {
        std::string old;
        if (read_whole_file(path, old) && old == data) return true;
    }
    std::filesystem::path folder = path.parent_path();
    // A bare name such as "save.dat" has no parent, yet the temporary file and the final sync need
    // a folder.
    if (folder.empty()) folder = ".";
    std::string tmp = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
    // mkstemp overwrites the X's in place, so from here on tmp holds the real name that discard
    // and rename use.
    Fd fd(::mkstemp(tmp.data()));
    if (fd.get() < 0) return fail(error, "cannot create a temporary file in " + folder.string());
    auto discard = [&](const std::string& what) {
        // The message is built before the unlink, which could change errno.
        bool r = fail(error, what + " " + path.string());
        ::unlink(tmp.c_str());
        return r;
    };
    // mkstemp makes the file 0600; saves and settings are ordinary user files.
    mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd.get(), 0666 & ~mask);
    size_t done = 0;
    while (done < data.size()) {
        // write may take fewer bytes than asked: if 4096 of 10000 are taken, the next turn starts
        // at byte 4096 with 5904 left.
        ssize_t n = ::write(fd.get(), data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return discard("cannot write");
        }
        done += static_cast<size_t>(n);
    }
    const bool durable = sync == WriteSync::Durable;
    if (durable && ::fsync(fd.get()) != 0) return discard("cannot sync");
    // Closed by hand because close can still report a failed write; release keeps the destructor
    // from closing the same number again.
    if (::close(fd.release()) != 0) return discard("cannot close");
    if (::rename(tmp.c_str(), path.c_str()) != 0) return discard("cannot replace");
    if (!durable) return true;
    // The rename changes the folder, which syncing the file itself does not cover.
    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) ::fsync(dir.get());
    return true;
}

} // namespace velmor
