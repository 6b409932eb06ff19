// Statements per second of the interpreter loop, against scanning the same bytes with memchr.
#include "core/engine.h"
#include "core/lifecycle.h"
#include "platform/platform.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <fstream>

namespace {

using namespace velmor;

constexpr int iterations = 200000;
// One pass runs two commands: a false condition (which skips its line) and `next`.
const std::string loop_lines = "for %0=1 to " + std::to_string(iterations) + "\nif %1==1 goto *never\nnext";

struct LoopGame {
    std::filesystem::path dir = std::filesystem::temp_directory_path() / "velmor-bench-loop";
    LoopGame() {
        std::filesystem::create_directories(dir);
        std::ofstream(dir / "0.txt") << "*define\ngame\n*start\n" << loop_lines << "\nend\n*never\nend\n";
    }
    ~LoopGame() { std::filesystem::remove_all(dir); }
};

void BM_InterpreterLoop(benchmark::State& state) {
    LoopGame game;
    PlatformOptions o;
    o.headless = true;
    auto platform = make_platform(o);
    for (auto _ : state) {
        Engine engine(*platform, Paths{game.dir, game.dir, game.dir});
        outer_loop(engine);
        benchmark::DoNotOptimize(engine.vars.numbers[0]);
    }
    state.SetItemsProcessed(state.iterations() * iterations * 2);
    state.counters["statements/s"] =
        benchmark::Counter(static_cast<double>(iterations) * 2, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_InterpreterLoop)->Unit(benchmark::kMillisecond);

// The bytes the loop body covers per pass, scanned once per pass for the line's end.
void BM_MemchrBaseline(benchmark::State& state) {
    std::string body = "if %1==1 goto *never\nnext\n";
    for (auto _ : state) {
        size_t found = 0;
        for (int i = 0; i < iterations; ++i) {
            const void* p = std::memchr(body.data(), '\n', body.size());
            benchmark::DoNotOptimize(p);
            ++found;
        }
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_MemchrBaseline)->Unit(benchmark::kMillisecond);

} // namespace
