#!/usr/bin/python3
"""Figures of the host window beside a bare WebKitGTK window showing the same built page.

  bench_host.py --host KELO_CHAT --bare BARE_WINDOW --dist WEB_DIST [--runs N] [--calls N]

Each run starts one program through WebKitWebDriver with a fresh profile, waits for the page to
load and settle, and reads: the time from the process start to the page's navigation, to its
first script starting (the document parsed; the module script runs next) and to
DOMContentLoaded (the module script has run); the memory of the process and its WebKit children;
and the round trip of a command through fetch('ipc://localhost/push_supported'), one at a time
and then all at once (the bare window answers every command `false`: the floor of a custom
scheme's round trip). The programs take turns; a first start of each is not
counted. Run it through bench/host/run.sh.
"""

import argparse
import os
import sys
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import window_bench as wb  # noqa: E402

# Sequential calls in batches: the page's clock ticks in whole milliseconds, so each sample is a
# batch's time divided by its calls.
INLINE_SCRIPT = r"""
const [batches, batch, warm, done] = arguments;
const call = () =>
  fetch('ipc://localhost/push_supported', {
    method: 'POST', headers: { 'Content-Type': 'application/json' }, body: '{}',
  }).then(async (response) => {
    const text = await response.text();
    if (response.status !== 200) throw new Error(text);
    return JSON.parse(text);
  });
(async () => {
  let answer;
  for (let i = 0; i < warm; i++) answer = await call();
  const perCall = [];
  for (let b = 0; b < batches; b++) {
    const start = performance.now();
    for (let i = 0; i < batch; i++) answer = await call();
    perCall.push((performance.now() - start) / batch);
  }
  // The same number of calls all at once: how many the scheme carries per second.
  const start = performance.now();
  await Promise.all(Array.from({ length: batches * batch }, call));
  const perSecond = (batches * batch) / ((performance.now() - start) / 1000);
  done({ perCall, perSecond, answer });
})().catch((failure) => done({ error: String(failure) }));
"""

HOST_READY = "document.readyState === 'complete' && !!window.__KELO_BRIDGE__"
BARE_READY = "document.readyState === 'complete'"


def parse():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--host", required=True, help="a test build of kelo-chat")
    parser.add_argument("--bare", required=True, help="kelo-bench-bare-window")
    parser.add_argument("--dist", required=True, help="the built page the host embeds")
    parser.add_argument("--runs", type=int, default=11, help="starts of each program")
    parser.add_argument("--calls", type=int, default=2000, help="command round trips per start")
    parser.add_argument("--batch", type=int, default=20, help="sequential calls per sample")
    parser.add_argument("--settle", type=float, default=3.0, help="seconds after load")
    return parser.parse_args()


