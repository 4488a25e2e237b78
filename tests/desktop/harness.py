"""Harness of the desktop tests: the real program on a private X display, talking to a test site.

Every test gets a Session of its own: a private session bus, an Xvfb display with openbox managing
it, and one threaded HTTP server on 127.0.0.1 that is both the site and the program's HTTP proxy,
so that any host name (start.tovix.test, app.tovix.test, ...) is answered by routes the test
registers and nothing leaves the loopback interface. Pages report what they saw by posting JSON to
"/__report" on their own origin; tests wait for reports with a predicate. The program runs with a
fresh HOME and XDG folders and a recorder registered as the default browser.

Only the Python standard library is used. X window properties are read through libX11 with ctypes
(libX11 is always there, GTK needs it); input goes through xdotool, screenshots through ImageMagick.

Environment:
  TOVIX_TEST_BIN_DIR  folder of the test programs (tovix_test and its broken variants)
  TOVIX_TEST_TIMEOUT  seconds a wait may take before it fails (default 30)
  TOVIX_TEST_KEEP     keep each test's temporary folder even when the test passed
  WEBKIT_DISABLE_COMPOSITING_MODE  passed on when set; otherwise 1 (software rendering)
"""

from __future__ import annotations

import ctypes
import ctypes.util
import json
import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.parse
from dataclasses import dataclass, field
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path
from typing import Callable, Iterable

HERE = Path(__file__).resolve().parent
CONFIG_DIR = HERE / "config"
REPO_ROOT = HERE.parent.parent

DEFAULT_TIMEOUT = float(os.environ.get("TOVIX_TEST_TIMEOUT", "30"))


def _load_json(path: Path) -> dict:
    with open(path, encoding="utf-8") as f:
        return json.load(f)


# The documents of the tovix_test program, so that tests take their expectations from them.
WRAPPER_CONFIG = _load_json(CONFIG_DIR / "dorv.json")
SHELL_CONFIG = _load_json(CONFIG_DIR / "shell.json")
WINDOW_CONFIG = WRAPPER_CONFIG["windows"][0]
START_URL = WINDOW_CONFIG["url"]
USER_AGENT = WRAPPER_CONFIG["user_agent"]["windows"]
PRODUCT_NAME = SHELL_CONFIG["package"]["productName"]
ADMITTED_HOST = SHELL_CONFIG["dorvshell"]["security"]["remoteAccess"][0]["domain"]

# Included by test pages: report(data) posts data to the site; errors of the page are reported too.
REPORT_JS = """
window.report = function (data) {
    return fetch('/__report', {method: 'POST', body: JSON.stringify(data), keepalive: true});
};
window.addEventListener('error', function (e) {
    report({kind: 'page-error', message: String(e.message), source: String(e.filename), line: e.lineno});
});
"""


def page_html(script: str = "", body: str = "", head: str = "") -> str:
    """A page that defines report() before its own script runs."""
    return (
        "<!doctype html>\n<html><head><meta charset=\"utf-8\"><title>tovix test</title>\n"
        f"<script>{REPORT_JS}</script>\n{head}</head>\n<body>{body}\n<script>{script}</script>\n"
        "</body></html>\n"
    )


def program_path(name: str = "tovix_test") -> Path:
    if "/" in name:
        return Path(name)
    bin_dir = os.environ.get("TOVIX_TEST_BIN_DIR")
    folder = Path(bin_dir) if bin_dir else REPO_ROOT / "build" / "tests" / "desktop"
    path = folder / name
    if not os.access(path, os.X_OK):
        raise FileNotFoundError(
            f"test program {path} is missing: build it first, or point TOVIX_TEST_BIN_DIR at its folder"
        )
    return path


# Children get SIGKILL when this process dies, so that a test killed on its timeout leaves no
# display, bus or program behind. setpriv execs the command, which keeps its pid.
_DIE_WITH_PARENT = ["setpriv", "--pdeathsig", "KILL", "--"] if shutil.which("setpriv") else []


