"""The window menu: absent with the compiled-in switches; with the menu switch on, a bar above the
web view whose items and shortcuts act on the window and the page."""

import subprocess
import sys
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

import harness  # noqa: E402
from harness import START_URL, WINDOW_CONFIG  # noqa: E402
from window_state_file import PATH as STATE_FILE, decode as decode_state  # noqa: E402

MENU_PROGRAM = "tovix_test_menu"
ICONIC_STATE = 3  # WM_STATE of a minimized window

# Every key press and the address dialog's state are reported by the page.
PAGE = """
addEventListener('keydown', function (e) {
    report({kind: 'key', key: e.key, ctrl: e.ctrlKey, shift: e.shiftKey});
    if (e.key === 'F2') report(dialogState('F2'));
}, true);
window.dialogState = function (note) {
    var modal = document.getElementById('dorvUrlModal');
    var input = document.getElementById('dorvUrlInput');
    return {kind: 'dialog', note: note, display: modal ? modal.style.display : null,
            focus: document.activeElement ? document.activeElement.id : null,
            value: input ? input.value : null};
};
new MutationObserver(function () { report(dialogState('changed')); })
    .observe(document.documentElement, {attributes: true, subtree: true, attributeFilter: ['style']});
addEventListener('load', function () {
    report({kind: 'ready', width: innerWidth, height: innerHeight});
});
"""

# Keyboard steps from an opened File menu to each item: GTK skips separators.
ITEM_STEPS = {"copy": 1, "cut": 2, "paste": 3, "select all": 4, "goto_url": 5, "minimize": 6, "hide": 7,
              "close": 8, "quit": 9}


