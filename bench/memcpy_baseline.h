// The plain baseline most benchmarks are read against: memcpy of the bytes the measured work touches.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace velmor {

inline void memcpy_baseline(benchmark::State& state, int64_t bytes) {
    std::vector<uint8_t> in(static_cast<size_t>(bytes), 1), out(static_cast<size_t>(bytes));
    for (auto _ : state) {
        std::memcpy(out.data(), in.data(), in.size());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}

} // namespace velmor
