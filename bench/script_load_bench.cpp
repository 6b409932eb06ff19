// Loading and indexing a large script, against reading the same files into memory; checking it.
#include "core/engine.h"
#include "core/script_image.h"
#include "core/atomic_file.h"
#include "platform/platform.h"
#include "script/script_check.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <memory>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>

namespace {

using namespace velmor;

// 100 files, 20 MB in all, 10,000 labels among ordinary command and text lines.
struct GeneratedGame {
    std::filesystem::path dir;
    GeneratedGame() {
        dir = std::filesystem::temp_directory_path() / "velmor-bench-script";
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        std::mt19937 rng(7);
        int label = 0;
        for (int f = 0; f < 100; ++f) {
            std::ofstream out(dir / (std::to_string(f) + ".txt"), std::ios::binary);
            size_t written = 0;
            if (f == 0) out << "*define\r\ngame\r\n*start\r\n";
            while (written < 200 * 1024) {
                std::string line;
                if (rng() % 48 == 0 && label < 10000)
                    line = "*label_" + std::to_string(label++) + "\r\n";
                else if (rng() % 2)
                    line = "mov %" + std::to_string(rng() % 4096) + "," + std::to_string(rng()) + " ;note\r\n";
                else
                    line = std::string(40 + rng() % 40, '\x82') + "@\r\n";
                out << line;
                written += line.size();
            }
        }
    }
    ~GeneratedGame() { std::filesystem::remove_all(dir); }
};

GeneratedGame& game() {
    static GeneratedGame g;
    return g;
}

// The plainest loader: the hundred files read into one fresh buffer that holds them all, which is
// what the engine must have in memory too.
void BM_ReadFilesBaseline(benchmark::State& state) {
    auto& g = game();
    for (auto _ : state) {
        size_t total = 0;
        for (int f = 0; f < 100; ++f) total += std::filesystem::file_size(g.dir / (std::to_string(f) + ".txt"));
        std::unique_ptr<char[]> all(new char[total]);
        size_t at = 0;
        for (int f = 0; f < 100; ++f) {
            int fd = ::open((g.dir / (std::to_string(f) + ".txt")).c_str(), O_RDONLY);
            ssize_t n;
            while (fd >= 0 && (n = ::read(fd, all.get() + at, total - at)) > 0) at += static_cast<size_t>(n);
            if (fd >= 0) ::close(fd);
        }
        benchmark::DoNotOptimize(all.get());
        benchmark::DoNotOptimize(at);
    }
}
BENCHMARK(BM_ReadFilesBaseline)->Unit(benchmark::kMillisecond);

void BM_LoadAndIndexScript(benchmark::State& state) {
    auto& g = game();
    PlatformOptions o;
    o.headless = true;
    auto platform = make_platform(o);
    for (auto _ : state) {
        Engine engine(*platform, Paths{g.dir, g.dir, g.dir});
        load_script(engine);
        build_label_table(engine);
        benchmark::DoNotOptimize(engine.labels.entries.size());
    }
}
BENCHMARK(BM_LoadAndIndexScript)->Unit(benchmark::kMillisecond);

// `velmor --check` on the same script: the load above, then the walk over every statement. The
// target is at most twice the time of BM_LoadAndIndexScript.
void BM_CheckScript(benchmark::State& state) {
    auto& g = game();
    for (auto _ : state) {
        auto findings = check_game(g.dir);
        benchmark::DoNotOptimize(findings.size());
    }
}
BENCHMARK(BM_CheckScript)->Unit(benchmark::kMillisecond);

} // namespace

