"""Homes, program runs, the Session of a test and the test case class."""

from __future__ import annotations

import os
import select
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path
from typing import Iterable

from .common import DEFAULT_TIMEOUT, PRODUCT_NAME, program_path, _DIE_WITH_PARENT, wait_until, HarnessTimeout
from .x11 import XConnection
from .processes import stop_process
from .site import Site
from .input import ScreenInput


class Home:
    """A fresh user: HOME, the XDG folders, a Downloads folder and the default-browser recorder."""

    def __init__(self, root: Path, site: Site | None, xdg: bool = True):
        self.root = root
        self.home = root / "home"
        self.config = self.home / ".config"
        self.data = self.home / ".local" / "share"
        self.cache = self.home / ".cache"
        self.downloads = self.home / "Downloads"
        self.xdg = xdg
        for folder in (self.home, self.downloads):
            folder.mkdir(parents=True, exist_ok=True)
        # The Downloads folder is known to GLib only through this file.
        self.config.mkdir(parents=True, exist_ok=True)
        (self.config / "user-dirs.dirs").write_text('XDG_DOWNLOAD_DIR="$HOME/Downloads"\n')
        if site is not None:
            self._install_browser_recorder(site)

    @property
    def data_folder(self) -> Path:
        """Where the program keeps its web data."""
        return self.data / PRODUCT_NAME

    def env(self) -> dict:
        env = {"HOME": str(self.home)}
        if self.xdg:
            env.update(XDG_CONFIG_HOME=str(self.config), XDG_DATA_HOME=str(self.data),
                       XDG_CACHE_HOME=str(self.cache))
        return env

    def _install_browser_recorder(self, site: Site):
        script = self.root / "default-browser"
        script.write_text(
            f"#!{sys.executable}\n"
            "import sys, urllib.request\n"
            "opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))\n"
            "for url in sys.argv[1:]:\n"
            f"    opener.open(urllib.request.Request('http://127.0.0.1:{site.port}/__opened',"
            " data=url.encode(), method='POST'), timeout=10).read()\n"
        )
        script.chmod(0o755)
        applications = self.data / "applications"
        applications.mkdir(parents=True, exist_ok=True)
        (applications / "tovix-test-browser.desktop").write_text(
            "[Desktop Entry]\nType=Application\nName=Test browser\nNoDisplay=true\n"
            f"Exec={script} %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n"
        )
        (self.config / "mimeapps.list").write_text(
            "[Default Applications]\n"
            "x-scheme-handler/http=tovix-test-browser.desktop\n"
            "x-scheme-handler/https=tovix-test-browser.desktop\n"
        )

    def snapshot(self) -> dict[str, set[str]]:
        """What lies in the XDG data and cache folders, to tell later what the program added."""
        return {str(folder): set(os.listdir(folder)) if folder.is_dir() else set()
                for folder in (self.data, self.cache)}


class Program:
    """One run of a test program."""

    def __init__(self, session: Session, path: Path, home: Home, env: dict, args: Iterable[str] = ()):
        self.session = session
        self.home = home
        self.path = path
        self.stdout_path = session.dir / f"{path.name}-{session.next_run()}.stdout"
        self.stderr_path = self.stdout_path.with_suffix(".stderr")
        with open(self.stdout_path, "wb") as out, open(self.stderr_path, "wb") as err:
            self.proc = subprocess.Popen([*_DIE_WITH_PARENT, str(path), *args], env=env, cwd=home.home,
                                         stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                                         start_new_session=True)
        self.pid = self.proc.pid
        session._programs.append(self)

    @property
    def stdout(self) -> str:
        return self.stdout_path.read_text(errors="replace")

    @property
    def stderr(self) -> str:
        return self.stderr_path.read_text(errors="replace")

    def running(self) -> bool:
        return self.proc.poll() is None

    def windows(self) -> list[int]:
        """The program's shown top-level windows."""
        x = self.session.x
        return [w for w in x.client_windows() if x.window_pid(w) == self.pid]

    def wait_window(self, timeout: float = DEFAULT_TIMEOUT) -> int:
        found = wait_until(lambda: self.windows() or (not self.running() and "exited"), timeout)
        if not found or found == "exited":
            self.session.screenshot("no-window")
            state = f"exited with {self.proc.returncode}" if not self.running() else "still running"
            raise HarnessTimeout(f"{self.path.name} showed no window ({state}); stderr:\n{self.stderr}")
        return found[0]

    def wait_exit(self, timeout: float = DEFAULT_TIMEOUT) -> int:
        try:
            return self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.session.screenshot("no-exit")
            raise HarnessTimeout(f"{self.path.name} still runs after {timeout:.0f} s") from None

    def request_close(self, window: int | None = None):
        """Asks for the window to close as a user does: Alt+F4, which openbox turns into
        WM_DELETE_WINDOW."""
        window = window or self.wait_window()
        # On a busy machine the window manager now and then loses the key press (the program never
        # gets the request); it is pressed again while the window stays. A second request to a
        # window that is already closing changes nothing.
        gone = lambda: not self.running() or window not in self.windows()  # noqa: E731
        for attempt in range(3):
            try:
                self.session.activate(window)
            except RuntimeError:
                if attempt and gone():
                    return
                raise
            self.session.xdotool("key", "--clearmodifiers", "alt+F4")
            if wait_until(gone, 5):
                return

    def stop(self):
        stop_process(self.proc)


