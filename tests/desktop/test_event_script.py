"""The event page script in the real program: link clicks, anchors the page creates, shortcuts and
zoom, the drag strip, window openings and the input-method guard.

Pages on the admitted host reach the real program, so downloads land in the test's Downloads folder
and addresses opened in the default browser reach the harness's recorder. Every test page also wraps
the page interface before the event script takes it, so that the calls the script makes are seen
exactly, also on hosts whose calls the shell refuses.
"""

import json
import sys
import time
import unittest
import urllib.parse
from dataclasses import dataclass
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

import harness  # noqa: E402
from harness import ADMITTED_HOST, START_URL, USER_AGENT, WINDOW_CONFIG  # noqa: E402

APP = f"http://{ADMITTED_HOST}"
OTHER = "http://other.tovix.test"
# The two sites that the event script lists: on the first every clicked link goes to the default
# browser, on the second no link is handed over as a download.
LINKS_SITE = "http://links.example.org"
NO_DOWNLOAD_SITE = "http://downloads.example.net"
UNADMITTED = "http://start.tovix.test"

# Reports every call that the event script makes of the page interface, and how it was settled.
PROBE_JS = """
(function () {
    var real = window.__TOVIX__;
    function settled(kind, promise) {
        promise.then(function (value) { report({kind: 'settled', call: kind, ok: true, value: value}); },
                     function (error) { report({kind: 'settled', call: kind, ok: false, error: String(error)}); });
        return promise;
    }
    window.__TOVIX__ = {
        invoke: function (cmd, args) {
            report({kind: 'invoke', cmd: cmd, args: args, page: location.href});
            return settled(cmd, real.invoke(cmd, args));
        },
        window: {
            getCurrent: function () {
                var current = real.window.getCurrent();
                function op(name) {
                    return function () {
                        report({kind: 'window', op: name, args: Array.prototype.slice.call(arguments)});
                        return settled(name, current[name].apply(current, arguments));
                    };
                }
                return {label: current.label, startDragging: op('startDragging'),
                        isFullscreen: op('isFullscreen'), setFullscreen: op('setFullscreen')};
            },
        },
        shell: {
            open: function (url) {
                report({kind: 'open', url: url, page: location.href});
                return settled('open', real.shell.open(url));
            },
        },
    };
})();
"""

# Lets the test steer the window: the page polls its own origin for an address to go to, and
# answers each new ping with where it is.
PILOT_JS = """
(function () {
    var lastPing = null;
    function poll() {
        fetch('/__pilot', {cache: 'no-store'}).then(function (r) { return r.json(); }).then(function (order) {
            if (order.ping !== lastPing) {
                lastPing = order.ping;
                report({kind: 'where', ping: order.ping, href: location.href});
            }
            if (order.go && order.go !== location.href) location.href = order.go;
        }).catch(function () {}).then(function () { setTimeout(poll, 100); });
    }
    poll();
    window.loadId = Math.random().toString(36).slice(2);
    function rect(element) {
        if (!element) return null;
        var r = element.getBoundingClientRect();
        return {x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2)};
    }
    addEventListener('load', function () {
        report({kind: 'ready', href: location.href, load: window.loadId,
                target: rect(document.getElementById('target')),
                zoom: document.documentElement.style.zoom, stored: localStorage.getItem('htmlZoom')});
    });
    addEventListener('pageshow', function (e) {
        if (e.persisted) report({kind: 'ready', href: location.href, load: window.loadId, restored: true});
    });
})();
"""

TARGET_STYLE = """<style>
#target { display: block; width: 300px; height: 120px; margin: 200px 100px; background: #cde; }
</style>"""


