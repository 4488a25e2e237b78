"""Measures one page saving a large blob through a created anchor, in the real program.

Run by bench/save_bytes.sh, which builds the programs; never part of the tests.

The desktop tests' harness gives the display, the window manager and the site (also the program's
proxy, so that the page lies on the admitted host). For every run the page fills a new blob with
random bytes, makes an anchor for it with document.createElement and clicks it; the event script
reads the blob and sends it to the save-bytes command as a JSON array of numbers. Measured per run:

  click -> Start toast     the page's reading and sending, the message's way to the program and the
                           program's reading of it (the Start toast is shown once it is read)
  click -> file closed     the final name appears in Downloads with every byte (the program writes a
                           hidden partial file and names it only once it is whole and closed)
  click -> Success toast   as the page sees it
  UI process CPU           user and system time of the program's own process over the run (the web
                           view's delivery of the message and the program's work; the page's work is
                           in the web process)
  UI process peak growth   the highest resident size during the run above the size before it

  UI loop's longest stall   the longest gap of the program's main loop from the click to the
                           Success toast, seen by bench/loop_probe.so (a 1 ms timer of default
                           priority on the main loop, loaded with LD_PRELOAD)

Then, once, a replica of the page's work on a blob of the same size (read, list of numbers, then
the page interface's base64 of it, and for comparison the JSON text of the list), which tells how
much of the total the page spends before the program sees anything. Last, 64 downloads at once
(download_file of 64 files of 1 MiB from the site, all called in one go), with the main loop's
longest stall from the first call to the last file.

Usage: save_bytes.py TOVIX_TEST_PROGRAM LOOP_PROBE_SO RUNS SIZE_MIB
"""

import json
import os
import statistics
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests" / "desktop"))

import harness  # noqa: E402

program, probe, runs, size_mib = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
DOWNLOADS = 64
DOWNLOAD_SIZE = 1 << 20
size = size_mib << 20
APP = f"http://{harness.ADMITTED_HOST}"
PAGE_URL = f"{APP}/save-bytes.html"

PAGE_JS = f"""
var SIZE = {size};
var run = 0;
function now() {{ return performance.timeOrigin + performance.now(); }}
function randomBytes(n) {{
    var bytes = new Uint8Array(n);
    for (var offset = 0; offset < n; offset += 65536)
        crypto.getRandomValues(bytes.subarray(offset, Math.min(offset + 65536, n)));
    return bytes;
}}
new MutationObserver(function (records) {{
    var at = now();
    records.forEach(function (record) {{
        record.addedNodes.forEach(function (node) {{
            if (node.nodeName === 'DIV' && node.childElementCount === 0 && node.textContent)
                report({{kind: 'toast', run: run, text: node.textContent, at: at}});
        }});
    }});
}}).observe(document.body, {{childList: true}});
document.getElementById('go').addEventListener('click', function () {{
    run += 1;
    // New bytes every run, so that no run's save can be taken for another's.
    var blob = new Blob([randomBytes(SIZE)]);
    var a = document.createElement('a');
    a.href = URL.createObjectURL(blob);
    a.download = 'save' + run + '.bin';
    var at = now();
    a.click();
    report({{kind: 'clicked', run: run, at: at}});
}});
// The page script's own work for a blob of this size, done here once more to be timed.
document.getElementById('replica').addEventListener('click', function () {{
    var blob = new Blob([randomBytes(SIZE)]);
    var start = now();
    var reader = new FileReader();
    reader.onload = function () {{
        var read = now();
        // Built as the event script builds its list: a preallocated array filled by index.
        var bytes = new Uint8Array(reader.result);
        var binary = new Array(bytes.length);
        for (var i = 0; i < bytes.length; i++) binary[i] = bytes[i];
        var listed = now();
        // What the page interface does with such a list: check and copy each element, base64.
        var copy = new Uint8Array(binary.length);
        for (var k = 0; k < binary.length; k++) {{
            var v = binary[k];
            if (typeof v !== 'number' || !Number.isInteger(v) || v < 0 || v > 255) break;
            copy[k] = v;
        }}
        var base64 = copy.toBase64();
        var encoded = now();
        // Above 64 MiB the JSON text (4 characters a byte) would only test the web process's memory.
        var text = SIZE <= (64 << 20) ? JSON.stringify({{params: {{filename: 'replica.bin', binary: binary}}}}) : '';
        var stringified = now();
        report({{kind: 'replica', read: read - start, list: listed - read, base64: encoded - listed,
                 base64_chars: base64.length, json: stringified - encoded, chars: text.length}});
    }};
    reader.readAsArrayBuffer(blob);
}});
document.getElementById('many').addEventListener('click', function () {{
    for (var i = 0; i < {DOWNLOADS}; i++) {{
        window.__TOVIX__.invoke('download_file', {{params: {{url: '{APP}/many/' + i + '.bin',
                                                               filename: 'many' + i + '.bin'}}}});
    }}
    report({{kind: 'many-called', at: now()}});
}});
addEventListener('load', function () {{ report({{kind: 'ready'}}); }});
"""