def wait_until(predicate: Callable[[], object], timeout: float, interval: float = 0.05):
    """Polls predicate until it returns something true; returns that, or None on timeout."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() >= deadline:
            return None
        time.sleep(interval)


class HarnessTimeout(AssertionError):
    """A wait of the harness ran out; an AssertionError so that unittest counts it as a failure."""


# --------------------------------------------------------------------------------------------------
# X11 through libX11


class _XPropertyEvent(ctypes.Structure):
    _fields_ = [
        ("type", ctypes.c_int),
        ("serial", ctypes.c_ulong),
        ("send_event", ctypes.c_int),
        ("display", ctypes.c_void_p),
        ("window", ctypes.c_ulong),
        ("atom", ctypes.c_ulong),
        ("time", ctypes.c_ulong),
        ("state", ctypes.c_int),
    ]


class _XEvent(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("xproperty", _XPropertyEvent), ("pad", ctypes.c_long * 24)]


_PROPERTY_NOTIFY = 28
_PROPERTY_CHANGE_MASK = 1 << 22
_X_ERROR_HANDLER_TYPE = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
_xlib = None
_x_error_handler = None


def _libx11():
    global _xlib, _x_error_handler
    if _xlib is None:
        lib = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        lib.XOpenDisplay.restype = ctypes.c_void_p
        lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        lib.XCloseDisplay.argtypes = [ctypes.c_void_p]
        lib.XDefaultRootWindow.restype = ctypes.c_ulong
        lib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        lib.XInternAtom.restype = ctypes.c_ulong
        lib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        lib.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
        lib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        lib.XPending.argtypes = [ctypes.c_void_p]
        lib.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(_XEvent)]
        lib.XFree.argtypes = [ctypes.c_void_p]
        lib.XTranslateCoordinates.argtypes = [
            ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
            ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong),
        ]
        lib.XGetWindowProperty.argtypes = [
            ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long,
            ctypes.c_int, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
            ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong),
            ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_void_p),
        ]
        # A window can go away between listing it and reading its properties; Xlib's default
        # handler would then end this process.
        _x_error_handler = _X_ERROR_HANDLER_TYPE(lambda display, event: 0)
        lib.XSetErrorHandler.argtypes = [_X_ERROR_HANDLER_TYPE]
        lib.XSetErrorHandler(_x_error_handler)
        _xlib = lib
    return _xlib


class XConnection:
    """One connection to an X display, used from one thread."""

    def __init__(self, display_name: str):
        self._x = _libx11()
        self._dpy = self._x.XOpenDisplay(display_name.encode())
        if not self._dpy:
            raise RuntimeError(f"cannot open X display {display_name}")
        self.root = self._x.XDefaultRootWindow(self._dpy)
        self._atoms: dict[str, int] = {}

    def close(self):
        if self._dpy:
            self._x.XCloseDisplay(self._dpy)
            self._dpy = None

    def atom(self, name: str) -> int:
        if name not in self._atoms:
            self._atoms[name] = self._x.XInternAtom(self._dpy, name.encode(), 0)
        return self._atoms[name]

    def _property(self, window: int, name: str, exists_only: bool = False):
        actual_type = ctypes.c_ulong()
        actual_format = ctypes.c_int()
        count = ctypes.c_ulong()
        after = ctypes.c_ulong()
        data = ctypes.c_void_p()
        status = self._x.XGetWindowProperty(
            self._dpy, window, self.atom(name), 0, 1 << 20, 0, 0, ctypes.byref(actual_type),
            ctypes.byref(actual_format), ctypes.byref(count), ctypes.byref(after), ctypes.byref(data),
        )
        if exists_only:
            if data.value:
                self._x.XFree(data)
            return status == 0 and actual_type.value != 0
        if status != 0 or not data.value:
            return None
        try:
            if actual_format.value == 32:
                return list((ctypes.c_ulong * count.value).from_address(data.value))
            if actual_format.value == 8:
                return ctypes.string_at(data.value, count.value)
            return None
        finally:
            self._x.XFree(data)

    def root_position(self, window: int) -> tuple[int, int]:
        """Where the window's top-left corner lies on the screen, as the X server knows it."""
        x, y, child = ctypes.c_int(), ctypes.c_int(), ctypes.c_ulong()
        self._x.XTranslateCoordinates(self._dpy, window, self.root, 0, 0, ctypes.byref(x), ctypes.byref(y),
                                      ctypes.byref(child))
        return x.value, y.value

    def has_property(self, window: int, name: str) -> bool:
        return self._property(window, name, exists_only=True)

    def cardinals(self, window: int, name: str) -> list[int] | None:
        value = self._property(window, name)
        return value if isinstance(value, list) else None

    def text(self, window: int, name: str) -> str | None:
        value = self._property(window, name)
        return value.decode("utf-8", "replace") if isinstance(value, bytes) else None

    def client_windows(self) -> list[int]:
        """The top-level windows that the window manager manages, that is the shown ones."""
        return self.cardinals(self.root, "_NET_CLIENT_LIST") or []

    def window_pid(self, window: int) -> int | None:
        value = self.cardinals(window, "_NET_WM_PID")
        return value[0] if value else None

    def watch_root_properties(self):
        self._x.XSelectInput(self._dpy, self.root, _PROPERTY_CHANGE_MASK)
        self._x.XSync(self._dpy, 0)

    def drain_property_changes(self) -> list[int]:
        """The atoms of the root window's properties changed since the last call."""
        self._x.XSync(self._dpy, 0)
        changed = []
        event = _XEvent()
        while self._x.XPending(self._dpy):
            self._x.XNextEvent(self._dpy, ctypes.byref(event))
            if event.type == _PROPERTY_NOTIFY and event.xproperty.window == self.root:
                changed.append(event.xproperty.atom)
        return changed


