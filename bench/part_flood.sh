#!/usr/bin/env bash
# Flood benchmark: a page of a host that is not admitted sends parts of never-ending byte arrays
# for a few seconds, in the real program (the desktop tests' program); prints the UI process's
# memory growth and threads (bench/part_flood.py), against the goal of at most +50 MiB and +4
# threads of the program's own.
#
# Usage: bench/part_flood.sh [RUNS] [SECONDS]     (default 3 runs of 8 s)
# Environment:
#   BENCH_BUILD_DIR  where the release build goes (default /tmp/tovix-bench-save-build, shared
#                    with bench/save_bytes.sh)
#   BENCH_USE_BUILD  instead, a build folder configured with the tests (the README's "build", say),
#                    whose tovix_test is measured in its own build type; it is built, never
#                    configured. For CI's short run.
# Run by hand; it is never part of the tests.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
repo="$(dirname "$here")"
runs="${1:-3}"
seconds="${2:-8}"
build="${BENCH_BUILD_DIR:-/tmp/tovix-bench-save-build}"
log="$(mktemp /tmp/tovix-bench-flood-XXXXXX.log)"
trap 'rm -f "$log"' EXIT

if [ -n "${BENCH_USE_BUILD:-}" ]; then
    build="$(cd "$BENCH_USE_BUILD" && pwd)"
    echo "building tovix_test in $build" >&2
else
    echo "building tovix_test (release) in $build" >&2
    cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOVIX_TESTS=ON >"$log" 2>&1 || { cat "$log" >&2; exit 1; }
fi
cmake --build "$build" --target tovix_test >"$log" 2>&1 || { tail -40 "$log" >&2; exit 1; }
python3 "$here/part_flood.py" "$build/tests/desktop/tovix_test" "$runs" "$seconds"