def measure(driver, program, options):
    window = wb.Window(driver, program["binary"], program["arguments"], ready=program["ready"])
    try:
        time.sleep(options.settle)
        times = window.page_times()
        memory = window.memory()
        batches = max(1, options.calls // options.batch)
        inline = window.session.execute_async(INLINE_SCRIPT, batches, options.batch, 100,
                                              timeout=120)
        if "error" in inline:
            raise RuntimeError(f"{program['name']}: push_supported failed: {inline['error']}")
        return {"times": times, "memory": memory, "inline": inline["perCall"],
                "per_second": inline["perSecond"], "answer": inline["answer"]}
    finally:
        window.close()


def report(results, options):
    host, bare = results["host"], results["bare"]

    def over_runs(samples, pick):
        return wb.median([pick(sample) for sample in samples])

    print(f"\nhost window vs bare WebKitGTK window: {options.runs} starts each "
          f"(medians over the starts)\n")
    # Each run's host and bare starts are next to each other in time, so the median of their
    # ratios follows the load of the machine less than the ratio of the medians does.
    print(f"{'figure':44} {'host':>10} {'bare':>10} {'ratio':>7} {'paired':>7}")
    rows = [
        ("start -> navigation (ms)", lambda s: s["times"]["navigation"]),
        ("start -> first script starts (ms)", lambda s: s["times"]["script"]),
        ("start -> first script has run, DCL (ms)", lambda s: s["times"]["ran"]),
        ("start -> load event (ms)", lambda s: s["times"]["loaded"]),
        ("RSS, process + WebKit children (MiB)", lambda s: s["memory"]["rss"] / 1024),
        ("anonymous, process + WebKit children (MiB)",
         lambda s: s["memory"]["anonymous"] / 1024),
        ("PSS, process + WebKit children (MiB)", lambda s: s["memory"]["pss"] / 1024),
    ]
    figures = {}
    for label, pick in rows:
        h, b = over_runs(host, pick), over_runs(bare, pick)
        paired = wb.median([pick(x) / pick(y) for x, y in zip(host, bare)])
        figures[label] = paired
        print(f"{label:44} {h:10.1f} {b:10.1f} {h / b:7.2f} {paired:7.2f}")

    print("\nanonymous memory by process (MiB, medians):")
    names = sorted({name for s in host + bare for name in s["memory"]["by_name"]})
    for name in names:
        h = over_runs(host, lambda s, n=name: s["memory"]["by_name"].get(n, 0) / 1024)
        b = over_runs(bare, lambda s, n=name: s["memory"]["by_name"].get(n, 0) / 1024)
        print(f"  {name:42} {h:10.1f} {b:10.1f}")

    print(f"\ncommand round trip, fetch('ipc://localhost/push_supported'), "
          f"{len(host[0]['inline']) * options.batch} calls per start in batches of "
          f"{options.batch} (ms per call):")
    for name, samples in (("host", host), ("bare", bare)):
        every = [value for sample in samples for value in sample["inline"]]
        rate = wb.median([sample["per_second"] for sample in samples])
        print(f"  {name}: median {wb.median(every):.3f}  p90 {wb.percentile(every, 0.9):.3f}  "
              f"p99 {wb.percentile(every, 0.99):.3f}  answer {samples[0]['answer']!r}; "
              f"all at once: {rate:.0f} calls/s")

    host_inline = wb.median([v for s in host for v in s["inline"]])
    starts = figures["start -> first script starts (ms)"]
    ran = figures["start -> first script has run, DCL (ms)"]
    rss = figures["RSS, process + WebKit children (MiB)"]
    print("\naims (paired ratios):")
    for label, ok in (
            (f"first script (start) within 1.2x of the bare window: {starts:.2f}x", starts <= 1.2),
            (f"first script (has run) within 1.2x of the bare window: {ran:.2f}x", ran <= 1.2),
            (f"memory (RSS) within 1.2x of the bare window: {rss:.2f}x", rss <= 1.2),
            (f"command round trip under 1 ms at the median: {host_inline:.3f} ms",
             host_inline < 1.0)):
        print(f"  [{'met' if ok else 'MISSED'}] {label}")


def main():
    options = parse()
    wb.in_namespace(__file__, sys.argv[1:])
    programs = [
        {"name": "host", "binary": os.path.abspath(options.host), "arguments": [],
         "ready": HOST_READY},
        {"name": "bare", "binary": os.path.abspath(options.bare),
         "arguments": ["--dist", os.path.abspath(options.dist)], "ready": BARE_READY},
    ]
    display = wb.Display()
    driver = wb.kelo_webdriver.Driver()
    results = {"host": [], "bare": []}
    try:
        for program in programs:  # warm-up: the page cache, the fonts, the driver
            measure(driver, program, options)
        for run in range(options.runs):
            order = programs if run % 2 == 0 else programs[::-1]
            for program in order:
                sample = measure(driver, program, options)
                results[program["name"]].append(sample)
                t = sample["times"]
                print(f"run {run + 1} {program['name']}: first script at {t['script']:.0f} ms "
                      f"(resource timing: {'yes' if t['resource_timing'] else 'no'}), "
                      f"RSS {sample['memory']['rss'] / 1024:.0f} MiB, command "
                      f"{wb.median(sample['inline']):.3f} ms", flush=True)
    finally:
        driver.close()
        display.close()
    report(results, options)


if __name__ == "__main__":
    main()