class WindowWatcher:
    """Notices every window that the window manager takes on while it watches, however briefly."""

    def __init__(self, display_name: str):
        self._x = XConnection(display_name)
        self._x.watch_root_properties()
        self._client_list = self._x.atom("_NET_CLIENT_LIST")
        self._initial = set(self._x.client_windows())
        self.changes = 0

    def poll(self) -> bool:
        """True when a window was managed since the watch began."""
        self.changes += self._x.drain_property_changes().count(self._client_list)
        return self.changes > 0 or bool(set(self._x.client_windows()) - self._initial)

    def close(self):
        self._x.close()


# --------------------------------------------------------------------------------------------------
# Processes


def _children_of() -> dict[int, list[int]]:
    children: dict[int, list[int]] = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat", encoding="utf-8", errors="replace") as f:
                stat = f.read()
        except OSError:
            continue
        # The command name may hold spaces and parentheses; the fields after it may not.
        ppid = int(stat[stat.rindex(")") + 2 :].split()[1])
        children.setdefault(ppid, []).append(int(entry))
    return children


def process_tree(pid: int) -> list[int]:
    """pid and all its living descendants."""
    children = _children_of()
    tree, todo = [], [pid]
    while todo:
        current = todo.pop()
        tree.append(current)
        todo.extend(children.get(current, []))
    return tree


def stop_process(proc: subprocess.Popen, grace: float = 3.0):
    """Ends a process started in a session of its own, with its process group and descendants."""
    if proc.poll() is None:
        leftovers = process_tree(proc.pid)
    else:
        leftovers = []
    for sig in (signal.SIGTERM, signal.SIGKILL):
        if proc.poll() is None:
            try:
                os.killpg(proc.pid, sig)
            except ProcessLookupError:
                pass
        for pid in leftovers:
            try:
                os.kill(pid, sig)
            except ProcessLookupError:
                pass
        try:
            proc.wait(timeout=grace)
            break
        except subprocess.TimeoutExpired:
            continue
    # A group can outlive its leader (the web view's helper processes).
    try:
        os.killpg(proc.pid, signal.SIGKILL)
    except (ProcessLookupError, PermissionError):
        pass


