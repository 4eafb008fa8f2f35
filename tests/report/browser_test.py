#!/usr/bin/env python3
"""The report in a real browser: headless Chromium, driven through the
DevTools protocol (browser.py), opens -html reports and checks what their
viewer draws, at 1400 and at 800 pixels.

    browser_test.py TOOL XSL WORK_DIR MODULETEST

- The report of failing_check.xml: the lanes on their colours, the failing
  step and the error record marked and drawn, the debug and hex-dump
  switches, hex dumps in aligned monospace; then every row the viewer draws,
  scrolled through, passes check_report.py like the page of test.xsl, which
  is opened beside the log too (where the browser applies XSLT); the page
  with its data stored (a build without zlib) draws the same rows.
- A real failing run of the program with -html (run/failing_handshake.xml):
  its drawn rows and summary as check_report.py wants them (the failure
  message, the failing step's place, the dumps labelled expected and actual).
- The program's reports of examples/quick_start, examples/message_store and
  the failing run fit 1400 pixels (every lane on screen, long names cut with
  the whole name as the title, the idle lanes narrow, the record column
  foldable); at 800 pixels standard error wraps inside the window, the record
  column keeps a readable width, and the lanes scroll while the number and
  record columns stay where they are.
- A log of 60,000 steps that fails at the end: the page holds only the rows
  on screen, opens at the failing step with the steps before it folded,
  unfolds, draws any screen with its records, and finds a text in the middle.

Screenshots are kept in WORK_DIR. Exits 77 (skipped) when Chromium is not
installed.
"""
import json
import os
import shutil
import subprocess
import sys

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
import check_report  # noqa: E402
from browser import Browser, find_browser  # noqa: E402

tool, xsl, work, program = (os.path.abspath(a) for a in sys.argv[1:5])
if not find_browser():
    print("chromium is not installed: skipped")
    sys.exit(77)

shutil.rmtree(work, ignore_errors=True)
os.makedirs(work)
problems = []


def fail(what):
    problems.append(what)
    print("FAIL:", what)


def want(what, actual, expected):
    if actual != expected:
        fail(f"{what}: expected {expected!r}, drawn {actual!r}")


def rgb(hex_colour):
    return "rgb({}, {}, {})".format(*(int(hex_colour[i:i + 2], 16) for i in (0, 2, 4)))


def url(path):
    return "file://" + os.path.abspath(path)


# Scrolls the list through, row after row, and leaves every row drawn in
# the list's space, in order: the DOM then holds the whole list once.
DRAW_ALL = """(async () => {
  const r = moduletestReport, list = document.getElementById('rows'), space = list.querySelector('.space');
  await r.ready;
  const drawn = new Map();
  for (let row = 0; row < r.rows();) {
    await r.scrollToRow(row);
    space.querySelectorAll('.row').forEach(e => drawn.set(+e.dataset.row, e.outerHTML));
    const last = r.drawn()[1];
    row = Math.max(row + 1, last);
  }
  space.innerHTML = [...drawn.keys()].sort((a, b) => a - b).map(k => drawn.get(k)).join('');
  return drawn.size;
})()"""


def draw_all(b, path):
    """Every row drawn, and the DOM with them written to path."""
    n = b.evaluate(DRAW_ALL)
    with open(path, "w", encoding="utf-8") as f:
        f.write(b.dom())
    return n


def check(args, label):
    if subprocess.run([sys.executable, os.path.join(here, "check_report.py")] + args).returncode != 0:
        fail(label)


def run_program(folder, script):
    with open(os.path.join(folder, "stdout"), "wb") as out, open(os.path.join(folder, "stderr"), "wb") as err:
        return subprocess.run([program, "-in", script, "-out", "out.xml", "-html", "report.html"], cwd=folder,
                              stdout=out, stderr=err, stdin=subprocess.DEVNULL).returncode


# ---- failing_check.xml ----------------------------------------------------