class Session(ScreenInput):
    """Everything one test needs: bus, display, window manager, site, and the programs it ran."""

    def __init__(self, name: str, site_port: int = 0):
        safe = "".join(c if c.isalnum() else "-" for c in name)[-60:]
        self.dir = Path(tempfile.mkdtemp(prefix=f"tovix-{safe}-"))
        self._programs: list[Program] = []
        self._runs = 0
        self._procs: list[subprocess.Popen] = []
        self.x: XConnection | None = None
        self.site: Site | None = None
        try:
            self.runtime_dir = self.dir / "runtime"
            self.runtime_dir.mkdir(mode=0o700)
            self._base_env = self._make_base_env()
            self._start_bus()
            self._start_display()
            self._start_window_manager()
            self.site = Site(site_port)
        except BaseException:
            self.close()
            raise

    def next_run(self) -> int:
        self._runs += 1
        return self._runs

    # Set-up ---------------------------------------------------------------------------------------

    def _make_base_env(self) -> dict:
        env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "LANG": "C.UTF-8",
            "NO_AT_BRIDGE": "1",
            "GDK_BACKEND": "x11",
            "WEBKIT_DISABLE_COMPOSITING_MODE": os.environ.get("WEBKIT_DISABLE_COMPOSITING_MODE", "1"),
            "XDG_RUNTIME_DIR": str(self.runtime_dir),
            "HOME": str(self.dir),
        }
        for name in ("USER", "LOGNAME"):
            if name in os.environ:
                env[name] = os.environ[name]
        # Debugging and sanitizer settings of the caller reach the program.
        for name, value in os.environ.items():
            if name.startswith(("ASAN_", "UBSAN_", "LSAN_", "G_DEBUG", "G_MESSAGES_DEBUG", "WEBKIT_")):
                env.setdefault(name, value)
        return env

    def _spawn(self, args: list[str], log: str, env: dict | None = None, **kwargs) -> subprocess.Popen:
        with open(self.dir / log, "wb") as out:
            proc = subprocess.Popen([*_DIE_WITH_PARENT, *args], env=env or self._base_env,
                                    stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT,
                                    start_new_session=True, **kwargs)
        self._procs.append(proc)
        return proc

    def _start_bus(self):
        address = f"unix:path={self.runtime_dir / 'bus'}"
        self._spawn(["dbus-daemon", "--session", "--nofork", "--nopidfile", f"--address={address}"],
                    "dbus.log")
        if not wait_until(lambda: (self.runtime_dir / "bus").exists(), 10):
            raise RuntimeError("the session bus did not start")
        self._base_env["DBUS_SESSION_BUS_ADDRESS"] = address

    def _start_display(self):
        read_end, write_end = os.pipe()
        try:
            self._spawn(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24",
                         "-nolisten", "tcp", "-noreset"], "xvfb.log", pass_fds=(write_end,))
        finally:
            os.close(write_end)
        number = b""
        deadline = time.monotonic() + 20
        try:
            while not number.endswith(b"\n"):
                left = deadline - time.monotonic()
                if left <= 0 or not select.select([read_end], [], [], left)[0]:
                    raise RuntimeError("Xvfb did not report its display")
                chunk = os.read(read_end, 16)
                if not chunk:
                    raise RuntimeError("Xvfb ended: " + (self.dir / "xvfb.log").read_text(errors="replace"))
                number += chunk
        finally:
            os.close(read_end)
        self.display = ":" + number.decode().strip()
        self._base_env["DISPLAY"] = self.display
        self.x = XConnection(self.display)

    def _start_window_manager(self):
        self._spawn(["openbox", "--sm-disable"], "openbox.log")

        # Openbox is ready once it has published its client list; waiting for that also keeps
        # its own first writing of the list out of the window watchers.
        def managing():
            check = self.x.cardinals(self.x.root, "_NET_SUPPORTING_WM_CHECK")
            return (bool(check) and self.x.text(check[0], "_NET_WM_NAME") is not None
                    and self.x.has_property(self.x.root, "_NET_CLIENT_LIST"))

        if not wait_until(managing, 20):
            log = (self.dir / "openbox.log").read_text(errors="replace")
            raise RuntimeError("openbox did not start: " + log)

    # Programs -------------------------------------------------------------------------------------

    def new_home(self, name: str | None = None, xdg: bool = True, browser_recorder: bool = True) -> Home:
        root = self.dir / (name or f"user-{len(list(self.dir.glob('user-*'))) + 1}")
        return Home(root, self.site if browser_recorder else None, xdg)

    def start_service(self, args: list[str], log: str) -> subprocess.Popen:
        """Starts a helper program on this session's display and bus; it ends with the session."""
        return self._spawn(args, log)

    def base_env(self) -> dict:
        """The environment of the display, the bus and the runtime folder, without a home."""
        return dict(self._base_env)

    def program_env(self, home: Home, extra: dict | None = None) -> dict:
        env = dict(self._base_env)
        env.update(home.env())
        env.update({
            "http_proxy": self.site.proxy, "HTTP_PROXY": self.site.proxy,
            "https_proxy": self.site.proxy, "HTTPS_PROXY": self.site.proxy,
            "no_proxy": "", "NO_PROXY": "",
        })
        for name, value in (extra or {}).items():
            if value is None:
                env.pop(name, None)
            else:
                env[name] = value
        return env

    def launch(self, program: str = "tovix_test", home: Home | None = None, env: dict | None = None,
               args: Iterable[str] = ()) -> Program:
        """Starts a test program (a name in TOVIX_TEST_BIN_DIR, or a path) for home (a new one by
        default). env adds variables; a value of None removes one."""
        home = home or self.new_home()
        return Program(self, program_path(program), home, self.program_env(home, env), args)

    def close(self):
        for program in self._programs:
            program.stop()
        if self.site:
            self.site.close()
        if self.x:
            self.x.close()
            self.x = None
        for proc in reversed(self._procs):
            stop_process(proc, grace=2.0)

    def describe(self) -> str:
        lines = [f"test folder: {self.dir}"]
        for program in self._programs:
            lines.append(f"--- {program.path.name} (pid {program.pid}, status {program.proc.returncode})"
                         f" stderr:\n{program.stderr[-4000:]}")
        return "\n".join(lines)


class DesktopTestCase(unittest.TestCase):
    """A test with its own Session; on failure it leaves a screenshot and the logs in its folder."""

    def setUp(self):
        self.session = Session(self.id())
        self.site = self.session.site
        self.addCleanup(self._end_session)

    def _has_failed(self) -> bool:
        # unittest records a failure in the result as soon as it happens (sub-tests included); the
        # outcome's own flag reads as a success inside every part of the test, cleanups too.
        result = getattr(getattr(self, "_outcome", None), "result", None)
        recorded = list(getattr(result, "failures", [])) + list(getattr(result, "errors", []))
        return any(test is self or getattr(test, "test_case", None) is self for test, _ in recorded)

    def _end_session(self):
        failed = self._has_failed()
        if failed:
            self.session.screenshot("failure")
            print("\n" + self.session.describe(), file=sys.stderr)
        self.session.close()
        if not failed and not os.environ.get("TOVIX_TEST_KEEP"):
            shutil.rmtree(self.session.dir, ignore_errors=True)

    def launch(self, program: str = "tovix_test", home: Home | None = None, env: dict | None = None,
               args: Iterable[str] = ()) -> Program:
        return self.session.launch(program, home, env, args)
