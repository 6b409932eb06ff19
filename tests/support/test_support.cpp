// Helpers for tests.
#include "support/test_support.h"

#include "core/atomic_file.h"
#include "core/cp932.h"
#include "core/error_report.h"
#include "core/lifecycle.h"
#include "platform/input_script.h"
#include "save/globals.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <png.h>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

// Runs the code under test in two ways: in this process, as an engine on the headless platform, or
// as a child process whose output goes to files in a temporary folder. For a child, spawn sets
// pid_ only on success, and waiting, signalling and finishing depend on it. finish collects the
// status, clears pid_ and then reads the output, so it comes last. The remaining helpers read
// results back or pin the time zone. POSIX leaves the declaration of environ to the program.
extern char** environ;

namespace velmor::test {

std::string GameRun::str(int n) {
    return cp932_to_utf8(engine().vars.strings[static_cast<size_t>(n)]);
}

std::unique_ptr<GameRun> run_game(const std::string& script_utf8, const std::string& input,
                                  const FileList& files, const std::function<void(Engine&)>& prepare) {
    auto run = std::make_unique<GameRun>();
    for (const auto& [name, bytes] : files) {
        auto path = run->dir.write(name, bytes);
        if (bytes.rfind("#!", 0) == 0) std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    }
    // Written after the other files, so the script wins over an entry of `files` that is also
    // named 0.txt.
    run->dir.write("0.txt", utf8_to_cp932(script_utf8));
    run->fixture = std::make_unique<EngineFixture>(run->dir.path(), input);
    if (prepare) prepare(run->engine());
    try {
        // Only a ScriptError becomes a result; any other exception leaves run_game and fails the
        // test. After a ScriptError the engine is still there, so its variables can be examined.
        outer_loop(run->engine());
    } catch (const ScriptError& e) {
        run->failed = true;
        run->error_title = cp932_to_utf8(e.title);
        run->error_message = cp932_to_utf8(e.message);
    }
    return run;
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "velmor-test-XXXXXX").string();
    // mkdtemp replaces the X characters in place, which is why the pattern is a writable string
    // and is kept as the path afterwards.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code form does not throw on a failed removal, which in a destructor would end the
    // test program.
    std::filesystem::remove_all(path_, ec);
}

std::filesystem::path TempDir::write(const std::string& name, const std::string& bytes) const {
    auto p = path_ / name;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return p;
}

