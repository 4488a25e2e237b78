"""Frames and the command channel: the page scripts in every frame, calls judged by the sending
document, answers that reach the sending document alone, and downloads that frames start."""

import base64
import json
import secrets
import sys
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

import harness  # noqa: E402
from harness import ADMITTED_HOST, START_URL  # noqa: E402

APP = f"http://{ADMITTED_HOST}"
OTHER = "http://other.tovix.test"
START_ORIGIN = "http://start.tovix.test"
FILES = "http://files.tovix.test"

SETTLE = 2.0


def scope_refusal(url: str) -> str:
    return f"Scope not defined for URL `{url}`"


# Answers a call as {ok, value} or {ok, error}.
SETTLE_JS = """
function settle(promise) {
    return promise.then(function (v) { return {ok: true, value: v}; },
                        function (e) { return {ok: false, error: String(e)}; });
}
"""

FRAME_STYLE = "<style>body{margin:0} iframe{position:fixed;left:0;top:0;width:480px;height:480px;border:0}</style>"


class RepliesTest(harness.DesktopTestCase):
    def test_an_answer_for_a_page_that_was_left_reaches_no_other_page(self):
        token = secrets.token_hex(12)
        saved_url = f"{FILES}/slow.bin?token={token}"
        failing_url = f"{FILES}/slow-missing.bin?token={token}"

        def slow(status: int, body: bytes):
            def handler(request):
                time.sleep(3)
                return harness.Response(status, body, {"Content-Type": "application/octet-stream"})
            return handler

        self.site.route(saved_url, handler=slow(200, b"the slow file"))
        self.site.route(failing_url, handler=slow(404, b""))
        away = f"{OTHER}/hooks.html"
        self.site.page(f"{APP}/start.html", f"""
            addEventListener('load', function () {{
                var api = window.__TOVIX__;
                api.invoke('download_file', {{params: {{url: {json.dumps(saved_url)}, filename: 'slow.bin'}}}});
                api.invoke('download_file', {{params: {{url: {json.dumps(failing_url)}, filename: 'x.bin'}}}});
                setTimeout(function () {{ location.href = {json.dumps(away)}; }}, 500);
            }});""")
        # The page the user went on to hooks every built-in that an answer could pass through, and
        # listens for the answer's event and the console warning of a lost answer.
        self.site.page(away, head="""<script>
            var seen = [];
            var stringify = JSON.stringify;
            function note(what, value) {
                var text;
                try { text = stringify(value); } catch (e) { text = String(value); }
                seen.push(what + ' ' + text);
            }
            var mapGet = Map.prototype.get;
            Map.prototype.get = function (key) {
                var found = mapGet.call(this, key);
                if (found === undefined && typeof key === 'number') {
                    note('Map.get', key);
                    return function (value) { note('settled', value); };
                }
                return found;
            };
            var mapHas = Map.prototype.has;
            Map.prototype.has = function (key) { if (typeof key === 'number') note('Map.has', key); return mapHas.call(this, key); };
            var parse = JSON.parse;
            JSON.parse = function (text) { note('JSON.parse', text); return parse(text); };
            var apply = Reflect.apply;
            Reflect.apply = function (f, self, args) { note('Reflect.apply', args); return apply(f, self, args); };
            var then = Promise.prototype.then;
            Promise.prototype.then = function (a, b) {
                return then.call(this, function (v) { note('then', v); return a ? a(v) : v; }, b);
            };
            var warn = console.warn;
            console.warn = function () { note('console.warn', Array.prototype.slice.call(arguments)); };
            ['__tovix_reply__', '__tovix_call__'].forEach(function (name) {
                window.addEventListener(name, function (e) { note('event ' + name, e.detail); }, true);
                document.addEventListener(name, function (e) { note('event ' + name, e.detail); }, true);
            });
            setInterval(function () {
                fetch('/__report', {method: 'POST', body: stringify({kind: 'seen', seen: seen})});
            }, 300);
        </script>""")
        self.site.page(START_URL, f"location.href = '{APP}/start.html';")
        app = self.launch()

        saved = app.home.downloads / "slow.bin"
        self.assertTrue(harness.wait_until(lambda: saved.exists() and saved.read_bytes() == b"the slow file", 30),
                        f"the file was not saved: {list(app.home.downloads.iterdir())}")
        failed = self.site.wait_request(lambda r: r.path == "/slow-missing.bin")
        first_seen = self.site.wait_report_kind("seen")
        time.sleep(SETTLE + 3)
        last = [r for r in self.site.reports if r.get("kind") == "seen"][-1]
        self.assertIsNot(last, first_seen)
        # Nothing of either answer reached the page on show: no event, no settled callback, no warning.
        self.assertEqual(last.get("seen"), [])
        self.assertEqual([r for r in self.site.reports if token in json.dumps(r.data)], [])
        self.assertTrue(failed)
        self.assertEqual(sorted(p.name for p in app.home.downloads.iterdir()), ["slow.bin"])


