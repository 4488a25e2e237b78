"""The command channel's access rule, judged by the address of the document that sent a call."""

import json
import sys
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

import harness  # noqa: E402
from harness import ADMITTED_HOST, START_URL  # noqa: E402

MISSING_PARAMS = ("invalid args `params` for command `download_file`: "
                  "command download_file missing required key params")

# Runs the probes of one page and reports what each call answered. `invoke` without `params`
# reaches the program's command handler only when the page is admitted, and the handler's reply
# then names the missing key.
PROBE_JS = """
function settle(promise) {
    return promise.then(function (v) { return {ok: true, value: v}; },
                        function (e) { return {ok: false, error: String(e)}; });
}
function probe(name) {
    var api = window.__TOVIX__;
    Promise.all([
        settle(api.invoke('download_file', {})),
        settle(api.window.getCurrent().isFullscreen()),
        settle(api.invoke('plugin:window-state|save_window_state', {flags: 63})),
    ]).then(function (r) {
        report({kind: 'probe', name: name, href: location.href, command: r[0], page_api: r[1], plugin: r[2]});
    });
}
"""


def scope_refusal(url: str) -> str:
    return f"Scope not defined for URL `{url}`"


class AccessRuleTest(harness.DesktopTestCase):
    def test_calls_are_judged_by_the_host_of_the_sending_page(self):
        port = self.site.port
        cases = [
            # (page address, admitted); the site answers by host and path, so each path is its own
            (f"http://{ADMITTED_HOST}/a.html", True),
            (f"http://{ADMITTED_HOST}:8123/b.html", True),
            (f"http://sub.{ADMITTED_HOST}/c.html", False),
            (f"http://{ADMITTED_HOST.split('.', 1)[1]}/d.html", False),
            (f"http://127.0.0.1:{port}/e.html", False),
            ("http://other.tovix.test/f.html", False),
            (START_URL, False),
        ]
        chain = [url for url, _ in cases]
        for index, url in enumerate(chain):
            following = chain[index + 1] if index + 1 < len(chain) else None
            then = f"location.href = {json.dumps(following)};" if following else ""
            self.site.page(url, PROBE_JS + f"""
                addEventListener('load', function () {{
                    probe({json.dumps(url)});
                    setTimeout(function () {{ {then} }}, 300);
                }});""")
        # The start page is the last case; first it sends the window down the chain.
        self.site.page(START_URL, PROBE_JS + f"""
            addEventListener('load', function () {{
                if (sessionStorage.getItem('chained')) {{ probe({json.dumps(START_URL)}); return; }}
                sessionStorage.setItem('chained', '1');
                location.href = {json.dumps(chain[0])};
            }});""")
        self.launch()

        for url, admitted in cases:
            with self.subTest(url=url):
                probe = self.site.wait_report(lambda r, u=url: r.get("kind") == "probe" and r.get("name") == u)
                command, page_api, plugin = probe.get("command"), probe.get("page_api"), probe.get("plugin")
                if admitted:
                    self.assertEqual(command, {"ok": False, "error": MISSING_PARAMS})
                    self.assertEqual(page_api, {"ok": True, "value": False})
                    self.assertEqual(plugin, {"ok": False, "error": "Not allowed by the scope"})
                else:
                    href = probe.get("href")
                    for answer in (command, page_api, plugin):
                        self.assertFalse(answer["ok"])
                        self.assertIn(scope_refusal(href), answer["error"])

    def test_a_frame_of_another_site_cannot_reach_the_program(self):
        # The frame tries every way in: its own document's event (its bridge posts the frame's own
        # address, which is refused), and the top document (another origin). Had any reached the
        # command handler, the program would fetch the address.
        leak = "http://files.tovix.test/leak.bin"
        call = json.dumps({"cmd": "download_file", "callback": 1, "error": 2,
                           "params": {"url": leak, "filename": "leak.bin"}})
        self.site.route(leak, b"leaked", content_type="application/octet-stream")
        self.site.page("http://other.tovix.test/frame.html", f"""
            var tries = {{api: typeof window.__TOVIX__}};
            document.dispatchEvent(new CustomEvent('__tovix_call__', {{detail: {json.dumps(call)}}}));
            try {{
                top.document.dispatchEvent(new CustomEvent('__tovix_call__', {{detail: {json.dumps(call)}}}));
                tries.top = 'reached';
            }} catch (e) {{ tries.top = e.name; }}
            try {{ tries.parentApi = typeof parent.__TOVIX__; }} catch (e) {{ tries.parentApi = e.name; }}
            report(Object.assign({{kind: 'frame'}}, tries));""")
        self.site.page(f"http://{ADMITTED_HOST}/host.html", PROBE_JS + """
            addEventListener('load', function () { probe('host'); });""",
                       body='<iframe src="http://other.tovix.test/frame.html"></iframe>')
        self.site.page(START_URL, f"location.href = 'http://{ADMITTED_HOST}/host.html';")
        app = self.launch()

        frame = self.site.wait_report_kind("frame")
        self.assertEqual(frame.get("api"), "object")
        self.assertEqual(frame.get("top"), "SecurityError")
        self.assertEqual(frame.get("parentApi"), "SecurityError")
        # The host page itself is admitted, so the channel was open all along.
        host = self.site.wait_report(lambda r: r.get("kind") == "probe")
        self.assertEqual(host.get("command"), {"ok": False, "error": MISSING_PARAMS})
        time.sleep(2)
        self.assertEqual([r.path for r in self.site.requests_to("files.tovix.test")], [])
        self.assertEqual(list(app.home.downloads.iterdir()), [])

    def test_a_page_navigating_to_the_admitted_host_keeps_its_own_address(self):
        # The call leaves while the old document is still shown; the admitted page answers late so
        # that the old document stays for a while.
        leak = "http://files.tovix.test/nav.bin"
        self.site.route(leak, b"leaked", content_type="application/octet-stream")

        def slow_admitted_page(request):
            time.sleep(1.5)
            return harness.Response(200, harness.page_html("report({kind: 'arrived'});").encode(),
                                    {"Content-Type": "text/html"})

        self.site.route(f"http://{ADMITTED_HOST}/slow.html", handler=slow_admitted_page)
        self.site.page(START_URL, f"""
            addEventListener('load', function () {{
                location.href = 'http://{ADMITTED_HOST}/slow.html';
                window.__TOVIX__.invoke('download_file', {{params: {{url: {json.dumps(leak)}, filename: 'nav.bin'}}}})
                    .catch(function (e) {{ report({{kind: 'refused', error: String(e)}}); }});
            }});""")
        app = self.launch()

        refused = self.site.wait_report_kind("refused")
        self.assertIn(scope_refusal(START_URL), refused.get("error"))
        self.site.wait_report_kind("arrived")
        time.sleep(1)
        self.assertEqual([r.path for r in self.site.requests_to("files.tovix.test")], [])
        self.assertEqual(list(app.home.downloads.iterdir()), [])