PROBE = """(async () => {
  await moduletestReport.ready;
  const bg = e => getComputedStyle(e).backgroundColor;
  const count = s => [...document.querySelectorAll(s)].filter(e => e.getBoundingClientRect().height > 0).length;
  const click = async id => { document.getElementById(id).click(); await moduletestReport.settled(); };
  const r = {};
  const heads = [...document.querySelectorAll('.head .c')];
  r.lanes = [...document.querySelectorAll('.head .c.lane:not(.m)')].map(h => [h.textContent, bg(h), h.getBoundingClientRect().width > 0]);
  const f = document.getElementById('failing-step');
  r.failing = f && { bg: bg(f), height: f.getBoundingClientRect().height, mark: f.querySelector('.c.n').textContent,
                     outline: getComputedStyle(f.querySelector('.c.r div')).outlineColor };
  const e = document.getElementById('error');
  r.error = e && { bg: bg(e), box: bg(e.querySelector('.box')), height: e.getBoundingClientRect().height,
                   text: e.querySelector('.box').textContent };
  r.boxes = [...document.querySelectorAll('.row.step .box')].map(b => {
    const cell = b.closest('.c'), row = b.closest('.row');
    const lane = heads[[...row.children].indexOf(cell)];
    return [lane.textContent, bg(b), bg(lane)];
  });
  r.steps = count('.row.step'); r.dbg = count('.row.dbg'); r.hex = count('.row.hex');
  await click('show-hex');
  r.hex_off = { hex: count('.row.hex'), dbg: count('.row.dbg') };
  await click('show-hex'); await click('show-dbg');
  r.dbg_off = { dbg: count('.row.dbg'), actual: count('.row.dbg.actual'), steps: count('.row.step') };
  await click('show-dbg');
  const hex = [...document.querySelectorAll('.row.hex .c.r div')];
  r.hex_font = hex.length ? getComputedStyle(hex[0]).fontFamily : '';
  r.hex_space = hex.length ? getComputedStyle(hex[0]).whiteSpace : '';
  r.hex_left = hex.map(d => d.getBoundingClientRect().left);
  r.title = document.title;
  return r;
})()"""


def check_failing_check(b):
    page = os.path.join(work, "failing_check.html")
    if subprocess.run([tool, os.path.join(here, "failing_check.xml"), page]).returncode != 0:
        return fail("write_html_report returned false")
    b.open(url(page))
    b.evaluate("moduletestReport.ready.then(() => 0)")
    b.screenshot(os.path.join(work, "failing_check.png"))
    r = b.evaluate(PROBE)
    lanes = [("test-engine", "ff0000"), ("iomux", "9090b0"), ("TcpSocketProvider", "9090f0"),
             ("TlsSocketProvider", "90b090"), ("Dns", "90b0d0"), ("WebsocketClientUser", "90d0b0"),
             ("s1", "90d0f0"), ("TestWebsocketClient", "dddddd"), ("IRandom", "dddddd")]
    want("lanes", r["lanes"], [[n, rgb(c), True] for n, c in lanes])
    f = r["failing"] or {}
    want("failing step row colour", f.get("bg"), rgb("ffe0e0"))
    want("failing step mark", f.get("mark"), "\u2716 13")
    want("failing step outline", f.get("outline"), rgb("c00000"))
    if not f.get("height", 0) > 0:
        fail("the failing step is not drawn")
    e = r["error"] or {}
    want("error row colour", e.get("bg"), rgb("ffc8c8"))
    want("error box colour", e.get("box"), rgb("ff0000"))
    want("error box text", e.get("text"), "errorcheck failed")
    if not e.get("height", 0) > 0:
        fail("the error record is not drawn")
    for lane, box, header in r["boxes"]:
        if box != header:
            fail(f"a box in lane {lane} is {box}, its lane {header}")
    want("step rows drawn", r["steps"], 14)
    want("debug rows drawn", r["dbg"], 4)
    want("hex rows drawn", r["hex"], 2)
    want("with hex dumps off", r["hex_off"], {"hex": 0, "dbg": 2})
    want("with debug records off", r["dbg_off"], {"dbg": 1, "actual": 1, "steps": 14})
    if "monospace" not in r["hex_font"]:
        fail(f"hex dumps not in monospace: {r['hex_font']}")
    want("hex dump wrapping", r["hex_space"], "pre")
    if len(set(r["hex_left"])) != 1:
        fail(f"hex dump lines not aligned: {r['hex_left']}")
    want("title", r["title"], "moduletest report: failed")
    dom = os.path.join(work, "failing_check.dom.html")
    draw_all(b, dom)
    check([os.path.join(here, "failing_check.expect"), dom], "the drawn rows of the -html report")

    # The same log with its data stored, not compressed (a build without
    # zlib): the viewer draws the same rows.
    stored = os.path.join(work, "failing_check.stored.html")
    if subprocess.run([tool, "--stored", os.path.join(here, "failing_check.xml"), stored]).returncode != 0:
        return fail("write_html_report returned false for the stored page")
    b.open(url(stored))
    stored_dom = os.path.join(work, "failing_check.stored.dom.html")
    draw_all(b, stored_dom)
    rows = [check_report.read_page(open(p, encoding="utf-8").read()).rows for p in (dom, stored_dom)]
    want("the stored page's drawn rows", rows[1], rows[0])

    # test.xsl in the browser: the log opened beside the stylesheet.
    folder = os.path.join(work, "xslt")
    os.makedirs(folder)
    shutil.copy(xsl, os.path.join(folder, "test.xsl"))
    shutil.copy(os.path.join(here, "failing_check.xml"), os.path.join(folder, "out.xml"))
    b.open(url(os.path.join(folder, "out.xml")))
    dom = b.dom()
    b.screenshot(os.path.join(folder, "out.png"))
    if 'class="seq"' in dom:
        with open(os.path.join(folder, "dom.html"), "w", encoding="utf-8") as f:
            f.write(dom)
        check([os.path.join(here, "failing_check.expect"), os.path.join(folder, "dom.html")], "test.xsl in the browser")
    else:
        print("note: this browser does not apply XSLT; test.xsl is checked with xsltproc only")


