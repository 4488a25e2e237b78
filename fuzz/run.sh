#!/usr/bin/env bash
# Runs every fuzz target for SECONDS (default 60), all at once, each on a copy of its seed corpus
# (fuzz/corpus/<target>) so that what it learns stays out of the repository. Prints the executions
# of each target and every finding (the input is kept beside its log); exits non-zero when a
# target found something.
#
# Usage: fuzz/run.sh [SECONDS]
# Environment:
#   FUZZ_BUILD_DIR  the clang build (default: build-fuzz in the repository), configured if missing
#   FUZZ_WORK_DIR   where corpora, logs and findings go (default: a new folder in /tmp, kept)
#   FUZZ_TARGETS    the targets to run (default: all of fuzz/CMakeLists.txt)
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
repo="$(dirname "$here")"
seconds="${1:-60}"
build="${FUZZ_BUILD_DIR:-$repo/build-fuzz}"
work="${FUZZ_WORK_DIR:-$(mktemp -d /tmp/tovix-fuzz-XXXXXX)}"
mkdir -p "$work"
targets="${FUZZ_TARGETS:-$(sed -n '/^set(fuzz_targets/,/)/p' "$here/CMakeLists.txt" | sed 's/set(fuzz_targets//; s/)//')}"

if [ ! -f "$build/build.ninja" ]; then
    CC=clang-14 CXX=clang++-14 cmake -S "$repo" -B "$build" -G Ninja -DTOVIX_FUZZ=ON -DTOVIX_TESTS=OFF \
        >"$work/cmake.log" 2>&1 || { cat "$work/cmake.log" >&2; exit 1; }
fi
cmake --build "$build" --target fuzz_targets -j8 >"$work/build.log" 2>&1 || { tail -40 "$work/build.log" >&2; exit 1; }

pids=()
for target in $targets; do
    mkdir -p "$work/$target/corpus" "$work/$target/findings"
    cp -n "$here/corpus/$target/"* "$work/$target/corpus/" 2>/dev/null || true
    # UndefinedBehaviorSanitizer is built to stop at its first report; leaks are findings as well.
    ASAN_OPTIONS="detect_leaks=1:${ASAN_OPTIONS:-}" \
        "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$work/$target/findings/" "$work/$target/corpus" >"$work/$target/log" 2>&1 &
    pids+=("$!")
done

status=0
index=0
for target in $targets; do
    wait "${pids[$index]}" || true
    index=$((index + 1))
    runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$target/log")"
    findings="$(ls "$work/$target/findings")"
    if [ -n "$findings" ]; then
        status=1
        echo "$target: ${runs:-?} executions, FOUND: $(echo $findings) (see $work/$target/log)"
        grep -m1 -E '^(property broken|==[0-9]+==ERROR|SUMMARY)' "$work/$target/log" | sed 's/^/    /' || true
    else
        echo "$target: ${runs:-?} executions, nothing found"
    fi
done
echo "corpora, logs and findings: $work" >&2
exit "$status"
