"""Hostile traffic on the command channel: the parts of byte arrays that pages of other hosts send,
and calls that cannot be read. A part from a page or frame that is not admitted is dropped unread,
the admitted page's own arrays are kept for it alone and go with the document that sends them,
and every call whose ids can be told is answered."""

import hashlib
import json
import sys
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

import harness  # noqa: E402
from harness import ADMITTED_HOST, START_URL, memory_and_threads  # noqa: E402

APP = f"http://{ADMITTED_HOST}"
OTHER = "http://other.tovix.test"
FLOOD_SECONDS = 8

SETTLE_JS = """
function settle(promise) {
    return promise.then(function (v) { return {ok: true, value: v}; },
                        function (e) { return {ok: false, error: String(e)}; });
}
"""

# Sends parts straight to the page interface's transport, as a hostile page can: FLOOD(head, text,
# seconds, done) sends text under a head made anew for each part, in bursts, until the time is up.
FLOOD_JS = """
function flood(makeHead, text, seconds, done) {
    var start = performance.now(), sent = 0;
    (function burst() {
        if (performance.now() - start > seconds * 1000) { done(sent); return; }
        for (var i = 0; i < 4; i++) {
            document.dispatchEvent(new CustomEvent('__tovix_call__', {detail: makeHead(sent) + text}));
            sent++;
        }
        setTimeout(burst, 0);
    })();
}
"""


