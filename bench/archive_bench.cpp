// LZSS decoding against memcpy of the same bytes, and building the archive index against reading
// the archive file whole.
#include "../tests/support/archive_writer.h"
#include "archive/lzss.h"
#include "archive/vla_archive.h"
#include "core/atomic_file.h"
#include "core/engine.h"
#include "platform/platform.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

namespace {

using namespace velmor;

// Script-like text with repeats, as game text and BMP rows compress.
const std::string& plain() {
    // Built once, on the first call. The fixed seed gives the same text in each run, so results
    // from different runs measure the same input.
    static const std::string text = [] {
        std::mt19937 rng(5);
        const char* words[] = {"mov ", "%12",   ",", "lsp ", "\"bg\\title.bmp\"",
                               "\r\n", "text ", "@", "0x20 "};
        // The last word may overshoot 524,288 bytes: from 524,287 the 14-byte quoted name gives
        // 524,301. Buffers are therefore sized from plain().size(), not from the constant.
        std::string t;
        while (t.size() < 512 * 1024) t += words[rng() % 9];
        return t;
    }();
    return text;
}

const std::string& stored() {
    static const std::string s = test::lzss_encode(plain());
    return s;
}

void BM_MemcpyBaseline(benchmark::State& state) {
    std::vector<char> out(plain().size());
    for (auto _ : state) {
        std::memcpy(out.data(), plain().data(), plain().size());
        benchmark::DoNotOptimize(out.data());
        // Makes the compiler treat the copied bytes as observed, so it cannot drop the memcpy.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * plain().size()));
}
BENCHMARK(BM_MemcpyBaseline);

void BM_LzssDecode(benchmark::State& state) {
    std::vector<uint8_t> out(plain().size());
    LzssWindow window{};
    // A view into the static string, which outlives the benchmark. Calling stored() here also runs
    // the encoder before timing starts.
    auto in = std::span(reinterpret_cast<const uint8_t*>(stored().data()), stored().size());
    for (auto _ : state) {
        benchmark::DoNotOptimize(lzss_decode(window, in, out));
        benchmark::ClobberMemory();
    }
    // Counts decoded bytes, not compressed ones, so the rate compares directly with the memcpy
    // baseline.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * plain().size()));
}
BENCHMARK(BM_LzssDecode);

// Ten archives of 2,000 small entries each.
struct GeneratedArchives {
    std::filesystem::path dir = std::filesystem::temp_directory_path() / "velmor-bench-archive";
    GeneratedArchives() {
        // Clears what an interrupted run left behind, since its destructor never ran.
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        for (int n = 0; n < 10; ++n) {
            std::vector<test::VlaFile> files;
            for (int i = 0; i < 2000; ++i)
                files.push_back(
                    {"bg\\image_" + std::to_string(n) + "_" + std::to_string(i) + ".bmp", "data"});
            // Names run arc.vla, arc1.vla to arc9.vla; the baseline builds the same names. The
            // temporary stream closes at the end of the statement, so each archive is complete
            // before the next begins.
            std::ofstream(dir / (n == 0 ? "arc.vla" : "arc" + std::to_string(n) + ".vla"), std::ios::binary)
                << test::make_vla(files);
        }
    }
    ~GeneratedArchives() { std::filesystem::remove_all(dir); }
};

GeneratedArchives& archives() {
    // Shared by both archive benchmarks: generated on first use, before either timed loop, and
    // deleted at program exit.
    static GeneratedArchives a;
    return a;
}

void BM_ReadArchivesBaseline(benchmark::State& state) {
    auto& a = archives();
    for (auto _ : state) {
        std::string bytes;
        size_t total = 0;
        for (int n = 0; n < 10; ++n) {
            read_whole_file(a.dir / (n == 0 ? "arc.vla" : "arc" + std::to_string(n) + ".vla"), bytes);
            total += bytes.size();
        }
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(BM_ReadArchivesBaseline)->Unit(benchmark::kMillisecond);

void BM_BuildArchiveIndex(benchmark::State& state) {
    auto& a = archives();
    PlatformOptions o;
    o.headless = true;
    auto platform = make_platform(o);
    Engine engine(*platform, Paths{a.dir, a.dir, a.dir});
    for (auto _ : state) {
        // Each pass starts from a fresh state instead of the previous pass's index. The mode flag
        // must be set after this assignment, which would overwrite it.
        engine.archives = ArchiveState{};
        engine.archives.archive_mode = true;
        build_archive_index(engine);
        benchmark::DoNotOptimize(engine.archives.index.buckets[0].size());
    }
}
BENCHMARK(BM_BuildArchiveIndex)->Unit(benchmark::kMillisecond);

} // namespace

// BENCHMARK_MAIN comes from script_load_bench.cpp: all benchmarks share one executable.