BODY = ('<button id="go" style="position:fixed;left:0;top:0;width:400px;height:200px">save</button>'
        '<button id="replica" style="position:fixed;left:0;top:300px;width:400px;height:200px">replica</button>'
        '<button id="many" style="position:fixed;left:0;top:600px;width:400px;height:200px">many</button>')


def stalls(path: Path) -> list[tuple[float, float]]:
    """The probe's gaps as (start, end) in seconds of time.monotonic()."""
    gaps = []
    for line in path.read_text().split("\n"):
        if line.strip():
            end_us, gap_us = map(int, line.split())
            gaps.append(((end_us - gap_us) / 1e6, end_us / 1e6))
    return gaps


def longest_stall(path: Path, start: float, end: float) -> float:
    """The longest gap of the main loop that overlaps [start, end], in seconds (a gap under the
    probe's 4 ms threshold counts as 4 ms)."""
    return max([b - a for a, b in stalls(path) if b >= start and a <= end] or [0.004])


def reset_peak(pid: int) -> bool:
    """Sets the process's VmHWM back to its current size (Linux 4.0 and later)."""
    try:
        with open(f"/proc/{pid}/clear_refs", "w") as f:
            f.write("5")
        return True
    except OSError:
        return False


session = harness.Session("bench-save-bytes")
site = session.site
site.page(PAGE_URL, PAGE_JS, body=BODY, head="<style>body{margin:0}</style>")
site.page(harness.START_URL, f"location.replace({json.dumps(PAGE_URL)});")
many_body = os.urandom(DOWNLOAD_SIZE)
for i in range(DOWNLOADS):
    site.route(f"{APP}/many/{i}.bin", many_body, content_type="application/octet-stream")
