#!/usr/bin/env bash
# Writes the functions that a small run of PROGRAM executes, in the order it
# first executes them, one symbol a line, to ORDER: the build links the
# static program with it (moduletest_startup_order in cmake/Modules.cmake),
# so that the code a run starts with lies together instead of across the
# whole program, and a small run faults fewer pages in (BENCHMARKS.md,
# start-up). The order changes nothing but where functions lie. The build
# runs this on the program linked without an order, whenever that changes:
#
#   cmake/startup_order.sh PROGRAM ORDER
#
# Needs valgrind (its lackey tool traces every instruction), objcopy, nm and
# python3. The run traced is a copy without debugging information, which
# valgrind's reader does not always understand (clang's DWARF 5); the symbols
# come from the program itself. When the run cannot be traced, the order is
# empty, which links the program as without one, and standard error says why.
set -euo pipefail
program=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
order=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat >"$work/script.xml" <<'EOF'
<?xml version="1.0" encoding="utf-8"?>
<test>
  <steps>
    <exe obj="test_watch"/>
    <exe obj="test_watch"></exe>
    <exe obj="IRandom"/>
  </steps>
</test>
EOF
objcopy --strip-debug "$program" "$work/traced"
# With a new log, then with that log in place, as a script is run again.
for run in 1 2; do
  if ! (cd "$work" && valgrind --tool=lackey --trace-mem=yes --log-file=trace$run.txt ./traced -in script.xml \
          -out log.xml >/dev/null 2>stderr$run.txt); then
    echo "startup_order.sh: valgrind could not trace a small run of $program; it is linked without a start-up order:" >&2
    grep -v '^ [SLM] \|^I ' "$work/trace$run.txt" | tail -n 5 >&2
    : >"$order"
    exit 0
  fi
done
nm -n -S "$program" >"$work/symbols.txt"
# Each traced instruction's function, the first time it is reached.
python3 - "$work/symbols.txt" "$work/trace1.txt" "$work/trace2.txt" >"$order" <<'EOF2'
import bisect, sys
functions = []
for line in open(sys.argv[1]):
    f = line.split()
    if len(f) == 4 and f[2] in "tTwW":
        functions.append((int(f[0], 16), int(f[0], 16) + int(f[1], 16), f[3]))
starts = [f[0] for f in functions]
seen = set()
for trace in sys.argv[2:]:
    for line in open(trace):
        if not line.startswith("I "):
            continue
        address = int(line.split()[1].split(",")[0], 16)
        i = bisect.bisect_right(starts, address) - 1
        if i >= 0 and address < functions[i][1] and functions[i][2] not in seen:
            seen.add(functions[i][2])
            print(functions[i][2])
EOF2