# --------------------------------------------------------------------------------------------------
# The test site


@dataclass
class Request:
    method: str
    host: str
    path: str
    query: str
    headers: dict  # lower-case names
    body: bytes
    proxied: bool  # asked for as an absolute address, that is through the proxy
    raw: BaseHTTPRequestHandler | None = field(default=None, repr=False)
    at: float = field(default_factory=time.monotonic)  # when it was received (time.monotonic)

    @property
    def url(self) -> str:
        return f"http://{self.host}{self.path}" + (f"?{self.query}" if self.query else "")

    @property
    def user_agent(self) -> str | None:
        return self.headers.get("user-agent")


@dataclass
class Response:
    status: int = 200
    body: bytes | Iterable[bytes] = b""
    headers: dict = field(default_factory=dict)


@dataclass
class Report:
    host: str
    data: object

    def get(self, key, default=None):
        return self.data.get(key, default) if isinstance(self.data, dict) else default


class Site:
    """The HTTP server that answers for every host. Routes are keyed by host and path."""

    def __init__(self, port: int = 0):
        self._lock = threading.Condition()
        self._routes: dict[tuple[str, str], Callable[[Request], Response | None]] = {}
        self.requests: list[Request] = []
        self.reports: list[Report] = []
        self.opened_urls: list[str] = []
        site = self

        class Handler(BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def _any(self):
                site._serve(self)

            do_GET = do_POST = do_HEAD = do_PUT = do_DELETE = do_OPTIONS = do_PATCH = _any

            def do_CONNECT(self):
                # No tunnels: a test must not reach anything beyond this server.
                site._record(Request("CONNECT", self.path, "", "", _headers(self), b"", True))
                self.send_response(502)
                self.send_header("Content-Length", "0")
                self.end_headers()

        self._server = ThreadingHTTPServer(("127.0.0.1", port), Handler)
        self._server.daemon_threads = True
        self._server.block_on_close = False
        self.port = self._server.server_address[1]
        self.proxy = f"http://127.0.0.1:{self.port}"
        self._thread = threading.Thread(target=self._server.serve_forever, daemon=True)
        self._thread.start()

    def close(self):
        self._server.shutdown()
        self._server.server_close()

    # Routes ---------------------------------------------------------------------------------------

    def route(self, url: str, body: bytes | str = b"", status: int = 200, headers: dict | None = None,
              content_type: str | None = None, handler: Callable[[Request], Response | None] | None = None):
        """Answers GET and the like for url (scheme and query ignored) with a fixed response, or
        hands the request to handler, which returns a Response or writes one itself through
        request.raw and returns None."""
        parts = urllib.parse.urlsplit(url)
        key = (parts.hostname or "", parts.path or "/")
        if handler is None:
            data = body.encode() if isinstance(body, str) else body
            all_headers = dict(headers or {})
            if content_type:
                all_headers["Content-Type"] = content_type
            handler = lambda request: Response(status, data, all_headers)  # noqa: E731
        with self._lock:
            self._routes[key] = handler

    def page(self, url: str, script: str = "", body: str = "", head: str = ""):
        self.route(url, page_html(script, body, head), content_type="text/html; charset=utf-8")

    # Waiting --------------------------------------------------------------------------------------

    def _wait(self, items: list, predicate, timeout: float, what: str):
        deadline = time.monotonic() + timeout
        with self._lock:
            while True:
                for item in items:
                    if predicate(item):
                        return item
                left = deadline - time.monotonic()
                if left <= 0:
                    raise HarnessTimeout(
                        f"no {what} after {timeout:.0f} s; reports so far: {self.reports!r}; "
                        f"requests so far: {[f'{r.method} {r.url}' for r in self.requests]!r}"
                    )
                self._lock.wait(left)

    def wait_report(self, predicate: Callable[[Report], bool] = lambda r: True,
                    timeout: float = DEFAULT_TIMEOUT, what: str = "matching report") -> Report:
        return self._wait(self.reports, predicate, timeout, what)

    def wait_report_kind(self, kind: str, timeout: float = DEFAULT_TIMEOUT) -> Report:
        return self.wait_report(lambda r: r.get("kind") == kind, timeout, f"report of kind {kind!r}")

    def wait_request(self, predicate: Callable[[Request], bool], timeout: float = DEFAULT_TIMEOUT,
                     what: str = "matching request") -> Request:
        return self._wait(self.requests, predicate, timeout, what)

    def wait_opened(self, predicate: Callable[[str], bool] = lambda u: True,
                    timeout: float = DEFAULT_TIMEOUT) -> str:
        return self._wait(self.opened_urls, predicate, timeout, "address opened in the default browser")

    def requests_to(self, host: str) -> list[Request]:
        with self._lock:
            return [r for r in self.requests if r.host == host]

    # Serving --------------------------------------------------------------------------------------

    def _record(self, request: Request):
        with self._lock:
            self.requests.append(request)
            self._lock.notify_all()

    def _serve(self, h: BaseHTTPRequestHandler):
        target = h.path
        proxied = target.startswith(("http://", "https://"))
        if proxied:
            parts = urllib.parse.urlsplit(target)
            host = parts.hostname or ""
        else:
            parts = urllib.parse.urlsplit("http://placeholder" + target)
            host = (h.headers.get("Host") or "").rsplit(":", 1)[0]
            if host.startswith("["):
                host = host.strip("[]")
        length = int(h.headers.get("Content-Length") or 0)
        body = h.rfile.read(length) if length else b""
        request = Request(h.command, host, parts.path or "/", parts.query, _headers(h), body, proxied, h)
        self._record(request)

        if parts.path == "/__report":
            response = self._take_report(request)
        elif parts.path == "/__opened" and host == "127.0.0.1":
            with self._lock:
                self.opened_urls.append(body.decode("utf-8", "replace"))
                self._lock.notify_all()
            response = Response(204)
        else:
            with self._lock:
                handler = self._routes.get((host, request.path))
            if handler is None:
                response = Response(404, b"not found", {"Content-Type": "text/plain"})
            else:
                try:
                    response = handler(request)
                except Exception as error:  # the test sees the failure as a 500 and in the log
                    print(f"harness: handler for {request.url} failed: {error!r}", file=sys.stderr)
                    response = Response(500, repr(error).encode())
        if response is not None:
            _write_response(h, response)

    def _take_report(self, request: Request) -> Response:
        cors = {"Access-Control-Allow-Origin": "*", "Access-Control-Allow-Headers": "*"}
        if request.method == "OPTIONS":
            return Response(204, b"", cors)
        text = request.body.decode("utf-8", "replace")
        if not text and request.query:
            text = urllib.parse.parse_qs(request.query).get("data", [""])[0]
        try:
            data = json.loads(text)
        except ValueError:
            data = text
        with self._lock:
            self.reports.append(Report(request.host, data))
            self._lock.notify_all()
        return Response(204, b"", cors)


def _headers(h: BaseHTTPRequestHandler) -> dict:
    return {name.lower(): value for name, value in h.headers.items()}


def _write_response(h: BaseHTTPRequestHandler, response: Response):
    h.send_response(response.status)
    names = {name.lower() for name in response.headers}
    for name, value in response.headers.items():
        h.send_header(name, str(value))
    if isinstance(response.body, (bytes, bytearray)):
        if "content-length" not in names:
            h.send_header("Content-Length", str(len(response.body)))
        h.end_headers()
        if h.command != "HEAD":
            h.wfile.write(response.body)
        return
    # A streamed body: with a Content-Length it goes as it is, without one the connection ends it.
    if "content-length" not in names:
        h.send_header("Connection", "close")
        h.close_connection = True
    h.end_headers()
    if h.command == "HEAD":
        return
    for chunk in response.body:
        h.wfile.write(chunk)
        h.wfile.flush()


# --------------------------------------------------------------------------------------------------
# Homes, the program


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


class Session:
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

    # Input and the screen -------------------------------------------------------------------------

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
