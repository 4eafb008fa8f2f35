#!/usr/bin/env bash
# Rewrites the expected files of script cases from what the program really
# does, and shows the difference for review. For an intended change of the
# log or the output (and for a new case, whose folder has a script but no
# expected/ yet); never in CI, where the expected files are the requirement.
#
#   tests/regen.sh [--build BUILD_DIR] CASE...
#
# A CASE is a case folder (tests/scripts/ws_close_idle) or the name of one
# under tests/scripts/ or examples/ (ws_close_idle). Each case runs in the
# program the suite runs it in (BUILD_DIR/case_programs.txt, which the build
# writes: a case of a test-only module, tests/modules/<name>/scripts/, in
# moduletest_test_modules), brought up to date first in BUILD_DIR (default:
# build/). Each case runs as in the suite (cmake/run_script_case.sh
# --regenerate); every file of its expected/ folder is written again from the
# run (status, stdout, stderr, the log with hex-dump addresses as ADDRESS),
# expected/absent is kept, and expected/stderr is added when the run wrote to
# standard error. A new case (a folder with a script but no expected/) gets
# every expected file: status, stdout, stderr and the log. Then the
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
programs=$build/case_programs.txt
if [ ! -f "$programs" ]; then
  echo "regen: $programs is missing: configure $build with the test suite (MODULETEST_TESTS=ON)" >&2
  exit 2
fi
built=" "
# Sets `program` to the program of the case folder $1, built up to date
# (each target once); a case folder elsewhere runs in moduletest.
program_for() {
  local folder prefix target file target_of file_of
  folder=${1#"$root"/}
  target=moduletest file=$(cd "$build" && pwd)/moduletest
  while read -r prefix target_of file_of; do
    case $folder/ in "$prefix"/*) target=$target_of file=$file_of; break ;; esac
  done <"$programs"
  if [ "${built#* "$target" }" = "$built" ]; then
    cmake --build "$build" --target "$target" >/dev/null ||
      { echo "regen: building $target in $build failed" >&2; return 1; }
    built="$built$target "
  fi
  program=$file
}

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
  program_for "$case_dir" || exit 2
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
