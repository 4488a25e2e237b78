"""Downloads in the real program: links that the event script hands to the program, anchors that the
page creates itself, and downloads that the web view starts on its own, judged by the files in the
Downloads folder, the toasts that the page shows and the replies of the commands."""

import base64
import hashlib
import json
import os
import queue
import signal
import sys
import threading
import time
import unittest
from dataclasses import dataclass
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

import harness  # noqa: E402
from harness import ADMITTED_HOST, DEFAULT_TIMEOUT, START_URL  # noqa: E402

APP = f"http://{ADMITTED_HOST}"
START = "Start downloading~"
SUCCESS = "Download successful, saved to download directory~"
FAILURE = "Download failed, please check your network connection~"

# How long a test lets things be before it takes the folder and the toasts as final. The program
# waits up to 5 s to pair the web view's own copy of a data: address with the page's save of it, so
# an unpaired copy would show up within this. (A copy of a blob: address that the page script
# handed out waits up to a minute; a test sees such a copy only when it is kept at once.)
SETTLE = 6.5

# The test page: it reports every toast (a div appended to the body that holds only text; the
# address dialog's container holds elements and the drag strip nothing), reports where its links
# are once loaded, and then keeps asking the site for script to run, which is how a test acts in
# the page after the load.
PAGE_JS = """
var toastCount = 0;
new MutationObserver(function (records) {
    records.forEach(function (record) {
        record.addedNodes.forEach(function (node) {
            if (node.nodeName === 'DIV' && node.childElementCount === 0 && node.textContent) {
                toastCount += 1;
                report({kind: 'toast', n: toastCount, text: node.textContent, href: location.href});
            }
        });
    });
}).observe(document.body, {childList: true});

function runSteps() {
    fetch('/__step', {cache: 'no-store'}).then(function (r) { return r.text(); }).then(function (code) {
        if (code) {
            try { (0, eval)(code); } catch (e) { report({kind: 'step-error', message: String(e)}); }
        }
        runSteps();
    }, function () { setTimeout(runSteps, 200); });
}

addEventListener('load', function () {
    var links = {};
    document.querySelectorAll('a[id]').forEach(function (a) {
        var r = a.getBoundingClientRect();
        links[a.id] = [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];
    });
    report({kind: 'ready', href: location.href, links: links});
    runSteps();
});

function settle(promise) {
    return promise.then(function (v) { return {ok: true, value: v}; },
                        function (e) { return {ok: false, error: String(e)}; });
}
"""

LINK_STYLE = ("<style>body{margin:0} a{display:block;height:60px;margin:0 0 10px 0;background:#ddd;"
              "line-height:60px}</style>")


def versions_route(bodies: list[bytes], headers: dict | None = None):
    """A route handler that serves the next body of the list at every request (the last one stays)."""
    served = []
    all_headers = {"Content-Type": "application/octet-stream", **(headers or {})}

    def handler(request):
        body = bodies[min(len(served), len(bodies) - 1)]
        served.append(body)
        return harness.Response(200, body, all_headers)

    return handler


def cut_route(length: int, sent: bytes, headers: dict | None = None):
    """A route handler that promises length bytes, sends only `sent` and closes the connection."""

    def handler(request):
        h = request.raw
        h.close_connection = True
        h.send_response(200)
        for name, value in {"Content-Type": "application/octet-stream", **(headers or {})}.items():
            h.send_header(name, value)
        h.send_header("Content-Length", str(length))
        h.send_header("Connection", "close")
        h.end_headers()
        h.wfile.write(sent)
        h.wfile.flush()
        return None

    return handler


