"""The proxy of the real program: the page and the download command go through the same one, whether
it comes from the proxy variables (the upper-case one first) or, without any, from the desktop's
settings (GNOME's, here read from a key file)."""

import json
import os
import socket
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

import harness  # noqa: E402
from harness import ADMITTED_HOST, START_URL  # noqa: E402

APP = f"http://{ADMITTED_HOST}"
PROXY_VARIABLES = ("http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                   "no_proxy", "NO_PROXY")


class ProxyTest(harness.DesktopTestCase):
    def download_through_the_program(self, env: dict, home: harness.Home | None = None):
        """Opens the program, whose admitted page downloads a file with download_file once loaded;
        returns the requests of the start page, the page and the download, and the saved bytes."""
        served = os.urandom(64 * 1024)
        self.site.route(f"{APP}/files/data.bin", served, content_type="application/octet-stream")
        params = {"url": f"{APP}/files/data.bin", "filename": "data.bin"}
        self.site.page(f"{APP}/page.html", f"""
            window.__TOVIX__.invoke('download_file', {{params: {json.dumps(params)}}}).then(
                function (v) {{ report({{kind: 'reply', ok: true, value: v}}); }},
                function (e) {{ report({{kind: 'reply', ok: false, error: String(e)}}); }});""")
        self.site.page(START_URL, f"location.replace({json.dumps(APP + '/page.html')});")
        app = self.launch(home=home, env=env)
        app.wait_window()
        reply = self.site.wait_report_kind("reply")
        self.assertEqual(reply.data, {"kind": "reply", "ok": True, "value": None})
        saved = app.home.downloads / "data.bin"
        self.assertEqual(saved.read_bytes(), served)

        def first(url):
            return next(r for r in self.site.requests if r.url.split("?")[0] == url and r.method == "GET")
        return [first(url) for url in (START_URL, f"{APP}/page.html", f"{APP}/files/data.bin")]

    def test_without_proxy_variables_the_page_and_its_downloads_follow_the_desktops_settings(self):
        home = self.session.new_home()
        settings = home.config / "glib-2.0" / "settings"
        settings.mkdir(parents=True)
        (settings / "keyfile").write_text(
            "[system/proxy]\nmode='manual'\nignore-hosts=@as []\n"
            f"[system/proxy/http]\nhost='127.0.0.1'\nport={self.site.port}\n"
            f"[system/proxy/https]\nhost='127.0.0.1'\nport={self.site.port}\n")
        env = {name: None for name in PROXY_VARIABLES}
        env.update(GSETTINGS_BACKEND="keyfile", XDG_CURRENT_DESKTOP="GNOME", GIO_USE_PROXY_RESOLVER=None)
        # The test hosts have no address of their own: only the proxy reaches them.
        for request in self.download_through_the_program(env, home):
            self.assertTrue(request.proxied, request.url)

    def test_the_upper_case_variable_comes_first_for_the_page_and_its_downloads(self):
        # A port where nothing listens: whatever goes to http_proxy fails.
        unused = socket.socket()
        unused.bind(("127.0.0.1", 0))
        self.addCleanup(unused.close)
        dead = f"http://127.0.0.1:{unused.getsockname()[1]}"
        env = {"HTTP_PROXY": self.site.proxy, "http_proxy": dead}
        for request in self.download_through_the_program(env):
            self.assertTrue(request.proxied, request.url)


if __name__ == "__main__":
    unittest.main()