probe_log = session.dir / "loop-probe.log"
rows = []
duplicates = []
try:
    app = session.launch(program, env={"LD_PRELOAD": probe, "TOVIX_LOOP_PROBE": str(probe_log),
                                       "TOVIX_LOOP_PROBE_PROGRAM": Path(program).name})
    window = app.wait_window(60)
    site.wait_report_kind("ready", 60)
    downloads = app.home.downloads
    pid = app.pid
    time.sleep(1)
    if not probe_log.exists():
        raise RuntimeError("the main loop probe did not start in the program")

    for run in range(1, runs + 1):
        final = downloads / f"save{run}.bin"
        rss_before = harness.status_number(pid, "VmRSS")
        exact_peak = reset_peak(pid)
        peak_seen = rss_before
        cpu_before = harness.cpu_seconds(pid)
        clicking = time.monotonic()
        session.click(200, 100, window=window)
        deadline = time.monotonic() + 120
        while True:
            peak_seen = max(peak_seen, harness.status_number(pid, "VmRSS"))
            try:
                if final.stat().st_size == size:
                    closed_at = time.time() * 1000
                    break
            except FileNotFoundError:
                pass
            if time.monotonic() > deadline:
                raise RuntimeError(f"run {run}: no {final.name} of {size} bytes; Downloads holds "
                                   f"{sorted(p.name for p in downloads.iterdir())}")
            time.sleep(0.002)
        clicked = site.wait_report(lambda r: r.get("kind") == "clicked" and r.get("run") == run, 60)
        success = site.wait_report(lambda r: r.get("kind") == "toast" and r.get("run") == run and
                                   r.get("text", "").startswith("Download successful"), 60)
        start = site.wait_report(lambda r: r.get("kind") == "toast" and r.get("run") == run and
                                 r.get("text", "").startswith("Start"), 60)
        cpu = harness.cpu_seconds(pid) - cpu_before
        stall = longest_stall(probe_log, clicking, time.monotonic())
        # The same, over the second before the click, when the program has nothing to do: what the
        # machine's load alone does to the loop.
        idle = longest_stall(probe_log, clicking - 1.0, clicking)
        peak = harness.status_number(pid, "VmHWM") if exact_peak else peak_seen
        t0 = clicked.get("at")
        rows.append(((start.get("at") - t0) / 1000, (closed_at - t0) / 1000, (success.get("at") - t0) / 1000,
                     cpu, (peak - rss_before) / 1024, stall, idle))
        print(f"run {run}: Start toast {rows[-1][0]:.3f} s, file closed {rows[-1][1]:.3f} s, Success toast "
              f"{rows[-1][2]:.3f} s, UI CPU {cpu:.2f} s, UI peak +{rows[-1][4]:.0f} MiB, longest loop stall "
              f"{stall * 1000:.0f} ms (idle before: {idle * 1000:.0f} ms)", file=sys.stderr)
        # The web view downloads the blob's address by itself too, and the program is to drop that
        # copy once it has told it from the page's save (it waits up to 2 s for that). The next run
        # waits until that is decided, so that runs do not overlap; a copy that was kept shows up
        # as save<run>-1.bin.
        harness.wait_until(lambda: not any(p.name.startswith(".") for p in downloads.iterdir()), 30)
        time.sleep(3)
        extra = sorted(p.name for p in downloads.iterdir() if p.name != final.name and
                       p.name.startswith(f"save{run}"))
        duplicates.append(extra)
        if extra:
            print(f"run {run}: the web view's copy was saved as well: {extra}", file=sys.stderr)

    session.click(200, 400, window=window)
    replica = site.wait_report_kind("replica", 120)

    time.sleep(1.5)
    many_start = time.monotonic()
    many_idle = longest_stall(probe_log, many_start - 1.0, many_start)
    session.click(200, 700, window=window)
    if not harness.wait_until(lambda: all((downloads / f"many{i}.bin").is_file() and
                                          (downloads / f"many{i}.bin").stat().st_size == DOWNLOAD_SIZE
                                          for i in range(DOWNLOADS)), 120, interval=0.01):
        raise RuntimeError(f"the {DOWNLOADS} downloads did not all arrive")
    many_end = time.monotonic()
    time.sleep(0.5)  # the last toasts and replies
    many_stall = longest_stall(probe_log, many_start, time.monotonic())
finally:
    session.close()
    import shutil
    shutil.rmtree(session.dir, ignore_errors=True)

medians = [statistics.median(column) for column in zip(*rows)]
print(f"\nsave of a {size_mib} MiB blob through a created anchor, medians of {runs} runs")
print(f"  click -> Start toast     {medians[0]:6.3f} s")
print(f"  click -> file closed     {medians[1]:6.3f} s    (target for 16 MiB: under 0.5 s; "
      f"{medians[1] / size_mib * 1000:.1f} ms per MiB)")
print(f"  click -> Success toast   {medians[2]:6.3f} s")
print(f"  UI process CPU           {medians[3]:6.2f} s")
print(f"  UI process peak growth   {medians[4]:6.0f} MiB  ({'VmHWM after a reset' if exact_peak else 'sampled VmRSS'}; "
      f"target for 16 MiB: at most 64 MiB; {medians[4] / size_mib:.2f} x the file)")
print(f"  UI loop's longest stall  {medians[5] * 1000:6.0f} ms   (target: at most 16 ms; worst run "
      f"{max(r[5] for r in rows) * 1000:.0f} ms; idle, in the second before the click: {medians[6] * 1000:.0f} ms)")
print(f"page's share (replica): read {replica.get('read') / 1000:.3f} s, list of numbers "
      f"{replica.get('list') / 1000:.3f} s, the page interface's check and base64 {replica.get('base64') / 1000:.3f} s "
      f"({replica.get('base64_chars') / 1e6:.1f} MB)" +
      (f"; the same list as JSON text would take {replica.get('json') / 1000:.3f} s ({replica.get('chars') / 1e6:.1f} MB)"
       if replica.get('chars') else ""))
print(f"{DOWNLOADS} downloads of {DOWNLOAD_SIZE >> 20} MiB at once: all files in {many_end - many_start:.2f} s, "
      f"UI loop's longest stall {many_stall * 1000:.0f} ms (target: at most 16 ms; idle before: "
      f"{many_idle * 1000:.0f} ms)")
kept = sum(1 for extra in duplicates if extra)
print(f"runs in which the web view's own copy was saved too (a duplicate file): {kept} of {runs}")
