"""X11 through libX11 (ctypes): window properties and their changes."""

from __future__ import annotations

import ctypes
import ctypes.util
import time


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