class Pilot:
    """Serves the test pages and moves the window between them."""

    def __init__(self, test: harness.DesktopTestCase):
        self.test = test
        self.site = test.site
        self._go = ""
        self._ping = 0
        self._visits = 0
        self._hosts: set[str] = set()

    def _serve_pilot(self, url: str):
        host = urllib.parse.urlsplit(url).hostname
        if host not in self._hosts:
            self._hosts.add(host)
            self.site.route(f"http://{host}/__pilot", handler=lambda request: harness.Response(
                200, json.dumps({"go": self._go, "ping": self._ping}).encode(),
                {"Content-Type": "application/json", "Cache-Control": "no-store"}))

    def page(self, url: str, script: str = "", body: str = "", head: str = "", probe: bool = True):
        self._serve_pilot(url)
        scripts = (PROBE_JS if probe else "") + PILOT_JS
        self.site.page(url, script, body, f"<script>{scripts}</script>\n{head}")

    def route(self, url: str, body: bytes, content_type: str = "application/octet-stream"):
        self.site.route(url, body, content_type=content_type)

    def launch(self, first_url: str, home: harness.Home | None = None, env: dict | None = None):
        """Starts the program, which goes from its start page to first_url."""
        self.page(START_URL, probe=False)
        self._go = self._visit_url(first_url)
        program = self.test.launch(home=home, env=env)
        ready = self._arrival(self._go)
        window = program.wait_window()
        return program, window, ready

    def _visit_url(self, url: str) -> str:
        # Each visit gets an address of its own, so that its arrival can be told from earlier ones.
        self._visits += 1
        parts = urllib.parse.urlsplit(url)
        query = f"{parts.query}&visit={self._visits}" if parts.query else f"visit={self._visits}"
        return urllib.parse.urlunsplit(parts._replace(query=query))

    def _arrival(self, url: str) -> harness.Report:
        try:
            return self.site.wait_report(lambda r: r.get("kind") == "ready" and r.get("href") == url,
                                         what=f"arrival at {url}")
        finally:
            # Pages that come later (also through the page history) must stay where they are.
            self._go = ""

    def go(self, url: str) -> harness.Report:
        self._go = self._visit_url(url)
        return self._arrival(self._go)

    def where(self) -> str:
        self._ping += 1
        ping = self._ping
        return self.site.wait_report(lambda r: r.get("kind") == "where" and r.get("ping") == ping,
                                     what="answer of the page").get("href")


class EventScriptTestCase(harness.DesktopTestCase):
    def setUp(self):
        super().setUp()
        self.pilot = Pilot(self)

    def mark(self) -> int:
        return len(self.site.reports)

    def reports_since(self, mark: int, kind: str | None = None) -> list[harness.Report]:
        return [r for r in list(self.site.reports)[mark:] if kind is None or r.get("kind") == kind]

    def wait_since(self, mark: int, predicate, what: str) -> harness.Report:
        found = harness.wait_until(
            lambda: next((r for r in self.reports_since(mark) if predicate(r)), None), harness.DEFAULT_TIMEOUT)
        if found is None:
            raise harness.HarnessTimeout(f"no {what}; reports since: {self.reports_since(mark)!r}")
        return found

    def wait_call(self, mark: int, kind: str, cmd: str | None = None) -> harness.Report:
        return self.wait_since(mark, lambda r: r.get("kind") == kind and (cmd is None or r.get("cmd") == cmd),
                               f"{kind} {cmd or ''} call")

    def wait_download(self, home: harness.Home, name: str, content: bytes) -> Path:
        path = home.downloads / name
        found = harness.wait_until(lambda: path.is_file() and path.read_bytes() == content,
                                   harness.DEFAULT_TIMEOUT)
        self.assertTrue(found, f"{name} with {len(content)} expected bytes not in Downloads: "
                               f"{sorted(p.name for p in home.downloads.iterdir())}")
        return path

    def assert_params(self, call: harness.Report, expected: dict):
        params = call.get("args", {}).get("params")
        self.assertEqual(list(params), list(expected), "keys of params in order")
        self.assertEqual(params, expected)

    def view_requests(self, url: str) -> list[harness.Request]:
        """Requests that the web view itself made for url (the program's own have another agent)."""
        parts = urllib.parse.urlsplit(url)
        return [r for r in list(self.site.requests)
                if r.host == parts.hostname and r.path == parts.path and r.user_agent == USER_AGENT]

    def chord(self, window: int, keys: str):
        """Presses keys such as "ctrl+shift+r" the way a hand does: modifiers first, then the key,
        and the modifiers are let go last (xdotool's own chords let go of them first)."""
        *modifiers, key = keys.split("+")
        self.session.activate(window)
        for modifier in modifiers:
            self.session.xdotool("keydown", modifier)
        try:
            self.session.xdotool("key", key)
        finally:
            for modifier in reversed(modifiers):
                self.session.xdotool("keyup", modifier)

    def point_at(self, window: int, x: int, y: int):
        # A synchronous pointer move to where the pointer already is waits ~15 s for a motion that
        # never comes, so the pointer goes somewhere else first.
        self.session.mouse_move(x + 7, y + 7, window)
        self.session.mouse_move(x, y, window)

    def click(self, window: int, point: dict, ctrl: bool = False):
        self.point_at(window, point["x"], point["y"])
        if ctrl:
            self.session.xdotool("keydown", "ctrl")
        try:
            self.session.xdotool("mousedown", 1)
            time.sleep(0.1)
            self.session.xdotool("mouseup", 1)
        finally:
            if ctrl:
                self.session.xdotool("keyup", "ctrl")


