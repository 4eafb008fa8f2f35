#!/usr/bin/env bash
# Rewrites the expected files of script cases from what the program really
# does, and shows the difference for review. For an intended change of the
# log or the output (and for a new case, whose folder has a script but no
# expected/ yet); never in CI, where the expected files are the requirement.
#
#   tests/regen.sh [--build BUILD_DIR] CASE...
#
# A CASE is a case folder (tests/scripts/ws_close_idle) or the name of one
# under tests/scripts/ or examples/ (ws_close_idle). The moduletest target of
# BUILD_DIR (default: build/) is brought up to date first; a case of a
# test-only module (tests/modules/<name>/scripts/) runs in
# moduletest_test_modules, as in the suite. Each case runs as
# in the suite (cmake/run_script_case.sh --regenerate); every file of its
# expected/ folder is written again from the run (status, stdout, stderr, the
# log with hex-dump addresses as ADDRESS), expected/absent is kept. Then the
# differences to the files before are printed; `git checkout -- CASE/expected`
# takes a change back.
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build
if [ "${1:-}" = --build ]; then
  build=${2:?--build needs a folder}
  shift 2
fi
if [ $# -eq 0 ]; then
  sed -n '2,/^set -u/p' "$0" | sed '$d; s/^# \{0,1\}//' >&2
  exit 2
fi
cmake --build "$build" --target moduletest >/dev/null || { echo "regen: building moduletest in $build failed" >&2; exit 2; }
moduletest=$(cd "$build" && pwd)/moduletest
with_test_modules=

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
changed=0 count=0 failed=0
for given in "$@"; do
  if [ -d "$given" ]; then
    case_dir=$(cd "$given" && pwd)
  elif [ -d "$root/tests/scripts/$given" ]; then
    case_dir=$root/tests/scripts/$given
  elif [ -d "$root/examples/$given" ]; then
    case_dir=$root/examples/$given
  else
    echo "regen: no case folder $given" >&2
    exit 2
  fi
  if [ ! -d "$case_dir/expected" ] && [ ! -f "$case_dir/script.xml" ]; then
    echo "regen: $given is no case folder (no expected/, no script.xml)" >&2
    exit 2
  fi
  count=$((count + 1))
  name=$(basename "$case_dir")
  program=$moduletest
  case $case_dir in
    "$root"/tests/modules/*)
      if [ -z "$with_test_modules" ]; then
        cmake --build "$build" --target moduletest_test_modules >/dev/null ||
          { echo "regen: building moduletest_test_modules in $build failed" >&2; exit 2; }
        with_test_modules=$(cd "$build" && pwd)/moduletest_test_modules
      fi
      program=$with_test_modules ;;
  esac
  before=$scratch/$count/before/$name
  mkdir -p "$before/expected"
  [ -d "$case_dir/expected" ] && cp -R "$case_dir/expected/." "$before/expected/"
  if ! bash "$root/cmake/run_script_case.sh" --regenerate "$program" "$case_dir" "$scratch/$count/work"; then
    echo "regen: $given could not be run; its expected files are as they were" >&2
    failed=$((failed + 1))
    continue
  fi
  # The difference, with the folder as it was named before/CASE.
  shown=${case_dir#"$root"/}
  if ! (cd "$root" && diff -ruN "$before/expected" "$shown/expected") >"$scratch/$count/diff"; then
    changed=$((changed + 1))
    sed -E "/^(diff|---) /s|$scratch/$count/||" "$scratch/$count/diff"
  fi
done
echo "regen: $count case(s), $changed with changed expected files, $failed not run" >&2
[ "$failed" -eq 0 ]
