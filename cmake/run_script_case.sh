#!/usr/bin/env bash
# Runs one script case: copies the case folder to a fresh work folder, runs
# moduletest there, and compares the exit status and, when the folder has an
# expected/ folder, standard output and every file named there byte for byte.
#
#   run_script_case.sh [--regenerate] MODULETEST CASE_DIR WORK_DIR [STATUS [ARG...]]
#
# STATUS and the arguments are those that moduletest_add_script() gives
# (-in SCRIPT and the rest); a case folder's own files take precedence:
#   args             the whole command line, on one line, for cases of the
#                    command line itself (lines that begin with # are comments)
#   lenient          without arguments given and without args: the script
#                    runs without -strict (a case whose script has mistakes on
#                    purpose; its first line says which)
#   invalid          not read here: the case's scripts are not meant to be
#                    valid against the schema (tests/vocabulary/; its first
#                    line says why)
#   prepare          optional bash script run in the work folder first (it may
#                    generate large inputs and their expected files)
#   expected/status  the exit status
#   expected/stdout  standard output (compared when present)
#   expected/stderr  standard error (compared when present)
#   expected/absent  names of files that must not exist after the run
#   expected/FILE    any other file the run must leave, e.g. expected/out.xml
# The address of a hex-dump record varies from run to run: in .xml files it is
# compared as the word ADDRESS ("<dbg><![CDATA[ADDRESS: 01 02").
#
# The case runs in WORK_DIR/<case folder's name>/. A folder named common/
# beside the case folder, when there is one, is copied to WORK_DIR/common/,
# so a case includes what several cases share as in the source tree:
# <inc file="../common/ws_handshake.xml"/>.
#
# Without arguments (tests/regen.sh, fuzz/valgrind_suite.sh) the command line
# is the one tests/CMakeLists.txt registers for a case folder: args, or
# -in script.xml -strict (-in script.xml with lenient).
#
# --regenerate (tests/regen.sh; never in CI) compares nothing: it writes what
# the run gave over the files of CASE_DIR/expected/ (an expected file that
# `prepare` generates stays generated), or, for a folder without expected/,
# creates expected/status, expected/stdout and expected/out.xml.
set -u
regenerate=0
if [ "${1:-}" = --regenerate ]; then regenerate=1; shift; fi
program=$1 case_dir=$2 work_root=$3
given_status=${4:-0}
shift $(( $# < 4 ? $# : 4 ))
given_args=("$@")

case_dir=$(cd "$case_dir" && pwd) || exit 2
work=$work_root/$(basename "$case_dir")
rm -rf "$work_root"
mkdir -p "$work"
cp -R "$case_dir"/. "$work"/
shared=$(dirname "$case_dir")/common
[ -d "$shared" ] && cp -R "$shared" "$work_root"/common
cd "$work" || exit 2
if [ -d expected ]; then mv expected .expected; else mkdir .expected && echo "$given_status" >.expected/status; fi
if [ -f prepare ]; then
  bash ./prepare || { echo "prepare failed"; exit 1; }
fi

if [ -f args ]; then
  read -r -a run_args < <(grep -v '^#' args) || true
elif [ ${#given_args[@]} -gt 0 ]; then
  run_args=("${given_args[@]}")
elif [ -f lenient ]; then
  run_args=(-in script.xml)
else
  run_args=(-in script.xml -strict)
fi
"$program" "${run_args[@]}" >.actual_stdout 2>.actual_stderr </dev/null
status=$?

normalise() {
  case "$1" in
    *.xml) sed -E 's/^<dbg><!\[CDATA\[[0-9a-f]{8,16}: /<dbg><![CDATA[ADDRESS: /' "$1" ;;
    *) cat "$1" ;;
  esac
}

if [ $regenerate -eq 1 ]; then
  target=$case_dir/expected
  if [ ! -d "$target" ]; then
    mkdir -p "$target"
    touch "$target/status" "$target/stdout"
    [ -f out.xml ] && touch "$target/out.xml"
  fi
  for f in "$target"/*; do
    name=${f#"$target"/}
    case "$name" in
      status) echo "$status" >"$f" ;;
      stdout) cp .actual_stdout "$f" ;;
      stderr) cp .actual_stderr "$f" ;;
      absent)
        while IFS= read -r gone; do
          [ -n "$gone" ] && [ -e "$gone" ] && echo "$case_dir: $gone exists but expected/absent says it must not"
        done <"$f" ;;
      *)
        if [ -e "$name" ]; then normalise "$name" >"$f"; else echo "$case_dir: $name was not written; expected/$name is kept"; fi ;;
    esac
  done
  exit 0
fi

failed=0
report() { echo "FAIL: $*"; failed=1; }

expected_status=$(<.expected/status)
[ "$status" = "$expected_status" ] || report "exit status $status, expected $expected_status"

compare() {  # expected actual label
  if ! cmp -s "$1" <(normalise "$2"); then
    report "$3 differs (expected | actual):"
    diff <(cat "$1") <(normalise "$2") | head -n 40
  fi
}

for f in .expected/*; do
  name=${f#.expected/}
  case "$name" in
    status) ;;
    stdout) compare "$f" .actual_stdout stdout ;;
    stderr) compare "$f" .actual_stderr stderr ;;
    absent)
      while IFS= read -r gone; do
        [ -n "$gone" ] && [ -e "$gone" ] && report "$gone exists but should not"
      done <"$f" ;;
    *)
      if [ -e "$name" ]; then compare "$f" "$name" "$name"; else report "$name was not written"; fi ;;
  esac
done

if [ $failed -ne 0 ]; then
  echo "--- stdout"; head -c 2000 .actual_stdout
  echo "--- stderr"; head -c 2000 .actual_stderr
  echo "--- the run's files (the log, a report) are in $work"
  exit 1
fi
exit 0
