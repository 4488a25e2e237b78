#!/usr/bin/env bash
# Save-bytes benchmark: a page saves a 16 MiB blob through an anchor it creates, in the real program
# (the desktop tests' program, whose page lies on the admitted host), timed from the click to the
# closed file in Downloads, with the UI process's CPU time, peak memory growth and the longest stall
# of its main loop (bench/loop_probe.c, loaded with LD_PRELOAD); then the longest stall during 64
# downloads at once. Beside it the program's reading of such a message as JSON (json::parse of the
# ~60 MB JSON array, bench/json_bytes.cpp), the way a list of numbers is read when it does not
# cross as bytes. Prints the figures against the targets: for 16 MiB under 0.5 s from the click to
# the closed file and at most 64 MiB of peak growth; for larger files the same cost per byte; the
# main loop never stalled for more than 16 ms.
#
# Usage: bench/save_bytes.sh [RUNS]     (default 3 runs)
# Environment:
#   BENCH_BUILD_DIR  where the release build goes (default /tmp/tovix-bench-save-build, kept
#                    between runs to save the build time)
#   BENCH_USE_BUILD  instead, a build folder configured with the tests and -DTOVIX_BENCH=ON (the
#                    README's "build", say), whose programs are measured in its own build type; it
#                    is built, never configured. For CI's short run.
#   BENCH_SIZE_MIB   the size of the blob (default 16)
#   WEBKIT_DISABLE_COMPOSITING_MODE  passed on to the program (the harness sets 1 when unset)
# Run by hand; it is never part of the tests.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
runs="${1:-3}"
size_mib="${BENCH_SIZE_MIB:-16}"
# shellcheck source=bench/build.sh
source "$here/build.sh"

bench_build /tmp/tovix-bench-save-build tovix_test bench_json_bytes -- -DTOVIX_TESTS=ON -DTOVIX_BENCH=ON

echo "the program's reading of the message (json::parse of 16 MiB as a JSON array):" >&2
parse="$("$build/bench/bench_json_bytes")"
echo "$parse" >&2
echo "the save in the real program, $runs runs of a ${size_mib} MiB blob:" >&2
# shellcheck disable=SC2046
cc -O2 -shared -fPIC -o "$build/loop_probe.so" "$here/loop_probe.c" $(pkg-config --cflags --libs glib-2.0)
python3 "$here/save_bytes.py" "$build/tests/desktop/tovix_test" "$build/loop_probe.so" "$runs" "$size_mib"

python3 - "$parse" <<'PY'
import re, sys
text = sys.argv[1]
seconds = float(re.search(r"parse ([0-9.]+) s", text).group(1))
before, after = map(float, re.search(r"before parse ([0-9.]+) MiB, after ([0-9.]+) MiB", text).groups())
print(f"the program's reading of 16 MiB as a JSON list of numbers (bench_json_bytes), the way of a list "
      f"that does not cross as bytes: json::parse {seconds:.3f} s, {after - before:.0f} MiB above the text")
PY