class MenuTest(harness.DesktopTestCase):
    def start(self, program: str = MENU_PROGRAM, script: str = PAGE, body: str = "",
              home: harness.Home | None = None):
        self.site.page(START_URL, script, body)
        app = self.launch(program, home=home)
        window = app.wait_window()
        ready = self.site.wait_report_kind("ready")
        return app, window, ready

    def bar_height(self, window: int) -> int:
        _, _, _, height = self.session.geometry(window)
        return height - WINDOW_CONFIG["height"]

    def choose(self, app: harness.Program, window: int, item: str):
        """Opens File with a click on the bar and walks to the item with the keyboard."""

        def shown() -> set:
            try:
                return set(self.session.xdotool("search", "--onlyvisible", "--pid", app.pid, "").split())
            except RuntimeError:  # xdotool fails when it finds nothing
                return set()

        # The open menu is a new window of the program; a click made while the window was still
        # being mapped (on a busy machine) opens nothing and is made again.
        for _ in range(3):
            self.session.activate(window)
            before = shown()
            x, y = self.session.x.root_position(window)
            self.session.click(x + 20, y + self.bar_height(window) // 2)
            if harness.wait_until(lambda: shown() - before, 5):
                break
        else:
            self.fail("the File menu did not open")
        time.sleep(0.2)
        for _ in range(ITEM_STEPS[item]):
            self.session.xdotool("key", "Down")
        self.session.xdotool("key", "Return")

    def minimized(self, window: int) -> bool:
        state = self.session.x.cardinals(window, "WM_STATE")
        return bool(state) and state[0] == ICONIC_STATE

    def wait_dialog(self, predicate, what: str, since: int = 0) -> harness.Report:
        """A dialog report that came after the first `since` reports."""
        earlier = {id(r) for r in self.site.reports[:since]}
        return self.site.wait_report(lambda r: id(r) not in earlier and r.get("kind") == "dialog" and predicate(r),
                                     what=what)

    def test_without_the_menu_switch_there_is_no_bar_and_the_shortcuts_reach_the_page(self):
        app, window, ready = self.start("tovix_test")
        _, _, width, height = self.session.geometry(window)
        self.assertEqual((width, height), (WINDOW_CONFIG["width"], WINDOW_CONFIG["height"]))

        self.session.key("ctrl+shift+l", window=window)
        self.session.key("ctrl+w", window=window)
        self.site.wait_report(lambda r: r.get("key") in ("L", "l") and r.get("ctrl") and r.get("shift"),
                              what="Ctrl+Shift+L in the page")
        self.site.wait_report(lambda r: r.get("key") == "w" and r.get("ctrl"), what="Ctrl+W in the page")
        time.sleep(0.5)
        self.assertFalse([r for r in self.site.reports if r.get("kind") == "dialog"
                          and r.get("display") == "block"])
        self.assertFalse(self.minimized(window))
        self.assertTrue(app.running())

    def test_the_bar_lies_above_the_web_view_which_keeps_the_configured_size(self):
        _, window, ready = self.start()
        self.assertEqual((ready.get("width"), ready.get("height")),
                         (WINDOW_CONFIG["width"], WINDOW_CONFIG["height"]))
        _, _, width, _ = self.session.geometry(window)
        self.assertEqual(width, WINDOW_CONFIG["width"])
        self.assertGreater(self.bar_height(window), 10)

    def test_the_item_and_the_shortcut_open_the_address_dialog_which_stays_open_with_its_text(self):
        app, window, _ = self.start()
        self.choose(app, window, "goto_url")
        self.wait_dialog(lambda r: r.get("display") == "block", "dialog opened by Go to URL...")
        self.session.type_text("abc", window=window)
        self.session.key("Escape", window=window)
        self.wait_dialog(lambda r: r.get("display") == "none", "dialog closed by Escape")

        since = len(self.site.reports)
        self.session.key("ctrl+shift+l", window=window)
        self.wait_dialog(lambda r: r.get("display") == "block", "dialog opened by Ctrl+Shift+L", since)
        # Both again while the dialog is open: it stays open, the focus in its input, the text kept.
        self.choose(app, window, "goto_url")
        self.session.key("ctrl+shift+l", window=window)
        self.session.type_text("d", window=window)
        self.session.key("F2", window=window)
        state = self.wait_dialog(lambda r: r.get("note") == "F2", "the dialog's state")
        self.assertEqual((state.get("display"), state.get("focus"), state.get("value")),
                         ("block", "dorvUrlInput", "abcd"))
        # The shortcut went to the menu, not to the page.
        self.assertFalse([r for r in self.site.reports if r.get("kind") == "key" and r.get("key") in ("L", "l")])
        self.assertTrue(app.running())

    def test_close_window_minimizes_and_the_title_bars_close_still_ends_the_program(self):
        app, window, _ = self.start()
        self.session.key("ctrl+w", window=window)
        self.assertTrue(harness.wait_until(lambda: self.minimized(window), 10), "Ctrl+W did not minimize")
        self.assertTrue(app.running())

        self.session.activate(window)
        self.assertTrue(harness.wait_until(lambda: not self.minimized(window), 10))
        self.choose(app, window, "close")
        self.assertTrue(harness.wait_until(lambda: self.minimized(window), 10), "Close Window did not minimize")
        time.sleep(0.5)
        self.assertTrue(app.running())

        app.request_close(window)
        self.assertEqual(app.wait_exit(), 0)

    def test_copy_puts_the_selected_text_on_the_clipboard(self):
        text = "tovix copied text"
        app, window, _ = self.start(script=PAGE + """
            addEventListener('load', function () {
                var range = document.createRange();
                range.selectNodeContents(document.getElementById('words'));
                getSelection().removeAllRanges();
                getSelection().addRange(range);
            });""", body=f'<p id="words">{text}</p>')
        self.choose(app, window, "copy")

        def clipboard():
            result = subprocess.run(["xclip", "-selection", "clipboard", "-o"], env=self.session.base_env(),
                                    capture_output=True, text=True, timeout=10)
            return result.stdout if result.returncode == 0 else None

        self.assertEqual(harness.wait_until(lambda: clipboard() == text and text, 10), text,
                         f"clipboard holds {clipboard()!r}")

    def test_quit_ends_with_0_and_writes_the_state_file(self):
        app, window, _ = self.start()
        state_file = app.home.config / STATE_FILE
        self.assertFalse(state_file.exists())
        self.choose(app, window, "quit")
        self.assertEqual(app.wait_exit(), 0)
        entries = decode_state(state_file.read_bytes())
        self.assertEqual(list(entries), ["dorv"])
        self.assertEqual(entries["dorv"][:2], (WINDOW_CONFIG["width"], WINDOW_CONFIG["height"]))

    def test_hide_hides_the_window_and_the_program_runs_on(self):
        app, window, _ = self.start()
        self.choose(app, window, "hide")
        self.assertTrue(harness.wait_until(lambda: not app.windows(), 10), "the window is still shown")
        time.sleep(0.5)
        self.assertTrue(app.running())


if __name__ == "__main__":
    unittest.main()
