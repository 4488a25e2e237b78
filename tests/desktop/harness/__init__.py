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

from .common import (ADMITTED_HOST, CONFIG_DIR, DEFAULT_TIMEOUT, HERE, PRODUCT_NAME, REPO_ROOT, SHELL_CONFIG,
                     START_URL, USER_AGENT, WINDOW_CONFIG, WRAPPER_CONFIG, HarnessTimeout, program_path,
                     wait_until)
from .input import ScreenInput
from .processes import (cpu_seconds, memory_and_threads, process_tree, smaps_rollup, status_number, stop_process,
                        thread_names)
from .session import DesktopTestCase, Home, Program, Session
from .site import REPORT_JS, Report, Request, Response, Site, page_html
from .x11 import WindowWatcher, XConnection