# --------------------------------------------------------------------------------------------------
# Link clicks


@dataclass
class LinkCase:
    name: str
    page: str  # the case page; the link is on it
    link: str  # the link's markup attributes
    expect: str  # download | window | browser | none | refused
    url: str = ""  # the address the script hands over, or where the window goes
    filename: str = ""
    ctrl: bool = False
    script: str = ""  # run by the page before it is ready


BLOB_LINK_SCRIPT = """
document.getElementById('target').href = URL.createObjectURL(new Blob(['blob link']));
"""

LINK_CASES = [
    LinkCase("listed extension in capitals", f"{APP}/l1.html", 'href="/files/Report.PDF"', "download",
             f"{APP}/files/Report.PDF", "Report.PDF"),
    LinkCase("listed extension followed by a query", f"{APP}/l2.html", 'href="/files/report.pdf?x=1"',
             "window", f"{APP}/files/report.pdf?x=1"),
    LinkCase("listed extension in the query", f"{APP}/l3.html", 'href="/get?name=a.pdf"', "download",
             f"{APP}/get?name=a.pdf", "get"),
    LinkCase("listed extension in the fragment", f"{APP}/l4.html", 'href="/page#a.zip"', "download",
             f"{APP}/page#a.zip", "page"),
    # The script leaves this link alone; the attribute alone makes the web view download it itself.
    LinkCase("empty download attribute", f"{APP}/l5.html", 'href="/plain.html" download=""', "none"),
    LinkCase("download name", f"{APP}/l6.html", 'href="/plain-named.html" download="x.bin"', "download",
             f"{APP}/plain-named.html", "x.bin"),
    LinkCase("ctrl held on an ordinary link", f"{APP}/l7.html", 'href="/ordinary.html"', "download",
             f"{APP}/ordinary.html", "ordinary.html", ctrl=True),
    LinkCase("name with non-ASCII letters", f"{APP}/l8.html", 'href="/files/R\u00e9sum\u00e9.pdf"', "download",
             f"{APP}/files/R%C3%A9sum%C3%A9.pdf", "R%C3%A9sum%C3%A9.pdf"),
    LinkCase("blob: address with a download name", f"{APP}/l9.html", 'href="#" download="b.bin"', "none",
             script=BLOB_LINK_SCRIPT),
    LinkCase("data: address with a download name", f"{APP}/l10.html",
             'href="data:text/plain;base64,aGk=" download="d.txt"', "none"),
    LinkCase("target _blank to another site", f"{APP}/l11.html",
             f'href="{OTHER}/blank.html" target="_blank"', "window", f"{OTHER}/blank.html"),
    LinkCase("listed site, link to another host", f"{LINKS_SITE}/l12.html", f'href="{OTHER}/away.html"',
             "browser", f"{OTHER}/away.html"),
    LinkCase("listed site, own host with a listed extension", f"{LINKS_SITE}/l13.html", 'href="/files/a.zip"',
             "browser", f"{LINKS_SITE}/files/a.zip"),
    LinkCase("no-download site, listed extension", f"{NO_DOWNLOAD_SITE}/l14.html", 'href="/files/a.zip"',
             "window", f"{NO_DOWNLOAD_SITE}/files/a.zip"),
    LinkCase("no-download site, ctrl held", f"{NO_DOWNLOAD_SITE}/l15.html", 'href="/plain.html"', "window",
             f"{NO_DOWNLOAD_SITE}/plain.html", ctrl=True),
    LinkCase("page outside the admitted host", f"{UNADMITTED}/l16.html", 'href="/files/refused.zip"', "refused",
             f"{UNADMITTED}/files/refused.zip", "refused.zip"),
]


