// Starting programs with posix_spawnp, their control pipes and the collection of ended ones.
#include "platform/program_launcher.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace velmor {
namespace {

class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

class SpawnActions {
public:
    SpawnActions() { posix_spawn_file_actions_init(&actions_); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

class Program final : public StartedProgram {
public:
    Program(pid_t pid, int control_fd, std::shared_ptr<std::vector<pid_t>> unwatched)
        : pid_(pid), control_(control_fd), unwatched_(std::move(unwatched)) {}

    ~Program() override {
        if (!exited_ && !collect()) unwatched_->push_back(pid_);
    }

    ProgramStatus wait(uint32_t timeout_ms) override {
        if (auto request = take_request()) return *request;
        if (exited_) return ProgramStatus::Exited;
        if (control_.get() >= 0) {
            pollfd p{control_.get(), POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(timeout_ms)) > 0) read_control();
            if (auto request = take_request()) return *request;
        } else {
            // Nothing to listen to any more: the exit is all that can come.
            ::poll(nullptr, 0, static_cast<int>(timeout_ms));
        }
        return collect() ? ProgramStatus::Exited : ProgramStatus::Running;
    }

private:
    void read_control() {
        char buf[256];
        ssize_t n = ::read(control_.get(), buf, sizeof buf);
        if (n > 0)
            pending_.append(buf, static_cast<size_t>(n));
        else if (n == 0 || (errno != EAGAIN && errno != EINTR))
            control_.reset(); // every writer closed it
    }

    // The first known word among the complete lines received; other lines are ignored.
    std::optional<ProgramStatus> take_request() {
        size_t lf;
        while ((lf = pending_.find('\n')) != std::string::npos) {
            std::string line = pending_.substr(0, lf);
            pending_.erase(0, lf + 1);
            auto first = line.find_first_not_of(" \t\r");
            auto last = line.find_last_not_of(" \t\r");
            if (first == std::string::npos) continue;
            line = line.substr(first, last - first + 1);
            if (line == "continue") return ProgramStatus::Continue;
            if (line == "end") return ProgramStatus::End;
        }
        // A last word without its line feed counts once the pipe is closed.
        if (control_.get() < 0 && !pending_.empty()) {
            pending_ += '\n';
            return take_request();
        }
        return std::nullopt;
    }

    bool collect() {
        if (exited_) return true;
        int status = 0;
        pid_t r = ::waitpid(pid_, &status, WNOHANG);
        if (r == pid_ || (r < 0 && errno == ECHILD)) exited_ = true;
        return exited_;
    }

    pid_t pid_;
    Descriptor control_;
    std::shared_ptr<std::vector<pid_t>> unwatched_;
    std::string pending_;
    bool exited_ = false;
};

} // namespace

void reap_ended(std::vector<pid_t>& pids) {
    pids.erase(std::remove_if(pids.begin(), pids.end(),
                              [](pid_t pid) {
                                  int status = 0;
                                  pid_t r = ::waitpid(pid, &status, WNOHANG);
                                  return r == pid || (r < 0 && errno == ECHILD);
                              }),
               pids.end());
}

ProgramLauncher::ProgramLauncher() : unwatched_(std::make_shared<std::vector<pid_t>>()) {}

ProgramLauncher::~ProgramLauncher() {
    reap_ended(*unwatched_);
}

std::unique_ptr<StartedProgram> ProgramLauncher::start(const std::vector<std::string>& args, bool control) {
    reap_ended(*unwatched_);
    if (args.empty() || args[0].empty()) return nullptr;

    Descriptor read_end, write_end;
    if (control) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return nullptr;
        read_end.reset(fds[0]);
        write_end.reset(fds[1]);
        // The child's copy must not be made from descriptor 3 onto itself (dup2 would keep
        // close-on-exec set), so a write end that landed there moves first.
        if (write_end.get() == program_control_fd) {
            int moved = ::fcntl(write_end.get(), F_DUPFD_CLOEXEC, program_control_fd + 1);
            if (moved < 0) return nullptr;
            write_end.reset(moved);
        }
        // The program may block on a full pipe only if it writes far more than two words.
        ::fcntl(write_end.get(), F_SETFL, 0);
    }

    SpawnActions actions;
    int keep = 3;
    if (control) {
        posix_spawn_file_actions_adddup2(actions.get(), write_end.get(), program_control_fd);
        keep = program_control_fd + 1;
    }
    // The engine's own files (the instance lock, an open CSV file) stay out of the program.
    posix_spawn_file_actions_addclosefrom_np(actions.get(), keep);

    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e)
        if (std::strncmp(*e, "VELMOR_CONTROL_FD=", 18) != 0) env.emplace_back(*e);
    if (control) env.push_back("VELMOR_CONTROL_FD=" + std::to_string(program_control_fd));
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    std::vector<std::string> argv_store = args;
    std::vector<char*> argv;
    for (auto& a : argv_store) argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_t pid = 0;
    if (::posix_spawnp(&pid, argv[0], actions.get(), nullptr, argv.data(), envp.data()) != 0) return nullptr;
    return std::make_unique<Program>(pid, read_end.release(), unwatched_);
}

} // namespace velmor
