// Reading a typical argument list (an expression, a string sum, an array element), against
// scanning the same bytes with memchr.
#include "core/engine.h"
#include "script/readers.h"
#include "script/variable_commands.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <string>

namespace {

using namespace velmor;

// With the values set in ReaderBench this reads as 2*3+(10-4)/2 = 9, then "prefix_" joined with
// "abc", then element [2][2] of array 0.
const std::string argument_list = "%1*3+(%2-4)/2, $1+\"abc\", ?0[%1][2]";

struct ReaderBench {
    std::unique_ptr<Platform> platform;
    std::unique_ptr<Engine> engine;
    int32_t line = 0;

    ReaderBench() {
        PlatformOptions o;
        o.headless = true;
        platform = make_platform(o);
        engine = std::make_unique<Engine>(*platform, Paths{"/nonexistent", "/nonexistent", "/nonexistent"});
        // No script is loaded; a zeroed image stands in its place and the text to read is added
        // through put_scratch.
        engine->script.bytes.assign(4096, '\0');
        // cmd_dim takes its arguments from the cursor, so the cursor must point at them first. The
        // array has to exist before the list's ?0[%1][2] is read.
        engine->script.cursor = engine->script.put_scratch("?0[4][4]");
        cmd_dim(*engine);
        engine->vars.numbers[1] = 2;
        engine->vars.numbers[2] = 10;
        engine->vars.strings[1] = "prefix_";
        // An offset into the script bytes, not a pointer; the benchmarks rewind to it or add it to
        // data().
        line = engine->script.put_scratch(argument_list);
    }
};

// One pass of memchr over the argument bytes, for a byte that is not among them.
size_t scan_once(const char* bytes, size_t size) {
    // With no match to stop at, memchr covers all 34 bytes of the list.
    const void* hit = std::memchr(bytes, '\x01', size);
    benchmark::DoNotOptimize(hit);
    benchmark::ClobberMemory();
    return hit ? 1 : 0;
}

void BM_ReadArgumentList(benchmark::State& state) {
    ReaderBench b;
    Engine& e = *b.engine;
    std::string text;
    int64_t lists = 0;
    // Timed by hand as well, because the x_memchr ratio needs both durations within one benchmark.
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        // The readers advance the cursor, so each pass must rewind it. The calls below follow the
        // list's order: number, comma, string, comma, number.
        e.script.cursor = b.line;
        int32_t a = read_int(e);
        expect_comma(e);
        read_str(e, text);
        expect_comma(e);
        int32_t c = read_int(e);
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(c);
        benchmark::DoNotOptimize(text.data());
        ++lists;
    }
    auto read_time = std::chrono::steady_clock::now() - start;

    // The baseline runs as many passes over the same bytes, outside the measured loop.
    const char* bytes = e.script.data() + b.line;
    size_t hits = 0;
    start = std::chrono::steady_clock::now();
    // The same number of passes as the reads, so the two total times can be divided directly.
    for (int64_t i = 0; i < lists; ++i) hits += scan_once(bytes, argument_list.size());
    auto scan_time = std::chrono::steady_clock::now() - start;
    benchmark::DoNotOptimize(hits);

    state.SetItemsProcessed(lists);
    state.SetBytesProcessed(lists * static_cast<int64_t>(argument_list.size()));
    double scan_ns = std::chrono::duration<double, std::nano>(scan_time).count();
    double read_ns = std::chrono::duration<double, std::nano>(read_time).count();
    state.counters["lists_per_s"] =
        benchmark::Counter(static_cast<double>(lists), benchmark::Counter::kIsRate);
    // How many times longer reading takes than scanning: 3,000 ns against 200 ns gives 15. Zero is
    // reported if the clock saw no time pass during the scans.
    state.counters["x_memchr"] = scan_ns > 0 ? read_ns / scan_ns : 0;
}
BENCHMARK(BM_ReadArgumentList);

void BM_MemchrSameBytes(benchmark::State& state) {
    ReaderBench b;
    const char* bytes = b.engine->script.data() + b.line;
    for (auto _ : state) benchmark::DoNotOptimize(scan_once(bytes, argument_list.size()));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(argument_list.size()));
}
BENCHMARK(BM_MemchrSameBytes);

} // namespace
