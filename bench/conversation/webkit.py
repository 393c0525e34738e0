#!/usr/bin/python3
"""The conversation bench in WebKitGTK: the bench page in the bare window (bench/host), driven by
WebKitWebDriver, a fresh window per load, the conversation and its plain rows taking turns.

  webkit.py --bare BARE_WINDOW --dist BUILT_PAGE [--rounds N] [--limit MS]

Each load opens the page with its view, runs the steps the page publishes (the first paint, the
scroll to the oldest message, a new message), then reads the document's size and, after a pause,
the memory of the window's processes. Prints one JSON line per load on stdout. Runs inside the
loopback-only namespace; bench/conversation/run.sh starts it.
"""

import argparse
import json
import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", ".."))
sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.join(ROOT, "bench", "host"))
import window_bench as wb  # noqa: E402

# A step of the page, its promise handed to WebDriver's `done`.
STEP = r"""
const [step, argument, done] = arguments;
Promise.resolve(window.keloBench[step](argument))
  .then(done, (failure) => done({ error: String(failure) }));
"""


def parse():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bare", required=True, help="kelo-bench-bare-window")
    parser.add_argument("--dist", required=True, help="the built bench page")
    parser.add_argument("--rounds", type=int, default=2, help="loads of each view")
    parser.add_argument("--limit", type=int, default=90_000, help="ms a scroll may take")
    parser.add_argument("--settle", type=float, default=2.0, help="seconds before the memory")
    return parser.parse_args()


def step(session, name, argument=None, timeout=120):
    result = session.execute_async(STEP, name, argument, timeout=timeout)
    if isinstance(result, dict) and "error" in result:
        raise RuntimeError(f"{name}: {result['error']}")
    return result


def measure(driver, options, view):
    window = wb.Window(driver, os.path.abspath(options.bare),
                       ["--dist", os.path.abspath(options.dist)])
    try:
        session = window.session
        driver.request("POST", f"/session/{session.id}/url",
                       {"url": f"bare://localhost/index.html?view={view}"})
        deadline = time.monotonic() + 30
        while not session.execute("return !!window.keloBench"):
            if time.monotonic() > deadline:
                raise RuntimeError(f"{view}: the bench page did not start")
            time.sleep(0.05)
        load = {"firstPaintMs": step(session, "firstPaint")}
        load["scroll"] = step(session, "scroll", options.limit,
                              timeout=options.limit / 1000 + 120)
        load["newMessageMs"] = step(session, "newMessage")
        load["domNodes"] = session.execute("return window.keloBench.domNodes()")
        time.sleep(options.settle)
        memory = window.memory()
        # A process name is cut to 15 characters: "WebKitWebProces".
        load["webProcessKiB"] = sum(kib for name, kib in memory["by_name"].items()
                                    if name.startswith("WebKitWebProc"))
        load["treeRssKiB"] = memory["rss"]
        return load
    finally:
        window.close()


def main():
    options = parse()
    wb.in_namespace(__file__, sys.argv[1:])
    display = wb.Display()
    driver = wb.kelo_webdriver.Driver()
    try:
        for round_number in range(options.rounds):
            for view in ["conversation", "plain"]:
                load = measure(driver, options, view)
                print(json.dumps({"view": view, "round": round_number, "load": load}), flush=True)
    finally:
        driver.close()
        display.close()


if __name__ == "__main__":
    main()
