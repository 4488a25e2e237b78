"""Where the tests and their programs are, the test program's documents, and waiting."""

from __future__ import annotations

import json
import os
import shutil
import time
import unittest
from pathlib import Path
from typing import Callable


# The folder of the desktop tests, above this package.
HERE = Path(__file__).resolve().parent.parent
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
