#!/usr/bin/env bash
# What CTest makes of scripts registered with moduletest_add_script(): a
# copy of project/ is configured with ModuleTest.cmake of the source tree and
# the moduletest of the build, and ctest runs it. Checks that
# - an include that climbs out of the script's folder (a folder beside it,
#   the top of the project) works under ctest as it does by hand in that
#   folder, which is tried first;
# - the status comes from expected/status, else from STATUS, else is 0, and
#   a failure says which; the two disagreeing, or a status file without a
#   number, fail with a message that says so;
# - a LENIENT test that passes shows its warnings on its output (ctest -V),
#   and one that fails without LENIENT shows them with --output-on-failure;
# - each test's files are in script_runs/<test>/<script's folder below the
#   top of the project>/.
#
#   check_ctest.sh CMAKE CTEST MODULETEST CMAKE_DIR WORK_DIR
set -u
cmake=$1 ctest=$2 program=$3 cmake_dir=$4 work=$5
case $program in /*) ;; *) program=$PWD/$program ;; esac
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$work"
mkdir -p "$work"
project=$work/project
cp -R "$here/project" "$project"
failed=0
report() { echo "FAIL: $*"; failed=1; }

for folder in suite/include_sibling suite/nested/include_top; do
  (cd "$project/$folder" && "$program" -in script.xml -strict >/dev/null 2>&1) ||
    report "$folder does not pass by hand in its own folder"
  rm -f "$project/$folder/out.xml"
done

"$cmake" -S "$project" -B "$work/build" -DMODULETEST_CMAKE_DIR="$cmake_dir" -DMODULETEST_PROGRAM="$program" \
  >"$work/configure.log" 2>&1 || { echo "FAIL: configuring the project"; cat "$work/configure.log"; exit 1; }

"$ctest" --test-dir "$work/build" --output-on-failure >"$work/on_failure.log" 2>&1
failed_tests=$(sed 's/^[0-9]*://' "$work/build/Testing/Temporary/LastTestsFailed.log" 2>/dev/null | sort | tr '\n' ' ')
must_fail="status_by_default_fails status_disagrees status_not_a_number strict_warnings "
[ "$failed_tests" = "$must_fail" ] || report "failed tests: '$failed_tests', expected '$must_fail'"

shows() {  # log, line it must hold (as a fixed string), what it means
  grep -qF -- "$2" "$1" || report "$3: $(basename "$1") lacks the line: $2"
}
failures=$work/on_failure.log
shows "$failures" "FAIL: exit status 1, expected 0 (neither expected/status nor STATUS gives one: 0 by default)" \
  "a status that neither gives"
shows "$failures" "note: the case's expected/ folder has no status file and the test no STATUS, so the run must end with 0" \
  "an expected/ folder without status"
shows "$failures" "FAIL: expected/status says 0, the test's STATUS 1: state the status in one place" \
  "STATUS against expected/status"
shows "$failures" "FAIL: expected/status holds 'one', which is no exit status (write 0 or 1)" "a status file without a number"
shows "$failures" "the event <start> of test_msg_store never reads the attribute fast" \
  "--output-on-failure of a test that fails on a warning"

verbose=$work/lenient_verbose.log
"$ctest" --test-dir "$work/build" -V -R '^lenient_warnings$' >"$verbose" 2>&1 || report "lenient_warnings failed"
shows "$verbose" ": --- the run passed without -strict, with 1 warning(s), which -strict would make a failure:" \
  "ctest -V of a LENIENT test"
shows "$verbose" ": script.xml:4:38: warning: the event <start> of test_msg_store never reads the attribute fast" \
  "ctest -V of a LENIENT test"

runs=$work/build/script_runs
[ -s "$runs/include_top/suite/nested/include_top/out.xml" ] || report "include_top left no log in its folder below the top"
[ -L "$runs/include_top/shared" ] || report "include_top's run does not see the project's shared/ folder"
[ -s "$runs/include_sibling/suite/include_sibling/out.xml" ] || report "include_sibling left no log"

if [ $failed -ne 0 ]; then
  echo "--- ctest --output-on-failure of the project"
  cat "$failures"
  exit 1
fi
echo "includes resolve as by hand, the status is taken as stated, and a lenient test's warnings are shown"