class PageInterfaceTest(harness.DesktopTestCase):
    def test_open_takes_only_web_addresses(self):
        self.site.page(f"http://{ADMITTED_HOST}/open.html", PROBE_JS + """
            addEventListener('load', function () {
                var shell = window.__TOVIX__.shell;
                Promise.all([settle(shell.open('file:///etc/passwd')), settle(shell.open('javascript:alert(1)')),
                             settle(shell.open('https://web.tovix.test/a?b=1'))])
                    .then(function (r) { report({kind: 'open', answers: r}); });
            });""")
        self.site.page(START_URL, f"location.href = 'http://{ADMITTED_HOST}/open.html';")
        self.launch()

        answers = self.site.wait_report_kind("open").get("answers")
        self.assertFalse(answers[0]["ok"])
        self.assertFalse(answers[1]["ok"])
        self.assertEqual(answers[2], {"ok": True, "value": None})
        self.assertEqual(self.site.wait_opened(), "https://web.tovix.test/a?b=1")
        time.sleep(1)
        self.assertEqual(self.site.opened_urls, ["https://web.tovix.test/a?b=1"])

    def test_a_drag_started_by_the_page_moves_the_window(self):
        self.site.page(f"http://{ADMITTED_HOST}/drag.html", """
            document.addEventListener('mousedown', function () {
                window.__TOVIX__.window.getCurrent().startDragging().then(
                    function (v) { report({kind: 'drag', ok: true}); },
                    function (e) { report({kind: 'drag', ok: false, error: String(e)}); });
            });
            addEventListener('load', function () { report({kind: 'ready'}); });""")
        self.site.page(START_URL, f"location.href = 'http://{ADMITTED_HOST}/drag.html';")
        app = self.launch()
        window = app.wait_window()
        self.site.wait_report_kind("ready")
        x0, y0, _, _ = self.session.geometry(window)

        self.session.drag((100, 100), (250, 180), window=window, hold=0.3)
        self.assertEqual(self.site.wait_report_kind("drag").get("ok"), True)
        moved = harness.wait_until(lambda: self.session.geometry(window)[:2] != (x0, y0) and
                                   self.session.geometry(window)[:2], 10)
        self.assertTrue(moved, "the window did not move")
        self.assertGreater(moved[0] - x0, 50)
        self.assertGreater(moved[1] - y0, 20)

    def test_forms_asking_for_a_new_window_go_to_the_default_browser(self):
        # The event script keeps links in the window, in frames too; a form that asks for a new
        # window reaches the web view, which opens nothing inside the program.
        self.site.page(f"http://{ADMITTED_HOST}/inner.html",
                       "addEventListener('load', function () { parent.postMessage('ready', '*'); });",
                       body='<form action="http://web.tovix.test/elsewhere" target="_blank">'
                            '<button style="display:block;width:400px;height:400px">go</button></form>',
                       head="<style>body{margin:0}</style>")
        self.site.page(START_URL, "addEventListener('message', function () { report({kind: 'ready'}); });",
                       body=f'<iframe src="http://{ADMITTED_HOST}/inner.html" '
                            'style="position:fixed;left:0;top:0;width:450px;height:450px;border:0"></iframe>',
                       head="<style>body{margin:0}</style>")
        app = self.launch()
        window = app.wait_window()
        self.site.wait_report_kind("ready")
        self.session.click(100, 100, window=window)

        self.assertEqual(self.site.wait_opened(), "http://web.tovix.test/elsewhere?")
        time.sleep(1)
        self.assertEqual(len(app.windows()), 1)
        self.assertEqual(self.site.requests_to("web.tovix.test"), [])


if __name__ == "__main__":
    unittest.main()
