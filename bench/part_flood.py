"""Measures the UI process while a page of a host that is not admitted floods the command channel
with parts of byte arrays that never end, in the real program.

Run by bench/part_flood.sh, which builds the program; never part of the tests.

The desktop tests' harness gives the display, the window manager and the site (also the program's
proxy, so that the flooding page lies on a host of its own, other.tovix.test). The page sends, for
SECONDS seconds, parts of 512 KiB of base64 text as fast as its event loop lets it (bursts of a few
parts a turn), under a few marks that it keeps, each claiming a length of 2^64-1; every 250 ms it
also makes a small call and times its answer (a refusal: the page is not admitted). Read from /proc
of the UI process: resident size (VmRSS), proportional size (Pss of smaps_rollup) and threads,
before the flood, at their highest during it, at its end and 3 s later; and the names of the threads
that came (the script engine's collector in the UI process starts a pool of "HeapHelper" threads,
a few by the number of cores, and its "Heap Collector Thread" once the messages' script values pile
up; they are counted apart).

Usage: part_flood.py TOVIX_TEST_PROGRAM RUNS SECONDS
"""

import json
import statistics
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests" / "desktop"))

import harness  # noqa: E402

program, runs, seconds = sys.argv[1], int(sys.argv[2]), float(sys.argv[3])
PAGE_URL = "http://other.tovix.test/flood.html"

PAGE_JS = f"""
var SECONDS = {seconds};
var part = '';
for (var i = 0; i < 8192; i++) part += 'AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA';
var marks = [0, 1, 2, 3].map(function (n) {{ return 'bflood' + n + Math.random().toString(36).slice(2) + '.'; }});
var sent = 0, rtts = [], answered = 0, asked = 0;
function sendPart() {{
    var head = '\\u0002' + marks[sent % marks.length] + '\\n0\\n18446744073709551615\\n';
    document.dispatchEvent(new CustomEvent('__tovix_call__', {{detail: head + part}}));
    sent++;
}}
function ask() {{
    var at = performance.now();
    asked++;
    window.__TOVIX__.invoke('download_file', {{}}).then(null, function () {{
        rtts.push(performance.now() - at);
        answered++;
    }});
}}
document.getElementById('go').addEventListener('click', function () {{
    var start = performance.now();
    var timer = setInterval(ask, 250);
    (function burst() {{
        if (performance.now() - start > SECONDS * 1000) {{
            clearInterval(timer);
            setTimeout(function () {{
                rtts.sort(function (a, b) {{ return a - b; }});
                report({{kind: 'flooded', sent: sent, asked: asked, answered: answered,
                         median: rtts.length ? rtts[rtts.length >> 1] : null,
                         max: rtts.length ? rtts[rtts.length - 1] : null}});
            }}, 3000);
            return;
        }}
        for (var i = 0; i < 4; i++) sendPart();
        setTimeout(burst, 0);
    }})();
    report({{kind: 'started'}});
}});
addEventListener('load', function () {{ report({{kind: 'ready'}}); }});
"""

BODY = '<button id="go" style="position:fixed;left:0;top:0;width:400px;height:200px">flood</button>'


rows = []
for run in range(1, runs + 1):
    session = harness.Session(f"bench-part-flood-{run}")
    site = session.site
    site.page(PAGE_URL, PAGE_JS, body=BODY, head="<style>body{margin:0}</style>")
    site.page(harness.START_URL, f"location.replace({json.dumps(PAGE_URL)});")
    try:
        app = session.launch(program)
        window = app.wait_window(60)
        site.wait_report_kind("ready", 60)
        time.sleep(1.5)
        before = harness.memory_and_threads(app.pid)
        names_before = harness.thread_names(app.pid)
        session.click(200, 100, window=window)
        site.wait_report_kind("started", 30)
        highest = dict(before)
        ended = time.monotonic() + seconds
        while time.monotonic() < ended and app.running():
            now = harness.memory_and_threads(app.pid)
            highest = {key: max(highest[key], now[key]) for key in highest}
            time.sleep(0.05)
        at_end = harness.memory_and_threads(app.pid) if app.running() else dict.fromkeys(before, float("nan"))
        names_at_end = harness.thread_names(app.pid) if app.running() else []
        added = list(names_at_end)
        for name in names_before:
            if name in added:
                added.remove(name)
        print(f"run {run}: threads at the flood's end that were not there before: {added}", file=sys.stderr)
        flooded = site.wait_report_kind("flooded", 120)
        after = harness.memory_and_threads(app.pid) if app.running() else dict.fromkeys(before, float("nan"))
        # A run in which no small call was answered (a short one, on a busy machine) still counts,
        # with the answer's times unknown.
        times = [float("nan") if flooded.get(key) is None else flooded.get(key) for key in ("median", "max")]
        rows.append((highest["rss"] - before["rss"], highest["pss"] - before["pss"],
                     highest["threads"] - before["threads"], after["rss"] - before["rss"],
                     after["threads"] - before["threads"], flooded.get("sent"), times[0], times[1],
                     highest["ours"] - before["ours"], flooded.get("answered"), flooded.get("asked")))
        print(f"run {run}: before RSS {before['rss']:.0f} MiB, PSS {before['pss']:.0f} MiB, "
              f"{before['threads']} threads; "
              f"highest RSS +{rows[-1][0]:.0f} MiB, PSS +{rows[-1][1]:.0f} MiB, threads +{rows[-1][2]} "
              f"(+{rows[-1][8]} other than the engine's collector); "
              f"at the flood's end RSS {at_end['rss']:.0f} MiB, {at_end['threads']} threads; 3 s later RSS "
              f"+{rows[-1][3]:.0f} MiB, threads +{rows[-1][4]}; {flooded.get('sent')} parts sent; small calls "
              f"answered {flooded.get('answered')} of {flooded.get('asked')}, median {flooded.get('median')} ms, "
              f"longest {flooded.get('max')} ms", file=sys.stderr)
    finally:
        session.close()
        import shutil
        shutil.rmtree(session.dir, ignore_errors=True)

median = [statistics.median(column) for column in zip(*[r[:9] for r in rows])]
print(f"\nflood of never-ending parts from a foreign page, {seconds:.0f} s, medians of {runs} runs")
print(f"  UI process growth       RSS +{median[0]:.0f} MiB, PSS +{median[1]:.0f} MiB at the highest "
      f"(goal: at most +50 MiB); +{median[3]:.0f} MiB RSS 3 s after")
print(f"  UI process threads      +{median[2]:.0f} at the highest, +{median[8]:.0f} other than the engine's "
      f"collector pool (goal: at most +4); +{median[4]:.0f} 3 s after")
print(f"  parts sent              {median[5]:.0f}")
print(f"  small call's answer     median {median[6]:.0f} ms, longest {median[7]:.0f} ms")