class LinkClickTest(EventScriptTestCase):
    def test_link_clicks_are_downloaded_opened_in_the_browser_or_followed_in_the_window(self):
        pilot = self.pilot
        bodies = {}
        for case in LINK_CASES:
            pilot.page(case.page, case.script, f'<a id="target" {case.link}>{case.name}</a>', TARGET_STYLE)
            if case.expect == "window":
                pilot.page(case.url)
            elif case.url:
                parts = urllib.parse.urlsplit(case.url)
                bodies[case.url] = f"contents of {parts.path}".encode()
                pilot.route(case.url, bodies[case.url])
        home = self.session.new_home()
        pilot.page(f"{APP}/start.html")
        app, window, _ = pilot.launch(f"{APP}/start.html", home=home)

        for case in LINK_CASES:
            with self.subTest(case.name):
                ready = pilot.go(case.page)
                mark = self.mark()
                self.click(window, ready.get("target"), ctrl=case.ctrl)
                self.check_link_case(case, home, ready.get("href"), bodies.get(case.url), mark)
        self.assertEqual(len(app.windows()), 1)

    def check_link_case(self, case: LinkCase, home: harness.Home, page: str, body: bytes | None, mark: int):
        if case.expect == "download":
            call = self.wait_call(mark, "invoke", "download_file")
            self.assert_params(call, {"url": case.url, "filename": case.filename})
            self.wait_download(home, case.filename, body)
            self.assertEqual(self.pilot.where(), page)
            self.assertEqual(self.view_requests(case.url), [])
        elif case.expect == "window":
            self.wait_since(mark, lambda r: r.get("kind") == "ready" and r.get("href") == case.url,
                            f"arrival at {case.url}")
        elif case.expect == "browser":
            call = self.wait_call(mark, "open")
            self.assertEqual(call.get("url"), case.url)
            self.assertEqual(self.pilot.where(), page)
        elif case.expect == "refused":
            call = self.wait_call(mark, "invoke", "download_file")
            self.assert_params(call, {"url": case.url, "filename": case.filename})
            settled = self.wait_call(mark, "settled", None)
            self.assertFalse(settled.get("ok"), settled.data)
            # The click's own action was cancelled, and the shell never passed the call on.
            self.assertEqual(self.pilot.where(), page)
            self.assertEqual([r for r in self.site.requests if r.path == urllib.parse.urlsplit(case.url).path], [])
            self.assertFalse((home.downloads / case.filename).exists())
        else:
            self.assertEqual(self.pilot.where(), page)
        if case.expect in ("window", "browser", "none"):
            self.assertEqual(self.reports_since(mark, "invoke"), [])
        if case.expect != "browser":
            self.assertEqual(self.reports_since(mark, "open"), [])



# --------------------------------------------------------------------------------------------------
# Anchors that the page creates


@dataclass
class AnchorCase:
    name: str
    page: str
    script: str  # makes the anchor `a` and clicks it, once the document is ready
    binary: tuple[str, bytes] | None = None  # (filename, bytes) sent as a binary download
    opened: str = ""  # address opened in the default browser
    download: tuple[str, str] | None = None  # (url, filename) sent to download_file


# The page cancels the click's default action itself, so that any file in Downloads comes from the
# program and not from the web view's own handling of the anchor.
def anchor_script(make: str) -> str:
    return f"""
    addEventListener('load', function () {{
        {make}
        a.addEventListener('click', function (e) {{ e.preventDefault(); }});
        a.click();
    }});"""


