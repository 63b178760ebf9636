"""The client's window on the test display, driven as a player and a window manager would: keys
held and released in the window (xdotool), the window resized or closed with the window
manager's close request (WM_DELETE_WINDOW), and screenshots of the part of it on the screen.

Wine maps the game's client area to one X window named after the window title, "game".
"""

import ctypes
import ctypes.util
import subprocess
import time

WINDOW_NAME = "game"
FIND_TIMEOUT_S = 60.0
XDOTOOL_TIMEOUT_S = 30.0
SCREENSHOT_TIMEOUT_S = 30.0
POLL_S = 0.25

X_CLIENT_MESSAGE = 33  # the ClientMessage event type
X_NO_EVENT_MASK = 0


def xdotool(*args) -> str:
    result = subprocess.run(["xdotool", *args], capture_output=True, text=True,
                            timeout=XDOTOOL_TIMEOUT_S)
    if result.returncode != 0:
        raise RuntimeError(f"xdotool {' '.join(args)} failed: {result.stderr.strip()}")
    return result.stdout


class Screenshot:
    """8-bit RGB pixels of a rectangle of the screen, addressed in that rectangle's coordinates."""

    def __init__(self, rgb: bytes, screen_width: int, left: int, top: int, width: int,
                 height: int):
        self.rgb, self.screen_width = rgb, screen_width
        self.left, self.top, self.width, self.height = left, top, width, height

    def pixel(self, x: int, y: int):
        at = ((self.top + y) * self.screen_width + self.left + x) * 3
        return tuple(self.rgb[at:at + 3])

    def share(self, colour, top: int, bottom: int, left=0, right=None, step=4, tolerance=2):
        """The share of the pixels of rows top..bottom (and columns left..right) within
        tolerance of colour, every step-th one."""
        right = self.width if right is None else right
        pixels = [self.pixel(x, y) for y in range(top, bottom, step) for x in range(left, right, step)]
        near = [p for p in pixels if all(abs(a - b) <= tolerance for a, b in zip(p, colour))]
        return len(near) / len(pixels)

    def first_row_below(self, colour, share=0.5, step=2):
        """The first row from the top in which less than share of the pixels have colour: where a
        picture with colour above its horizon has its horizon."""
        for y in range(0, self.height, step):
            if self.share(colour, y, y + 1, step=step) < share:
                return y
        return self.height


class GameWindow:
    def __init__(self, window_id: int):
        self.window_id = window_id

    @classmethod
    def find(cls, timeout_s=FIND_TIMEOUT_S) -> "GameWindow":
        """The one X window named "game"; waits while there is none (or, for a moment after an
        earlier run, more than one)."""
        deadline = time.monotonic() + timeout_s
        found = []
        while time.monotonic() < deadline:
            result = subprocess.run(["xdotool", "search", "--name", f"^{WINDOW_NAME}$"],
                                    capture_output=True, text=True, timeout=XDOTOOL_TIMEOUT_S)
            found = result.stdout.split()
            if len(found) == 1:
                return cls(int(found[0]))
            time.sleep(POLL_S)
        raise RuntimeError(f"expected one window named {WINDOW_NAME!r}, found {found}")

    def key_down(self, key: str) -> None:
        xdotool("keydown", "--window", str(self.window_id), key)

    def key_up(self, key: str) -> None:
        xdotool("keyup", "--window", str(self.window_id), key)

    def resize(self, width: int, height: int) -> None:
        """As a window manager resizes it: the X window (the client area) takes the new size."""
        xdotool("windowsize", str(self.window_id), str(width), str(height))

    def geometry(self):
        """(left, top, width, height) of the client area on the screen."""
        fields = dict(line.split("=", 1) for line in
                      xdotool("getwindowgeometry", "--shell", str(self.window_id)).split())
        return tuple(int(fields[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))

    def close(self) -> None:
        """What a window manager's close button sends: the WM_DELETE_WINDOW protocol message."""
        send_delete_window(self.window_id)

    def screenshot(self) -> Screenshot:
        """The window's client area, as far as it lies on the screen."""
        left, top, width, height = self.geometry()
        screen_width, screen_height = map(int, xdotool("getdisplaygeometry").split())
        rgb = subprocess.run(["import", "-window", "root", "-depth", "8", "rgb:-"], check=True,
                             capture_output=True, timeout=SCREENSHOT_TIMEOUT_S).stdout
        width = min(width, screen_width - left)
        height = min(height, screen_height - top)
        return Screenshot(rgb, screen_width, left, top, width, height)


class _XClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                ("data", ctypes.c_long * 5)]


class _XEvent(ctypes.Union):
    _fields_ = [("xclient", _XClientMessageEvent), ("pad", ctypes.c_long * 24)]


def _xlib():
    xlib = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    xlib.XInternAtom.restype = ctypes.c_ulong
    xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    xlib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                ctypes.POINTER(_XEvent)]
    xlib.XFlush.argtypes = [ctypes.c_void_p]
    xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
    return xlib


def send_delete_window(window_id: int) -> None:
    xlib = _xlib()
    display = xlib.XOpenDisplay(None)
    if not display:
        raise RuntimeError("cannot open the X display")
    try:
        event = _XEvent()
        event.xclient.type = X_CLIENT_MESSAGE
        event.xclient.window = window_id
        event.xclient.message_type = xlib.XInternAtom(display, b"WM_PROTOCOLS", 0)
        event.xclient.format = 32
        event.xclient.data[0] = xlib.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
        event.xclient.data[1] = 0  # CurrentTime
        if not xlib.XSendEvent(display, window_id, 0, X_NO_EVENT_MASK, ctypes.byref(event)):
            raise RuntimeError("the close request could not be sent")
        xlib.XFlush(display)
    finally:
        xlib.XCloseDisplay(display)
