"""The desktop around the window, as a person's mouse and keyboard and other programs meet it:
X input events through xdotool, the window's place on the screen, a drag of it by the pointer,
and the lines a helper program prints."""

import subprocess
import threading

from host_case import scaled, wait_until


def xdotool(*args):
    """An X input event or a window step, as a person's mouse and keyboard send them."""
    subprocess.run(["xdotool", *args], check=True, timeout=scaled(10))


def main_window():
    """The X window of the window `main` (by its title)."""
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^kelo chat$"],
                           capture_output=True, text=True, check=True, timeout=scaled(10))
    return found.stdout.split()[0]


def pointer():
    """Where the pointer is on the screen."""
    shown = subprocess.run(["xdotool", "getmouselocation", "--shell"], capture_output=True,
                           text=True, check=True, timeout=scaled(10)).stdout
    place = dict(line.split("=", 1) for line in shown.split())
    return int(place["X"]), int(place["Y"])


def drag_window(session, window, start, by):
    """Presses at `start` (window pixels), drags the pointer by `by` and lets go; the window's
    place once it has followed the pointer and stays. The move starts when the page has asked
    the host for it, however late: the pointer holds on at its end until the window has
    followed, and the button is let go only then (a move asked for after the release never
    starts). The pointer moves in screen pixels, which a moving window does not shift."""
    before = session.window_rect()
    xdotool("mousemove", "--window", window, str(start[0]), str(start[1]))
    x, y = pointer()
    xdotool("mousedown", "1")
    for step in range(1, 11):
        xdotool("mousemove", str(x + by[0] * step // 10), str(y + by[1] * step // 10))
    nudge = iter(range(1_000_000))

    def followed():
        # A small motion at the end: the move, once started, places the window by it.
        xdotool("mousemove", str(x + by[0] + next(nudge) % 2), str(y + by[1]))
        now = session.window_rect()
        return now["x"] - before["x"] > by[0] // 2 and now["y"] - before["y"] > by[1] // 2

    try:
        wait_until(followed, 10, "the window to follow the drag")
    finally:
        xdotool("mouseup", "1")
    reads = [session.window_rect()]

    def settled():
        reads.append(session.window_rect())
        return reads[-1] if reads[-1] == reads[-2] else None

    return wait_until(settled, 10, "the window to settle")


class LineReader:
    """The lines a child process prints, read on a thread of their own, to wait for."""

    def __init__(self, stream):
        self.lines = []
        self._thread = threading.Thread(target=self._read, args=(stream,), daemon=True)
        self._thread.start()

    def _read(self, stream):
        for line in stream:
            self.lines.append(line.strip())

    def wait_for(self, line, seconds=20):
        wait_until(lambda: line in self.lines, seconds, f"{line!r} from the child")
