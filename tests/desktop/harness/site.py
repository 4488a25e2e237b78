"""The test site: one loopback HTTP server that is also the program's proxy."""

from __future__ import annotations

import json
import sys
import threading
import time
import urllib.parse
from dataclasses import dataclass, field
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from typing import Callable, Iterable

from .common import DEFAULT_TIMEOUT, HarnessTimeout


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
