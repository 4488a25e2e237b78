"""The remembered window: the state file written at the close, read and applied at the next start."""

import os
import sys
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

import harness  # noqa: E402
from harness import START_URL, WINDOW_CONFIG  # noqa: E402
from window_state_file import PATH, decode, encode  # noqa: E402

class WindowStateTest(harness.DesktopTestCase):
    def setUp(self):
        super().setUp()
        self.site.page(START_URL, "addEventListener('load', function () { report({kind: 'ready'}); });")
        self.home = self.session.new_home()
        self.file = self.home.config / PATH

    def start(self) -> tuple[harness.Program, int]:
        app = self.launch(home=self.home)
        window = app.wait_window()
        self.site.wait_report_kind("ready")
        return app, window

    def close(self, app: harness.Program, window: int):
        app.request_close(window)
        self.assertEqual(app.wait_exit(), 0)

    def write_state(self, data: bytes):
        self.file.parent.mkdir(parents=True, exist_ok=True)
        self.file.write_bytes(data)

    def frame_origin(self, window: int) -> tuple[int, int]:
        """The top-left corner of the window's frame, which is what the file records."""
        x, y = self.session.x.root_position(window)
        left, _, top, _ = self.session.x.cardinals(window, "_NET_FRAME_EXTENTS")
        return x - left, y - top

    def maximized(self, window: int) -> bool:
        state = self.session.x.cardinals(window, "_NET_WM_STATE") or []
        return {self.session.x.atom("_NET_WM_STATE_MAXIMIZED_VERT"),
                self.session.x.atom("_NET_WM_STATE_MAXIMIZED_HORZ")} <= set(state)

    def test_first_close_writes_one_entry_with_the_configured_size_and_the_frame_position(self):
        self.assertFalse(self.file.exists())
        app, window = self.start()
        size = self.session.geometry(window)[2:]
        self.assertEqual(size, (WINDOW_CONFIG["width"], WINDOW_CONFIG["height"]))
        origin = self.frame_origin(window)
        self.close(app, window)

        data = self.file.read_bytes()
        self.assertEqual(len(data), 48)
        self.assertEqual(decode(data), {"dorv": (WINDOW_CONFIG["width"], WINDOW_CONFIG["height"], *origin,
                                                 0, 1, 1, 0)})

    def test_a_resized_and_moved_window_comes_back_on_its_spot_and_other_labels_are_kept(self):
        other = ("tool", (321.5, 123.25, 7, 9, 1, 0, 0, 1))
        self.write_state(encode([other]))
        app, window = self.start()
        self.session.xdotool("windowsize", window, 640, 700)
        self.session.xdotool("windowmove", window, 300, 200)
        harness.wait_until(lambda: self.session.geometry(window)[2:] == (640, 700), 10)
        time.sleep(0.5)
        before = self.session.geometry(window)
        inode = self.file.stat().st_ino
        self.close(app, window)
        # A new file took the old one's place, whole.
        self.assertNotEqual(self.file.stat().st_ino, inode)
        entries = decode(self.file.read_bytes())
        self.assertEqual(entries["tool"], other[1])
        self.assertEqual(entries["dorv"][:4], (640.0, 700.0, 300, 200))

        app, window = self.start()
        self.assertEqual(self.session.geometry(window), before)
        self.close(app, window)
        self.assertEqual(decode(self.file.read_bytes())["tool"], other[1])

    def test_a_broken_file_opens_the_configured_size_and_is_left_until_the_close(self):
        broken = encode([("dorv", (640.0, 700.0, 300, 200, 0, 1, 1, 0))])[:-1] + b"\x02"
        self.write_state(broken)
        app, window = self.start()
        self.assertEqual(self.session.geometry(window)[2:], (WINDOW_CONFIG["width"], WINDOW_CONFIG["height"]))
        self.assertEqual(self.file.read_bytes(), broken)
        self.close(app, window)
        self.assertEqual(decode(self.file.read_bytes())["dorv"][:2], (WINDOW_CONFIG["width"], WINDOW_CONFIG["height"]))

    def test_a_fifo_or_a_link_to_a_device_in_the_files_place_is_a_broken_file(self):
        for kind in ("fifo", "link to /dev/zero"):
            with self.subTest(kind):
                self.file.parent.mkdir(parents=True, exist_ok=True)
                self.file.unlink(missing_ok=True)
                if kind == "fifo":
                    os.mkfifo(self.file)
                else:
                    self.file.symlink_to("/dev/zero")
                # Neither waits for a writer nor reads without end: the window comes as configured.
                app, window = self.start()
                self.assertEqual(self.session.geometry(window)[2:], (WINDOW_CONFIG["width"], WINDOW_CONFIG["height"]))
                self.close(app, window)
                self.assertFalse(self.file.is_symlink())
                self.assertTrue(self.file.is_file())
                self.assertEqual(decode(self.file.read_bytes())["dorv"][:2],
                                 (WINDOW_CONFIG["width"], WINDOW_CONFIG["height"]))

    def test_a_window_closed_maximized_opens_maximized_and_keeps_its_normal_size(self):
        self.write_state(encode([("dorv", (600.0, 650.0, 200, 150, 0, 1, 1, 0))]))
        app, window = self.start()
        self.assertEqual(self.session.geometry(window)[2:], (600, 650))
        # A double click on the title bar maximizes, as a user would do it.
        x, y = self.session.x.root_position(window)
        width = self.session.geometry(window)[2]
        _, _, top, _ = self.session.x.cardinals(window, "_NET_FRAME_EXTENTS")
        self.session.mouse_move(x + width // 2, y - top // 2)
        self.session.xdotool("click", "--repeat", "2", "--delay", "80", "1")
        self.assertTrue(harness.wait_until(lambda: self.maximized(window), 10), "not maximized")
        self.close(app, window)
        self.assertEqual(decode(self.file.read_bytes())["dorv"], (600.0, 650.0, 200, 150, 1, 1, 1, 0))

        app, window = self.start()
        self.assertTrue(harness.wait_until(lambda: self.maximized(window), 10), "not maximized at the start")
        self.close(app, window)

    def test_a_position_on_no_monitor_keeps_the_placement_and_a_hidden_window_is_still_shown(self):
        self.write_state(encode([("dorv", (610.0, 620.0, 5000, 5000, 0, 0, 1, 0))]))
        app, window = self.start()
        x, y, width, height = self.session.geometry(window)
        self.assertEqual((width, height), (610, 620))
        self.assertLess(x, 1280)
        self.assertLess(y, 1024)
        self.close(app, window)
        entry = decode(self.file.read_bytes())["dorv"]
        self.assertEqual(entry[4:], (0, 1, 1, 0))

    def test_a_position_on_the_left_edge_of_the_screen_is_neither_applied_nor_recorded(self):
        self.write_state(encode([("dorv", (600.0, 650.0, 0, 300, 0, 1, 1, 0))]))
        app, window = self.start()
        self.assertNotEqual(self.frame_origin(window)[0], 0)
        self.session.xdotool("windowmove", window, 0, 400)
        self.assertTrue(harness.wait_until(lambda: self.frame_origin(window) == (0, 400), 10))
        self.close(app, window)
        self.assertEqual(decode(self.file.read_bytes())["dorv"][:4], (600.0, 650.0, 0, 300))

    def test_at_scale_two_the_size_is_logical_and_the_position_physical(self):
        self.write_state(encode([("dorv", (300.0, 400.0, 200, 100, 0, 1, 1, 0))]))
        app = self.launch(home=self.home, env={"GDK_SCALE": "2"})
        window = app.wait_window()
        self.site.wait_report_kind("ready")
        self.assertEqual(self.session.geometry(window)[2:], (600, 800))
        self.assertEqual(self.frame_origin(window), (200, 100))
        self.session.xdotool("windowmove", window, 240, 160)
        self.assertTrue(harness.wait_until(lambda: self.frame_origin(window) == (240, 160), 10))
        self.close(app, window)
        self.assertEqual(decode(self.file.read_bytes())["dorv"][:4], (300.0, 400.0, 240, 160))

    def test_an_undecorated_fullscreen_entry_is_applied(self):
        self.write_state(encode([("dorv", (600.0, 650.0, 200, 150, 0, 1, 0, 1))]))
        app, window = self.start()
        fullscreen = self.session.x.atom("_NET_WM_STATE_FULLSCREEN")
        self.assertTrue(harness.wait_until(
            lambda: fullscreen in (self.session.x.cardinals(window, "_NET_WM_STATE") or []), 10))
        self.assertEqual(self.session.geometry(window)[2:], (1280, 1024))
        self.close(app, window)
        self.assertEqual(decode(self.file.read_bytes())["dorv"][4:], (0, 1, 0, 1))


if __name__ == "__main__":
    unittest.main()
