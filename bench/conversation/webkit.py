#!/usr/bin/python3
"""The conversation bench in WebKitGTK: the bench page in the bare window (bench/host), driven by
WebKitWebDriver, a fresh window per load, the conversation and its floors taking turns.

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

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", ".."))
sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.join(ROOT, "bench", "host"))
import window_bench as wb  # noqa: E402

def parse():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bare", required=True, help="kelo-bench-bare-window")
    parser.add_argument("--dist", required=True, help="the built bench page")
    parser.add_argument("--rounds", type=int, default=2, help="loads of each view")
    parser.add_argument("--limit", type=int, default=90_000, help="ms a scroll may take")
    parser.add_argument("--views", default="conversation,flat,plain",
                        help="the page's views, taking turns")
    parser.add_argument("--settle", type=float, default=2.0, help="seconds before the memory")
    return parser.parse_args()


def measure(driver, options, view):
    window = wb.bare_page(driver, options.bare, options.dist, f"view={view}",
                          "!!(window.keloBench || window.keloBenchStartFailure)")
    try:
        session = window.session
        failure = session.execute("return window.keloBenchStartFailure || null")
        if failure:
            raise RuntimeError(f"{view}: the bench page did not start: {failure}")
        load = {"firstPaintMs": step(session, "firstPaint")}
        load["scroll"] = step(session, "scroll", options.limit,
                              timeout=options.limit / 1000 + 120)
        load["newMessageMs"] = step(session, "newMessage")
        load["domNodes"] = session.execute("return window.keloBench.domNodes()")
        load.update(wb.window_memory(window, options.settle))
        return load
    finally:
        window.close()


def step(session, name, argument=None, timeout=120):
    return wb.page_step(session, "keloBench", name, argument, timeout)


def main():
    options = parse()
    wb.in_namespace(__file__, sys.argv[1:])
    display = wb.Display()
    driver = wb.kelo_webdriver.Driver()
    try:
        for round_number in range(options.rounds):
            for view in options.views.split(","):
                load = measure(driver, options, view)
                print(json.dumps({"view": view, "round": round_number, "load": load}), flush=True)
    finally:
        driver.close()
        display.close()


if __name__ == "__main__":
    main()
