#!/usr/bin/env bash
# Keeps three things of README.md true:
# - the script in its quick start (the first ```xml block) is
#   examples/quick_start/script.xml byte for byte, which the suite runs with
#   its expected files;
# - .ci/run runs the set-up section's test command (the line after
#   "# Build everything and run the whole test suite") as it stands;
# - each message that the section "When a run fails" shows (a ``` block) is
#   what a script case's expected standard error holds, line for line.
#
#   check_readme.sh SOURCE_DIR
set -u
root=$1
readme=$root/README.md
failed=0

shown=$(mktemp)
trap 'rm -f "$shown"' EXIT
awk '/^```xml$/ && !done { inside = 1; next } inside && /^```$/ { inside = 0; done = 1 } inside' "$readme" >"$shown"
if ! cmp -s "$shown" "$root/examples/quick_start/script.xml"; then
  echo "FAIL: the quick start's script in README.md differs from examples/quick_start/script.xml (README | file):"
  diff "$shown" "$root/examples/quick_start/script.xml" | head -n 20
  failed=1
fi

command=$(grep -A1 -x '# Build everything and run the whole test suite' "$readme" | sed -n 2p)
if [ -z "$command" ]; then
  echo "FAIL: README.md has no line '# Build everything and run the whole test suite' followed by the command"
  failed=1
elif ! grep -qxF -- "$command" "$root/.ci/run"; then
  echo "FAIL: .ci/run does not run the README's test command as a line of its own:"
  echo "  $command"
  failed=1
fi
# The messages of "When a run fails", each in some case's expected/stderr.
if command -v python3 >/dev/null; then
  python3 - "$readme" "$root"/tests/scripts/*/expected/stderr <<'PY' || failed=1
import re, sys
readme = open(sys.argv[1], encoding="utf-8").read()
section = readme.split("\n## When a run fails\n", 1)[1].split("\n## ", 1)[0]
blocks = re.findall(r"^```\n(.*?\n)```$", section, re.S | re.M)
stderr = [open(p, encoding="utf-8", errors="replace").read() for p in sys.argv[2:]]
missing = [b for b in blocks if not any(("\n" + b) in ("\n" + e) for e in stderr)]
for b in missing:
    print("FAIL: this message of README.md's \"When a run fails\" is no case's standard error:\n" + b)
if not blocks:
    print("FAIL: README.md's \"When a run fails\" shows no message")
sys.exit(1 if missing or not blocks else 0)
PY
fi
[ $failed -eq 0 ] && echo "the README's quick-start script, test command and failure messages are those of the tree"
exit $failed
