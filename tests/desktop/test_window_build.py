"""The main window's build: each variant program's entry gives the window its scripts, size, mode
and start address; a data folder that cannot be used stops start-up; the address dialog."""

import os
import re
import sys
import time
import unittest
from dataclasses import dataclass
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

import harness  # noqa: E402
from harness import START_URL  # noqa: E402

INSPECT_JS = (harness.HERE / "app" / "inspect.js").read_text()
START_STATUS_FAILURE = 101
SCREEN = (1280, 1024)
# Flags of WM_NORMAL_HINTS (XSizeHints).
P_MIN_SIZE, P_MAX_SIZE = 16, 32


def wait_report_since(site: harness.Site, mark: int, kind: str) -> harness.Report:
    """The first report of the kind that came after the first `mark` reports."""
    before = {id(r) for r in site.reports[:mark]}
    return site.wait_report(lambda r: r.get("kind") == kind and id(r) not in before, what=f"new {kind} report")


@dataclass
class Variant:
    program: str
    transparent: bool
    fullscreen: bool
    resizable: bool
    size: tuple[int, int]  # the page's inner size
    href: str              # the start address the window opens


VARIANTS = [
    Variant("tovix_test", False, False, True, (500, 870), START_URL),
    Variant("tovix_test_transparent", True, False, True, (500, 870), START_URL),
    Variant("tovix_test_fullscreen", False, True, True, SCREEN, START_URL),
    Variant("tovix_test_fixed", False, False, False, (640, 480), START_URL),
    # Its second entry (fullscreen, transparent, a url_type no window accepts) is never looked at.
    Variant("tovix_test_two_windows", False, False, True, (600, 700), "http://start.tovix.test/first.html"),
    # A relative address of url_type "local", at the shell's own origin.
    Variant("tovix_test_local", False, False, True, (500, 870), "tovix://localhost/index.html"),
]


class WindowBuildTest(harness.DesktopTestCase):
    def test_each_entry_gives_the_window_its_scripts_size_mode_and_start_address(self):
        self.site.route("http://start.tovix.test/inspect.js", INSPECT_JS, content_type="text/javascript")
        for path in ("/khd.html", "/first.html", "/second.html"):
            self.site.page(f"http://start.tovix.test{path}", head='<script src="/inspect.js"></script>',
                           body="<p>a page of the site</p>")
        for variant in VARIANTS:
            with self.subTest(program=variant.program):
                mark = len(self.site.reports)
                app = self.launch(variant.program)
                window = app.wait_window()

                def report_of(kind, mark=mark):
                    return wait_report_since(self.site, mark, kind)

                start, loaded = report_of("start"), report_of("loaded")
                self.assertEqual((start.get("href"), loaded.get("href")), (variant.href, variant.href))
                # The injected scripts: each ran once, before the page's own scripts, in the order
                # component, event, style, and the transparency script only when asked for.
                self.assertEqual((start.get("transparentSet"), start.get("transparent")),
                                 (variant.transparent, variant.transparent))
                self.assertTrue(start.get("eventScript"))
                self.assertEqual((start.get("componentReady"), start.get("api")), ("undefined", "object"))
                self.assertEqual((loaded.get("modals"), loaded.get("strips")), (1, 1))
                self.assertLess(loaded.get("dialogIndex"), loaded.get("stripIndex"))
                self.assertEqual(loaded.get("stripIndex"), loaded.get("bodyCount") - 1)
                self.assertLess(loaded.get("dialogStyleIndex"), loaded.get("siteStyleIndex"))
                self.assertEqual(loaded.get("siteStyleIndex"), loaded.get("styleCount") - 1)
                # None of these start pages is admitted, the shell's own origin included.
                self.assertFalse(loaded.get("call")["ok"])
                self.assertIn(f"Scope not defined for URL `{variant.href}`", loaded.get("call")["error"])
                if variant.program == "tovix_test_local":
                    self.assertEqual(loaded.get("missingTitle"), "Not found")

                self.assertEqual((loaded.get("width"), loaded.get("height")), variant.size)
                self.assertEqual(self.session.geometry(window)[2:], variant.size)
                x = self.session.x
                state = x.cardinals(window, "_NET_WM_STATE") or []
                self.assertEqual(x.atom("_NET_WM_STATE_FULLSCREEN") in state, variant.fullscreen)
                hints = x.cardinals(window, "WM_NORMAL_HINTS")
                fixed = (hints is not None and hints[0] & P_MIN_SIZE and hints[0] & P_MAX_SIZE
                         and hints[5:7] == hints[7:9])
                self.assertEqual(bool(fixed), not variant.resizable, hints)
                if not variant.resizable:
                    self.assertEqual(tuple(hints[7:9]), variant.size)

                self.assertEqual(len(app.windows()), 1)
                app.request_close(window)
                self.assertEqual(app.wait_exit(), 0)
        self.assertEqual([r.path for r in self.site.requests_to("start.tovix.test") if r.path == "/second.html"], [])


