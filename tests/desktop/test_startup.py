"""Start-up of the real program: its window, user agent, page scripts, storage, close and failures."""

import re
import secrets
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

import harness  # noqa: E402
from harness import START_URL, USER_AGENT, WINDOW_CONFIG  # noqa: E402

START_STATUS_FAILURE = 101


def report_on_load(expression: str) -> str:
    return f"addEventListener('load', function () {{ report({expression}); }});"


def fault_line(document: str, is_fault: callable) -> int:
    """The 1-based line of a test document on which its reader must stop."""
    lines = (harness.CONFIG_DIR / document).read_text().splitlines()
    return next(number for number, line in enumerate(lines, 1) if is_fault(number, lines))


class StartupTest(harness.DesktopTestCase):
    def test_window_opens_on_start_address_at_configured_inner_size(self):
        self.site.page(START_URL, report_on_load(
            "{kind: 'ready', href: location.href, width: innerWidth, height: innerHeight}"))
        app = self.launch()

        ready = self.site.wait_report_kind("ready")
        self.assertEqual(ready.get("href"), START_URL)
        self.assertEqual((ready.get("width"), ready.get("height")),
                         (WINDOW_CONFIG["width"], WINDOW_CONFIG["height"]))

        # The whole client area is the web view: no menu bar is attached with this configuration.
        window = app.wait_window()
        self.assertEqual(len(app.windows()), 1)
        _, _, width, height = self.session.geometry(window)
        self.assertEqual((width, height), (WINDOW_CONFIG["width"], WINDOW_CONFIG["height"]))
        self.assertEqual(self.session.window_title(window), "")
        self.assertTrue(app.home.data_folder.is_dir())

    def test_configured_user_agent_is_sent_with_every_request_and_seen_by_the_page(self):
        self.site.route("http://start.tovix.test/app.js", "window.scriptLoaded = true;",
                        content_type="text/javascript")
        self.site.route("http://start.tovix.test/data.json", '{"ok": true}', content_type="application/json")
        self.site.page(START_URL, head='<script src="/app.js"></script>', script="""
            addEventListener('load', function () {
                fetch('/data.json').then(function (r) { return r.json(); }).then(function (data) {
                    report({kind: 'ua', ua: navigator.userAgent, script: window.scriptLoaded === true,
                            fetched: data.ok});
                });
            });""")
        self.launch()

        seen = self.site.wait_report_kind("ua")
        self.assertEqual(seen.get("ua"), USER_AGENT)
        self.assertTrue(seen.get("script") and seen.get("fetched"))
        requests = self.site.requests_to("start.tovix.test")
        self.assertTrue({"/khd.html", "/app.js", "/data.json", "/__report"} <= {r.path for r in requests})
        for request in requests:
            self.assertEqual(request.user_agent, USER_AGENT, f"{request.method} {request.path}")

    def test_toast_shows_its_markup_and_removes_itself_after_three_and_a_half_seconds(self):
        self.site.page(START_URL, """
            addEventListener('load', function () {
                var message = 'Saved <b>report.pdf</b>';
                var start = performance.now();
                dorvToast(message);
                var toast = Array.prototype.find.call(document.body.children, function (e) {
                    return e.innerHTML === message;
                });
                var removedAfter = null;
                new MutationObserver(function () {
                    if (toast && !toast.isConnected && removedAfter === null)
                        removedAfter = performance.now() - start;
                }).observe(document.body, {childList: true});
                setTimeout(function () {
                    report({kind: 'toast-shown', present: !!toast && toast.isConnected,
                            bold: !!toast && toast.querySelector('b') !== null,
                            position: toast ? getComputedStyle(toast).position : null});
                }, 1000);
                setTimeout(function () {
                    report({kind: 'toast-gone', present: !!toast && toast.isConnected,
                            removedAfter: removedAfter});
                }, 4000);
            });""")
        self.launch()

        shown = self.site.wait_report_kind("toast-shown")
        self.assertEqual((shown.get("present"), shown.get("bold"), shown.get("position")),
                         (True, True, "fixed"))
        gone = self.site.wait_report_kind("toast-gone")
        self.assertFalse(gone.get("present"))
        # Page timers never fire early, so this bound holds however loaded the machine is.
        self.assertGreaterEqual(gone.get("removedAfter"), 3490)

    def test_address_dialog_opens_focused_and_goes_to_the_typed_address(self):
        self.site.page(START_URL, report_on_load("""(function () {
            showUrlModal();
            return {kind: 'dialog', display: document.getElementById('dorvUrlModal').style.display,
                    focus: document.activeElement ? document.activeElement.id : null};
        })()"""))
        typed_url = "http://start.tovix.test/typed.html"
        self.site.page(typed_url, report_on_load("{kind: 'typed', href: location.href}"))
        app = self.launch()

        dialog = self.site.wait_report_kind("dialog")
        self.assertEqual((dialog.get("display"), dialog.get("focus")), ("block", "dorvUrlInput"))

        # Real keys, so this also shows that the keyboard focus is in the page.
        window = app.wait_window()
        self.session.type_text(typed_url, window=window)
        self.session.key("Return")
        typed = self.site.wait_report_kind("typed")
        self.assertEqual(typed.get("href"), typed_url)

    def test_local_storage_set_in_one_run_is_there_in_the_next(self):
        token = secrets.token_hex(8)

        def serve(run: int):
            self.site.page(START_URL, report_on_load(f"""(function () {{
                var before = localStorage.getItem('tovix-test');
                localStorage.setItem('tovix-test', '{token}');
                return {{kind: 'storage', run: {run}, before: before}};
            }})()"""))

        home = self.session.new_home()
        serve(1)
        first = self.launch(home=home)
        self.assertIsNone(self.site.wait_report(lambda r: r.get("run") == 1).get("before"))
        first.request_close()
        self.assertEqual(first.wait_exit(), 0)

        serve(2)
        self.launch(home=home)
        self.assertEqual(self.site.wait_report(lambda r: r.get("run") == 2).get("before"), token)

    def test_close_request_ends_the_program_with_status_0(self):
        self.site.page(START_URL, report_on_load("{kind: 'ready'}"))
        app = self.launch()
        self.site.wait_report_kind("ready")
        window = app.wait_window()

        app.request_close(window)
        self.assertEqual(app.wait_exit(), 0)

    def test_data_folder_defaults_to_local_share_which_is_made_when_missing(self):
        self.site.page(START_URL, report_on_load("{kind: 'ready'}"))
        home = self.session.new_home(xdg=False, browser_recorder=False)
        self.assertFalse((home.home / ".local").exists())
        app = self.launch(home=home)
        self.site.wait_report_kind("ready")
        app.wait_window()
        self.assertTrue((home.home / ".local" / "share" / harness.PRODUCT_NAME).is_dir())

    def test_broken_documents_stop_start_up_with_status_101_and_no_window(self):
        missing_field_line = fault_line(
            "dorv_missing_field.json",
            lambda n, lines: lines[n - 1].strip() == "}" and '"productName"' in lines[n - 2])
        shell_fault_line = fault_line("shell_trailing_comma.json", lambda n, lines: ", }" in lines[n - 1])
        cases = [
            # program, the line its stderr must hold, whether it stops before making the data folder
            ("tovix_test_missing_field",
             rf"Failed to parse dorv config: missing field `url_type` at line {missing_field_line}"
             r" column \d+", True),
            ("tovix_test_bad_shell",
             rf"Failed to parse shell config: .+ at line {shell_fault_line} column \d+", True),
            ("tovix_test_no_windows", re.escape("At least one window configuration is required"), False),
            ("tovix_test_bad_url_type", re.escape("url type can only be web or local"), False),
        ]
        self.site.page(START_URL, report_on_load("{kind: 'ready'}"))
        for program, message, before_data_folder in cases:
            with self.subTest(program=program):
                home = self.session.new_home()
                before = home.snapshot()
                watcher = self.session.watch_windows()
                try:
                    app = self.launch(program, home=home)
                    self.assertEqual(app.wait_exit(), START_STATUS_FAILURE, app.stderr)
                    self.assertTrue(any(re.fullmatch(message, line) for line in app.stderr.splitlines()),
                                    app.stderr)
                    self.assertFalse(watcher.poll(), "a window was shown")
                finally:
                    watcher.close()
                self.assertEqual(self.site.requests_to("start.tovix.test"), [])
                if before_data_folder:
                    self.assertEqual(home.snapshot(), before)


if __name__ == "__main__":
    unittest.main()
