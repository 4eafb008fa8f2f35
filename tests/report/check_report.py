#!/usr/bin/env python3
"""Checks a moduletest report page: one written by the -html report, by
xsltproc with test.xsl, or the DOM that a browser built from either.

    check_report.py [--stderr FILE] EXPECT PAGE...

EXPECT ("-": none, only what must hold of every page) holds lines "key=value" (see the *.expect files beside this script):
  verdict   FAILED, PASSED, INCOMPLETE or NOTHING RAN
  note      the summary's sentence on the run's end
  cause     the cause in the summary          script   the script in the summary
  failing   the failing step's number, or "none"
  steps, debug, objects                       the summary's counts
  lanes     name:colour,... of the lane headers, in order
  rows      "kind kind ..." the rows' kinds in order (exe chk inc other error dbg
            hex, and end: the row that says where a cut-off log ends)
  actual    text of the debug record marked as the real call, or "none"
  narrow    names of the narrow lanes (objects that no step names), "," between
  place     the failing step's place in its script, as the summary names it
            (-html of a run only: standard error's), or "none"
  dumps     the labels of the failing check's hex dumps in order, "," between
            (-html only), or "none"
  printed   the rows of standard output (-html of a run only), "|" between
            them, each "STEP:text" with the number of the step row before it
            (0: none, E: the error record) and \n for a line feed; "none"
--stderr FILE: the summary shows FILE's text (the run's standard error) as
its failure message, or none when FILE holds none: the warnings that come
before it (a line "PLACE: warning: ..." and the indented lines after it) are
not part of it, and show in a block of their own (or none without warnings).
Whatever the page, these must hold as well: every step's box sits in the lane
of its object on that lane's colour (or in the module's lane when it has
none), never in a narrow lane, each lane has its whole name as its title and
the table counts the wide and the narrow lanes, exe draws its arrow head at the module, chk at the object, every row
has one cell per lane, the summary links to the error record and the failing
step that the table marks, and the page loads nothing and runs no script but
its own viewer.

PAGE is a page of test.xsl (a table), a page of the -html report, whose rows
are data that its viewer draws (they are read here from the data, the way
the viewer reads them, see rows_of_data), or the DOM that a browser built
from either; for the -html report that DOM holds the rows that the viewer
drew (div rows, which read like the table's).
Exit status 0 when all holds for every page; the failures are printed otherwise.
"""
import base64
import json
import html
import html.parser
import re
import sys
import zlib


