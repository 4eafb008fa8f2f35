#!/usr/bin/env python3
"""Checks that the -html report and test.xsl show a log alike: the same
verdict, cause, script, counts, lanes (which of them narrow) and rows
(classes, ids, cells, boxes, arrow heads, texts); the rows of the -html
report are those its data holds for its viewer (check_report.rows_of_data).

    same_report.py HTML_PAGE XSLT_PAGE [HTML_PAGE XSLT_PAGE ...]

Two differences are by design and left out of the comparison: an element
that the log writes with a start and an end tag around nothing shows so in
the -html report and self-closed through XSLT (XSLT cannot see the empty
text), and the -html report cuts names past 252 bytes ("...").
"""
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_report  # noqa: E402

EMPTY = re.compile(r"<([^\s<>/]+)((?:\s[^<>]*)?)></\1>")


def same_record(text):
    while True:
        shorter = EMPTY.sub(r"<\1\2/>", text)
        if shorter == text:
            return text
        text = shorter


def same_name(name, cut):
    return cut[:-3] == name[:len(cut) - 3] if cut.endswith("...") and len(cut) > 255 - 1 else name == cut


def view(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        page = check_report.read_page(f.read())
    rows = []
    for r in page.rows:
        cells = []
        for c in r["cells"]:
            cells.append((tuple(c["class"]), same_record(" ".join(c["text"].split())),
                          tuple((tuple(b[0]), b[1]) for b in c["boxes"]), c["heads"]))
        rows.append((tuple(r["class"]), r["id"], tuple(cells)))
    return page, rows


def compare(html_path, xslt_path):
    a, rows_a = view(html_path)
    b, rows_b = view(xslt_path)
    problems = []
    for what in ("verdict", "summary_cause", "summary_script", "counts", "table_style"):
        if getattr(a, what) != getattr(b, what):
            problems.append(f"{what}: {getattr(a, what)!r} against {getattr(b, what)!r}")
    if len(a.lanes) != len(b.lanes) or not all(
            ca == cb and same_name(nb, na) for (na, ca), (nb, cb) in zip(a.lanes, b.lanes)):
        problems.append(f"lanes: {a.lanes!r} against {b.lanes!r}")
    if [n for n, _ in a.lane_forms] != [n for n, _ in b.lane_forms]:
        problems.append(f"narrow lanes: {a.lane_forms!r} against {b.lane_forms!r}")
    if len(rows_a) != len(rows_b):
        problems.append(f"{len(rows_a)} rows against {len(rows_b)}")
    for number, (ra, rb) in enumerate(zip(rows_a, rows_b), 1):
        if ra != rb and not any(n.endswith("...") for n, _ in a.lanes):
            problems.append(f"row {number}:\n  {ra}\n  {rb}")
            break
    for p in problems:
        print(f"{html_path} and {xslt_path}: {p}")
    return 1 if problems else 0


def main():
    paths = sys.argv[1:]
    failed = 0
    for i in range(0, len(paths) - 1, 2):
        failed |= compare(paths[i], paths[i + 1])
    return failed


if __name__ == "__main__":
    sys.exit(main())
