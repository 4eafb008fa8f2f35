#!/usr/bin/env python3
"""report_open: opens -html reports in headless Chromium and times, through
the DevTools protocol, what a reader waits for: the summary, the first
failing step, and any screen of the rows.

    report_open.py [--opens=N] [--screens=N] PAGE...

For each page (bench_report leaves them in its work folder), in turns so
that the machine's load weighs on all alike, N opens in a new tab each:

- summary: the first contentful paint (the summary is the page's first
  content), from the start of the navigation (the page's time origin);
- failing step: until the viewer's rows, opened at the failing step (at the
  first row for a run that passed), are drawn with their records and
  painted (moduletestReport.ready, then two animation frames);
- load: the browser's load event;

then, once per page, the rows unfolded and N screens at places spread over
the whole list (the same places for every page, in an order that jumps
back and forth): each from the scroll to the screen drawn with its records
and painted; and a search for a text that is in no record, which inflates
every chunk. The goals: the summary and the failing step within 2 s, any
screen within 200 ms, at any size.

Needs the `websockets` package (Debian: python3-websockets) and Chromium;
tests/report/browser.py drives the browser.
"""
import os
import statistics
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "report"))
from browser import Browser  # noqa: E402

OPEN = """(async () => {
  await moduletestReport.ready;
  await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)));
  const paint = performance.getEntriesByName('first-contentful-paint')[0];
  // A run that passed has no failing step: the list opens at its start.
  const failing = !!document.querySelector('a[href="#failing-step"]');
  return { failing: performance.now(), summary: paint ? paint.startTime : -1, rows: moduletestReport.rows(),
           failing_drawn: !failing || !!document.getElementById('failing-step') };
})()"""

SCREENS = """(async (places) => {
  const r = moduletestReport, frames = () => new Promise(f => requestAnimationFrame(() => requestAnimationFrame(f)));
  let t = performance.now();
  await r.unfoldAll();
  await frames();
  const unfold = performance.now() - t, times = [];
  for (const place of places) {
    t = performance.now();
    await r.scrollToFraction(place);
    await frames();
    times.push(performance.now() - t);
    if (document.querySelectorAll('#rows .row.wait').length) return { error: 'a screen drawn without its records' };
  }
  t = performance.now();
  await r.find('no record holds this text');
  const find = performance.now() - t;
  return { unfold: unfold, times: times, find: find, rows: r.rows() };
})"""


def option(name, default):
    for a in sys.argv[1:]:
        if a.startswith("--" + name + "="):
            return int(a.split("=", 1)[1])
    return default


def main():
    pages = [a for a in sys.argv[1:] if not a.startswith("--")]
    for page in [p for p in pages if not os.path.exists(p)]:
        print(page, "left out: bench_report did not write it")
    pages = [p for p in pages if os.path.exists(p)]
    opens, screens = option("opens", 5), option("screens", 40)
    # Places over the whole list, back and forth: 0, 1, then halves, quarters...
    places = [0.0, 1.0]
    step = 0.5
    while len(places) < screens:
        places += [f for f in (x * step for x in range(1, int(1 / step), 2))]
        step /= 2
    places = places[:screens]
    places = [places[i] for i in sorted(range(len(places)), key=lambda i: (i * 7919) % len(places))]
    with open("/proc/loadavg") as f:
        print("load average before:", " ".join(f.read().split()[:3]))
    results = {page: [] for page in pages}
    with Browser(width=1400, height=1000, timeout=300) as b:
        b.call("Browser.getVersion")
        for _ in range(opens):
            for page in pages:
                load = b.open("file://" + os.path.abspath(page))
                r = b.evaluate(OPEN)
                r["load"] = load * 1000
                results[page].append(r)
        drawn = {}
        for page in pages:
            b.open("file://" + os.path.abspath(page))
            b.evaluate(OPEN)
            drawn[page] = b.evaluate(SCREENS + "(" + repr(places).replace("'", '"') + ")")
        version = b.call("Browser.getVersion").get("product", "")
    with open("/proc/loadavg") as f:
        print("load average after:", " ".join(f.read().split()[:3]))
    print(version)
    print("\n%-44s %9s %7s %10s %10s %10s %9s %10s %10s %10s" % (
        "page", "bytes", "rows", "summary", "failing", "worst", "load", "unfold", "screen", "worst"))
    failed = False
    for page in pages:
        rs = results[page]
        s = drawn[page]
        if "error" in s or not all(r["failing_drawn"] for r in rs):
            print(page, "FAIL:", s.get("error", "the failing step is not drawn"))
            failed = True
            continue
        name = os.path.relpath(page)
        if len(name) > 44:
            name = "..." + name[-41:]
        print("%-44s %9d %7d %8.0f ms %8.0f ms %8.0f ms %7.0f ms %8.0f ms %8.1f ms %8.1f ms" % (
            name, os.path.getsize(page), s["rows"], statistics.median(r["summary"] for r in rs),
            statistics.median(r["failing"] for r in rs), max(r["failing"] for r in rs),
            statistics.median(r["load"] for r in rs), s["unfold"], statistics.median(s["times"]), max(s["times"])))
        print("%-44s search through every record: %.0f ms" % ("", s["find"]))
    print("\nsummary: first contentful paint; failing: the rows at the failing step drawn and painted (median,"
          " worst of %d opens); screen: a scroll to a place of the unfolded list until it is drawn and painted"
          " (median, worst of %d places)" % (opens, len(places)))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
