#!/usr/bin/env bash
# Builds Velmor and runs every test: a normal build, a build under AddressSanitizer and
# UndefinedBehaviorSanitizer, and a short run of each fuzzer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

jobs=$(nproc)
fuzz_seconds=${VELMOR_FUZZ_SECONDS:-10}

echo "== build and test"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMOR_WERROR=ON >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build -j"$jobs" --output-on-failure

echo "== build and test under AddressSanitizer + UndefinedBehaviorSanitizer"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DVELMOR_SANITIZE=ON -DVELMOR_WERROR=ON -DVELMOR_BENCH=OFF >/dev/null
cmake --build build-asan -j"$jobs"
# The leak checker guesses the extent of a dlopened library's thread-local block from the bytes
# before it, which this C library does not put there: now and then it scans from a small bogus
# address and crashes (LuaJIT, loaded with the Lua bridge, has such a block). Left unintercepted,
# those blocks are simply not scanned.
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-asan -j"$jobs" --output-on-failure

echo "== fuzzers, ${fuzz_seconds} s each"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMOR_FUZZ=ON -DVELMOR_WERROR=ON \
    -DVELMOR_TESTS=OFF -DVELMOR_BENCH=OFF >/dev/null
cmake --build build-fuzz -j"$jobs"
passed=0
for target in build-fuzz/fuzz_*; do
    [[ -x $target ]] || continue
    name=$(basename "$target")
    corpus=fuzz/corpus/${name#fuzz_}
    work=$(mktemp -d)
    # A target with a dictionary of its language's words gets it.
    dict=(); [[ -f fuzz/${name#fuzz_}.dict ]] && dict=(-dict="fuzz/${name#fuzz_}.dict")
    # A single allocation above the limit is a finding: a few untrusted bytes must not cost more;
    # nor may one input take longer than the timeout. Undefined behaviour stops the run as a crash
    # does (the fuzz build would otherwise report it and go on).
    UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 "$target" -max_total_time="$fuzz_seconds" -timeout=25 -malloc_limit_mb=256 -print_final_stats=0 "${dict[@]}" "$work" "$corpus" \
        >"$work.log" 2>&1 || {
        tail -40 "$work.log"
        echo "fuzzer $name failed"
        exit 1
    }
    rm -rf "$work" "$work.log"
    passed=$((passed + 1))
done
echo "fuzz: $passed passed, 0 failed"