ALL_BYTES = bytes(range(256)) + bytes(range(255, -1, -1))

ANCHOR_CASES = [
    AnchorCase("blob: address, anchor not in the document", f"{APP}/a1.html", anchor_script("""
        var bytes = new Uint8Array(512);
        for (var i = 0; i < 256; i++) { bytes[i] = i; bytes[511 - i] = i; }
        var a = document.createElement('a');
        a.href = URL.createObjectURL(new Blob([bytes]));
        a.download = 'bytes.bin';"""), binary=("bytes.bin", ALL_BYTES)),
    AnchorCase("blob: address revoked before the click", f"{APP}/a2.html", anchor_script("""
        var a = document.createElement('a');
        a.href = URL.createObjectURL(new File(['kept after revoking'], 'ignored.txt'));
        a.download = 'revoked.txt';
        document.body.appendChild(a);
        URL.revokeObjectURL(a.href);"""), binary=("revoked.txt", b"kept after revoking")),
    AnchorCase("data: address", f"{APP}/a3.html", anchor_script("""
        var a = document.createElement('a');
        a.href = 'data:text/plain;charset=utf-8;base64,aGk=';
        a.download = 'a.txt';"""), binary=("a.txt", b"hi")),
    AnchorCase("own host with a listed extension, not in the document", f"{APP}/a4.html", anchor_script("""
        var a = document.createElement('a');
        a.href = '/files/c.zip';"""), opened=f"{APP}/files/c.zip"),
    AnchorCase("own host with a listed extension, in the document", f"{APP}/a5.html", anchor_script("""
        var a = document.createElement('a');
        a.href = '/files/c2.zip';
        document.body.appendChild(a);"""), opened=f"{APP}/files/c2.zip",
        download=(f"{APP}/files/c2.zip", "c2.zip")),
    AnchorCase("tag name in capitals", f"{APP}/a6.html", anchor_script("""
        var a = document.createElement('A');
        a.href = '/files/c3.zip';""")),
    AnchorCase("page address with a port, anchor to the same host and port", f"{APP}:8080/a7.html",
               anchor_script("""
        var a = document.createElement('a');
        a.href = '/same.html';"""), opened=f"{APP}:8080/same.html"),
]


class CreatedAnchorTest(EventScriptTestCase):
    def test_created_anchors_send_their_contents_or_open_in_the_browser(self):
        pilot = self.pilot
        for case in ANCHOR_CASES:
            pilot.page(case.page, case.script)
        pilot.route(f"{APP}/files/c2.zip", b"c2 contents")
        pilot.page(f"{APP}/start.html")
        home = self.session.new_home()
        pilot.launch(f"{APP}/start.html", home=home)

        for case in ANCHOR_CASES:
            with self.subTest(case.name):
                mark = self.mark()
                opened_before = len(self.site.opened_urls)
                page = pilot.go(case.page).get("href")
                if case.binary:
                    filename, content = case.binary
                    call = self.wait_call(mark, "invoke", "download_file_by_binary")
                    self.assert_params(call, {"filename": filename, "binary": list(content)})
                    self.wait_download(home, filename, content)
                if case.download:
                    url, filename = case.download
                    call = self.wait_call(mark, "invoke", "download_file")
                    self.assert_params(call, {"url": url, "filename": filename})
                    self.wait_download(home, filename, b"c2 contents")
                if case.opened:
                    self.assertEqual(self.wait_call(mark, "open").get("url"), case.opened)
                    self.site.wait_opened(lambda u: u == case.opened)
                self.assertEqual(pilot.where(), page)
                calls = [r.get("cmd", "open") for r in self.reports_since(mark) if r.get("kind") in ("invoke", "open")]
                expected = (["download_file"] if case.download else []) + \
                    (["download_file_by_binary"] if case.binary else []) + (["open"] if case.opened else [])
                self.assertEqual(sorted(calls), sorted(expected))
                self.assertEqual(self.site.opened_urls[opened_before:], [case.opened] if case.opened else [])


