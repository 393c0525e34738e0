"""What the window benchmarks share: the loopback-only namespace with a D-Bus session and a
keyring, a private display, one window started through WebKitWebDriver with a fresh profile and
its start time, a bench page shown in the bare window and the steps it publishes, the memory of
its process tree, and the statistics of the figures.

Nothing here leaves loopback: WebKitWebDriver, the window and any server of a benchmark listen on
127.0.0.1 inside the namespace of scripts/netns-run.sh.
"""

import math
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", ".."))
sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.join(ROOT, "native", "tools", "invoke"))
import kelo_webdriver  # noqa: E402,F401  (re-exported for the drivers)


def in_namespace(script, argv):
    """Re-runs `script` inside the loopback-only namespace with a D-Bus session and a headless
    keyring (the host's secure store needs one), unless it already runs there."""
    me = [sys.executable, os.path.abspath(script), *argv]
    keyring = os.path.join(ROOT, "scripts", "with-keyring.sh")
    if os.environ.get("KELO_NETNS") != "1":
        runner = os.path.join(ROOT, "scripts", "netns-run.sh")
        os.execv(runner, [runner, "--", keyring, "--", *me])
    if not os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
        os.execv(keyring, [keyring, "--", *me])


class Display:
    """A private Xvfb with openbox, as the host's end-to-end runs have."""

    def __init__(self):
        number = 140
        while os.path.exists(f"/tmp/.X11-unix/X{number}") or os.path.exists(f"/tmp/.X{number}-lock"):
            number += 1
        quiet = {"stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL}
        self.xvfb = subprocess.Popen(
            ["Xvfb", f":{number}", "-screen", "0", "1920x1080x24", "-nolisten", "tcp"], **quiet)
        for _ in range(50):
            if os.path.exists(f"/tmp/.X11-unix/X{number}"):
                break
            time.sleep(0.1)
        os.environ["DISPLAY"] = f":{number}"
        self.openbox = subprocess.Popen(["openbox", "--sm-disable"], **quiet)
        time.sleep(0.5)

    def close(self):
        for process in (self.openbox, self.xvfb):
            process.terminate()
            try:
                process.wait(5)
            except subprocess.TimeoutExpired:
                process.kill()


# Starts the program under test: records its pid and the wall-clock time right before the exec
# (the pid stays), with a profile of its own and the benchmark's environment.
WRAPPER = """#!/bin/bash
{exports}
printf '%s %s\\n' "$$" "$EPOCHREALTIME" >{stamp}
exec {binary} {arguments} "$@"
"""


def shell_quote(text):
    return "'" + str(text).replace("'", "'\\''") + "'"


class Window:
    """One start of a window program through WebKitWebDriver, with a fresh profile."""

    def __init__(self, driver, binary, arguments=(), env=None, ready="document.readyState === "
                 "'complete'", timeout=30):
        self.work = tempfile.mkdtemp(prefix="kelo-bench-window.")
        stamp = os.path.join(self.work, "stamp")
        profile = {
            "HOME": os.path.join(self.work, "home"),
            "XDG_DATA_HOME": os.path.join(self.work, "data"),
            "XDG_CACHE_HOME": os.path.join(self.work, "cache"),
            "XDG_CONFIG_HOME": os.path.join(self.work, "config"),
        }
        os.makedirs(profile["HOME"])
        exports = "\n".join(f"export {name}={shell_quote(value)}"
                            for name, value in {**profile, **(env or {})}.items())
        wrapper = os.path.join(self.work, "start")
        with open(wrapper, "w", encoding="utf-8") as out:
            out.write(WRAPPER.format(exports=exports, stamp=shell_quote(stamp),
                                     binary=shell_quote(binary),
                                     arguments=" ".join(shell_quote(a) for a in arguments)))
        os.chmod(wrapper, 0o755)
        self.session = driver.session(wrapper)
        with open(stamp, encoding="utf-8") as started:
            pid, when = started.read().split()
        self.pid = int(pid)
        self.started_ms = float(when.replace(",", ".")) * 1000.0
        deadline = time.monotonic() + timeout
        while not self.session.execute(f"return {ready}"):
            if time.monotonic() > deadline:
                raise RuntimeError(f"{os.path.basename(binary)}: the page did not load")
            time.sleep(0.05)

    def page_times(self):
        """Milliseconds from the process start to: the navigation's start; the page's first
        script starting (its module script runs once the document is parsed and the script has
        arrived, whichever is later); DOMContentLoaded (that script has run); the load event."""
        marks = self.session.execute("""
          const nav = performance.getEntriesByType('navigation')[0];
          const script = performance.getEntriesByType('resource')
            .find((entry) => entry.initiatorType === 'script' || entry.name.endsWith('.js'));
          return { origin: performance.timeOrigin, parsed: nav.domInteractive,
                   arrived: script ? script.responseEnd : null,
                   ran: nav.domContentLoadedEventStart, loaded: nav.loadEventEnd };""")
        origin = marks["origin"] - self.started_ms
        starts = max(marks["parsed"], marks["arrived"] or 0)
        return {"navigation": origin, "script": origin + starts, "ran": origin + marks["ran"],
                "loaded": origin + marks["loaded"], "resource_timing": marks["arrived"] is not None}

    def memory(self):
        return tree_memory(self.pid)

    def close(self):
        self.session.close()
        # The session's end closes the browser; one that lingers is ended by its own pid.
        for _ in range(50):
            if not os.path.exists(f"/proc/{self.pid}") or _state(self.pid) == "Z":
                break
            time.sleep(0.1)
        else:
            try:
                os.kill(self.pid, 15)
            except ProcessLookupError:
                pass
        shutil.rmtree(self.work, ignore_errors=True)


# A step a bench page publishes on `window[page]`, its promise handed to WebDriver's `done`.
PAGE_STEP = r"""
const [page, step, argument, done] = arguments;
Promise.resolve(window[page][step](argument))
  .then(done, (failure) => done({ error: String(failure) }));
"""


def bare_page(driver, bare, dist, query, ready, timeout=30):
    """The bare window (bench/host) showing the built bench page in `dist` with `query`, once the
    script expression `ready` holds there."""
    window = Window(driver, os.path.abspath(bare), ["--dist", os.path.abspath(dist)])
    try:
        session = window.session
        driver.request("POST", f"/session/{session.id}/url",
                       {"url": f"bare://localhost/index.html?{query}"})
        deadline = time.monotonic() + timeout
        while not session.execute(f"return {ready}"):
            if time.monotonic() > deadline:
                raise RuntimeError(f"{query}: the bench page did not start")
            time.sleep(0.05)
    except BaseException:
        window.close()
        raise
    return window


def page_step(session, page, name, argument=None, timeout=120):
    """Runs the step `name` that the page publishes on `window[page]` and answers its result."""
    result = session.execute_async(PAGE_STEP, page, name, argument, timeout=timeout)
    if isinstance(result, dict) and "error" in result:
        raise RuntimeError(f"{name}: {result['error']}")
    return result


def window_memory(window, settle):
    """After `settle` seconds: the anonymous memory of the web process and the RSS of the
    window's process tree, kB."""
    time.sleep(settle)
    memory = window.memory()
    # A process name is cut to 15 characters: "WebKitWebProces".
    web = sum(kib for name, kib in memory["by_name"].items() if name.startswith("WebKitWebProc"))
    return {"webProcessKiB": web, "treeRssKiB": memory["rss"]}


def shut_down(window, driver, display, server):
    """Ends what a window benchmark started: its window (if it came up), WebKitWebDriver, the
    display, and the loopback server, which stops when its stdin closes."""
    if window is not None:
        window.close()
    driver.close()
    display.close()
    server.stdin.close()
    server.wait(10)


def _state(pid):
    try:
        with open(f"/proc/{pid}/stat", encoding="utf-8") as stat:
            return stat.read().rsplit(")", 1)[1].split()[0]
    except OSError:
        return "Z"


def _parents():
    parents = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat", encoding="utf-8") as stat:
                parents[int(entry)] = int(stat.read().rsplit(")", 1)[1].split()[1])
        except OSError:
            pass
    return parents


def tree_memory(root):
    """RSS, anonymous memory and PSS (kB) of `root` and all its descendants (the WebKit web,
    network and any sandbox helper processes), with the anonymous memory of each by name.

    RSS counts every resident page a process maps, so it does not move with what else runs on
    the machine. Anonymous memory (heaps, stacks, the JavaScript heap) is what the program
    allocated itself. PSS charges each process a share of the library pages it maps, a share
    that shrinks whenever other processes (another WebKit program, say) map the same libraries;
    so do the "private" file pages of USS, which is why neither leads here."""
    parents = _parents()
    tree, frontier = {root}, [root]
    while frontier:
        parent = frontier.pop()
        for pid, ppid in parents.items():
            if ppid == parent and pid not in tree:
                tree.add(pid)
                frontier.append(pid)
    wanted = ("Rss", "Pss", "Anonymous")
    total = {"rss": 0, "anonymous": 0, "pss": 0, "by_name": {}}
    for pid in tree:
        try:
            with open(f"/proc/{pid}/comm", encoding="utf-8") as comm:
                name = comm.read().strip()
            with open(f"/proc/{pid}/smaps_rollup", encoding="utf-8") as rollup:
                fields = {key: int(value.split()[0]) for key, value in
                          (line.split(":", 1) for line in rollup if ":" in line)
                          if key in wanted}
        except OSError:
            continue
        total["rss"] += fields.get("Rss", 0)
        total["anonymous"] += fields.get("Anonymous", 0)
        total["pss"] += fields.get("Pss", 0)
        total["by_name"][name] = total["by_name"].get(name, 0) + fields.get("Anonymous", 0)
    return total


def percentile(values, fraction):
    """The value below which `fraction` of `values` lie (nearest rank)."""
    ordered = sorted(values)
    if not ordered:
        return float("nan")
    rank = max(1, math.ceil(fraction * len(ordered)))
    return ordered[min(rank, len(ordered)) - 1]


def median(values):
    ordered = sorted(values)
    middle = len(ordered) // 2
    if len(ordered) % 2:
        return ordered[middle]
    return (ordered[middle - 1] + ordered[middle]) / 2