class DataFolderTest(harness.DesktopTestCase):
    def unusable(self, home: harness.Home, message: str):
        self.site.page(START_URL, "report({kind: 'ready'});")
        watcher = self.session.watch_windows()
        try:
            app = self.launch(home=home)
            self.assertEqual(app.wait_exit(), START_STATUS_FAILURE, app.stderr)
            self.assertFalse(watcher.poll(), "a window was shown")
        finally:
            watcher.close()
        self.assertTrue(any(re.fullmatch(message, line) for line in app.stderr.splitlines()), app.stderr)
        self.assertEqual(self.site.requests_to("start.tovix.test"), [])

    def test_a_plain_file_at_the_data_folder_stops_start_up(self):
        home = self.session.new_home()
        home.data.mkdir(parents=True, exist_ok=True)
        home.data_folder.write_text("not a folder")
        self.unusable(home, re.escape(f"Failed to build window: the data folder {home.data_folder} is not a folder"))
        self.assertEqual(home.data_folder.read_text(), "not a folder")

    @unittest.skipIf(os.geteuid() == 0, "permission bits do not stop root from writing")
    def test_a_data_folder_the_program_cannot_write_stops_start_up(self):
        home = self.session.new_home()
        home.data_folder.mkdir(parents=True)
        home.data_folder.chmod(0o500)
        self.addCleanup(home.data_folder.chmod, 0o700)
        self.unusable(home, re.escape(f"Failed to build window: the data folder {home.data_folder} cannot be written: ")
                      + ".+")


# Reports the dialog's state after each step that the test takes with real keys and clicks.
DIALOG_JS = """
function state(kind) {
    var modal = document.getElementById('dorvUrlModal');
    var input = document.getElementById('dorvUrlInput');
    function centre(id) {
        var r = document.getElementById(id).getBoundingClientRect();
        return {x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2)};
    }
    report({kind: kind, display: modal.style.display, value: input.value, href: location.href,
            active: document.activeElement ? document.activeElement.id : null,
            input: centre('dorvUrlInput'), submit: centre('dorvUrlSubmit'), close: centre('dorvUrlClose')});
}
document.addEventListener('keyup', function (e) {
    if (e.key === 'Escape') setTimeout(function () { state('escape'); }, 0);
    if (e.key === 'F2') { showUrlModal(); state('opened'); }
});
document.addEventListener('mousedown', function (e) { report({kind: 'down', x: e.clientX, y: e.clientY}); }, true);
addEventListener('load', function () {
    document.getElementById('dorvUrlSubmit').addEventListener('click', function () {
        setTimeout(function () { state('submitted'); }, 300);
    });
    document.getElementById('dorvUrlClose').addEventListener('click', function () { state('closed'); });
    state('ready');
});
"""


class AddressDialogTest(harness.DesktopTestCase):
    def test_escape_close_empty_submit_and_reopening_with_the_text_kept(self):
        self.site.page(START_URL, DIALOG_JS)
        app = self.launch()
        window = app.wait_window()
        self.assertEqual(self.site.wait_report_kind("ready").get("display"), "")

        def step(kind, act):
            mark = len(self.site.reports)
            act()
            return wait_report_since(self.site, mark, kind)

        # Where a click lands in the page, measured once: the window's reported place need not be
        # where its page starts.
        self.session.activate(window)
        down = step("down", lambda: self.session.click(20, 20, window=window))
        dx, dy = 20 - down.get("x"), 20 - down.get("y")

        def click(point):
            return lambda: self.session.click(point["x"] + dx, point["y"] + dy, window=window)

        # Escape before the dialog was ever opened leaves it as it was.
        self.assertEqual(step("escape", lambda: self.session.key("Escape")).get("display"), "")
        opened = step("opened", lambda: self.session.key("F2"))
        self.assertEqual((opened.get("display"), opened.get("active")), ("block", "dorvUrlInput"))
        # Submit with an empty input: nothing happens, the dialog stays open.
        submitted = step("submitted", click(opened.get("submit")))
        self.assertEqual((submitted.get("display"), submitted.get("href")), ("block", START_URL))
        # Escape while it is open closes it, wherever the focus is in the document.
        click(opened.get("input"))()
        self.session.type_text("typed words")
        self.session.click(5 + dx, 5 + dy, window=window)
        escaped = step("escape", lambda: self.session.key("Escape"))
        self.assertNotEqual(escaped.get("active"), "dorvUrlInput")
        self.assertEqual(escaped.get("display"), "none")
        # Opened again, it shows what was typed; the Close button closes it.
        reopened = step("opened", lambda: self.session.key("F2"))
        self.assertEqual((reopened.get("display"), reopened.get("value")), ("block", "typed words"))
        self.assertEqual(step("closed", click(reopened.get("close"))).get("display"), "none")
        time.sleep(1)
        self.assertEqual(len([r for r in self.site.reports if r.get("kind") == "ready"]), 1)


if __name__ == "__main__":
    unittest.main()