# --------------------------------------------------------------------------------------------------
# Shortcuts and zoom

# Reports every key release after the event script has handled it (window listeners come last).
KEY_REPORT_JS = """
addEventListener('keyup', function (e) {
    if (['Control', 'Shift', 'Alt', 'Meta'].indexOf(e.key) >= 0) return;
    report({kind: 'key', key: e.key, ctrl: e.ctrlKey, prevented: e.defaultPrevented, load: window.loadId,
            zoom: document.documentElement.style.zoom, stored: localStorage.getItem('htmlZoom'),
            scrollY: Math.round(scrollY), maxScrollY: document.documentElement.scrollHeight - innerHeight});
});
"""


class ShortcutTest(EventScriptTestCase):
    def press(self, window: int, keys: str) -> harness.Report:
        mark = self.mark()
        self.chord(window, keys)
        return self.wait_since(mark, lambda r: r.get("kind") == "key", f"release of {keys}")

    def test_zoom_keys_step_by_ten_within_bounds_and_the_zoom_returns_after_reload_and_restart(self):
        pilot = self.pilot
        pilot.page(f"{APP}/zoom.html", KEY_REPORT_JS)
        pilot.page(f"{APP}/zoom-too.html", KEY_REPORT_JS)
        pilot.page(f"{OTHER}/zoom.html", KEY_REPORT_JS)
        home = self.session.new_home()
        app, window, ready = pilot.launch(f"{APP}/zoom.html", home=home)
        self.assertEqual((ready.get("zoom"), ready.get("stored")), ("", None))

        steps = [("ctrl+equal", f"{z}%") for z in range(110, 201, 10)] + [("ctrl+equal", "200%")]
        steps += [("ctrl+minus", f"{z}%") for z in range(190, 29, -10)] + [("ctrl+minus", "30%")]
        steps += [("ctrl+0", "100%"), ("ctrl+plus", "110%")]
        for keys, zoom in steps:
            seen = self.press(window, keys)
            self.assertEqual((keys, seen.get("zoom"), seen.get("stored"), seen.get("prevented")),
                             (keys, zoom, zoom, True), seen.data)

        # Not a shortcut without Ctrl: nothing changes and the release is left alone.
        seen = self.press(window, "minus")
        self.assertEqual((seen.get("zoom"), seen.get("prevented")), ("110%", False))

        self.assertEqual(pilot.go(f"{APP}/zoom.html").get("zoom"), "110%")
        self.assertEqual(pilot.go(f"{APP}/zoom-too.html").get("zoom"), "110%")
        other = pilot.go(f"{OTHER}/zoom.html")
        self.assertEqual((other.get("zoom"), other.get("stored")), ("", None))

        app.request_close(window)
        self.assertEqual(app.wait_exit(), 0)
        _, _, ready = pilot.launch(f"{APP}/zoom.html", home=home)
        self.assertEqual((ready.get("zoom"), ready.get("stored")), ("110%", "110%"))

    def test_scroll_history_and_reload_keys_act_only_with_ctrl_and_the_exact_key(self):
        pilot = self.pilot
        tall = '<div style="height: 5000px">tall</div>'
        pilot.page(f"{APP}/first.html", KEY_REPORT_JS, tall)
        pilot.page(f"{APP}/second.html", KEY_REPORT_JS, tall)
        app, window, _ = pilot.launch(f"{APP}/first.html")
        second = pilot.go(f"{APP}/second.html")
        load = second.get("load")

        seen = self.press(window, "ctrl+Down")
        self.assertEqual(seen.get("scrollY"), seen.get("maxScrollY"))
        self.assertGreater(seen.get("scrollY"), 0)
        self.assertEqual(self.press(window, "ctrl+Up").get("scrollY"), 0)

        # None of these reloads the page: a capital R, r without Ctrl.
        for keys in ("ctrl+shift+r", "r"):
            seen = self.press(window, keys)
            self.assertEqual((keys, seen.get("load"), seen.get("prevented")), (keys, load, False))

        mark = self.mark()
        self.chord(window, "ctrl+r")
        reloaded = self.wait_since(mark, lambda r: r.get("kind") == "ready", "reload")
        self.assertEqual(reloaded.get("href"), second.get("href"))
        self.assertNotEqual(reloaded.get("load"), load)

        mark = self.mark()
        self.chord(window, "ctrl+bracketleft")
        back = self.wait_since(mark, lambda r: r.get("kind") == "ready", "page before in the history")
        self.assertTrue(back.get("href").startswith(f"{APP}/first.html"), back.data)

        mark = self.mark()
        self.chord(window, "ctrl+bracketright")
        forward = self.wait_since(mark, lambda r: r.get("kind") == "ready", "page after in the history")
        self.assertEqual(forward.get("href"), second.get("href"))


