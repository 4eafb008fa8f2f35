#!/usr/bin/env python3
"""No circle of includes between the units of the source tree.

A unit is a header and the sources that implement it: folder/name.h with
folder/name.cpp and folder/name_<part>.cpp (a class spread over files, such
as engine/script_reader_messages.cpp); a source without a header of its own
is a unit by itself. Unit A depends on unit B when a file of A includes B's
header. Every circle of such dependencies is reported (the units of each
strongly connected component of more than one unit, and the includes that
close it); a circle that touches one of the FOLDERs makes the check fail (a
unit may reach the units above it only through an interface that it
declares itself), one elsewhere is only shown.

    check_include_cycles.py SOURCE_DIR FOLDER...
"""
import os
import re
import sys

SKIP = {"build", "tests", "bench", "fuzz", "examples", ".git", ".ci"}
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)


def sources(root):
    for folder, dirs, files in os.walk(root):
        rel = os.path.relpath(folder, root)
        top = rel.split(os.sep)[0]
        if top in SKIP or top.startswith("build"):
            dirs[:] = []
            continue
        for name in files:
            if name.endswith((".h", ".cpp")):
                yield os.path.normpath(os.path.join(rel, name))


def main():
    root = sys.argv[1]
    held = set(sys.argv[2:])
    files = sorted(sources(root))
    headers = {f for f in files if f.endswith(".h")}
    stems = {f[:-2] for f in headers}

    def unit_of(path):
        stem = os.path.splitext(path)[0]
        if stem in stems:
            return stem
        # name_<part>.cpp belongs to name.h
        best = None
        for s in stems:
            if os.path.dirname(s) == os.path.dirname(stem) and stem.startswith(s + "_"):
                if best is None or len(s) > len(best):
                    best = s
        return best or stem

    edges = {}
    why = {}
    for f in files:
        a = unit_of(f)
        edges.setdefault(a, set())
        with open(os.path.join(root, f), encoding="utf-8", errors="replace") as text:
            for included in INCLUDE.findall(text.read()):
                if included not in headers:
                    continue
                b = unit_of(included)
                if b != a:
                    edges[a].add(b)
                    why.setdefault((a, b), f"{f} includes {included}")

    # Tarjan's strongly connected components.
    index, low, on_stack, stack, components = {}, {}, set(), [], []
    counter = [0]

    def visit(v):
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on_stack.add(v)
        for w in sorted(edges.get(v, ())):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on_stack:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            component = []
            while True:
                w = stack.pop()
                on_stack.discard(w)
                component.append(w)
                if w == v:
                    break
            if len(component) > 1:
                components.append(sorted(component))

    sys.setrecursionlimit(10000)
    for v in sorted(edges):
        if v not in index:
            visit(v)

    failing = 0
    for component in components:
        members = set(component)
        fails = any(unit.split("/")[0] in held for unit in component)
        failing += fails
        print(f"{'FAIL' if fails else 'note'}: a circle of includes between {len(component)} units: "
              f"{', '.join(component)}")
        for a in component:
            for b in sorted(edges[a] & members):
                print(f"  {why[(a, b)]}")
    print(f"{len(edges)} units, {sum(len(e) for e in edges.values())} dependencies, {len(components)} circles, "
          f"{failing} in {' '.join(sorted(held))}")
    return 1 if failing else 0


if __name__ == "__main__":
    sys.exit(main())
