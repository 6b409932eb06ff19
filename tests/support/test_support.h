// Helpers for tests: temporary game folders, an engine on the headless platform, running velmor.
#pragma once

#include "core/engine.h"
#include "platform/platform.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace velmor::test {

// A fresh folder under the system temporary folder, removed with its content at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    // Writes a file (bytes as given) below the folder, creating folders on the way.
    std::filesystem::path write(const std::string& name, const std::string& bytes) const;
    std::string read(const std::string& name) const;

private:
    std::filesystem::path path_;
};

// A headless engine on a game folder.
struct EngineFixture {
    explicit EngineFixture(const std::filesystem::path& game_dir, const std::string& input = "");
    std::unique_ptr<Platform> platform;
    std::unique_ptr<Engine> engine;
};

// A game run in-process on the headless platform until it ends or fails.
struct GameRun {
    TempDir dir;
    std::unique_ptr<EngineFixture> fixture;
    bool failed = false;
    std::string error_title, error_message; // UTF-8
    Engine& engine() { return *fixture->engine; }
    int32_t num(int n) { return engine().vars.numbers[static_cast<size_t>(n)]; }
    std::string str(int n); // UTF-8
};

// Files of a game folder: name and bytes as stored.
using FileList = std::vector<std::pair<std::string, std::string>>;

// Writes the files, then the script (UTF-8, converted to cp932) as 0.txt, and runs it through the
// outer loop. Files that start with "#!" are made executable (programs the script starts).
// `prepare` sees the engine before it starts (what the command line would set).
std::unique_ptr<GameRun> run_game(const std::string& script_utf8, const std::string& input = "",
                                  const FileList& files = {},
                                  const std::function<void(Engine&)>& prepare = {});

struct RunResult {
    int status = -1;
    std::string out, err;
};

// Runs the velmor binary with the arguments and waits for it; `env` entries (NAME=value) are added
// to the environment it inherits. A `launcher` (a program and its arguments) runs velmor through
// it, as `setpriv ... velmor ARGS`.
RunResult run_velmor(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                     const std::vector<std::string>& launcher = {});

// Runs any program (looked up in PATH) with its arguments and waits for it.
RunResult run_program(const std::vector<std::string>& argv, const std::vector<std::string>& env = {});

// A launcher that runs a program as a user without write access to the test's folders: the
// unprivileged user `nobody` when the tests run as root (root writes into any folder whatever
// its mode), else none (a folder made read-only is then read-only to the tests' own user).
std::vector<std::string> unprivileged_launcher();

// The velmor binary running in the background, as run_velmor starts it.
class VelmorProcess {
public:
    explicit VelmorProcess(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                           const std::vector<std::string>& launcher = {});
    ~VelmorProcess();
    VelmorProcess(const VelmorProcess&) = delete;
    VelmorProcess& operator=(const VelmorProcess&) = delete;
    // Any program (argv[0] looked up in PATH), run as velmor is.
    static std::unique_ptr<VelmorProcess> program(const std::vector<std::string>& argv,
                                                  const std::vector<std::string>& env = {});

    bool started() const { return pid_ > 0; }
    // Waits (a bounded while) until `file` exists, as a script's sign that it got where it should.
    bool wait_for_file(const std::filesystem::path& file) const;
    void signal(int sig) const;
    // Waits for the end. One still running after `guard_ms` of real time is killed, and its
    // status is -2: a hang fails the test instead of stopping the suite.
    RunResult finish(int guard_ms = 0);

private:
    struct AnyProgram {};
    VelmorProcess(AnyProgram, const std::vector<std::string>& argv, const std::vector<std::string>& env) {
        spawn(argv, env);
    }
    void spawn(std::vector<std::string> argv, const std::vector<std::string>& env);
    TempDir io_;
    pid_t pid_ = -1;
};

// The variables of a gloval.sav written with `border` (a missing file reads as zeros).
VariableStore read_gloval_sav(const std::filesystem::path& file, int32_t border = 200);

// Reads an 8-bit RGB PNG; false when it cannot be read.
bool read_png(const std::filesystem::path& path, int& width, int& height, std::vector<uint8_t>& rgb);

// While it lives, local times are read in UTC, whatever zone the machine has.
class UtcTimeZone {
public:
    UtcTimeZone();
    ~UtcTimeZone();
    UtcTimeZone(const UtcTimeZone&) = delete;
    UtcTimeZone& operator=(const UtcTimeZone&) = delete;

private:
    std::string saved_;
    bool had_ = false;
};

} // namespace velmor::test
