#!/usr/bin/python3
"""The chat list bench in WebKitGTK: the bench page in the bare window (bench/host), driven by
WebKitWebDriver, a fresh window per load, the list and its floor taking turns.

  webkit.py --bare BARE_WINDOW --dist BUILT_PAGE [--loads N] [--speed PX_PER_S] [--moves N]

Each load opens the page with its mode, runs the steps the page publishes (the answer, the
scroll, the new messages), then reads the document's size and, after a pause, the memory of the
window's processes. Prints one JSON line per load on stdout (the first load of each page is
round 0, a warm-up). Runs inside the loopback-only namespace; bench/chat-list/run.sh starts it.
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

READY = "return !!(window.keloChatList || window.keloChatListStartFailure)"

def parse():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bare", required=True, help="kelo-bench-bare-window")
    parser.add_argument("--dist", required=True, help="the built bench page")
    parser.add_argument("--loads", type=int, default=5, help="counted loads of each page")
    parser.add_argument("--speed", type=int, default=3000, help="scroll speed, px per second")
    parser.add_argument("--moves", type=int, default=10, help="new messages per load")
    parser.add_argument("--column", choices=["glass", "plain"], default="glass",
                        help="the list's column: the wide layout's glass or an opaque one")
    parser.add_argument("--settle", type=float, default=2.0, help="seconds before the memory")
    return parser.parse_args()


def measure(driver, options, mode):
    window = wb.bare_page(driver, options.bare, options.dist,
                          f"mode={mode}&column={options.column}", READY)
    try:
        session = window.session
        failure = session.execute("return window.keloChatListStartFailure || null")
        if failure:
            raise RuntimeError(f"{mode}: the bench page did not start: {failure}")
        load = {"answerMs": step(session, "answer")}
        time.sleep(0.5)
        load["scroll"] = step(session, "scroll", options.speed, timeout=600)
        load["moves"] = step(session, "moveToTop", options.moves)
        load["nodes"] = session.execute("return window.keloChatList.nodes()")
        load["rowPitch"] = session.execute("return window.keloChatList.rowPitch()")
        load.update(wb.window_memory(window, options.settle))
        return load
    finally:
        window.close()


def step(session, name, argument=None, timeout=120):
    return wb.page_step(session, "keloChatList", name, argument, timeout)


def main():
    options = parse()
    wb.in_namespace(__file__, sys.argv[1:])
    display = wb.Display()
    driver = wb.kelo_webdriver.Driver()
    modes = ["app", "floor"]
    try:
        for round_number in range(options.loads + 1):
            for mode in modes if round_number % 2 == 0 else modes[::-1]:
                load = measure(driver, options, mode)
                print(json.dumps({"mode": mode, "round": round_number, "load": load}), flush=True)
    finally:
        driver.close()
        display.close()


if __name__ == "__main__":
    main()