class BytePartsTest(harness.DesktopTestCase):
    def test_a_foreign_pages_flood_of_endless_parts_holds_no_memory_or_threads(self):
        # Parts of 512 KiB of base64, each claiming an array of 2^64-1 bytes, under four marks that
        # the page keeps; a small call every 250 ms is to be answered all the while.
        page = f"{OTHER}/flood.html"
        self.site.page(page, SETTLE_JS + FLOOD_JS + f"""
            var part = new Array(8193).join('AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA');
            var marks = ['bk1.', 'bk2.', 'bk3.', 'bk4.'];
            var answers = [];
            addEventListener('load', function () {{
                report({{kind: 'ready'}});
                setTimeout(function () {{
                    report({{kind: 'flooding'}});
                    var asking = setInterval(function () {{
                        settle(window.__TOVIX__.invoke('download_file', {{}})).then(function (a) {{ answers.push(a); }});
                    }}, 250);
                    flood(function (n) {{ return '\\u0002' + marks[n % 4] + '\\n0\\n18446744073709551615\\n'; }},
                          part, {FLOOD_SECONDS}, function (sent) {{
                        clearInterval(asking);
                        setTimeout(function () {{ report({{kind: 'flooded', sent: sent, answers: answers}}); }}, 2000);
                    }});
                }}, 1500);
            }});""")
        self.site.page(START_URL, f"location.replace({json.dumps(page)});")
        app = self.launch()
        app.wait_window()
        self.site.wait_report_kind("ready")
        before = memory_and_threads(app.pid)
        self.site.wait_report_kind("flooding")
        highest = dict(before)
        while not any(r.get("kind") == "flooded" for r in self.site.reports):
            self.assertTrue(app.running(), f"the program ended during the flood:\n{app.stderr[-2000:]}")
            now = memory_and_threads(app.pid)
            highest = {key: max(highest[key], now[key]) for key in highest}
            time.sleep(0.05)
        flooded = self.site.wait_report_kind("flooded")
        after = memory_and_threads(app.pid)
        print(f"\nflood of {flooded.get('sent')} endless parts (512 KiB each) in {FLOOD_SECONDS} s from {OTHER}: "
              f"UI process before RSS {before['rss']:.0f} MiB, PSS {before['pss']:.0f} MiB, {before['threads']} threads; "
              f"highest RSS +{highest['rss'] - before['rss']:.0f} MiB, PSS +{highest['pss'] - before['pss']:.0f} MiB, "
              f"threads +{highest['threads'] - before['threads']} (+{highest['ours'] - before['ours']} other than the "
              f"engine's collector pool); 2 s after RSS +{after['rss'] - before['rss']:.0f} MiB",
              file=sys.stderr)
        self.assertGreater(flooded.get("sent"), 500, "the page sent too few parts to tell anything")
        # Unbounded, this grows by gigabytes and a thread a part.
        self.assertLess(highest["rss"] - before["rss"], 150)
        self.assertLess(highest["pss"] - before["pss"], 150)
        self.assertLessEqual(highest["ours"] - before["ours"], 4)
        self.assertLessEqual(highest["threads"] - before["threads"], 12)
        answers = flooded.get("answers")
        self.assertGreater(len(answers), 10)
        for answer in answers:
            self.assertFalse(answer["ok"])
            self.assertIn(f"Scope not defined for URL `{page}`", answer["error"])

    def test_the_admitted_pages_save_lands_while_a_foreign_frame_floods(self):
        # The frame sends small whole arrays under fresh marks, whose calls never come; once it is
        # under way (2 s), the admitted page saves 8 MiB through the page interface.
        size = 8 << 20
        self.site.page(f"{OTHER}/frame.html", FLOOD_JS + """
            addEventListener('load', function () {
                report({kind: 'frame-flooding'});
                parent.postMessage('flooding', '*');
                flood(function (n) { return '\\u0002bf' + n + '.\\n0\\n3\\n'; }, 'AAEC', 60, function () {});
            });""")
        self.site.page(f"{APP}/top.html", SETTLE_JS + f"""
            addEventListener('message', function (event) {{
                if (event.data !== 'flooding') return;
                setTimeout(function () {{
                    var binary = new Array({size});
                    for (var i = 0; i < {size}; i++) binary[i] = (i * 7 + 3) & 255;
                    var at = performance.now();
                    settle(window.__TOVIX__.invoke('download_file_by_binary',
                                                   {{params: {{filename: 'big.bin', binary: binary}}}}))
                        .then(function (answer) {{ report({{kind: 'saved', answer: answer, ms: performance.now() - at}}); }});
                }}, 2000);
            }});""", body=f'<iframe src="{OTHER}/frame.html"></iframe>')
        self.site.page(START_URL, f"location.href = '{APP}/top.html';")
        app = self.launch()
        self.site.wait_report_kind("frame-flooding")
        saved = self.site.wait_report_kind("saved", 90)
        self.assertEqual(saved.get("answer"), {"ok": True, "value": None})
        path = app.home.downloads / "big.bin"
        expected = bytes(((i * 7 + 3) & 255) for i in range(size))
        self.assertTrue(harness.wait_until(lambda: path.is_file() and path.stat().st_size == size, 30),
                        f"no whole file: {list(app.home.downloads.iterdir())}")
        self.assertEqual(hashlib.sha256(path.read_bytes()).digest(), hashlib.sha256(expected).digest())
        print(f"\nthe 8 MiB save during the frame's flood was answered after {saved.get('ms'):.0f} ms",
              file=sys.stderr)

    def test_a_removed_frames_unfinished_arrays_are_let_go_with_it(self):
        # An admitted frame starts four arrays that never end (22 parts of 384 KiB each, claiming
        # 2^64-1 bytes) and sends nothing more. Their bytes are held until the frame goes: once it
        # is removed, at once, and not at the idle drop 30 s after the last part.
        parts_per_array = 22
        arrays_mib = 4 * parts_per_array * 384 / 1024
        self.site.page(f"{APP}/frame.html", f"""
            var part = new Array(8193).join('AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA');
            addEventListener('load', function () {{
                report({{kind: 'ready'}});
                setTimeout(function () {{
                    var sent = 0;
                    (function burst() {{
                        for (var i = 0; i < 4; i++, sent++) {{
                            var head = '\\u0002bgone' + i + '.\\n0\\n18446744073709551615\\n';
                            document.dispatchEvent(new CustomEvent('__tovix_call__', {{detail: head + part}}));
                        }}
                        if (sent < 4 * {parts_per_array}) setTimeout(burst, 0); else report({{kind: 'sent'}});
                    }})();
                }}, 1500);
            }});""")
        self.site.page(f"{APP}/top.html", """
            document.getElementById('remove').addEventListener('click', function () {
                document.querySelector('iframe').remove();
                report({kind: 'removed'});
            });""", body='<button id="remove" style="position:fixed;left:0;top:0;width:300px;height:100px">remove'
                         '</button><iframe style="position:fixed;top:200px" src="frame.html"></iframe>')
        self.site.page(START_URL, f"location.href = '{APP}/top.html';")
        app = self.launch()
        window = app.wait_window()
        self.site.wait_report_kind("ready")
        before = memory_and_threads(app.pid)["rss"]
        self.site.wait_report_kind("sent")
        time.sleep(3)  # the last parts decoded
        held = memory_and_threads(app.pid)["rss"]
        self.assertGreater(held - before, 0.75 * arrays_mib, "the frame's arrays were not held to begin with")
        self.session.click(150, 50, window=window)
        self.site.wait_report_kind("removed")
        removed = time.monotonic()
        let_go = harness.wait_until(lambda: held - memory_and_threads(app.pid)["rss"] > 0.75 * arrays_mib, 10)
        print(f"\nthe frame's 4 unfinished arrays ({arrays_mib:.0f} MiB): UI process RSS {before:.0f} MiB before, "
              f"{held:.0f} MiB while held, {memory_and_threads(app.pid)['rss']:.0f} MiB "
              f"{time.monotonic() - removed:.1f} s after the frame was removed", file=sys.stderr)
        self.assertTrue(let_go, "the removed frame's arrays were still held")

    def test_a_call_nested_too_deep_is_answered_with_the_readers_message(self):
        self.site.page(f"{APP}/deep.html", SETTLE_JS + """
            addEventListener('load', function () {
                var deep = [];
                for (var i = 0; i < 5000; i++) deep = [deep];
                settle(window.__TOVIX__.invoke('download_file', {params: {url: deep}})).then(function (answer) {
                    report({kind: 'deep', answer: answer});
                });
            });""")
        self.site.page(START_URL, f"location.href = '{APP}/deep.html';")
        self.launch()
        deep = self.site.wait_report_kind("deep")
        self.assertEqual(deep.get("answer"), {"ok": False, "error": "recursion limit exceeded at line 1 column 143"})


if __name__ == "__main__":
    unittest.main()
