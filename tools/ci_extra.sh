#!/usr/bin/env bash
# The checks CI runs after the README's test command, each in a build folder of its own:
#   1. the unit tests built with AddressSanitizer (LeakSanitizer on) and UndefinedBehaviorSanitizer,
#      and run; undefined behaviour fails them. Built with clang, which compiles the sanitized
#      build in a fraction of g++'s time (here 1.6 against 5.8 minutes);
#   2. every benchmark program built (none is run), so that none silently stops compiling;
#   3. every fuzz target run for a bounded time (TOVIX_CI_FUZZ_SECONDS, default 30) under the same
#      sanitizers, with clang; fuzz/run.sh runs them for longer by hand.
set -euo pipefail
cd "$(dirname "$0")/.."

echo "== unit tests under AddressSanitizer and UndefinedBehaviorSanitizer; benchmark programs"
CC=clang-14 CXX=clang++-14 cmake -S . -B build-sanitize -G Ninja -DTOVIX_SANITIZE=ON -DTOVIX_BENCH=ON
cmake --build build-sanitize -j8 --target tovix_unit_tests bench_targets
ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:${ASAN_OPTIONS:-}" \
UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:${UBSAN_OPTIONS:-}" \
    ctest --test-dir build-sanitize -L unit --output-on-failure -j8

echo "== fuzz targets"
rm -rf build-fuzz-run
FUZZ_BUILD_DIR="$PWD/build-fuzz" FUZZ_WORK_DIR="$PWD/build-fuzz-run" fuzz/run.sh "${TOVIX_CI_FUZZ_SECONDS:-30}"
