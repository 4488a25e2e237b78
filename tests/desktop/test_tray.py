"""The tray: its item and menu as a StatusNotifierItem on the session bus, read and clicked over
com.canonical.dbusmenu the way a panel does, with a private status-notifier-watcher."""

import json
import os
import stat
import subprocess
import sys
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

import harness  # noqa: E402
from harness import START_URL, WINDOW_CONFIG  # noqa: E402
from window_state_file import IDENTIFIER, PATH as STATE_FILE, decode as decode_state  # noqa: E402

# The bus client runs on the system's Python, which has the GObject bindings.
SYSTEM_PYTHON = "/usr/bin/python3"
TRAY_BUS = Path(__file__).resolve().parent / "tray_bus.py"
ICON = harness.REPO_ROOT / "data" / "tovix.png"

TITLES = ["隐藏AI", "打开AI", "退出"]
TITLES_WITH_MENU = ["隐藏AI", "打开AI", "Hide Menu", "Show Menu", "退出"]

PAGE = """
window.loadToken = Math.random();
addEventListener('load', function () {
    report({kind: 'ready', token: loadToken, height: innerHeight});
});
addEventListener('resize', function () { report({kind: 'resize', height: innerHeight}); });
addEventListener('keydown', function (e) {
    if (e.key === 'F2') {
        var modal = document.getElementById('dorvUrlModal');
        report({kind: 'state', token: loadToken, dialog: modal.style.display, height: innerHeight});
    }
}, true);
"""


