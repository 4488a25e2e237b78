#!/usr/bin/env bash
# Download benchmark: a 1 GiB file from a loopback server, fetched by the download command (through
# download_file, with a window that only records its scripts) and by the curl tool, each writing to
# the same disk. Prints the median wall time of each, their ratio, and the peak memory (VmHWM) of
# the program next to curl's peak RSS.
#
# Usage: bench/download.sh [RUNS]       (default 3 runs of each, alternating)
# Environment:
#   BENCH_BUILD_DIR  where the release build goes (default /tmp/tovix-bench-build, kept between runs)
#   BENCH_WORK_DIR   the folder for the served file and the downloads (default: a new folder in
#                    /var/tmp); pick one on the disk you want to measure
#   BENCH_USE_BUILD  instead, a build folder configured with -DTOVIX_BENCH=ON (the README's
#                    "build", say), whose bench_download is measured in its own build type; it is
#                    built, never configured. For CI's short run.
#   BENCH_SIZE_MIB   the size of the file (default 1024)
# Run by hand; it is never part of the tests.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
runs="${1:-3}"
size_mib="${BENCH_SIZE_MIB:-1024}"
work="${BENCH_WORK_DIR:-$(mktemp -d /var/tmp/tovix-bench-download-XXXXXX)}"
mkdir -p "$work"
server_pid=""
cleanup() {
    if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; fi
    rm -rf "$work/served.bin" "$work/out" "$work/server.port"
    rmdir "$work" 2>/dev/null || true
}
trap cleanup EXIT
# shellcheck source=bench/build.sh
source "$here/build.sh"

bench_build /tmp/tovix-bench-build bench_download -- -DTOVIX_TESTS=OFF -DTOVIX_BENCH=ON
tool="$build/bench/bench_download"

echo "writing a ${size_mib} MiB file in $work" >&2
head -c "$((size_mib * 1024 * 1024))" /dev/urandom >"$work/served.bin"
expected="$(stat -c %s "$work/served.bin")"

"$tool" serve "$work/served.bin" >"$work/server.port" &
server_pid=$!
for _ in $(seq 50); do [ -s "$work/server.port" ] && break; sleep 0.1; done
url="http://127.0.0.1:$(head -1 "$work/server.port")/served.bin"
# Warm the page cache so that every run reads the served file from memory.
cat "$work/served.bin" >/dev/null

curl_times=() ; curl_rss=() ; our_times=() ; our_hwm=()
for run in $(seq "$runs"); do
    rm -rf "$work/out"; mkdir -p "$work/out"; sync
    read -r t rss < <("$tool" measure curl -s --noproxy '*' -o "$work/out/file.bin" "$url")
    [ "$(stat -c %s "$work/out/file.bin")" = "$expected" ] || { echo "curl fetched a short file" >&2; exit 1; }
    curl_times+=("$t"); curl_rss+=("$rss")

    rm -rf "$work/out"; mkdir -p "$work/out"; sync
    read -r t hwm bytes < <(env -u http_proxy -u HTTP_PROXY -u https_proxy -u HTTPS_PROXY -u all_proxy -u ALL_PROXY \
        "$tool" fetch "$url" "$work/out")
    [ "$bytes" = "$expected" ] || { echo "the download command saved $bytes bytes, not $expected" >&2; exit 1; }
    our_times+=("$t"); our_hwm+=("$hwm")
    echo "run $run: curl ${curl_times[-1]} s, ${curl_rss[-1]} KiB; download_file ${t} s, VmHWM ${hwm} KiB" >&2
done

python3 - "${curl_times[*]}" "${curl_rss[*]}" "${our_times[*]}" "${our_hwm[*]}" "$size_mib" <<'PY'
import statistics, sys
curl_t, curl_m, our_t, our_m = ([float(x) for x in a.split()] for a in sys.argv[1:5])
size = float(sys.argv[5])
ct, ot = statistics.median(curl_t), statistics.median(our_t)
print(f"file: {size:.0f} MiB over loopback, {len(curl_t)} runs each (medians)")
print(f"curl tool:      {ct:6.3f} s  {size / ct:7.0f} MiB/s  peak RSS {statistics.median(curl_m) / 1024:6.1f} MiB")
print(f"download_file:  {ot:6.3f} s  {size / ot:7.0f} MiB/s  VmHWM    {statistics.median(our_m) / 1024:6.1f} MiB")
print(f"time ratio download_file / curl: {ot / ct:.2f}")
PY
