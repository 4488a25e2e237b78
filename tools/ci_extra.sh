#!/usr/bin/env bash
# The checks CI runs after the README's test command:
#   1. the unit tests built with AddressSanitizer (LeakSanitizer on) and UndefinedBehaviorSanitizer,
#      and run, in build-sanitize; undefined behaviour fails them. Built with clang, which compiles
#      the sanitized build in a fraction of g++'s time (here 1.6 against 5.8 minutes);
#   2. every benchmark program built, and each benchmark run once in a short form, in the README's
#      build folder "build" (the normal build that the test command has just made, in its own build
#      type; only the benchmark programs are added to it). A benchmark that cannot run fails CI;
#      its figures go to the log and fail nothing, since the machines are shared and noisy;
#   3. every fuzz target run for a bounded time (TOVIX_CI_FUZZ_SECONDS, default 30) under the same
#      sanitizers, with clang; fuzz/run.sh runs them for longer by hand;
#   4. the sources' format: every file under src as clang-format-14 writes it (.clang-format).
set -euo pipefail
cd "$(dirname "$0")/.."

echo "== format of src (clang-format-14 --dry-run -Werror)"
git ls-files -z 'src/*.cpp' 'src/*.h' | xargs -0 clang-format-14 --dry-run -Werror

echo "== unit tests under AddressSanitizer and UndefinedBehaviorSanitizer"
CC=clang-14 CXX=clang++-14 cmake -S . -B build-sanitize -G Ninja -DTOVIX_SANITIZE=ON
cmake --build build-sanitize -j8 --target tovix_unit_tests
ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:${ASAN_OPTIONS:-}" \
UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:${UBSAN_OPTIONS:-}" \
    ctest --test-dir build-sanitize -L unit --output-on-failure -j8

echo "== benchmark programs, and each benchmark once (figures only)"
started=$SECONDS
cmake -S . -B build -G Ninja -DTOVIX_BENCH=ON
cmake --build build -j8 --target bench_targets tovix_test
echo "-- bench/start.sh, one run$([ -x /usr/bin/chromium ] || echo ', without Chromium (not installed)')"
BENCH_USE_BUILD=build bench/start.sh 1
echo "-- bench/save_bytes.sh, one run"
BENCH_USE_BUILD=build bench/save_bytes.sh 1
echo "-- bench/download.sh, one run of 64 MiB"
BENCH_USE_BUILD=build BENCH_SIZE_MIB=64 bench/download.sh 1
echo "-- bench/part_flood.sh, one run of a 3 s flood"
BENCH_USE_BUILD=build bench/part_flood.sh 1 3
echo "-- the benchmarks took $((SECONDS - started)) s"

echo "== fuzz targets"
rm -rf build-fuzz-run
FUZZ_BUILD_DIR="$PWD/build-fuzz" FUZZ_WORK_DIR="$PWD/build-fuzz-run" fuzz/run.sh "${TOVIX_CI_FUZZ_SECONDS:-30}"