# --------------------------------------------------------------------------------------------------
# The drag strip

STRIP_STYLE = """<style>
#pack-top-dom { position: fixed; top: 0; left: 0; width: 100%; height: 60px; background: #468; }
</style>"""


class DragStripTest(EventScriptTestCase):
    def wait_geometry(self, window: int, predicate, what: str):
        found = harness.wait_until(lambda: predicate(self.session.geometry(window)), harness.DEFAULT_TIMEOUT, 0.1)
        if not found:
            raise harness.HarnessTimeout(f"window not {what}: {self.session.geometry(window)}")
        return self.session.geometry(window)

    def test_pressing_the_strip_drags_the_window_and_a_double_click_switches_fullscreen(self):
        self.pilot.page(f"{APP}/strip.html", head=STRIP_STYLE)
        app, window, _ = self.pilot.launch(f"{APP}/strip.html")
        self.session.activate(window)
        x0, y0, width, height = self.session.geometry(window)

        self.point_at(window, 240, 20)  # away from the start of the drag
        self.session.drag((250, 30), (250 + 150, 30 + 100), window=window)
        x1, y1, _, _ = self.wait_geometry(window, lambda g: g[0] != x0 or g[1] != y0, "moved")
        self.assertLessEqual(abs((x1 - x0) - 150), 8, (x0, y0, x1, y1))
        self.assertLessEqual(abs((y1 - y0) - 100), 8, (x0, y0, x1, y1))

        screen = (0, 0, 1280, 1024)
        mark = self.mark()
        self.double_click(window, 250, 30)
        self.wait_geometry(window, lambda g: g == screen, "fullscreen")
        self.assertEqual(self.wait_since(mark, lambda r: r.get("op") == "setFullscreen", "switch").get("args"),
                         [True])

        mark = self.mark()
        self.double_click(window, 250, 30)
        geometry = self.wait_geometry(window, lambda g: g[2:] == (width, height), "back to its size")
        self.assertEqual(geometry[2:], (WINDOW_CONFIG["width"], WINDOW_CONFIG["height"]))
        self.assertEqual(self.wait_since(mark, lambda r: r.get("op") == "setFullscreen", "switch").get("args"),
                         [False])
        # The second press of each double click started no drag.
        self.assertEqual([r.get("op") for r in self.reports_since(mark, "window")],
                         ["startDragging", "isFullscreen", "setFullscreen"])

    def double_click(self, window: int, x: int, y: int):
        # Held like a hand holds it: the first press starts a window move, which the window manager
        # only ends at a release that comes after the move has begun.
        # The pause before keeps it from joining earlier presses into a triple click.
        time.sleep(0.6)
        self.point_at(window, x, y)
        for _ in range(2):
            self.session.xdotool("mousedown", 1)
            time.sleep(0.1)
            self.session.xdotool("mouseup", 1)
            time.sleep(0.08)


# --------------------------------------------------------------------------------------------------
# Window openings

# The page's own window opening, replaced before the event script saves it, records its calls.
SAVED_OPEN_JS = """
window.savedCalls = [];
window.open = function (url, name, features) {
    savedCalls.push([url === undefined ? null : url, name === undefined ? null : name,
                     features === undefined ? null : features]);
    return {token: savedCalls.length};
};
"""


