#!/usr/bin/env python3
"""Runs the program on every prefix of one real script (the script cut after
0, 1, 2, ... bytes, up to the whole of it) and checks that each run ends
cleanly: status 0 or 1, "Module Test" first on standard output and, after a
failure, "Error: <cause>" last; a log that is complete (it ends with
"</objects>\\n</test>\\n"); no crash, no sanitizer report (which would end the
run with another status).

    cut_every_byte.py MODULETEST SCRIPT WORK_DIR [SHARD SHARDS]

With SHARD and SHARDS only the cuts after n bytes with n % SHARDS == SHARD
run, so that the suite runs the cuts of one script as several tests at once.
Each cut runs in a folder of its own, two at a time; the folder of a cut
that did not end cleanly is kept.
"""
import os
import shutil
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

TRAILER = b"</objects>\n</test>\n"


def check(program, script, work, n):
    folder = os.path.join(work, str(n))
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "script.xml"), "wb") as f:
        f.write(script[:n])
    run = subprocess.run([program, "-in", "script.xml"], cwd=folder, stdin=subprocess.DEVNULL,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    lines = run.stdout.decode("utf-8", "replace").split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    problem = None
    if run.returncode not in (0, 1):
        problem = f"status {run.returncode}"
    elif not lines or lines[0] != "Module Test":
        problem = "stdout does not begin with the banner"
    elif run.returncode == 1 and not (lines[-1].startswith("Error: ") and len(lines[-1]) > 7):
        problem = 'status 1 without "Error: <cause>" at the end of stdout'
    else:
        try:
            with open(os.path.join(folder, "out.xml"), "rb") as log:
                log.seek(0, os.SEEK_END)
                log.seek(max(0, log.tell() - len(TRAILER)))
                complete = log.read() == TRAILER
        except OSError:
            complete = False
        if not complete:
            problem = "the log is not complete"
    if problem is None:
        shutil.rmtree(folder)
        return None
    report = [f"cut after {n} bytes: {problem}"]
    report += ["  stdout: " + line for line in lines]
    report += ["  stderr: " + line for line in run.stderr.decode("utf-8", "replace").split("\n")[:20]]
    return "\n".join(report)


def main():
    program, script_path, work = os.path.abspath(sys.argv[1]), sys.argv[2], sys.argv[3]
    shard = int(sys.argv[4]) if len(sys.argv) > 4 else 0
    shards = int(sys.argv[5]) if len(sys.argv) > 5 else 1
    with open(script_path, "rb") as f:
        script = f.read()
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    cuts = range(shard, len(script) + 1, shards)
    with ThreadPoolExecutor(max_workers=2) as pool:
        problems = [p for p in pool.map(lambda n: check(program, script, work, n), cuts) if p]
    name = os.path.basename(script_path)
    if problems:
        print("\n".join(problems))
        print(f"{len(problems)} of {len(cuts)} cuts did not end cleanly")
        return 1
    print(f"all {len(cuts)} cuts of {name} (after n bytes, n mod {shards} = {shard}) ended cleanly")
    return 0


if __name__ == "__main__":
    sys.exit(main())
