"""Input and the screen: what a user does on the test display."""

from __future__ import annotations

import subprocess
import time
from pathlib import Path

from .common import wait_until, HarnessTimeout
from .x11 import WindowWatcher


class ScreenInput:
    """Input and the screen of a Session's display: xdotool, window geometry, screenshots."""

    def xdotool(self, *args: str) -> str:
        result = subprocess.run(["xdotool", *map(str, args)], env=self._base_env, capture_output=True,
                                text=True, timeout=30)
        if result.returncode != 0:
            raise RuntimeError(f"xdotool {' '.join(map(str, args))} failed: {result.stderr.strip()}")
        return result.stdout

    def activate(self, window: int):
        self.xdotool("windowactivate", "--sync", window)

    def geometry(self, window: int) -> tuple[int, int, int, int]:
        """x, y, width, height of a window's client area, in root coordinates."""
        values = dict(line.split("=", 1) for line in
                      self.xdotool("getwindowgeometry", "--shell", window).split())
        return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])

    def window_title(self, window: int) -> str | None:
        title = self.x.text(window, "_NET_WM_NAME")
        return title if title is not None else self.x.text(window, "WM_NAME")

    def key(self, *keys: str, window: int | None = None):
        if window:
            self.activate(window)
        self.xdotool("key", "--clearmodifiers", *keys)

    def type_text(self, text: str, window: int | None = None):
        if window:
            self.activate(window)
        self.xdotool("type", "--delay", "20", text)

    def mouse_move(self, x: int, y: int, window: int | None = None):
        """Moves the pointer (window-relative when window is given) and waits until it is there.
        xdotool's own --sync waits for a motion, which never comes when the pointer is in place."""
        if window:
            wx, wy, _, _ = self.geometry(window)
            x, y = wx + x, wy + y
        self.xdotool("mousemove", x, y)
        if not wait_until(lambda: self.pointer() == (x, y), 5):
            raise HarnessTimeout(f"the pointer did not reach {x},{y}")

    def click(self, x: int, y: int, window: int | None = None, button: int = 1, hold: float = 0.1):
        """A real press and release; the hold lets the window manager and GTK see a press."""
        self.mouse_move(x, y, window)
        self.xdotool("mousedown", button)
        time.sleep(hold)
        self.xdotool("mouseup", button)

    def drag(self, start: tuple[int, int], end: tuple[int, int], window: int | None = None,
             button: int = 1, hold: float = 0.1, steps: int = 10):
        """Presses at start (window-relative when window is given), moves to end in steps (root
        coordinates relative to the start point's offset), releases."""
        self.mouse_move(*start, window)
        self.xdotool("mousedown", button)
        time.sleep(hold)
        root_x, root_y = self.pointer()
        dx, dy = end[0] - start[0], end[1] - start[1]
        for i in range(1, steps + 1):
            self.xdotool("mousemove", root_x + dx * i // steps, root_y + dy * i // steps)
            time.sleep(0.02)
        time.sleep(hold)
        self.xdotool("mouseup", button)

    def pointer(self) -> tuple[int, int]:
        values = dict(line.split("=", 1) for line in self.xdotool("getmouselocation", "--shell").split())
        return int(values["X"]), int(values["Y"])

    def screenshot(self, name: str) -> Path | None:
        path = self.dir / f"screenshot-{name}.png"
        try:
            subprocess.run(["import", "-display", self.display, "-window", "root", str(path)],
                           env=self._base_env, capture_output=True, timeout=30)
        except (OSError, subprocess.SubprocessError, AttributeError):
            return None
        return path if path.exists() else None

    def watch_windows(self) -> WindowWatcher:
        return WindowWatcher(self.display)

    # End ------------------------------------------------------------------------------------------