# ---- a real failing run ---------------------------------------------------

def check_failing_run(b):
    folder = os.path.join(work, "run")
    os.makedirs(folder)
    shutil.copy(os.path.join(here, "run", "failing_handshake.xml"), folder)
    status = run_program(folder, "failing_handshake.xml")
    if status != 1:
        fail(f"the failing run ended with status {status}, not 1")
    page = os.path.join(folder, "report.html")
    if not os.path.getsize(page) if os.path.exists(page) else True:
        return fail("the failing run wrote no report")
    b.open(url(page))
    b.evaluate("moduletestReport.ready.then(() => 0)")
    b.screenshot(os.path.join(folder, "report.png"))
    dom = os.path.join(folder, "dom.html")
    draw_all(b, dom)
    check(["--stderr", os.path.join(folder, "stderr"), os.path.join(here, "run", "failing_handshake.expect"), dom],
          "the drawn report of the failing run")


# ---- the program's reports at 1400 and 800 pixels -------------------------

FIT = """(async () => {
  await moduletestReport.ready;
  const box = e => { const b = e.getBoundingClientRect(); return [Math.round(b.left), Math.round(b.right)]; };
  const list = document.getElementById('rows');
  const record = () => { const d = document.querySelector('.row .c.r'); return d ? Math.round(d.getBoundingClientRect().width) : 0; };
  const r = { inner: innerWidth, scroll: document.documentElement.scrollWidth, list: box(list) };
  r.lanes = [...document.querySelectorAll('.head .c.lane:not(.m)')].map(h => {
    const name = h.querySelector('div');
    return { title: h.title, text: h.textContent, at: box(h), narrow: h.classList.contains('idle'),
             cut: name.scrollWidth > name.clientWidth || name.scrollHeight > name.clientHeight };
  });
  r.boxes_in_lanes = [...document.querySelectorAll('.row.step .box')].every(b => {
    const c = b.closest('.c').getBoundingClientRect(), o = b.getBoundingClientRect();
    return o.left >= c.left - 1 && o.right <= c.right + 1;
  });
  r.record = record();
  r.char = (() => { const s = document.createElement('span'); s.style.cssText = 'font:12px monospace;position:absolute;white-space:pre';
                    s.textContent = '0'.repeat(20);
                    document.body.appendChild(s); const w = s.getBoundingClientRect().width / 20; s.remove(); return w; })();
  const f = document.querySelector('.excerpt.failure code');
  r.failure = f && { space: getComputedStyle(f).whiteSpace, font: getComputedStyle(f).fontFamily,
                     shown: f.getBoundingClientRect().height > 0, right: Math.round(f.getBoundingClientRect().right),
                     overflows: f.scrollWidth > f.clientWidth + 1 };
  // The lanes scroll; the number and the record column stay.
  const cell = document.querySelector('.row.step .c.r'), before = box(cell);
  list.scrollLeft = list.scrollWidth;
  await moduletestReport.settled();
  const heads = [...document.querySelectorAll('.head .c.lane')];
  r.scrolled = { record: box(document.querySelector('.row.step .c.r')), before: before, left: list.scrollLeft,
                 last: box(heads[heads.length - 1]) };
  list.scrollLeft = 0;
  document.getElementById('show-rec').click();
  await moduletestReport.settled();
  r.folded = { record: record(), scroll: document.documentElement.scrollWidth };
  document.getElementById('show-rec').click();
  await moduletestReport.settled();
  return r;
})()"""