class DownloadPage:
    """The one page of a test, on the admitted host, and what it reports."""

    def __init__(self, test: harness.DesktopTestCase, path: str, body: str = ""):
        self.test = test
        self.site = test.site
        self.url = f"{APP}{path}"
        self._steps: queue.Queue[str] = queue.Queue()
        self.site.route(f"{APP}/__step", handler=self._next_step)
        self.site.page(self.url, PAGE_JS, body=body, head=LINK_STYLE)
        # The start page is not admitted; the program only takes calls from the admitted host.
        self.site.page(START_URL, f"location.replace({json.dumps(self.url)});")
        self.links: dict[str, list[int]] = {}
        self.app: harness.Program | None = None
        self.window: int | None = None
        self.downloads: Path | None = None

    def _next_step(self, request):
        try:
            code = self._steps.get(timeout=5)
        except queue.Empty:
            code = ""
        # Written here rather than by the site: the web view drops a pending fetch when a click
        # starts a navigation (one that turns into a download included) and when the program ends,
        # and the broken connection is no fault of the test. The page then asks again, but a step
        # that the dropped fetch had taken is lost, so tests run steps only while nothing navigates.
        h, body = request.raw, code.encode()
        try:
            h.send_response(200)
            h.send_header("Content-Type", "text/javascript; charset=utf-8")
            h.send_header("Cache-Control", "no-store")
            h.send_header("Content-Length", str(len(body)))
            h.end_headers()
            h.wfile.write(body)
            h.wfile.flush()
        except (BrokenPipeError, ConnectionResetError):
            h.close_connection = True
        return None

    def open(self):
        self.app = self.test.launch()
        self.downloads = self.app.home.downloads
        self.window = self.app.wait_window()
        ready = self.site.wait_report(lambda r: r.get("kind") == "ready" and r.get("href") == self.url,
                                      what="ready report of the test page")
        self.links = ready.get("links")

    def run(self, script: str):
        """Runs script in the page (as the body of a function-less eval)."""
        self._steps.put(script)

    def click(self, link_id: str):
        x, y = self.links[link_id]
        self.test.session.click(x, y, window=self.window)

    # What the page and the folder show ------------------------------------------------------------

    def toasts(self) -> list[str]:
        reports = [r for r in list(self.site.reports) if r.get("kind") == "toast" and r.get("href") == self.url]
        return [r.get("text") for r in sorted(reports, key=lambda r: r.get("n"))]

    def wait_toasts(self, count: int) -> list[str]:
        found = harness.wait_until(lambda: len(self.toasts()) >= count and self.toasts(), DEFAULT_TIMEOUT)
        if not found:
            raise harness.HarnessTimeout(f"{count} toasts expected, the page showed {self.toasts()!r}; "
                                         f"reports: {self.site.reports!r}")
        return found

    def listing(self) -> dict[str, bytes]:
        """Every entry of the Downloads folder, hidden ones included, with its bytes."""
        while True:
            try:
                return {p.name: p.read_bytes() if p.is_file() else b"" for p in self.downloads.iterdir()}
            except FileNotFoundError:  # a partial file got its name or went away meanwhile
                continue

    def wait_listing(self, expected: dict[str, bytes]):
        """Waits until the folder holds exactly the expected files with their bytes."""
        harness.wait_until(lambda: self.listing() == expected, DEFAULT_TIMEOUT)
        self.test.assertEqual(describe(self.listing()), describe(expected))

    def wait_file(self, name: str, content: bytes):
        path = self.downloads / name
        found = harness.wait_until(lambda: path.is_file() and path.read_bytes() == content, DEFAULT_TIMEOUT)
        self.test.assertTrue(found, f"no {name} of {len(content)} expected bytes; Downloads holds "
                                    f"{describe(self.listing())}")

    def wait_reply(self, call_id: str) -> dict:
        return self.site.wait_report(lambda r: r.get("kind") == "reply" and r.get("id") == call_id,
                                     what=f"reply to {call_id}").get("reply")


def describe(listing: dict[str, bytes]) -> dict[str, str]:
    """A listing in a form that a failed comparison shows readably."""
    return {name: f"{len(data)} bytes, sha1 {hashlib.sha1(data).hexdigest()[:12]}"
            for name, data in sorted(listing.items())}


def links_markup(links: dict[str, str]) -> str:
    return "\n".join(f'<a id="{link_id}" {attributes}>{link_id}</a>' for link_id, attributes in links.items())


# --------------------------------------------------------------------------------------------------
# Links that the event script hands to the download command


@dataclass
class LinkCase:
    name: str
    link: str  # id of the link on the page
    toasts: list[str]
    saved: dict[str, bytes]  # what the click adds to the Downloads folder