class TrayTest(harness.DesktopTestCase):
    def setUp(self):
        super().setUp()
        self.session.start_service(["status-notifier-watcher"], "watcher.log")
        harness.wait_until(lambda: self.bus("items", check=False) is not None, 10)

    def bus(self, *args: str, check: bool = True):
        result = subprocess.run([SYSTEM_PYTHON, str(TRAY_BUS), *args], env=self.session.base_env(),
                                capture_output=True, text=True, timeout=30)
        if result.returncode != 0:
            if check:
                raise AssertionError(f"tray_bus {' '.join(args)} failed: {result.stderr}")
            return None
        return json.loads(result.stdout)

    def wait_item(self) -> dict:
        items = harness.wait_until(lambda: self.bus("items"), harness.DEFAULT_TIMEOUT)
        self.assertIsNotNone(items, "no tray item was registered")
        self.assertEqual(len(items), 1, items)
        return items[0]

    def titles(self) -> list:
        (entries,) = self.bus("layout")
        return [entry["label"] for entry in entries if entry["visible"]]

    def click(self, title: str):
        (entries,) = self.bus("layout")
        (entry,) = [e for e in entries if e["label"] == title]
        self.bus("click", str(entry["id"]))

    def start(self, program: str = "tovix_test", home: harness.Home | None = None, script: str = PAGE):
        self.site.page(START_URL, script)
        app = self.launch(program, home=home)
        window = app.wait_window()
        ready = self.site.wait_report_kind("ready")
        self.wait_item()
        return app, window, ready

    def page_state(self, window: int, since: int) -> harness.Report:
        earlier = {id(r) for r in self.site.reports[:since]}
        self.session.key("F2", window=window)
        return self.site.wait_report(lambda r: id(r) not in earlier and r.get("kind") == "state",
                                     what="the page's state")

    def maximized(self, window: int) -> bool:
        state = self.session.x.cardinals(window, "_NET_WM_STATE") or []
        return {self.session.x.atom("_NET_WM_STATE_MAXIMIZED_VERT"),
                self.session.x.atom("_NET_WM_STATE_MAXIMIZED_HORZ")} <= set(state)

    def test_with_the_compiled_in_switches_the_item_shows_the_programs_icon_and_three_items(self):
        self.start()
        item = self.wait_item()
        self.assertRegex(item["id"], r"^[A-Za-z0-9]{16}$")
        self.assertEqual(item["status"], "Active")
        icon = Path(item["icon_theme_path"]) / (item["icon"] + ".png")
        self.assertEqual(icon.read_bytes(), ICON.read_bytes())
        (entries,) = self.bus("layout")
        self.assertEqual([e["label"] for e in entries], TITLES)
        self.assertTrue(all(e["visible"] and e["enabled"] and e["type"] == "standard" for e in entries), entries)

    def test_a_plain_file_where_the_icons_folder_goes_leaves_the_icon_to_a_private_folder(self):
        planted = self.session.runtime_dir / IDENTIFIER
        planted.write_bytes(b"not a folder")
        app, window, _ = self.start()
        item = self.wait_item()
        folder = Path(item["icon_theme_path"])
        self.assertNotEqual(folder, planted)
        info = folder.lstat()
        self.assertTrue(stat.S_ISDIR(info.st_mode))
        self.assertEqual((info.st_uid, stat.S_IMODE(info.st_mode)), (os.geteuid(), 0o700))
        self.assertEqual((folder / (item["icon"] + ".png")).read_bytes(), ICON.read_bytes())
        self.assertEqual(planted.read_bytes(), b"not a folder")
        app.request_close(window)
        self.assertEqual(app.wait_exit(), 0)
        lines = app.stderr.splitlines()
        self.assertEqual(len([line for line in lines if "tray icon" in line]), 1, lines)

    def test_with_the_menu_switch_the_menu_bar_items_are_offered_too(self):
        self.start("tovix_test_menu")
        self.assertEqual(self.titles(), TITLES_WITH_MENU)

    def test_hide_and_show_keep_the_windows_place_and_page(self):
        app, window, ready = self.start()
        # Away from where the window manager puts a new window: dragged by its title bar.
        x, y = self.session.x.root_position(window)
        _, _, top, _ = self.session.x.cardinals(window, "_NET_FRAME_EXTENTS")
        start = (x + WINDOW_CONFIG["width"] // 2, y - top // 2)
        self.session.drag(start, (start[0] - 150, start[1] + 60))
        self.assertTrue(harness.wait_until(lambda: self.session.x.root_position(window) == (x - 150, y + 60), 10),
                        f"the window was not moved: {self.session.x.root_position(window)}")
        place = self.session.x.root_position(window)

        for _ in range(2):  # hiding a hidden window changes nothing
            self.click("隐藏AI")
            self.assertTrue(harness.wait_until(lambda: not app.windows(), 10), "the window is still shown")
        time.sleep(0.3)
        self.assertTrue(app.running())

        for _ in range(2):  # showing a shown one neither
            self.click("打开AI")
            shown = harness.wait_until(app.windows, 10)
            self.assertTrue(shown, "the window did not come back")
        self.assertEqual(len(shown), 1)
        window = shown[0]
        harness.wait_until(lambda: self.session.x.root_position(window) == place, 5)
        self.assertEqual(self.session.x.root_position(window), place)
        self.assertEqual(self.session.geometry(window)[2:], (WINDOW_CONFIG["width"], WINDOW_CONFIG["height"]))
        state = self.page_state(window, len(self.site.reports))
        self.assertEqual(state.get("token"), ready.get("token"), "the page was loaded again")

    def test_hide_menu_and_show_menu_take_the_bar_away_and_back_with_the_shortcuts_working(self):
        app, window, ready = self.start("tovix_test_menu")
        self.assertEqual(ready.get("height"), WINDOW_CONFIG["height"])
        outer = self.session.geometry(window)[2:]
        bar = outer[1] - WINDOW_CONFIG["height"]
        self.assertGreater(bar, 10)

        self.click("Hide Menu")
        # The window keeps its size; the web view takes the bar's place.
        self.site.wait_report(lambda r: r.get("kind") == "resize" and r.get("height") == outer[1],
                              what="the web view taking the bar's place")
        self.assertEqual(self.session.geometry(window)[2:], outer)
        since = len(self.site.reports)
        self.session.key("ctrl+shift+l", window=window)
        time.sleep(0.3)
        self.assertEqual(self.page_state(window, since).get("dialog"), "block")
        self.session.key("Escape", window=window)
        self.session.key("ctrl+w", window=window)
        self.assertTrue(harness.wait_until(
            lambda: (self.session.x.cardinals(window, "WM_STATE") or [0])[0] == 3, 10), "Ctrl+W did not minimize")
        self.session.activate(window)

        self.click("Show Menu")
        self.site.wait_report(lambda r: r.get("kind") == "resize" and r.get("height") == WINDOW_CONFIG["height"],
                              what="the bar back above the web view")
        self.click("Show Menu")  # changes nothing
        time.sleep(0.5)
        self.assertEqual(self.page_state(window, len(self.site.reports)).get("height"), WINDOW_CONFIG["height"])
        self.assertEqual(self.session.geometry(window)[2:], outer)
        self.assertTrue(app.running())

    def test_quit_while_hidden_exits_0_and_records_it_and_the_next_start_shows_the_window(self):
        home = self.session.new_home()
        app, window, _ = self.start(home=home)
        self.click("隐藏AI")
        self.assertTrue(harness.wait_until(lambda: not app.windows(), 10))
        self.click("退出")
        self.assertEqual(app.wait_exit(), 0)
        width, height, _, _, maximized, visible, decorated, fullscreen = \
            decode_state((home.config / STATE_FILE).read_bytes())["dorv"]
        self.assertEqual((width, height, maximized, visible, decorated, fullscreen),
                         (WINDOW_CONFIG["width"], WINDOW_CONFIG["height"], 0, 0, 1, 0))

        app, window, _ = self.start(home=home)
        self.assertEqual(self.session.geometry(window)[2:], (WINDOW_CONFIG["width"], WINDOW_CONFIG["height"]))

    def test_quit_while_maximized_exits_0_and_the_next_start_opens_maximized(self):
        home = self.session.new_home()
        app, window, _ = self.start(home=home)
        x, y = self.session.x.root_position(window)
        _, _, top, _ = self.session.x.cardinals(window, "_NET_FRAME_EXTENTS")
        self.session.mouse_move(x + WINDOW_CONFIG["width"] // 2, y - top // 2)
        self.session.xdotool("click", "--repeat", "2", "--delay", "80", "1")
        self.assertTrue(harness.wait_until(lambda: self.maximized(window), 10), "not maximized")
        self.click("退出")
        self.assertEqual(app.wait_exit(), 0)
        entry = decode_state((home.config / STATE_FILE).read_bytes())["dorv"]
        self.assertEqual(entry[:2], (WINDOW_CONFIG["width"], WINDOW_CONFIG["height"]))
        self.assertEqual(entry[4:], (1, 1, 1, 0))

        app, window, _ = self.start(home=home)
        self.assertTrue(harness.wait_until(lambda: self.maximized(window), 10), "not maximized at the start")

    def test_quit_right_after_the_page_stored_data_keeps_it(self):
        # The page keeps writing; each write is reported after it is made, so the last value reported
        # before the exit must be there at the next start.
        home = self.session.new_home()
        app, window, _ = self.start(home=home, script=PAGE + """
            addEventListener('load', function () {
                var n = 0;
                setInterval(function () {
                    n += 1;
                    localStorage.setItem('written', String(n));
                    document.cookie = 'written=' + n + '; max-age=86400';
                    report({kind: 'written', n: n});
                }, 40);
            });""")
        self.site.wait_report(lambda r: r.get("kind") == "written" and r.get("n") >= 5)
        self.click("退出")
        self.assertEqual(app.wait_exit(), 0)
        last = max(r.get("n") for r in list(self.site.reports) if r.get("kind") == "written")

        self.start(home=home, script="""addEventListener('load', function () {
            report({kind: 'stored', stored: localStorage.getItem('written'), cookie: document.cookie});
            report({kind: 'ready'});
        });""")
        stored = self.site.wait_report_kind("stored")
        cookies = dict(part.strip().split("=", 1) for part in stored.get("cookie").split(";") if "=" in part)
        self.assertGreaterEqual(int(stored.get("stored") or 0), last)
        self.assertGreaterEqual(int(cookies.get("written", 0)), last)


if __name__ == "__main__":
    unittest.main()
