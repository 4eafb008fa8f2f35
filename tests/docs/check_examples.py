#!/usr/bin/env python3
"""What README.md and CONTRIBUTING.md show, against the tree and the program.

A code block of a document is held to the tree by a marker line right before
its opening fence (an HTML comment, which no reader sees):

    <!-- example: file NAME -->               the block is the file NAME of the
                                              document's work folder (written anew)
    <!-- example: replace line N of NAME -->  the block's lines replace as many
                                              lines of NAME, from line N on
    <!-- example: run -->                     each line of the block (a ```sh
                                              block) is a command, run in the
                                              work folder
    <!-- example: stdout -->                  the last command's standard output,
    <!-- example: stderr -->                  standard error, exactly
    <!-- example: status N -->               (no block) its exit status
    <!-- example: excerpt of PATH -->         the block's lines are lines of PATH,
                                              in a row

The work folder is a scratch folder in which the program is build/moduletest
and every other top-level entry of the source tree (examples/, tests/, ...)
is reachable by its name, so that a command runs as the document shows it
from the top of the tree; what the commands write stays in the scratch
folder. A PATH is read there too: a file that a command of the document
wrote, or one of the tree.

Beside the markers: every link of a document to a heading (`#anchor`, also
`OTHER.md#anchor`) or to a file of the tree leads somewhere, and every
top-level folder of the tree is in CONTRIBUTING.md's map of the tree (a row
"| `folder/` |"), which names no folder that is not there.

    check_examples.py MODULETEST SOURCE_DIR WORK_DIR
"""
import os
import re
import shutil
import subprocess
import sys

DOCUMENTS = ("README.md", "CONTRIBUTING.md")
MARKER = re.compile(r"^\s*<!-- example: (.+?) -->\s*$")
FENCE = re.compile(r"^(\s*)(```+)(\S*)\s*$")


def blocks(lines):
    """(marker text, marker line number, block lines or None) for every marker, in order."""
    found = []
    i = 0
    while i < len(lines):
        m = MARKER.match(lines[i])
        if not m:
            i += 1
            continue
        marker, at = m.group(1), i + 1
        fence = FENCE.match(lines[i + 1]) if i + 1 < len(lines) else None
        if not fence:
            found.append((marker, at, None))
            i += 1
            continue
        indent, ticks = fence.group(1), fence.group(2)
        body = []
        j = i + 2
        while j < len(lines) and lines[j].strip() != ticks:
            line = lines[j]
            body.append(line[len(indent):] if line.startswith(indent) else line.lstrip())
            j += 1
        found.append((marker, at, body))
        i = j + 1
    return found


def anchor(heading):
    """The anchor that GitHub gives a heading."""
    text = heading.strip().lower()
    text = re.sub(r"[^\w\- ]", "", text)
    return text.replace(" ", "-")


def anchors(lines):
    result, seen = set(), {}
    inside = False
    for line in lines:
        if FENCE.match(line):
            inside = not inside
            continue
        m = re.match(r"^(#{1,6}) (.*)$", line)
        if m and not inside:
            a = anchor(m.group(2))
            n = seen.get(a, 0)
            result.add(a if n == 0 else f"{a}-{n}")
            seen[a] = n + 1
    return result