class WindowOpenTest(EventScriptTestCase):
    def test_window_open_with_a_size_navigates_and_without_one_opens_the_browser(self):
        pilot = self.pilot
        pilot.page(f"{APP}/a/b", SAVED_OPEN_JS + """
            addEventListener('load', function () {
                var results = [
                    window.open('http://other.tovix.test/plain.html'),
                    window.open('c', '_blank', ''),
                    window.open('#top'),
                    window.open('http://other.tovix.test/apple.html', 'AppleAuthentication', 'popup'),
                ];
                report({kind: 'opened', calls: savedCalls, tokens: results.map(function (r) { return r.token; })});
            });""", head='<base href="/elsewhere/">')
        pilot.page(f"{APP}/sizer.html", SAVED_OPEN_JS + """
            addEventListener('load', function () {
                if (location.search.indexOf('visit=') < 0) return;
                var result = window.open('http://other.tovix.test/sized.html', 'x', 'popup,width=400');
                report({kind: 'sized', calls: savedCalls, token: result.token});
            });""")
        pilot.page(f"{OTHER}/sized.html")
        app, window, _ = pilot.launch(f"{APP}/a/b?q=1#frag")

        opened = self.site.wait_report_kind("opened")
        self.assertEqual(opened.get("calls"), [
            ["http://other.tovix.test/plain.html", None, None],
            ["c", "_blank", ""],
            ["#top", None, None],
            ["http://other.tovix.test/apple.html", "AppleAuthentication", "popup"],
        ])
        self.assertEqual(opened.get("tokens"), [1, 2, 3, 4])
        # Relative addresses are resolved against the page's origin and path alone: neither its
        # query and fragment nor the document's base element play a part.
        browser = [f"{APP}/a/c", f"{APP}/a/b#top", "http://other.tovix.test/plain.html"]
        for url in browser:
            self.site.wait_opened(lambda u, url=url: u == url)

        mark = self.mark()
        pilot.go(f"{APP}/sizer.html")
        sized = self.wait_call(mark, "sized")
        self.assertEqual((sized.get("calls"), sized.get("token")),
                         ([["http://other.tovix.test/sized.html", "x", "popup,width=400"]], 1))
        self.wait_since(mark, lambda r: r.get("kind") == "ready" and r.get("href") == f"{OTHER}/sized.html",
                        "arrival at the sized window's address")
        self.assertEqual(sorted(self.site.opened_urls), sorted(browser))
        self.assertEqual(len(app.windows()), 1)


# --------------------------------------------------------------------------------------------------
# The input-method guard


class InputMethodGuardTest(EventScriptTestCase):
    def test_key_presses_of_a_composition_are_kept_from_the_page(self):
        # GTK's own input method composes a character from its code after Ctrl+Shift+U; while it
        # composes, the web view reports key code 229.
        self.pilot.page(f"{APP}/ime.html", """
            var seen = {window: [], field: [], documentBubble: []};
            addEventListener('keydown', function (e) { seen.window.push(e.keyCode); }, true);
            var field = document.getElementById('field');
            field.addEventListener('keydown', function (e) { seen.field.push(e.keyCode); });
            document.addEventListener('keydown', function (e) { seen.documentBubble.push(e.keyCode); });
            field.addEventListener('change', function () {
                report({kind: 'composed', value: field.value, seen: seen});
            });
            addEventListener('load', function () { field.focus(); });
            """, '<input id="field" type="text">')
        app, window, _ = self.pilot.launch(f"{APP}/ime.html", env={"GTK_IM_MODULE": "gtk-im-context-simple"})
        self.session.activate(window)
        self.session.type_text("a", window=window)
        self.session.key("ctrl+shift+u", window=window)
        self.session.type_text("e9 ")
        self.session.key("Tab")

        composed = self.site.wait_report_kind("composed")
        self.assertEqual(composed.get("value"), "a\u00e9")
        seen = composed.get("seen")
        self.assertIn(229, seen["window"], seen)
        self.assertIn(65, seen["field"], seen)
        self.assertNotIn(229, seen["field"], seen)
        self.assertNotIn(229, seen["documentBubble"], seen)


if __name__ == "__main__":
    unittest.main()
