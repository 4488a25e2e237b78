#!/usr/bin/env bash
# Start-up benchmark: tovix against a bare GTK window with a WebKitWebView and, when
# /usr/bin/chromium is installed, Chromium in app mode, all on the same loopback page.
#
# For each program and run: a fresh HOME, launched into a private Xvfb display with openbox; the
# time from launch to the page's DOMContentLoaded and to its first frame (both reported by the page
# fetching a marker address), and three seconds later the PSS of the whole process tree (the
# program and its helper processes). Prints the medians, the ratios to the bare web view and the
# ratios to Chromium.
#
# The bare web view runs twice: with WebKit's default rendering, and with accelerated compositing
# off, which is what tovix chooses by itself on a machine without a GPU (no DRM render node, or a
# software renderer). tovix's overhead is the ratio to the bare view that renders as it does.
#
# Usage: bench/start.sh [RUNS]          (default 5 runs of each program)
# Environment:
#   BENCH_BUILD_DIR  where the release build of tovix for the bench page goes
#                    (default /tmp/tovix-bench-build; kept between runs to save the build time)
#   BENCH_USE_BUILD  instead, a build folder configured with the tests and -DTOVIX_BENCH=ON (the
#                    README's "build", say), whose programs are measured in its own build type:
#                    the desktop tests' tovix_test, whose start page lies on a test host, so that
#                    every program then opens that page through the test site as its proxy. The
#                    folder is built, never configured. For CI's short run.
#   BENCH_WITHOUT_CHROMIUM  set to 1 to leave Chromium out even when it is installed
#   BENCH_BARE_VARIANTS  further runs of the bare web view with options of bench/bare_webview.c,
#                    separated by ";" (for instance "--no-acceleration --cache=document;--web-memory=150")
#   WEBKIT_DISABLE_COMPOSITING_MODE, WEBKIT_DISABLE_DMABUF_RENDERER
#                    passed on to every program when set, and reported
# Run by hand; it is never part of the tests.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
repo="$(dirname "$here")"
runs="${1:-5}"
work="$(mktemp -d /tmp/tovix-bench-XXXXXX)"
trap 'rm -rf "$work"' EXIT
# shellcheck source=bench/build.sh
source "$here/build.sh"

if [ -n "${BENCH_USE_BUILD:-}" ]; then
    bench_build /tmp/tovix-bench-build tovix_test bench_bare_webview
    port=0  # the site's; the programs reach the page through it as their proxy
    tovix="$build/tests/desktop/tovix_test"
    bare="$build/bench/bench_bare_webview"
    through_proxy=1
else
    # The page's address is embedded into the program, so the port is chosen before the build.
    port="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
    url="http://127.0.0.1:${port}/"

    python3 - "$repo/config/dorv.json" "$repo/config/shell.json" "$work" "$url" <<'EOF'
import json, sys
dorv_path, shell_path, work, url = sys.argv[1:]
dorv = json.load(open(dorv_path))
dorv["windows"][0]["url"] = url
shell = json.load(open(shell_path))
shell["package"]["productName"] = "TovixBench"
json.dump(dorv, open(f"{work}/dorv.json", "w"), indent=4)
json.dump(shell, open(f"{work}/shell.json", "w"), indent=4)
EOF

    bench_build /tmp/tovix-bench-build --for "$url" tovix -- -DTOVIX_TESTS=OFF \
        -DTOVIX_WRAPPER_CONFIG="$work/dorv.json" -DTOVIX_SHELL_CONFIG="$work/shell.json"
    # shellcheck disable=SC2046
    cc -O2 -o "$work/bare_webview" "$here/bare_webview.c" $(pkg-config --cflags --libs webkit2gtk-4.1)
    tovix="$build/tovix"
    bare="$work/bare_webview"
    through_proxy=0
fi

chromium=""
if [ -x /usr/bin/chromium ] && [ "${BENCH_WITHOUT_CHROMIUM:-0}" != 1 ]; then chromium=/usr/bin/chromium; fi

python3 - "$repo/tests/desktop" "$port" "$runs" "$tovix" "$bare" "$chromium" \
    "${BENCH_BARE_VARIANTS:-}" "$through_proxy" <<'EOF'
import os, statistics, subprocess, sys, time
harness_dir, port, runs, tovix, bare, chromium, variants, through_proxy = sys.argv[1:]
sys.path.insert(0, harness_dir)
import harness  # the desktop tests' display, window manager and site, reused as they are

