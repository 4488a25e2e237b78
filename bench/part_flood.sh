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
runs="${1:-3}"
seconds="${2:-8}"
# shellcheck source=bench/build.sh
source "$here/build.sh"

bench_build /tmp/tovix-bench-save-build tovix_test -- -DTOVIX_TESTS=ON
python3 "$here/part_flood.py" "$build/tests/desktop/tovix_test" "$runs" "$seconds"