// A file that is missing or cannot be opened reads as an empty string.
std::string TempDir::read(const std::string& name) const {
    std::ifstream in(path_ / name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

EngineFixture::EngineFixture(const std::filesystem::path& game_dir, const std::string& input) {
    PlatformOptions o;
    o.headless = true;
    if (!input.empty()) o.input = std::make_shared<InputScript>(InputScript::parse(input, "input"));
    // The engine is given a reference to the platform, so the platform is made first. As the later
    // member, the engine is also destroyed first.
    platform = make_platform(o);
    engine = std::make_unique<Engine>(*platform, Paths{game_dir, game_dir, game_dir});
}

RunResult run_velmor(const std::vector<std::string>& args, const std::vector<std::string>& env,
                     const std::vector<std::string>& launcher) {
    // No guard time is passed, so this waits for as long as the program runs.
    return VelmorProcess(args, env, launcher).finish();
}

RunResult run_program(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    return VelmorProcess::program(argv, env)->finish();
}

std::vector<std::string> unprivileged_launcher() {
    if (::geteuid() != 0) return {};
    return {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
}

VelmorProcess::VelmorProcess(const std::vector<std::string>& args, const std::vector<std::string>& env,
                             const std::vector<std::string>& launcher) {
    std::vector<std::string> all(launcher);
    all.emplace_back(VELMOR_BINARY);
    all.insert(all.end(), args.begin(), args.end());
    spawn(all, env);
}

std::unique_ptr<VelmorProcess> VelmorProcess::program(const std::vector<std::string>& argv,
                                                      const std::vector<std::string>& env) {
    // The constructor is private, out of reach of make_unique, hence the plain new.
    return std::unique_ptr<VelmorProcess>(new VelmorProcess(AnyProgram{}, argv, env));
}

void VelmorProcess::spawn(std::vector<std::string> all, const std::vector<std::string>& env) {
    auto out_path = (io_.path() / "out").string(), err_path = (io_.path() / "err").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard input is empty, so a child that reads it gets end of file rather than waiting on a
    // terminal. Output goes to files instead of pipes, so a child that writes a lot does not block
    // for want of a reader.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> argv;
    // These pointers lead into the strings of `all`, which must stay unchanged until the spawn
    // call; the same goes for env_text below.
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The given entries replace inherited ones of the same name (getenv takes the first).
    std::vector<std::string> env_text(env.begin(), env.end());
    for (char** e = environ; *e; ++e) {
        std::string_view entry(*e);
        // Compares names up to and including the "=", so a given TZ=UTC replaces an inherited TZ
        // but leaves TZDIR alone.
        auto same_name = [&](const std::string& mine) {
            return mine.substr(0, mine.find('=') + 1) == entry.substr(0, entry.find('=') + 1);
        };
        if (std::none_of(env.begin(), env.end(), same_name)) env_text.emplace_back(*e);
    }
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    // On failure pid_ stays -1; finish then returns at once with the default status of -1 and no
    // output.
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0) pid_ = pid;
    posix_spawn_file_actions_destroy(&actions);
}

VelmorProcess::~VelmorProcess() {
    // A child that was not finished is killed and reaped here. The body runs before the members
    // are destroyed, so the child is gone when io_ removes its folder.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
}

bool VelmorProcess::wait_for_file(const std::filesystem::path& file) const {
    // 3000 rounds with 10 ms of sleep each: about 30 seconds before giving up.
    for (int i = 0; i < 3000; ++i) {
        // Looked at before the process, so a file left by a program that has already ended still
        // counts.
        if (std::filesystem::exists(file)) return true;
        if (pid_ <= 0) return false;
        // Ended already? Asked without reaping it, so finish still gets its status.
        siginfo_t info{};
        // With WNOHANG, waitid also returns 0 for a child still running and then leaves si_pid at
        // 0, so `info` starts zeroed and si_pid tells the two cases apart.
        if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
            info.si_pid != 0)
            return false;
        ::usleep(10000);
    }
    return false;
}

void VelmorProcess::signal(int sig) const {
    // The check matters: kill with a pid of -1 would signal every process this user may signal.
    if (pid_ > 0) ::kill(pid_, sig);
}

RunResult VelmorProcess::finish(int guard_ms) {
    RunResult r;
    if (pid_ <= 0) return r;
    int status = 0;
    bool killed = false;
    if (guard_ms > 0) {
        int waited = 0;
        // waitpid gives 0 while the child runs. `waited` adds up the nominal sleeps, so the real
        // time before the kill is at least guard_ms.
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (waited >= guard_ms) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
                killed = true;
                break;
            }
            ::usleep(10000);
            waited += 10;
        }
    } else {
        ::waitpid(pid_, &status, 0);
    }
    // Once reaped, the number may be given to another process, so it is forgotten before signal or
    // the destructor could use it.
    pid_ = -1;
    // A child ended by a signal reports 128 plus its number, as shells do: SIGTERM, 15, gives 143.
    // The guard's own kill is told apart as -2 instead of 137.
    r.status = killed ? -2 : WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = io_.read("out");
    r.err = io_.read("err");
    return r;
}

VariableStore read_gloval_sav(const std::filesystem::path& file, int32_t border) {
    VariableStore vars;
    std::string bytes;
    if (read_whole_file(file, bytes)) decode_globals(vars, border, bytes);
    return vars;
}

bool read_png(const std::filesystem::path& path, int& width, int& height, std::vector<uint8_t>& rgb) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    // The format has to be set between the two read calls: PNG_IMAGE_SIZE works out the buffer
    // from it together with the width and height the first call read.
    image.format = PNG_FORMAT_RGB;
    rgb.resize(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means rows packed without padding, so pixel (x, y) starts at (y * width +
    // x) * 3. Width and height are set only after this succeeds.
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return false;
    width = static_cast<int>(image.width);
    height = static_cast<int>(image.height);
    return true;
}

UtcTimeZone::UtcTimeZone() {
    // had_ keeps an unset TZ apart from an empty one, since the two do not select the same zone;
    // the destructor removes the variable in the first case and restores the text in the second.
    if (const char* tz = std::getenv("TZ")) saved_ = tz, had_ = true;
    ::setenv("TZ", "UTC", 1);
    ::tzset();
}

UtcTimeZone::~UtcTimeZone() {
    if (had_)
        ::setenv("TZ", saved_.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

} // namespace velmor::test
