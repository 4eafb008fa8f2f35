#!/usr/bin/env bash
# The installed package seen from another project: installs the build into a
# scratch prefix (cmake --install), configures, builds and tests the project
# in outside/ against it with find_package(moduletest CONFIG REQUIRED), and
# checks that each of its tests ran the installed program with the command
# line that its moduletest_add_script() call gives (the source top, the
# status when the call states one), ended as it should (the one that must
# fail failed, the others passed) and left its files.
#
#   check_package.sh CMAKE CTEST BUILD_DIR WORK_DIR
set -u
cmake=$1 ctest=$2 build=$3 work=$4
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$work"
mkdir -p "$work"
prefix=$work/prefix outside=$work/outside
failed=0
report() { echo "FAIL: $*"; failed=1; }
step() {  # label command...
  if ! "${@:2}" >"$work/$1.log" 2>&1; then
    echo "FAIL: $1: $*"
    cat "$work/$1.log"
    exit 1
  fi
}

step install "$cmake" --install "$build" --prefix "$prefix"
step configure "$cmake" -S "$here/outside" -B "$outside" -DCMAKE_PREFIX_PATH="$prefix"
step build "$cmake" --build "$outside"

"$ctest" --test-dir "$outside" --output-on-failure >"$work/ctest.log" 2>&1
ctest_status=$?
[ $ctest_status -ne 0 ] || report "ctest passed, but args_keep_the_script must fail"
failed_tests=$(sed 's/^[0-9]*://' "$outside/Testing/Temporary/LastTestsFailed.log" 2>/dev/null | sort | tr '\n' ' ')
[ "$failed_tests" = "args_keep_the_script " ] || report "failed tests: '$failed_tests', expected only args_keep_the_script"
grep -q "check missed" "$work/ctest.log" || report "the output of args_keep_the_script does not show the script's failure"

# The command lines: the installed program, the script first, the options of each call.
"$ctest" --test-dir "$outside" --show-only=json-v1 >"$work/tests.json" 2>/dev/null || report "ctest --show-only failed"
command_of() {  # test name: its command line after the runner, one line
  python3 - "$work/tests.json" "$1" <<'PY'
import json, sys
tests = {t["name"]: t["command"] for t in json.load(open(sys.argv[1]))["tests"]}
print(" ".join(tests[sys.argv[2]][2:]))
PY
}
runs=$outside/script_runs
expect_command() {  # test name, the command line after the runner
  local got
  got=$(command_of "$1")
  [ "$got" = "$2" ] || report "$1 runs '$got', expected '$2'"
}
scripts=$here/outside/scripts
top="--top $here/outside"
expect_command session "$top $prefix/bin/moduletest $scripts $runs/session -in session.xml -html report.html -junit junit.xml -junit-suite session -strict"
expect_command broken_as_expected "$top --status 1 $prefix/bin/moduletest $scripts $runs/broken_as_expected -in broken.xml -junit junit.xml -junit-suite broken_as_expected -strict"
expect_command args_keep_the_script "$top $prefix/bin/moduletest $scripts $runs/args_keep_the_script -in broken.xml -html r.html -strict"
expect_command lenient_session "$top $prefix/bin/moduletest $scripts $runs/lenient_session -in session.xml"

# What the runs left beside their logs.
for f in out.xml report.html junit.xml; do
  [ -s "$runs/session/scripts/$f" ] || report "session left no $f"
done
grep -q '<testsuite name="session" tests="1" failures="0"' "$runs/session/scripts/junit.xml" ||
  report "session's JUnit file does not hold one passed testcase"
grep -q '<failure message="check missed"' "$runs/broken_as_expected/scripts/junit.xml" ||
  report "broken_as_expected's JUnit file does not hold its failure"
[ -s "$runs/args_keep_the_script/scripts/r.html" ] || report "args_keep_the_script left no r.html"

if [ $failed -ne 0 ]; then
  echo "--- ctest of the outside project"
  cat "$work/ctest.log"
  exit 1
fi
echo "the outside project found the installed package; its tests ended as they should"