class LinkDownloadTest(harness.DesktopTestCase):
    def test_clicked_links_are_saved_under_free_names_or_fail_without_leaving_a_file(self):
        first, second = os.urandom(300 * 1024), os.urandom(200 * 1024)
        self.site.route(f"{APP}/files/archive.zip", handler=versions_route([first, second],
                                                                           {"Content-Type": "application/zip"}))
        # /files/missing.zip has no route: the site answers 404.
        self.site.route(f"{APP}/files/cut.zip", handler=cut_route(1 << 20, os.urandom(64 * 1024)))
        page = DownloadPage(self, "/links.html", links_markup({
            "archive": 'href="/files/archive.zip"',
            "missing": 'href="/files/missing.zip"',
            "cut": 'href="/files/cut.zip"',
        }))
        page.open()

        cases = [
            LinkCase("served file", "archive", [START, SUCCESS], {"archive.zip": first}),
            LinkCase("answer 404", "missing", [START, FAILURE], {}),
            LinkCase("connection closed in the middle of the body", "cut", [START, FAILURE], {}),
            # The name is taken now: the new file gets the next free one and the first stays as it was.
            LinkCase("same link again", "archive", [START, SUCCESS], {"archive-1.zip": second}),
        ]
        expected: dict[str, bytes] = {}
        for case in cases:
            with self.subTest(case.name):
                before = len(page.toasts())
                page.click(case.link)
                self.assertEqual(page.wait_toasts(before + 2)[before:], case.toasts)
                expected.update(case.saved)
                page.wait_listing(expected)

        time.sleep(SETTLE)
        self.assertEqual(len(page.toasts()), 2 * len(cases))
        self.assertEqual(describe(page.listing()), describe(expected))
        # The toasts came to the page that was clicked: no click navigated it.
        self.assertEqual([r.get("href") for r in self.site.reports if r.get("kind") == "ready"], [page.url])
        fetched = [r for r in self.site.requests_to(ADMITTED_HOST) if r.path.startswith("/files/")]
        self.assertEqual([r.path for r in fetched],
                         ["/files/archive.zip", "/files/missing.zip", "/files/cut.zip", "/files/archive.zip"])

    def test_commands_answer_null_once_saved_and_the_error_text_on_failure(self):
        served = os.urandom(100 * 1024)
        self.site.route(f"{APP}/files/served.zip", served, content_type="application/octet-stream")
        missing = f"{APP}/files/none.zip"
        page = DownloadPage(self, "/replies.html")
        page.open()

        cases = [
            # name, command, params, reply, toasts, files added
            ("download of a served file", "download_file",
             {"url": f"{APP}/files/served.zip", "filename": "served.zip"},
             {"ok": True, "value": None}, [START, SUCCESS], {"served.zip": served}),
            ("download answered with 404", "download_file", {"url": missing, "filename": "none.zip"},
             {"ok": False, "error": f"Network Error: HTTP status client error (404 Not Found) for url ({missing})"},
             [START, FAILURE], {}),
            ("bytes of the page", "download_file_by_binary", {"filename": "c.bin", "binary": [0, 1, 128, 255]},
             {"ok": True, "value": None}, [START, SUCCESS], {"c.bin": bytes([0, 1, 128, 255])}),
            ("bytes without a usable name", "download_file_by_binary", {"filename": "folder/", "binary": [1]},
             {"ok": False, "error": 'invalid file name: "folder/"'}, [START, FAILURE], {}),
        ]
        expected: dict[str, bytes] = {}
        for index, (name, command, params, reply, toasts, saved) in enumerate(cases):
            with self.subTest(name):
                before = len(page.toasts())
                call_id = f"call-{index}"
                page.run(f"""settle(window.__TOVIX__.invoke({json.dumps(command)}, {{params: {json.dumps(params)}}}))
                    .then(function (reply) {{ report({{kind: 'reply', id: {json.dumps(call_id)}, reply: reply}}); }});""")
                self.assertEqual(page.wait_reply(call_id), reply)
                self.assertEqual(page.wait_toasts(before + 2)[before:], toasts)
                expected.update(saved)
                page.wait_listing(expected)

    def test_control_and_direction_characters_in_names_are_saved_as_underscores(self):
        body = os.urandom(1024)
        self.site.route(f"{APP}/files/named.bin", body, content_type="application/octet-stream")
        page = DownloadPage(self, "/names.html")
        page.open()
        cases = [
            # command, the name the page gives, the name saved
            ("download_file", "dir/tab\tx\x1b[31m.txt", "tab_x_[31m.txt"),
            ("download_file_by_binary", "line\nbreak\u0085\u202etxt.exe", "line_break__txt.exe"),
            ("download_file_by_binary", "\u2066isolated\u2069 \u200eмарк\u200f.bin", "_isolated_ _марк_.bin"),
        ]
        expected: dict[str, bytes] = {}
        for index, (command, given, saved) in enumerate(cases):
            with self.subTest(given):
                params = {"filename": given}
                if command == "download_file":
                    params["url"] = f"{APP}/files/named.bin"
                    content = body
                else:
                    content = given.encode()
                    params["binary"] = list(content)
                call_id = f"name-{index}"
                page.run(f"""settle(window.__TOVIX__.invoke({json.dumps(command)}, {{params: {json.dumps(params)}}}))
                    .then(function (reply) {{ report({{kind: 'reply', id: {json.dumps(call_id)}, reply: reply}}); }});""")
                self.assertEqual(page.wait_reply(call_id), {"ok": True, "value": None})
                expected[saved] = content
                page.wait_listing(expected)

    def test_byte_arrays_give_the_same_bytes_and_errors_in_short_and_long_calls(self):
        # Long arrays of byte values travel from the page interface in a form of their own; the
        # program must read every argument as it reads the same call in plain JSON. Each case puts
        # one element (JavaScript source) at position 5 of a short and of a long array.
        page = DownloadPage(self, "/bytes.html")
        page.open()
        invalid = "invalid args `params` for command `download_file_by_binary`: "
        cases = [
            # element, reply error (None: saved), the byte it gives when saved
            ("-0", None, 0), ("1.0", None, 1), ("255", None, 255),
            ("256", invalid + "invalid value: integer `256`, expected u8", None),
            ("-1", invalid + "invalid value: integer `-1`, expected u8", None),
            ("1.5", invalid + "invalid type: floating point `1.5`, expected u8", None),
            ("'7'", invalid + 'invalid type: string "7", expected u8', None),
            ("null", invalid + "invalid type: null, expected u8", None),
            ("undefined", invalid + "invalid type: null, expected u8", None),
            ("NaN", invalid + "invalid type: null, expected u8", None),
            ("true", invalid + "invalid type: boolean `true`, expected u8", None),
            ("[1]", invalid + "invalid type: sequence, expected u8", None),
            ("new Number(3)", None, 3),
        ]
        expected: dict[str, bytes] = {}
        for index, (element, error, byte) in enumerate(cases):
            for length in (10, 5000):
                with self.subTest(element=element, length=length):
                    name = f"e{index}-{length}.bin"
                    call_id = f"bytes-{index}-{length}"
                    page.run(f"""var list = [];
                        for (var i = 0; i < {length}; i++) list.push(i % 256);
                        list[5] = {element};
                        settle(window.__TOVIX__.invoke('download_file_by_binary',
                                                       {{params: {{filename: {json.dumps(name)}, binary: list}}}}))
                            .then(function (reply) {{ report({{kind: 'reply', id: {json.dumps(call_id)}, reply: reply}}); }});""")
                    if error is None:
                        self.assertEqual(page.wait_reply(call_id), {"ok": True, "value": None})
                        content = bytearray(i % 256 for i in range(length))
                        content[5] = byte
                        expected[name] = bytes(content)
                    else:
                        self.assertEqual(page.wait_reply(call_id), {"ok": False, "error": error})
        # An array of several parts (the page interface sends a megabyte of text a message), and
        # two such arrays in one call, of which the second is read as the record's field.
        big = bytes((i * 7 + i // 256) % 256 for i in range(2_500_000))
        page.run(f"""var big = new Array({len(big)});
            for (var i = 0; i < big.length; i++) big[i] = (i * 7 + Math.floor(i / 256)) % 256;
            settle(window.__TOVIX__.invoke('download_file_by_binary',
                                           {{other: big.slice(0, 100000), params: {{filename: 'big.bin', binary: big}}}}))
                .then(function (reply) {{ report({{kind: 'reply', id: 'big', reply: reply}}); }});""")
        self.assertEqual(page.wait_reply("big"), {"ok": True, "value": None})
        expected["big.bin"] = big
        page.wait_listing(expected)
        # Not arrays, so neither form applies; a typed array is an object to JSON.
        page.run("""settle(window.__TOVIX__.invoke('download_file_by_binary',
                        {params: {filename: 't.bin', binary: new Uint8Array(5000)}}))
                    .then(function (reply) { report({kind: 'reply', id: 'typed', reply: reply}); });""")
        self.assertEqual(page.wait_reply("typed"),
                         {"ok": False, "error": invalid + "invalid type: map, expected a sequence"})


# --------------------------------------------------------------------------------------------------
# Anchors that the page creates and clicks itself


@dataclass
class AnchorCase:
    name: str
    script: str  # makes the anchor `a` and clicks it
    filename: str
    content: bytes


BLOB_BYTES = bytes(range(256)) * 256

ANCHOR_CASES = [
    AnchorCase("data: address", """
        var a = document.createElement('a');
        a.href = 'data:text/plain;base64,aGk=';
        a.download = 'a.txt';
        a.click();""", "a.txt", b"hi"),
    AnchorCase("blob: address", """
        var bytes = new Uint8Array(65536);
        for (var i = 0; i < bytes.length; i++) bytes[i] = i % 256;
        var a = document.createElement('a');
        a.href = URL.createObjectURL(new Blob([bytes]));
        a.download = 'b.bin';
        a.click();""", "b.bin", BLOB_BYTES),
    AnchorCase("data: address of an anchor in the document", f"""
        var a = document.createElement('a');
        a.href = 'data:application/octet-stream;base64,{base64.b64encode(b"attached anchor").decode()}';
        a.download = 'c.txt';
        a.textContent = 'c';
        document.body.appendChild(a);
        a.click();""", "c.txt", b"attached anchor"),
    # The page's read of a blob ends when it ends (a large file, a busy page: seconds), while the
    # web view's own copy of the address is there at once. The page's reader is held back here.
    AnchorCase("blob: address read late", """
        var readLater = FileReader.prototype.readAsArrayBuffer;
        FileReader.prototype.readAsArrayBuffer = function (blob) {
            var reader = this;
            FileReader.prototype.readAsArrayBuffer = readLater;
            setTimeout(function () { readLater.call(reader, blob); }, 4000);
        };
        var a = document.createElement('a');
        a.href = URL.createObjectURL(new Blob(['read late']));
        a.download = 'late.txt';
        a.click();""", "late.txt", b"read late"),
]


class CreatedAnchorTest(harness.DesktopTestCase):
    def test_created_data_and_blob_anchors_are_saved_once(self):
        page = DownloadPage(self, "/anchors.html")
        page.open()

        expected: dict[str, bytes] = {}
        for case in ANCHOR_CASES:
            with self.subTest(case.name):
                before = len(page.toasts())
                page.run(case.script)
                page.wait_file(case.filename, case.content)
                expected[case.filename] = case.content
                # The web view downloads the same address by itself; that copy must not be saved too.
                time.sleep(SETTLE)
                self.assertEqual(describe(page.listing()), describe(expected))
                self.assertEqual(page.toasts()[before:], [START, SUCCESS])


# --------------------------------------------------------------------------------------------------
# Downloads that the web view starts by itself


class WebViewDownloadTest(harness.DesktopTestCase):
    def test_the_web_views_own_downloads_get_free_names_and_toasts(self):
        attachment = {"Content-Disposition": 'attachment; filename="report.bin"'}
        first, second = os.urandom(150 * 1024), os.urandom(90 * 1024)
        self.site.route(f"{APP}/file.bin", handler=versions_route([first, second], attachment))
        self.site.route(f"{APP}/cut.bin", handler=cut_route(1 << 20, os.urandom(32 * 1024),
                                                            {"Content-Disposition": 'attachment; filename="cut.bin"'}))
        markup = b"an anchor of the markup"
        page = DownloadPage(self, "/own.html", links_markup({
            # No listed extension and no download name: the event script leaves these to the web view.
            "report": 'href="/file.bin"',
            "cut": 'href="/cut.bin"',
            # Made by the markup, not by script: no page code saves it, so the web view's copy is
            # the only one.
            "markup": f'href="data:text/plain;base64,{base64.b64encode(markup).decode()}" download="m.txt"',
        }))
        page.open()

        cases = [
            ("attachment", "report", [START, SUCCESS], {"report.bin": first}),
            # Never replaced: the second answer goes under the next free name.
            ("attachment again", "report", [START, SUCCESS], {"report-1.bin": second}),
            ("markup data: anchor", "markup", [START, SUCCESS], {"m.txt": markup}),
            ("attachment cut off", "cut", [START, FAILURE], {}),
        ]
        expected: dict[str, bytes] = {}
        for name, link, toasts, saved in cases:
            with self.subTest(name):
                before = len(page.toasts())
                page.click(link)
                self.assertEqual(page.wait_toasts(before + 2)[before:], toasts)
                expected.update(saved)
                page.wait_listing(expected)

        time.sleep(SETTLE)
        self.assertEqual(len(page.toasts()), 2 * len(cases))
        self.assertEqual(describe(page.listing()), describe(expected))
        self.assertEqual([r.get("href") for r in self.site.reports if r.get("kind") == "ready"], [page.url])


# --------------------------------------------------------------------------------------------------
# Partial files of downloads that a run did not finish


def stalled_route(first: bytes, rest: bytes, release: threading.Event):
    """A route handler that sends the first part of its body, then waits for release."""

    def handler(request):
        h = request.raw
        h.close_connection = True
        h.send_response(200)
        h.send_header("Content-Type", "application/octet-stream")
        h.send_header("Content-Length", str(len(first) + len(rest)))
        h.send_header("Connection", "close")
        h.end_headers()
        h.wfile.write(first)
        h.wfile.flush()
        release.wait(DEFAULT_TIMEOUT * 2)
        try:
            h.wfile.write(rest)
            h.wfile.flush()
        except (BrokenPipeError, ConnectionResetError):
            pass
        return None

    return handler


class PartialFileTest(harness.DesktopTestCase):
    def setUp(self):
        super().setUp()
        self.first, self.rest = os.urandom(1 << 20), os.urandom(2 << 20)
        self.release = threading.Event()
        self.addCleanup(self.release.set)
        self.site.route(f"{APP}/files/big.iso", handler=stalled_route(self.first, self.rest, self.release))

    def start_download(self) -> tuple[DownloadPage, str]:
        """Opens the page, starts the download of big.iso and waits until its partial file holds
        the first part; returns the page and the partial file's name."""
        page = DownloadPage(self, "/partial.html")
        page.open()
        page.run("window.__TOVIX__.invoke('download_file', "
                 f"{{params: {{url: '{APP}/files/big.iso', filename: 'big.iso'}}}});")

        def partial():
            names = [name for name, data in page.listing().items()
                     if name.startswith(".big.iso.") and len(data) >= len(self.first)]
            return names[0] if names else None

        name = harness.wait_until(partial, DEFAULT_TIMEOUT)
        self.assertTrue(name, f"no partial file; Downloads holds {describe(page.listing())}")
        self.assertRegex(name, r"^\.big\.iso\.[0-9a-f]{16}\.tovix-part$")
        return page, name

    def test_a_download_running_at_the_end_of_the_program_leaves_nothing(self):
        page, _ = self.start_download()
        (page.downloads / "mine.txt").write_bytes(b"the user's")
        page.app.request_close(page.window)
        self.assertEqual(page.app.wait_exit(), 0)
        self.assertEqual(describe(page.listing()), describe({"mine.txt": b"the user's"}))

    def test_the_next_start_removes_what_a_killed_run_left(self):
        page, name = self.start_download()
        os.kill(page.app.pid, signal.SIGKILL)
        page.app.wait_exit()
        self.assertIn(name, page.listing())
        self.release.set()

        again = self.launch(home=page.app.home)
        again.wait_window()
        harness.wait_until(lambda: name not in page.listing(), DEFAULT_TIMEOUT)
        self.assertEqual(describe(page.listing()), describe({}))

    def test_a_second_run_leaves_the_first_runs_download_alone(self):
        page, name = self.start_download()
        second = self.launch(home=page.app.home)
        second.wait_window()
        # The second run has cleaned up by the time it shows its window; give it a moment more.
        time.sleep(1)
        self.assertIn(name, page.listing())
        self.release.set()
        page.wait_listing({"big.iso": self.first + self.rest})
        self.assertEqual(page.toasts()[-2:], [START, SUCCESS])


if __name__ == "__main__":
    unittest.main()