port, runs, through_proxy = int(port), int(runs), through_proxy == "1"
PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><title>start-up benchmark</title>
<script>
document.addEventListener('DOMContentLoaded', function () { fetch('/mark/dcl', {cache: 'no-store'}); });
// A requestAnimationFrame callback runs before its frame is drawn; the one after it runs once the
// first frame has been produced.
addEventListener('load', function () {
    requestAnimationFrame(function () {
        requestAnimationFrame(function () { fetch('/mark/frame', {cache: 'no-store'}); });
    });
});
</script></head>
<body><h1>Start-up benchmark</h1><p>A short page with a heading and a line of text.</p></body></html>
"""

session = harness.Session("bench", site_port=port)  # the port built into tovix, if any
site = session.site
url = harness.START_URL if through_proxy else f"http://127.0.0.1:{site.port}/"
host = harness.START_URL.split("/")[2] if through_proxy else "127.0.0.1"
site.route(url, PAGE, content_type="text/html; charset=utf-8", headers={"Cache-Control": "no-store"})
for marker in ("/mark/dcl", "/mark/frame"):
    site.route(f"http://{host}{marker}", b"", status=204)

env = session.base_env()
if through_proxy:
    env.update(http_proxy=site.proxy, HTTP_PROXY=site.proxy, no_proxy="", NO_PROXY="")
for name in ("WEBKIT_DISABLE_COMPOSITING_MODE", "WEBKIT_DISABLE_DMABUF_RENDERER"):
    env.pop(name, None)
    if name in os.environ:
        env[name] = os.environ[name]

def chromium_args(home):
    args = [chromium, f"--app={url}", "--no-first-run", "--disable-background-networking",
            "--disable-component-update", "--disable-sync", f"--user-data-dir={home.root / 'chromium'}",
            "--window-size=500,870"]
    if through_proxy:
        args.append(f"--proxy-server={site.proxy}")
    if os.geteuid() == 0:
        args.append("--no-sandbox")
    return args

BARE, BARE_NEVER, CHROMIUM = "bare WebKitWebView", "bare, no acceleration", "chromium --app"
programs = [("tovix", lambda home: [tovix]), (BARE, lambda home: [bare, url]),
            (BARE_NEVER, lambda home: [bare, "--no-acceleration", url])]
for variant in filter(None, (v.strip() for v in variants.split(";"))):
    programs.append((f"bare {variant}", lambda home, options=variant.split(): [bare, *options, url]))
if chromium:
    programs.append((CHROMIUM, chromium_args))

def memory_kib(pids):
    """PSS and private memory (USS) of the processes. PSS shares each shared page among all the
    processes that map it, so it drops while other WebKit programs run on the machine; the private
    part does not depend on them."""
    pss = private = 0
    for pid in pids:
        try:
            fields = harness.smaps_rollup(pid)
        except OSError:
            continue
        pss += fields.get("Pss", 0)
        private += fields.get("Private_Clean", 0) + fields.get("Private_Dirty", 0)
    return pss, private

def measure(make_args):
    home = session.new_home(browser_recorder=False)
    run_env = dict(env, HOME=str(home.home), XDG_CONFIG_HOME=str(home.config),
                   XDG_DATA_HOME=str(home.data), XDG_CACHE_HOME=str(home.cache))
    args = make_args(home)
    out = open(home.root / "output.log", "wb")
    start = time.monotonic()
    proc = subprocess.Popen(args, env=run_env, cwd=home.home, stdin=subprocess.DEVNULL,
                                    stdout=out, stderr=out, start_new_session=True)
    try:
        dcl = site.wait_request(lambda r: r.path == "/mark/dcl" and r.at >= start, 60)
        frame = site.wait_request(lambda r: r.path == "/mark/frame" and r.at >= start, 60)
        time.sleep(3)
        tree = harness.process_tree(proc.pid)
        pss, private = memory_kib(tree)
        return dcl.at - start, frame.at - start, pss / 1024, private / 1024, len(tree)
    finally:
        harness.stop_process(proc)
        out.close()

results = {name: [] for name, _ in programs}
load_before = os.getloadavg()[0]
try:
    for name, make_args in programs:  # one run each first, not counted: fills the file cache
        measure(make_args)
    for i in range(runs):
        for name, make_args in programs:
            results[name].append(measure(make_args))
            print(f"run {i + 1} {name}: DOMContentLoaded {results[name][-1][0] * 1000:.0f} ms, first frame "
                  f"{results[name][-1][1] * 1000:.0f} ms, PSS {results[name][-1][2]:.1f} MiB, private "
                  f"{results[name][-1][3]:.1f} MiB ({results[name][-1][4]} processes)", file=sys.stderr)
finally:
    session.close()
    import shutil
    shutil.rmtree(session.dir, ignore_errors=True)

rendering = ("WEBKIT_DISABLE_COMPOSITING_MODE", "WEBKIT_DISABLE_DMABUF_RENDERER")
settings = ", ".join(f"{n}={env[n]}" for n in rendering if n in env) or "no WebKit rendering variables set"
if through_proxy:
    settings += f"; tovix is {os.path.basename(tovix)}, every program through the test site as proxy"
print(f"\nstart-up, medians of {runs} cold runs (fresh HOME each; {settings}; load average before "
      f"{load_before:.1f}, after {os.getloadavg()[0]:.1f})")
width = max(22, max(len(name) for name, _ in programs) + 2)
print(f"{'program':<{width}}{'DOMContentLoaded':>18}{'first frame':>14}{'PSS after 3 s':>16}{'private':>12}")
medians = {}
for name, _ in programs:
    columns = list(zip(*results[name]))
    medians[name] = [statistics.median(c) for c in columns[:4]]
    dcl, frame, pss, private = medians[name]
    print(f"{name:<{width}}{dcl * 1000:>15.0f} ms{frame * 1000:>11.0f} ms{pss:>12.1f} MiB{private:>8.1f} MiB")

def ratios(reference):
    base = medians[reference]
    print(f"\nratios to {reference} (DOMContentLoaded, first frame, PSS, private)")
    for name, _ in programs:
        if name == reference:
            continue
        values = [m / b if b else float("nan") for m, b in zip(medians[name], base)]
        print(f"{name:<{width}}" + "".join(f"{r:>10.2f}x" for r in values))

ratios(BARE)
ratios(BARE_NEVER)
if chromium:
    ratios(CHROMIUM)
EOF