class Page(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.stack = []          # (tag, attrs) of open elements
        self.texts = {}          # id(...) of captured element -> text
        self.lanes = []          # (name, colour)
        self.lane_forms = []     # (narrow, title) of each lane
        self.table_style = None
        self.rows = []           # dicts
        self.links = []
        self.loads = []          # anything the page would fetch or run
        self.scripts = []        # the type of each script element
        self.summary_cause = ""
        self.summary_script = ""
        self.place = None        # the failing step's place that the summary names
        self.note = ""
        self.notes_done = False
        self.verdict = ""
        self.failure = None      # the summary's failure message: its label and text
        self.warnings = None     # the summary's warnings: their label and text
        self.counts = {}
        self._th = None
        self._row = None
        self._cell = None
        self._capture = []       # [key, text] being collected

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag in ("meta", "input", "br", "img", "link"):
            self._void(tag, a)
            return
        self.stack.append((tag, a))
        cls = a.get("class", "").split()
        if tag == "script":
            self.scripts.append(a.get("type", ""))
            if "src" in a:
                self.loads.append(a["src"])
        # The rows of the -html report as its viewer draws them read like
        # the rows and cells of the table.
        if tag == "div" and a.get("id") == "rows":
            self.table_style = a.get("style", "")
        if tag == "div" and "lane" in cls and "m" not in cls and self._in("div", "head"):
            self._th = [a.get("style", ""), "", "idle" in cls, a.get("title")]
        if tag == "div" and "row" in cls and self._in("div", "space"):
            self._row = {"class": [c for c in cls if c not in ("row", "open", "hit")], "id": a.get("id", ""), "cells": []}
        if tag == "div" and "c" in cls and self._row is not None and self._cell is None:
            self._cell = {"class": [c for c in cls if c not in ("c", "i")], "text": "", "boxes": [], "heads": "", "div": True}
            self._row["cells"].append(self._cell)
        if tag == "a" and "href" in a:
            self.links.append(a["href"])
        if tag == "span" and "verdict" in cls:
            self._capture.append(["verdict", ""])
        if tag == "span" and a.get("id", "").endswith("-count"):
            self._capture.append([a["id"], ""])
        if tag == "p" and "cause" in cls and not self.notes_done:
            self._capture.append(["note", ""])
        if tag == "b" and self._in("p", "cause"):
            self._capture.append(["cause", ""])
        if tag == "code" and self._in("p", "cause") and "place" in cls:
            self._capture.append(["place", ""])
        elif tag == "code" and self._in("p", "cause"):
            self._capture.append(["script", ""])
        if tag == "th" and "lane" in cls and "m" not in cls:
            self._th = [a.get("style", ""), "", "idle" in cls, a.get("title")]
        if tag == "table" and "seq" in cls:
            self.table_style = a.get("style", "")
        if tag == "tr" and self._in("tbody"):
            self._row = {"class": cls, "id": a.get("id", ""), "cells": []}
        if tag == "div" and "failure" in cls:
            self._capture.append(["failure", ""])
        if tag == "div" and "warnings" in cls:
            self._capture.append(["warnings", ""])
        if tag == "td" and self._row is not None:
            self._cell = {"class": cls, "text": "", "boxes": [], "heads": ""}
            self._row["cells"].append(self._cell)
        if tag == "span" and "box" in cls and self._cell is not None:
            self._cell["boxes"].append((cls, a.get("style", "")))
        if tag == "span" and "ah" in cls and self._cell is not None:
            self._capture.append(["ah", ""])
        for key in ("src", "href"):
            if re.match(r"\s*(https?:|//|data:|javascript:)", a.get(key, "")):
                self.loads.append(a[key])
        if "style" in a and "url(" in a["style"]:
            self.loads.append(a["style"])

    def _void(self, tag, a):
        if tag == "link" or tag == "img":
            self.loads.append(tag)

    def _in(self, tag, cls=None):
        return any(t == tag and (cls is None or cls in x.get("class", "").split()) for t, x in self.stack)

    def handle_endtag(self, tag):
        if not self.stack:
            return
        while self.stack:
            t, a = self.stack.pop()
            self._close(t, a)
            if t == tag:
                break

    def _close(self, tag, a):
        cls = a.get("class", "").split()
        if tag == "div" and self._th is not None and "lane" in cls:
            tag = "th"
        if tag == "div" and self._cell is not None and "c" in cls and self._cell.get("div"):
            del self._cell["div"]
            tag = "td"
        elif tag == "div" and self._row is not None and "row" in cls:
            tag = "tr"
        if self._capture and (
            (tag == "span" and ("verdict" in cls or a.get("id", "").endswith("-count") or "ah" in cls))
            or (tag in ("b", "code") and self._in("p", "cause"))
            or (tag == "p" and "cause" in cls)
            or (tag == "div" and ("failure" in cls or "warnings" in cls))
        ):
            key, text = self._capture.pop()
            if key == "verdict":
                self.verdict = text.strip()
            elif key == "note":
                self.note = " ".join(text.split())
                self.notes_done = True
            elif key == "cause" and not self.summary_cause:
                self.summary_cause = " ".join(text.split())
            elif key == "script" and not self.summary_script:
                self.summary_script = text.strip()
            elif key == "place":
                self.place = text.strip()
            elif key == "failure":
                self.failure = text
            elif key == "warnings":
                self.warnings = text
            elif key == "ah" and self._cell is not None:
                self._cell["heads"] += text
            elif key.endswith("-count"):
                self.counts[key[:-6]] = text.strip()
        if tag == "th" and self._th is not None:
            m = re.search(r"background:\s*#([0-9a-fA-F]{6})", self._th[0])
            self.lanes.append((self._th[1].strip(), m.group(1).lower() if m else ""))
            self.lane_forms.append((self._th[2], self._th[3]))
            self._th = None
        if tag == "td":
            self._cell = None
        if tag == "tr" and self._row is not None:
            self.rows.append(self._row)
            self._row = None

    def handle_data(self, data):
        if self.stack and self.stack[-1][0] == "script":
            return
        for c in self._capture:
            c[1] += data
        if self._th is not None:
            self._th[1] += data
        if self._cell is not None:
            self._cell["text"] += data


def unstore(raw):
    """The bytes of DEFLATE's stored blocks."""
    out, p = bytearray(), 0
    while p + 5 <= len(raw):
        n = raw[p + 1] | raw[p + 2] << 8
        out += raw[p + 5:p + 5 + n]
        last = raw[p] & 1
        p += 5 + n
        if last:
            break
    return bytes(out)


def shown(field):
    """A field of the data as the page shows it: 0x01 and two digits are \\xNN."""
    return re.sub("\x01(..)", lambda m: "\\x" + m.group(1), field)


def read_data(text):
    """The meta data and the items of a page of the -html report, read the
    way its viewer reads them: each as a dict of kind, step, text, obj,
    label and flags."""
    m = re.search(r'<script type="application/json" id="mt-meta">(.*?)</script>', text, re.S)
    if not m:
        return None, []
    meta = json.loads(m.group(1))
    items = []
    chunks = re.findall(r'<script type="text/x-mt" data-s="(\d+)">([^<]*)</script>'
                        r'<script type="text/x-mt-k">([^<]*)</script>', text)
    for steps, data, kinds in chunks:
        raw = base64.b64decode(data)
        fields_of = (unstore(raw) if meta["stored"] else zlib.decompress(raw, -15)).decode("utf-8").split("\x1e")
        if fields_of.pop() != "" or len(fields_of) != len(kinds):
            raise ValueError("a chunk's items do not match its kinds")
        step = int(steps)
        for kind, item in zip(kinds, fields_of):
            fields = item.split("\x1f")
            if len(fields) != 5 or fields[4] != "":
                raise ValueError("an item without its four fields: %r" % item)
            number = 0
            if kind in "ecio":
                step += 1
                number = step
            items.append({"kind": kind, "step": number, "text": fields[0], "obj": fields[1], "label": fields[2],
                          "flags": fields[3]})
    if len(items) != meta["items"]:
        raise ValueError("%d items, the meta data says %d" % (len(items), meta["items"]))
    return meta, items


def rows_of_data(meta, items):
    """The lanes and rows of the data, as the table of test.xsl has them:
    what the viewer draws (report.js, rowHtml), every row unfolded."""
    lanes = [(name, colour) for name, colour, used in meta["lanes"]]
    forms = [(not used, name) for name, colour, used in meta["lanes"]]
    own = {}
    for i, (name, colour, used) in enumerate(meta["lanes"]):
        if not (meta["shared"] and i == len(meta["lanes"]) - 1):
            own.setdefault(name, i)

    def lane_of(obj):
        if not obj:
            return -1
        return own.get(obj, len(lanes) - 1 if meta["shared"] else -1)

    def cell(classes, text="", boxes=(), heads=""):
        return {"class": classes, "text": text, "boxes": list(boxes), "heads": heads}

    def lifelines(frm, to):
        return [cell(["l"]) for _ in range(frm, to)]

    dumps = meta["dumps"]
    rows = []
    for i, item in enumerate(items):
        k = item["kind"]
        text = shown(item["text"])
        if "B" in item["flags"]:
            text += " [the record breaks off here]"
        if k in "ecio":
            kind = {"e": "exe", "c": "chk", "i": "inc", "o": "other"}[k]
            number = str(item["step"])
            rid = "s" + number
            if i == meta["error"]:
                kind, rid, number = "error", "error", "\u2716"
            elif i == meta["failing"]:
                rid, number = "failing-step", "\u2716 " + number
            lane = lane_of(item["obj"])
            colour = lanes[lane][1] if lane >= 0 else "dddddd"
            box = (["box", kind], "background:#" + colour)
            label = kind + shown(item["label"])
            head = [cell(["n"], number), cell(["r"], text)]
            if lane < 0:
                cells = head + [cell(["l", "m"], label, boxes=[box])] + lifelines(0, len(lanes))
            elif kind not in ("exe", "chk"):
                cells = (head + [cell(["l", "m"])] + lifelines(0, lane) + [cell(["l"], label, boxes=[box])] +
                         lifelines(lane + 1, len(lanes)))
            else:
                exe = kind == "exe"
                cells = (head + [cell(["l", "m", "a0"], "\u25c0" if exe else "", heads="\u25c0" if exe else "")] +
                         [cell(["l", "a"]) for _ in range(lane)] +
                         [cell(["l", "a1"], label if exe else "\u25b6" + label, boxes=[box], heads="" if exe else "\u25b6")] +
                         lifelines(lane + 1, len(lanes)))
            rows.append({"class": ["step", kind] + (["failing"] if i == meta["failing"] else []), "id": rid, "cells": cells})
        elif k in "dh":
            cls = ["dbg"] + (["hex"] if k == "h" else []) + (["actual"] if i == meta["actual"] else [])
            label = [d[2] for d in dumps if d[0] <= i <= d[1]] if k == "h" else []
            rows.append({"class": cls, "id": "actual" if i == meta["actual"] else "", "dump": label[0] if label else None,
                         "cells": [cell(["n"]), cell(["r"], text), cell(["l", "m"], label[0] if label else "")] +
                         lifelines(0, len(lanes))})
        elif k in "pq":
            rows.append({"class": ["out"], "id": "",
                         "cells": [cell(["n"]), cell(["r"], text), cell(["l", "m"], "stdout" if k == "p" else "")] +
                         lifelines(0, len(lanes))})
        else:
            rows.append({"class": ["end"], "id": "", "cells": [cell(["n"]), cell([], "The log ends here.")]})
    return lanes, forms, rows


def read_page(text):
    """The page parsed; the rows of an -html report's data in place of the
    rows drawn when the page is the file itself."""
    page = Page()
    page.feed(text)
    page.close()
    page.data, page.items = read_data(text)
    if page.data is not None and not page.rows:
        page.lanes, page.lane_forms, page.rows = rows_of_data(page.data, page.items)
    return page


def kind_of(row):
    cls = row["class"]
    if "end" in cls:
        return "end"
    if "out" in cls:
        return "out"
    if "dbg" in cls:
        return "hex" if "hex" in cls else "dbg"
    for k in ("error", "exe", "chk", "inc", "other"):
        if k in cls:
            return k
    return "?"


def main():
    args = sys.argv[1:]
    stderr_path = None
    if args[:1] == ["--stderr"]:
        stderr_path, args = args[1], args[2:]
    expect_path = args[0]
    failed = 0
    for page_path in args[1:]:
        failed |= check(page_path, expect_path, stderr_path)
    return failed


def printed_rows(rows):
    shown, step = [], "0"
    for r in rows:
        kind = kind_of(r)
        if kind == "out":
            shown.append(step + ":" + r["cells"][1]["text"].replace("\n", "\\n"))
        elif kind == "error":
            step = "E"
        elif kind not in ("dbg", "hex", "end"):
            step = r["cells"][0]["text"].replace("\u2716", "").strip()
    return "|".join(shown) or "none"


# The lines that end a run with warnings: how many were not printed, and
# how many there were. They sum the warnings up and are none themselves.
WARNINGS_SUMMED_UP = re.compile(r'^moduletest: \d+ (more "[^"]+" )?warnings?[ ;]')


def split_warnings(text):
    """Standard error as its warnings (each a line "PLACE: warning: ..." and
    the indented lines after it) and the rest, without the lines that sum the
    warnings up."""
    kept, warnings, in_warning = [], [], False
    for line in text.splitlines(keepends=True):
        if WARNINGS_SUMMED_UP.match(line):
            in_warning = False
            continue
        if re.match(r"^\S+: warning: ", line):
            in_warning = True
            warnings.append(line)
            continue
        if in_warning and line.startswith("  "):
            warnings.append(line)
            continue
        in_warning = False
        kept.append(line)
    return "".join(warnings), "".join(kept)


def without_warnings(text):
    """Standard error without its warnings."""
    return split_warnings(text)[1]


def check(page_path, expect_path, stderr_path=None):
    with open(page_path, encoding="utf-8", errors="replace") as f:
        text = f.read()
    expect = {}
    if expect_path != "-":
        with open(expect_path, encoding="utf-8") as f:
            for line in f:
                line = line.rstrip("\n")
                if line and not line.startswith("#"):
                    k, _, v = line.partition("=")
                    expect[k] = v
    page = read_page(text)
    problems = []

    def want(what, actual, expected):
        if actual != expected:
            problems.append(f"{what}: expected {expected!r}, found {actual!r}")

    if "verdict" in expect:
        want("verdict", page.verdict, expect["verdict"])
    if "cause" in expect:
        want("cause", page.summary_cause, expect["cause"])
    if "note" in expect:
        want("note", page.note, expect["note"])
    if "script" in expect:
        want("script", page.summary_script, expect["script"])
    for key in ("steps", "debug", "objects"):
        if key in expect:
            want(key + " count", page.counts.get({"steps": "step", "debug": "debug", "objects": "object"}[key]), expect[key])
    if "lanes" in expect:
        want("lanes", ",".join(f"{n}:{c}" for n, c in page.lanes), expect["lanes"])
    if "narrow" in expect:
        want("narrow lanes", ",".join(n for (n, _), (x, _) in zip(page.lanes, page.lane_forms) if x), expect["narrow"])
    if "rows" in expect:
        want("rows", " ".join(kind_of(r) for r in page.rows), expect["rows"])
    if "printed" in expect:
        want("printed", printed_rows(page.rows), expect["printed"])
    if "place" in expect:
        want("place", page.place or "none", expect["place"])
    if "dumps" in expect:
        # The label in the module's lane of each hex-dump line; a dump is a
        # run of lines with the same label.
        labels, last = [], ""
        for r in page.rows:
            label = r["cells"][2]["text"] if kind_of(r) == "hex" and len(r["cells"]) > 2 else ""
            if label and label != last:
                labels.append(label)
            last = label
        want("dumps", ",".join(labels) or "none", expect["dumps"])
    if stderr_path is not None:
        with open(stderr_path, encoding="utf-8", errors="replace") as f:
            warnings, message = split_warnings(f.read())
        if message:
            want("failure message", page.failure, "Standard error" + message.rstrip("\n"))
        else:
            want("failure message", page.failure, None)
        if warnings:
            want("warnings", page.warnings, "Warnings on standard error" + warnings.rstrip("\n"))
        else:
            want("warnings", page.warnings, None)

    failing = [r for r in page.rows if "failing" in r["class"]]
    errors = [r for r in page.rows if "error" in r["class"]]
    actual = [r for r in page.rows if "actual" in r["class"]]
    if "failing" in expect:
        if expect["failing"] == "none":
            want("failing rows", len(failing), 0)
        else:
            want("failing rows", len(failing), 1)
            if failing:
                want("failing row id", failing[0]["id"], "failing-step")
                want("failing row number", failing[0]["cells"][0]["text"].replace("\u2716", "").strip(), expect["failing"])
                if "#failing-step" not in page.links:
                    problems.append("the summary does not link the failing step")
    if "actual" in expect:
        if expect["actual"] == "none":
            want("actual rows", len(actual), 0)
        else:
            want("actual rows", len(actual), 1)
            if actual:
                want("actual text", actual[0]["cells"][1]["text"], expect["actual"])
    if page.verdict not in ("FAILED", "PASSED", "INCOMPLETE", "NOTHING RAN"):
        problems.append(f"no verdict: {page.verdict!r}")
    # A run that failed without writing an error record (a module stopped it)
    # fails the page through its failure message alone.
    without_record = (page.failure is not None and not errors and
                      page.note == "The run failed without writing an error record.")
    if page.verdict == "FAILED" and not without_record:
        want("error rows", len(errors), 1)
        if errors:
            want("error row id", errors[0]["id"], "error")
            # Only standard output printed after it (the "Error:" line) may follow.
            if [r for r in page.rows if kind_of(r) != "out"][-1] is not errors[0]:
                problems.append("the error record is not the last row")
        if "#error" not in page.links:
            problems.append("the summary does not link the error record")
    elif not without_record:
        want("error rows", len(errors), 0)

    lane_names = [n for n, _ in page.lanes]
    # Each lane's name whole in its title; the narrow lanes counted in the
    # table's style, which sizes the record column.
    for (name, _), (narrow, title) in zip(page.lanes, page.lane_forms):
        want(f"title of lane {name}", title, name)
    narrow = sum(1 for n, _ in page.lane_forms if n)
    counts = re.findall(r"--(lanes|idle):\s*(\d+)", page.table_style or "")
    want("the table's lane counts", ";".join(f"--{k}:{v}" for k, v in counts),
         f"--lanes:{len(page.lanes) - narrow + 1};--idle:{narrow}")
    colours = dict(reversed(page.lanes))
    for number, row in enumerate(page.rows, 1):
        where = f"row {number} ({kind_of(row)})"
        cells = row["cells"]
        if len(cells) == 2 and "end" in row["class"]:
            continue
        want(where + " cells", len(cells), 3 + len(page.lanes))
        if len(cells) != 3 + len(page.lanes):
            continue
        record = cells[1]["text"]
        boxed = [i for i, c in enumerate(cells[2:]) if c["boxes"]]
        if "dbg" in row["class"] or "out" in row["class"]:
            want(where + " boxes", boxed, [])
            continue
        want(where + " boxes", len(boxed), 1)
        if len(boxed) != 1:
            continue
        m = re.match(r'<\S+ obj="([^"]*)"', record)
        obj = html.unescape(m.group(1)) if m else ""
        for name in lane_names:  # a long name has its lane under its cut name
            if name.endswith("...") and obj.startswith(name[:-3]) and obj not in lane_names:
                obj = name
        lane = boxed[0] - 1  # -1: the module's lane
        if lane >= 0 and page.lane_forms[lane][0]:
            problems.append(f"{where}: a box in the narrow lane of {lane_names[lane]}, which no step names")
        box_cls, box_style = cells[2 + boxed[0]]["boxes"][0]
        kind = kind_of(row)
        if obj in lane_names:
            want(where + " lane", lane_names[lane] if lane >= 0 else "module", obj)
            m = re.search(r"background:\s*#([0-9a-fA-F]{6})", box_style)
            want(where + " colour", m.group(1).lower() if m else "", colours[obj])
        elif kind != "inc" and obj:
            want(where + " lane", lane_names[lane] if lane >= 0 else "module", "other objects")
        if kind in ("exe", "chk") and lane >= 0:
            want(where + " arrow head at the module", "\u25c0" in cells[2]["heads"], kind == "exe")
            want(where + " arrow head at the object", "\u25b6" in cells[2 + boxed[0]]["heads"], kind == "chk")
            through = [("a" in c["class"]) for c in cells[3:3 + lane]]
            want(where + " arrow through the lanes between", all(through), True)
    if page.loads:
        problems.append(f"the page loads or runs: {page.loads}")
    # Scripts: none in a page of test.xsl; in the -html report its data and
    # its viewer, last.
    viewers = [t for t in page.scripts if t not in ("text/x-mt", "text/x-mt-k", "application/json")]
    if page.data is None and page.scripts:
        problems.append("the page has a script")
    if page.data is not None and (viewers != [""] or page.scripts[-1] != ""):
        problems.append(f"the page's scripts: {page.scripts}")

    for p in problems:
        print(f"{page_path}: {p}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
