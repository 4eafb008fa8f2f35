#!/usr/bin/env bash
# Keeps two things of README.md true:
# - the script in its quick start (the first ```xml block) is
#   examples/quick_start/script.xml byte for byte, which the suite runs with
#   its expected files;
# - .ci/run runs the set-up section's test command (the line after
#   "# Build everything and run the whole test suite") as it stands.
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
[ $failed -eq 0 ] && echo "the README's quick-start script and test command are those of the tree"
exit $failed