class FrameScriptsTest(harness.DesktopTestCase):
    def test_a_same_origin_frame_has_the_page_scripts_and_the_program(self):
        report_pdf = b"%PDF-1.4 a report in a frame"
        self.site.route(f"{APP}/files/report.pdf", report_pdf, content_type="application/pdf")
        self.site.page(f"{APP}/frame.html", """
            document.addEventListener('keyup', function (e) {
                // After the event script's own listener, which comes later in the same event.
                setTimeout(function () {
                    report({kind: 'frame-key', key: e.key, zoom: document.documentElement.style.zoom,
                            stored: localStorage.getItem('htmlZoom')});
                }, 0);
            });
            addEventListener('load', function () { report({kind: 'frame-ready'}); });""",
                       body='<a id="report" href="/files/report.pdf" '
                            'style="display:block;width:300px;height:200px;background:#cde">report</a>',
                       head="<style>body{margin:0}</style>")
        self.site.page(f"{APP}/top.html", "",
                       body=f'<iframe src="{APP}/frame.html"></iframe>', head=FRAME_STYLE)
        self.site.page(START_URL, f"location.href = '{APP}/top.html';")
        app = self.launch()
        window = app.wait_window()
        self.site.wait_report_kind("frame-ready")

        self.session.click(100, 100, window=window)
        saved = app.home.downloads / "report.pdf"
        self.assertTrue(harness.wait_until(lambda: saved.exists() and saved.read_bytes() == report_pdf, 30),
                        f"the frame's link was not saved: {list(app.home.downloads.iterdir())}")
        # The click was the event script's: the frame did not navigate to the file.
        self.assertEqual(len([r for r in self.site.reports if r.get("kind") == "frame-ready"]), 1)

        # Ctrl is held until after the key's release, as a hand does (xdotool's chords let go first).
        self.session.xdotool("keydown", "ctrl")
        try:
            self.session.xdotool("key", "equal")
        finally:
            self.session.xdotool("keyup", "ctrl")
        key = self.site.wait_report(lambda r: r.get("kind") == "frame-key" and r.get("key") == "=")
        self.assertEqual((key.get("zoom"), key.get("stored")), ("110%", "110%"))

    def test_frames_are_judged_by_their_own_address_and_their_top_document(self):
        leak = f"{FILES}/leak.bin"
        self.site.route(leak, b"leaked", content_type="application/octet-stream")
        raw_call = json.dumps({"cmd": "download_file", "callback": 1, "error": 2,
                               "params": {"url": leak, "filename": "leak.bin"}})
        probe = SETTLE_JS + f"""
            addEventListener('load', function () {{
                var tries = {{api: typeof window.__TOVIX__}};
                document.dispatchEvent(new CustomEvent('__tovix_call__', {{detail: {json.dumps(raw_call)}}}));
                try {{ top.document.title; tries.top = 'reached'; }} catch (e) {{ tries.top = e.name; }}
                settle(window.__TOVIX__.invoke('download_file', {{params: {{url: {json.dumps(leak)}, filename: 'leak.bin'}}}}))
                    .then(function (answer) {{
                        report(Object.assign({{kind: 'frame', href: location.href, answer: answer}}, tries));
                    }});
            }});"""
        # A frame of another site inside the admitted page, and a frame of the admitted host inside
        # a page of another site.
        self.site.page(f"{OTHER}/frame.html", probe)
        self.site.page(f"{APP}/framed.html", probe)
        self.site.page(f"{APP}/host.html", SETTLE_JS + """
            addEventListener('load', function () {
                settle(window.__TOVIX__.invoke('download_file', {})).then(function (answer) {
                    report({kind: 'host', answer: answer});
                });
            });""", body=f'<iframe src="{OTHER}/frame.html"></iframe>')
        self.site.page(START_URL, "", body=f'<iframe src="{APP}/framed.html"></iframe>'
                                           f'<iframe src="{APP}/host.html"></iframe>')
        app = self.launch()

        foreign = self.site.wait_report(lambda r: r.get("kind") == "frame" and r.get("href") == f"{OTHER}/frame.html")
        framed = self.site.wait_report(lambda r: r.get("kind") == "frame" and r.get("href") == f"{APP}/framed.html")
        for frame, refusal in ((foreign, scope_refusal(f"{OTHER}/frame.html")),
                               (framed, scope_refusal(START_ORIGIN))):
            with self.subTest(frame=frame.get("href")):
                self.assertEqual(frame.get("api"), "object")
                self.assertEqual(frame.get("top"), "SecurityError")
                self.assertFalse(frame.get("answer")["ok"])
                self.assertIn(refusal, frame.get("answer")["error"])
        # The admitted host's own frame is refused too: its top document is not admitted.
        host = self.site.wait_report_kind("host")
        self.assertIn(scope_refusal(START_ORIGIN), host.get("answer")["error"])
        time.sleep(SETTLE)
        self.assertEqual(self.site.requests_to("files.tovix.test"), [])
        self.assertEqual(list(app.home.downloads.iterdir()), [])

    def test_a_relaxed_document_domain_gets_every_call_refused(self):
        # A frame of another host and the admitted page both set document.domain, so the frame can
        # reach the top page's interface; the call then leaves from the top document. Setting it to
        # the page's own host name opens the page to its subdomains just the same.
        leak = f"{FILES}/relaxed.bin"
        self.site.route(leak, b"leaked", content_type="application/octet-stream")
        cases = [
            # (frame, the domain both set)
            (f"{OTHER}/relaxed.html", "tovix.test"),
            (f"http://sub.{ADMITTED_HOST}/relaxed.html", ADMITTED_HOST),
        ]
        for frame, domain in cases:
            with self.subTest(domain=domain):
                mark = len(self.site.reports)
                self.site.page(frame, SETTLE_JS + f"""
                    document.domain = {json.dumps(domain)};
                    addEventListener('load', function () {{
                        var call;
                        try {{
                            call = top.__TOVIX__.invoke('download_file', {{params: {{url: {json.dumps(leak)}, filename: 'relaxed.bin'}}}});
                        }} catch (e) {{
                            report({{kind: 'relaxed', reached: false, error: e.name}});
                            return;
                        }}
                        settle(call).then(function (answer) {{ report({{kind: 'relaxed', reached: true, answer: answer}}); }});
                    }});""")
                self.site.page(f"{APP}/relaxing.html", SETTLE_JS + f"""
                    document.domain = {json.dumps(domain)};
                    addEventListener('load', function () {{
                        settle(window.__TOVIX__.invoke('download_file', {{}})).then(function (answer) {{
                            report({{kind: 'own', answer: answer}});
                        }});
                    }});""", body=f'<iframe src="{frame}"></iframe>')
                self.site.page(START_URL, f"location.href = '{APP}/relaxing.html';")
                app = self.launch()

                before = {id(r) for r in self.site.reports[:mark]}
                relaxed = self.site.wait_report(lambda r: r.get("kind") == "relaxed" and id(r) not in before)
                self.assertTrue(relaxed.get("reached"), relaxed.data)
                self.assertFalse(relaxed.get("answer")["ok"])
                refusal = f"has set document.domain to `{domain}`"
                self.assertIn(refusal, relaxed.get("answer")["error"])
                own = self.site.wait_report(lambda r: r.get("kind") == "own" and id(r) not in before)
                self.assertIn(refusal, own.get("answer")["error"])
                time.sleep(SETTLE)
                self.assertEqual(self.site.requests_to("files.tovix.test"), [])
                self.assertEqual(list(app.home.downloads.iterdir()), [])
                app.stop()

    def test_page_code_cannot_reach_the_message_handler(self):
        reach = """
            var found = {webkit: typeof window.webkit};
            try {
                window.webkit.messageHandlers.tovix.postMessage('x');
                found.post = 'posted';
            } catch (e) { found.post = e.name; }
            report(Object.assign({kind: 'reach', href: location.href, api: typeof window.__TOVIX__}, found));"""
        self.site.page(f"{APP}/inner.html", reach)
        self.site.page(f"{OTHER}/inner.html", reach)
        self.site.page(f"{APP}/outer.html", reach,
                       body=f'<iframe src="{APP}/inner.html"></iframe><iframe src="{OTHER}/inner.html"></iframe>')
        self.site.page(START_URL, f"location.href = '{APP}/outer.html';")
        self.launch()

        for href in (f"{APP}/outer.html", f"{APP}/inner.html", f"{OTHER}/inner.html"):
            with self.subTest(href=href):
                found = self.site.wait_report(lambda r, h=href: r.get("kind") == "reach" and r.get("href") == h)
                self.assertEqual((found.get("webkit"), found.get("post"), found.get("api")),
                                 ("undefined", "TypeError", "object"))