def check_fit(b, name, folder, narrow, width):
    page = os.path.join(folder, "report.html")
    b.resize(width)
    b.open(url(page))
    b.evaluate("moduletestReport.ready.then(() => 0)")
    b.screenshot(os.path.join(work, "fit", f"{name}_{width}.png"))
    r = b.evaluate(FIT)
    where = f"{name} at {width} pixels"
    if r["inner"] != width:
        fail(f"{where}: the window is {r['inner']} pixels wide")
    if r["scroll"] > r["inner"]:
        fail(f"{where}: the page is {r['scroll']} pixels wide: it scrolls sideways")
    for lane in r["lanes"]:
        if lane["title"] != lane["text"]:
            fail(f"{where}: the lane of {lane['text']} has the title {lane['title']!r}")
        lane_width = lane["at"][1] - lane["at"][0]
        if lane_width > (24 if lane["narrow"] else 100):
            fail(f"{where}: the lane of {lane['title']} is {lane_width} pixels wide")
        if not lane["narrow"] and lane["cut"] and len(lane["title"]) <= 10:
            fail(f"{where}: the short name {lane['title']} is cut")
        if not lane["narrow"] and not lane["cut"] and len(lane["title"]) >= 19:
            fail(f"{where}: the long name {lane['title']} is not cut")
    drawn_narrow = ",".join(lane["title"] for lane in r["lanes"] if lane["narrow"])
    if drawn_narrow != narrow:
        fail(f"{where}: narrow lanes {drawn_narrow!r}, expected {narrow!r}")
    if not r["boxes_in_lanes"]:
        fail(f"{where}: a box reaches out of its lane")
    if not (r["folded"]["record"] < r["record"] / 2 and r["folded"]["scroll"] <= r["inner"]):
        fail(f"{where}: folding the record column: {r['folded']}, before {r['record']}")
    f = r["failure"]
    if name == "failing_run":
        if not f or not f["shown"] or f["space"] != "pre-wrap" or "monospace" not in f["font"]:
            fail(f"{where}: the failure message in the summary: {f}")
        elif f["right"] > r["inner"] or f["overflows"]:
            fail(f"{where}: standard error does not wrap inside the window: {f}")
    elif f:
        fail(f"{where}: a failure message in the summary of a run that passed")
    s = r["scrolled"]
    if width >= 1400:
        # Everything fits: nothing to scroll.
        for lane in r["lanes"]:
            if lane["at"][1] > r["inner"]:
                fail(f"{where}: the lane of {lane['title']} ends at {lane['at'][1]}, off screen")
        if r["record"] < 200:
            fail(f"{where}: the record column is {r['record']} pixels wide")
    else:
        if r["record"] < 45 * r["char"]:
            fail(f"{where}: the record column is {r['record']} pixels wide, not 45 characters")
        if s["left"] <= 0:
            fail(f"{where}: the lanes do not scroll: {s}")
        if s["record"] != s["before"]:
            fail(f"{where}: the record column moved from {s['before']} to {s['record']} as the lanes scrolled")
        if not (r["list"][0] <= s["last"][0] and s["last"][1] <= r["list"][1]):
            fail(f"{where}: the last lane is not on screen with the lanes scrolled to their end: {s['last']}, list {r['list']}")


def check_fits(b):
    os.makedirs(os.path.join(work, "fit"))
    runs = []
    for example, narrow in (("quick_start", "test-engine,iomux,TlsSocketProvider"), ("message_store", "test-engine,iomux")):
        folder = os.path.join(work, "fit", example)
        os.makedirs(folder)
        shutil.copy(os.path.join(here, "..", "..", "examples", example, "script.xml"), folder)
        run_program(folder, "script.xml")
        runs.append((example, folder, narrow))
    runs.append(("failing_run", os.path.join(work, "run"), "iomux,TlsSocketProvider,Dns"))
    for width in (1400, 800):
        for name, folder, narrow in runs:
            if os.path.exists(os.path.join(folder, "report.html")):
                check_fit(b, name, folder, narrow, width)
            else:
                fail(f"{name}: no report")
    b.resize(1400)


