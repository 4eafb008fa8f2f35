#!/usr/bin/env bash
# Runs one scenario of check_junit.py with a Python that has junitparser and
# xmlschema (Debian's python3-junitparser and python3-xmlschema, which
# .ci/run installs, are for /usr/bin/python3). Without them the test is
# skipped (status 77), except in CI, where that is a failure.
#
#   run_junit_check.sh MODULETEST WORK_DIR SCENARIO
set -u
here=$(cd "$(dirname "$0")" && pwd)
for python in /usr/bin/python3 python3; do
  if command -v "$python" >/dev/null && "$python" -c 'import junitparser, xmlschema' 2>/dev/null; then
    exec "$python" "$here/check_junit.py" "$@"
  fi
done
echo "junitparser and xmlschema are not installed for any python3 (Debian: python3-junitparser python3-xmlschema)"
[ -n "${CI:-}" ] && exit 1
exit 77