# --------------------------------------------------------------------------------------------------
# Downloads the web view starts by itself

DATA = "data:text/plain;base64,"


def script_click_js(name: str, text: str, attached: bool) -> str:
    """Clicks a markup anchor with a data: address and a download name from script, no user in it."""
    href = DATA + base64.b64encode(text.encode()).decode()
    holder = "document.body.appendChild(holder);" if attached else ""
    return f"""
        (function () {{
            var holder = document.createElement('div');
            holder.innerHTML = '<a download="{name}" href="{href}">x</a>';
            {holder}
            holder.firstChild.click();
        }})();"""


class FrameDownloadsTest(harness.DesktopTestCase):
    def test_frames_of_another_origin_start_no_download_without_the_user(self):
        def attachment(name: str):
            return dict(body=b"attached " + name.encode(), content_type="application/octet-stream",
                        headers={"Content-Disposition": f'attachment; filename="{name}"'})

        self.site.route(f"{OTHER}/attach.bin", **attachment("other-attach.bin"))
        self.site.route(f"{START_ORIGIN}/attach.bin", **attachment("same-attach.bin"))
        # Each frame clicks a data: download link of its own from script; the foreign one also one that
        # is in no document. Two clicks in one go would make the second navigation cancel the first.
        for origin, prefix in ((OTHER, "other"), (START_ORIGIN, "same")):
            detached = script_click_js(prefix + '-detached.txt', prefix + ' detached', False) if origin == OTHER else ""
            self.site.page(f"{origin}/downloads.html", f"""
                addEventListener('load', function () {{
                    {script_click_js(prefix + '-attached.txt', prefix + ' attached', True)}
                    setTimeout(function () {{
                        {detached}
                        setTimeout(function () {{ report({{kind: 'frame-done', origin: location.origin}}); }}, 500);
                    }}, 700);
                }});""", body=f'<iframe src="{origin}/attach.bin"></iframe>')
        # A link in the foreign frame that the user clicks himself.
        clicked = DATA + base64.b64encode(b"clicked").decode()
        self.site.page(f"{OTHER}/clicked.html", "addEventListener('load', function () { report({kind: 'clicked-ready'}); });",
                       body=f'<a download="other-clicked.txt" href="{clicked}" '
                            'style="display:block;width:300px;height:300px;background:#cde">x</a>',
                       head="<style>body{margin:0}</style>")
        # The top page counts the toasts shown to it.
        self.site.page(START_URL, f"""
            var toasts = [];
            new MutationObserver(function (changes) {{
                changes.forEach(function (c) {{
                    c.addedNodes.forEach(function (n) {{
                        if (n.nodeType === 1 && n.style && n.style.zIndex === '999999') toasts.push(n.textContent);
                    }});
                }});
            }}).observe(document.body, {{childList: true}});
            setInterval(function () {{ report({{kind: 'toasts', toasts: toasts}}); }}, 300);
            addEventListener('load', function () {{
                {script_click_js('top-attached.txt', 'top attached', True)}
            }});""", body=f'<iframe id="clicked" src="{OTHER}/clicked.html" '
                          'style="position:fixed;left:0;top:0;width:400px;height:400px;border:0"></iframe>'
                          f'<iframe src="{OTHER}/downloads.html"></iframe>'
                          f'<iframe src="{START_ORIGIN}/downloads.html"></iframe>')
        app = self.launch()
        window = app.wait_window()
        self.site.wait_report(lambda r: r.get("kind") == "frame-done" and r.get("origin") == OTHER)
        self.site.wait_report(lambda r: r.get("kind") == "frame-done" and r.get("origin") == START_ORIGIN)
        self.site.wait_report_kind("clicked-ready")
        self.session.click(150, 150, window=window)

        expected = {
            "top-attached.txt": b"top attached",
            "same-attached.txt": b"same attached",
            "same-attach.bin": b"attached same-attach.bin",
            "other-clicked.txt": b"clicked",
        }

        def listing():
            return {p.name: p.read_bytes() for p in app.home.downloads.iterdir() if not p.name.startswith(".")}

        harness.wait_until(lambda: listing() == expected, 30)
        time.sleep(SETTLE)
        self.assertEqual(listing(), expected)
        self.assertEqual(sorted(p.name for p in app.home.downloads.iterdir()), sorted(expected))
        # Two toasts for each saved file, none for the refused ones.
        toasts = [r for r in self.site.reports if r.get("kind") == "toasts"][-1].get("toasts")
        self.assertEqual(len(toasts), 2 * len(expected), toasts)

    def test_a_foreign_frame_that_moves_the_top_window_to_an_attachment_gets_no_download(self):
        # An ad host under the admitted page's domain: same site, so the engine lets its frame move
        # the top window without a click.
        ads = f"http://ads.{ADMITTED_HOST}"

        def attachment(name: str):
            return dict(body=b"attached " + name.encode(), content_type="application/octet-stream",
                        headers={"Content-Disposition": f'attachment; filename="{name}"'})

        self.site.route(f"{ads}/ad-own.bin", **attachment("ad-own.bin"))
        self.site.route(f"{APP}/app.bin", **attachment("app.bin"))
        self.site.route(f"{APP}/go", status=302, headers={"Location": f"{ads}/via.bin"})
        self.site.route(f"{ads}/via.bin", **attachment("via.bin"))
        self.site.route(f"{APP}/top-own.bin", **attachment("top-own.bin"))
        # The frame sends the top window, one after the other, to an attachment of its own host, to
        # one of the admitted host, and through a redirect of the admitted host to one of its own;
        # then it tells the top page, which goes to an attachment itself, by script alone.
        targets = [f"{ads}/ad-own.bin", f"{APP}/app.bin", f"{APP}/go"]
        self.site.page(f"{ads}/ad.html", f"""
            var targets = {json.dumps(targets)};
            function next() {{
                if (!targets.length) {{ top.postMessage('ad-done', '*'); return; }}
                top.location.href = targets.shift();
                setTimeout(next, 1000);
            }}
            addEventListener('load', function () {{ setTimeout(next, 300); }});""")
        self.site.page(f"{APP}/moved.html", """
            var toasts = [];
            new MutationObserver(function (changes) {
                changes.forEach(function (c) {
                    c.addedNodes.forEach(function (n) {
                        if (n.nodeType === 1 && n.style && n.style.zIndex === '999999') toasts.push(n.textContent);
                    });
                });
            }).observe(document.body, {childList: true});
            setInterval(function () { report({kind: 'toasts', toasts: toasts}); }, 300);
            addEventListener('message', function (e) {
                if (e.data === 'ad-done') location.href = '/top-own.bin';
            });""", body=f'<iframe src="{ads}/ad.html"></iframe>')
        self.site.page(START_URL, f"location.href = '{APP}/moved.html';")
        app = self.launch()

        saved = app.home.downloads / "top-own.bin"
        self.assertTrue(harness.wait_until(lambda: saved.exists() and saved.read_bytes() == b"attached top-own.bin", 30),
                        f"the top page's own download was not saved: {list(app.home.downloads.iterdir())}")
        # The frame's navigations got as far as the answers, and not one of them became a file.
        for path in ("/ad-own.bin", "/app.bin", "/via.bin"):
            self.assertTrue(self.site.wait_request(lambda r, p=path: r.path == p))
        time.sleep(SETTLE)
        self.assertEqual(sorted(p.name for p in app.home.downloads.iterdir()), ["top-own.bin"])
        toasts = [r for r in self.site.reports if r.get("kind") == "toasts"][-1].get("toasts")
        self.assertEqual(len(toasts), 2, toasts)

    def test_a_created_blob_anchor_in_a_same_origin_frame_is_saved_once(self):
        # The frame's event script saves the object itself, and the web view downloads the same
        # address by itself; that copy is the frame's and must not be saved too.
        self.site.page(f"{APP}/blob-frame.html", """
            addEventListener('load', function () {
                var a = document.createElement('a');
                // Large enough that the page's reading of it takes a while.
                a.href = URL.createObjectURL(new Blob([new Uint8Array(8 << 20).fill(120)]));
                a.download = 'frame-blob.txt';
                document.body.appendChild(a);
                a.click();
                report({kind: 'clicked'});
            });""")
        self.site.page(f"{APP}/blob-top.html", "", body=f'<iframe src="{APP}/blob-frame.html"></iframe>')
        self.site.page(START_URL, f"location.href = '{APP}/blob-top.html';")
        app = self.launch()
        self.site.wait_report_kind("clicked")

        saved = app.home.downloads / "frame-blob.txt"
        self.assertTrue(harness.wait_until(lambda: saved.exists(), 30))
        time.sleep(SETTLE + 3)
        self.assertEqual({p.name: p.read_bytes() == b"x" * (8 << 20) for p in app.home.downloads.iterdir()},
                         {"frame-blob.txt": True})


if __name__ == "__main__":
    unittest.main()