# ---- a long run -------------------------------------------------------------

LONG = """(async () => {
  const r = moduletestReport;
  await r.ready;
  const o = {};
  const rows = () => document.querySelectorAll('#rows .space .row').length;
  const f = document.getElementById('failing-step');
  const list = document.getElementById('rows').getBoundingClientRect();
  o.open = { rows: r.rows(), drawn: rows(), failing: f && f.querySelector('.c.n').textContent,
             failing_on_screen: !!f && f.getBoundingClientRect().top >= list.top && f.getBoundingClientRect().bottom <= list.bottom,
             fold: (document.querySelector('.row.fold') || {}).textContent };
  await r.unfoldAll();
  o.unfolded = { rows: r.rows(), drawn: rows() };
  await r.scrollToFraction(0.5);
  const middle = [...document.querySelectorAll('#rows .space .row.step')].map(e => e.querySelector('.c.n').textContent);
  o.middle = { drawn: rows(), waiting: document.querySelectorAll('#rows .row.wait').length, first: middle[0], last: middle[middle.length - 1] };
  const found = await r.find('needle 31337');
  const hit = document.querySelector('#rows .row.hit');
  o.found = { item: found, step: hit && hit.querySelector('.c.n').textContent, state: document.getElementById('find-state').textContent };
  o.missing = await r.find('no such text anywhere');
  return o;
})()"""


def check_long_run(b):
    folder = os.path.join(work, "long")
    os.makedirs(folder)
    steps = 60000
    with open(os.path.join(folder, "out.xml"), "w") as log:
        log.write('<?xml version="1.0" encoding="utf-8"?>\n<?xml-stylesheet type="text/xsl" href="test.xsl"?>\n'
                  '<test build="123030">\n<steps>\n')
        for i in range(1, steps):
            text = "needle 31337" if i == 31337 else "msg %d" % i
            log.write('<exe obj="client1"><WebsocketRecv text="%s"/></exe>\n' % text)
            if i % 3 == 0:
                log.write("<dbg><![CDATA[message %d\n]]></dbg>\n" % i)
        log.write('<chk obj="client1"><Send text="last"/></chk>\n')
        log.write('<dbg><![CDATA[<chk obj="client1"><Send text="other"/></chk>\n]]></dbg>\n')
        log.write('<chk obj="test-engine"><error cause="check failed" file="long.xml"/></chk>\n'
                  '</steps>\n<objects>\n<obj name="test-engine" color="ff0000"/>\n'
                  '<obj name="client1" color="9090b0"/></objects>\n</test>\n')
    page = os.path.join(folder, "report.html")
    if subprocess.run([tool, os.path.join(folder, "out.xml"), page]).returncode != 0:
        return fail("the long run: write_html_report returned false")
    b.open(url(page))
    b.evaluate("moduletestReport.ready.then(() => 0)")
    b.screenshot(os.path.join(folder, "report.png"))
    o = b.evaluate(LONG)
    items = steps + (steps - 1) // 3 + 2
    opened = o["open"]
    if not (opened["rows"] < 40 and opened["drawn"] <= opened["rows"]):
        fail(f"the long run opens with {opened['rows']} rows, {opened['drawn']} drawn: {opened}")
    want("the long run's failing step", opened["failing"], "\u2716 %d" % steps)
    if not opened["failing_on_screen"]:
        fail("the long run does not open at its failing step")
    if not opened["fold"] or "steps that passed" not in opened["fold"] or "(7 to" not in opened["fold"]:
        fail(f"the long run's fold row: {opened['fold']!r}")
    want("rows unfolded", o["unfolded"]["rows"], items)
    if not o["unfolded"]["drawn"] < 200:
        fail(f"the long run draws {o['unfolded']['drawn']} rows at once")
    middle = o["middle"]
    if middle["waiting"] or not middle["first"] or not (25000 < int(middle["first"]) < 35000):
        fail(f"the middle of the long run: {middle}")
    want("the step found", (o["found"]["step"], o["found"]["state"]), ("31337", "step 31,337"))
    want("a text not found", o["missing"], -1)


with Browser(width=1400, height=1000) as b:
    check_failing_check(b)
    check_failing_run(b)
    check_fits(b)
    check_long_run(b)
    version = b.call("Browser.getVersion").get("product", "")

if problems:
    sys.exit(1)
print(f"ok: the report draws in {version} at 1400 and 800 pixels; screenshots in {work}")