class Checker:
    def __init__(self, program, root, work):
        self.program, self.root, self.work = program, root, work
        self.problems = []
        self.last = None  # (status, stdout, stderr) of the last command

    def fail(self, where, text):
        self.problems.append(f"{where}: {text}")

    def set_up_work(self):
        shutil.rmtree(self.work, ignore_errors=True)
        os.makedirs(os.path.join(self.work, "build"))
        os.symlink(self.program, os.path.join(self.work, "build", "moduletest"))
        for entry in os.listdir(self.root):
            if entry.startswith(".") or entry == "build" or entry.startswith("build-"):
                continue
            os.symlink(os.path.join(self.root, entry), os.path.join(self.work, entry))

    def own_file(self, where, name):
        """The path of NAME in the work folder, when it is a file of the document's own."""
        path = os.path.normpath(os.path.join(self.work, name))
        if os.path.dirname(path) != os.path.normpath(self.work) or os.path.islink(path):
            self.fail(where, f"{name} is no file of the work folder's own (a plain name, not one of the tree)")
            return None
        return path

    def run(self, where, body):
        for command in body:
            if not command.strip() or command.lstrip().startswith("#"):
                continue
            done = subprocess.run(["bash", "-c", command], cwd=self.work, capture_output=True, timeout=60,
                                  stdin=subprocess.DEVNULL)
            self.last = (done.returncode, done.stdout.decode("utf-8", "replace"),
                         done.stderr.decode("utf-8", "replace"))

    def compare(self, where, what, shown, actual):
        if actual != shown:
            self.fail(where, f"the {what} of the last command differs (shown | actual):\n"
                             + "".join(f"  | {line}\n" for line in shown.splitlines())
                             + "  ---\n"
                             + "".join(f"  | {line}\n" for line in actual.splitlines()))

    def marker(self, where, marker, body):
        m = re.fullmatch(r"file (\S+)", marker)
        if m and body is not None:
            path = self.own_file(where, m.group(1))
            if path:
                with open(path, "w", encoding="utf-8") as f:
                    f.write("\n".join(body) + "\n")
            return
        m = re.fullmatch(r"replace line (\d+) of (\S+)", marker)
        if m and body is not None:
            path = self.own_file(where, m.group(2))
            if not path or not os.path.exists(path):
                self.fail(where, f"{m.group(2)} was not written before")
                return
            with open(path, encoding="utf-8") as f:
                lines = f.read().split("\n")
            first = int(m.group(1)) - 1
            if first + len(body) > len(lines) - 1:
                self.fail(where, f"{m.group(2)} has no line {first + len(body)}")
                return
            lines[first:first + len(body)] = body
            with open(path, "w", encoding="utf-8") as f:
                f.write("\n".join(lines))
            return
        if marker == "run" and body is not None:
            self.run(where, body)
            return
        m = re.fullmatch(r"(stdout|stderr)", marker)
        if m and body is not None:
            if self.last is None:
                self.fail(where, f"{marker} shown before any command ran")
                return
            shown = "\n".join(body) + "\n" if body else ""
            self.compare(where, marker, shown, self.last[1 if marker == "stdout" else 2])
            return
        m = re.fullmatch(r"status (\d+)", marker)
        if m:
            if self.last is None:
                self.fail(where, "a status shown before any command ran")
            elif self.last[0] != int(m.group(1)):
                self.fail(where, f"the last command ended with status {self.last[0]}, the document says {m.group(1)}"
                                 + (f"; its standard error:\n{self.last[2]}" if self.last[2] else ""))
            return
        m = re.fullmatch(r"excerpt of (\S+)", marker)
        if m and body is not None:
            path = os.path.join(self.work, m.group(1))
            try:
                with open(path, encoding="utf-8") as f:
                    lines = f.read().split("\n")
            except OSError as e:
                self.fail(where, f"cannot read {m.group(1)}: {e.strerror}")
                return
            n = len(body)
            if any(lines[i:i + n] == body for i in range(len(lines) - n + 1)):
                return
            # Where the block agrees longest with the file, and its first line that differs there.
            best, agreed = None, -1
            for i in range(len(lines)):
                k = 0
                while k < n and i + k < len(lines) and lines[i + k] == body[k]:
                    k += 1
                if k > agreed:
                    best, agreed = i, k
            if agreed == 0:
                self.fail(where, f"{m.group(1)} has no line \"{body[0]}\", the block's first")
            else:
                shown = body[agreed] if agreed < n else ""
                actual = lines[best + agreed] if best + agreed < len(lines) else "(the end of the file)"
                self.fail(where, f"the block is not lines of {m.group(1)} in a row: its line {agreed + 1} "
                                 f"differs from line {best + agreed + 1} of the file:\n"
                                 f"  block | {shown}\n  file  | {actual}")
            return
        self.fail(where, f"an example marker that says nothing this check knows, or lacks its block: {marker}")

    def links(self, name, lines, all_anchors):
        inside = False
        for number, line in enumerate(lines, 1):
            if FENCE.match(line):
                inside = not inside
                continue
            if inside:
                continue
            for target in re.findall(r"\]\(([^)\s]+)\)", line):
                if re.match(r"^[a-z]+:", target):
                    continue  # a web address
                path, _, fragment = target.partition("#")
                document = path or name
                if path and not os.path.exists(os.path.join(self.root, path)):
                    self.fail(f"{name}:{number}", f"the link to {target} names no file of the tree")
                elif fragment and fragment not in all_anchors.get(document, set()):
                    self.fail(f"{name}:{number}", f"the link to {target} leads to no heading of {document}")

    def folder_map(self, lines):
        mapped = set()
        for line in lines:
            m = re.match(r"^\| `([\w.-]+)/` \|", line)
            if m:
                mapped.add(m.group(1))
        folders = {e for e in os.listdir(self.root)
                   if os.path.isdir(os.path.join(self.root, e)) and not e.startswith(".")
                   and e != "build" and not e.startswith("build-")}
        # A module added to the tree is one folder and one line: its folder
        # needs no row of its own (the build names such folders).
        folders -= set(filter(None, os.environ.get("MODULETEST_ADDED_MODULE_FOLDERS", "").split(":")))
        for folder in sorted(folders - mapped):
            self.fail("CONTRIBUTING.md", f"the map of the tree has no row for {folder}/")
        for folder in sorted(mapped - folders):
            self.fail("CONTRIBUTING.md", f"the map of the tree names {folder}/, which the tree does not have")


def main():
    program, root, work = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3])
    checker = Checker(program, root, work)
    texts = {}
    for name in DOCUMENTS:
        with open(os.path.join(root, name), encoding="utf-8") as f:
            texts[name] = f.read().split("\n")
    all_anchors = {name: anchors(lines) for name, lines in texts.items()}
    counted = 0
    for name, lines in texts.items():
        checker.set_up_work()
        checker.last = None
        for marker, at, body in blocks(lines):
            checker.marker(f"{name}:{at}", marker, body)
            counted += 1
        checker.links(name, lines, all_anchors)
    checker.folder_map(texts["CONTRIBUTING.md"])
    for p in checker.problems:
        print("FAIL: " + p)
    if not checker.problems:
        print(f"the {counted} examples of {' and '.join(DOCUMENTS)} hold, and their links lead somewhere")
    return 1 if checker.problems else 0


if __name__ == "__main__":
    sys.exit(main())
