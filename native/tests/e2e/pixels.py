"""The colours the window shows, read through GDK: a pixel of the view's screenshot, and the
screen's own pixels where the window is, sampled while a host starts (before its page has run,
only the screen knows what the window shows)."""

import os
import subprocess
import threading

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("GdkPixbuf", "2.0")
from gi.repository import Gdk, GdkPixbuf  # noqa: E402

from host_case import SCREENSHOTS, scaled, screenshot  # noqa: E402

# A dark theme's colours stay below this in every channel; a light one's are far above it.
DARK_LIMIT = 0x60


def is_dark(colour):
    return max(colour) < DARK_LIMIT


def _colour_at(pixbuf, x, y):
    channels = pixbuf.get_n_channels()
    offset = y * pixbuf.get_rowstride() + x * channels
    return tuple(pixbuf.get_pixels()[offset:offset + 3])


def view_colour(session, name, x, y):
    """The colour at the page's CSS pixel (x, y) of a screenshot of the view, saved as `name`."""
    screenshot(session, name)
    ratio = session.execute("return window.devicePixelRatio")
    pixbuf = GdkPixbuf.Pixbuf.new_from_file(os.path.join(SCREENSHOTS, name + ".png"))
    return _colour_at(pixbuf, round(x * ratio), round(y * ratio))


def _window_geometry():
    """The visible main window's place and size on the screen, or None while it is not mapped."""
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^kelo chat$"],
                           capture_output=True, text=True, timeout=scaled(10))
    if found.returncode != 0 or not found.stdout.split():
        return None
    shown = subprocess.run(["xdotool", "getwindowgeometry", "--shell", found.stdout.split()[0]],
                           capture_output=True, text=True, timeout=scaled(10))
    if shown.returncode != 0:
        return None
    place = dict(line.split("=", 1) for line in shown.stdout.split())
    return int(place["X"]), int(place["Y"]), int(place["WIDTH"]), int(place["HEIGHT"])


class WindowSampler:
    """Reads a small square at the left edge of the main window, half way down, over and over
    on a thread of its own until stopped: what the window showed from the moment it was mapped.
    Only squares of one colour count, so that the screen under a window not yet drawn (the X
    root's stipple) is never taken for a frame of it."""

    SIZE = 6

    def __init__(self):
        self.colours = []
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def _run(self):
        root = Gdk.get_default_root_window()
        place = None
        # Paced, not waiting for anything: each pass is one more look at the screen.
        while not self._stop.wait(0.02):
            place = place or _window_geometry()
            if place is not None:
                self._look(root, place)

    def _look(self, root, place):
        x, y, _width, height = place
        block = Gdk.pixbuf_get_from_window(root, x + 12, y + height // 2, self.SIZE, self.SIZE)
        if block is None:
            return
        colours = {_colour_at(block, dx, dy) for dx in range(self.SIZE) for dy in range(self.SIZE)}
        if len(colours) == 1:
            self.colours.append(colours.pop())

    def stop(self):
        self._stop.set()
        self._thread.join(scaled(10))
        return self.colours
