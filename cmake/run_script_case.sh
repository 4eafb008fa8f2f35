#!/usr/bin/env bash
# Runs one script case: copies the case folder to a fresh work folder, runs
# moduletest there, and compares the exit status and, when the folder has an
# expected/ folder, standard output and every file named there byte for byte.
#
#   run_script_case.sh [--regenerate] [--top DIR] [--status N] MODULETEST CASE_DIR WORK_DIR [ARG...]
#
# --status and the arguments are those that moduletest_add_script() gives
# (STATUS; -in SCRIPT and the rest); a case folder's own files take precedence:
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
#   expected/status  the exit status; without it, --status; without both, 0.
#                    When both give one, they must agree.
#   expected/stdout  standard output (compared when present)
#   expected/stderr  standard error (compared when present)
#   expected/absent  names of files that must not exist after the run
#   expected/FILE    any other file the run must leave, e.g. expected/out.xml
# The address of a hex-dump record varies from run to run: in .xml files it is
# compared as the word ADDRESS ("<dbg><![CDATA[ADDRESS: 01 02").
#
# Where the case runs: the run sees the folders around the case folder as a
# run by hand in the case folder does, up to DIR (--top; default: the case
# folder's parent), so an include such as <inc file="../shared/x.xml"/>
# resolves as it does by hand. The case folder is copied to
# WORK_DIR/<its path below DIR>/, and every other entry of each folder from
# DIR down is a symbolic link to the source entry beside it (but for one
# that holds WORK_DIR, a build tree inside the source tree). A case folder
# that is not below DIR runs in WORK_DIR/<its name>/ beside its parent's
# entries.
#
# Without arguments (tests/regen.sh, fuzz/valgrind_suite.sh) the command line
# is the one tests/CMakeLists.txt registers for a case folder: args, or
# -in script.xml -strict (-in script.xml with lenient).
#
# What the run printed on standard error is shown after a pass too (ctest -V
# shows it): a run without -strict that passes with warnings shows them,
# with their count.
#
# --regenerate (tests/regen.sh; never in CI) compares nothing: it writes what
# the run gave over the files of CASE_DIR/expected/ (an expected file that
# `prepare` generates stays generated), and adds expected/stderr when the
# run wrote to standard error; for a folder without expected/ it creates
# every expected file: expected/status, expected/stdout, expected/stderr and
# expected/out.xml (when the run wrote a log).
set -u
regenerate=0 top= given_status=
while [ $# -gt 0 ]; do
  case $1 in
    --regenerate) regenerate=1; shift ;;
    --top) top=${2:?--top needs a folder}; shift 2 ;;
    --status) given_status=${2?--status needs an exit status}; shift 2 ;;
    *) break ;;
  esac
done
program=$1 case_dir=$2 work_root=$3
shift 3
case $program in */*) [ "${program#/}" != "$program" ] || program=$PWD/$program ;; esac  # the run is elsewhere
# An older ModuleTest.cmake gave the status as the fourth argument.
if [ -z "$given_status" ] && [[ ${1:-} =~ ^[0-9]+$ ]]; then given_status=$1; shift; fi
given_args=("$@")

case_dir=$(cd "$case_dir" && pwd -P) || exit 2
parent=$(dirname "$case_dir")
if [ -n "$top" ]; then top=$(cd "$top" && pwd -P) || exit 2; fi
case $case_dir in
  "$top"/?*) below=${case_dir#"$top"/} ;;
  *) top=$parent below=$(basename "$case_dir") ;;
esac

# The folders from the top down to the case folder: each holds a link to
# every entry of its source folder but the next one down, which is a real
# folder (the last, the case folder, a copy). An entry that holds the work
# folder itself (a build tree inside the source tree) is not linked, so no
# walk through the links comes back into them.
rm -rf "$work_root"
mkdir -p "$work_root"
work_real=$(cd "$work_root" && pwd -P) || exit 2
shopt -s dotglob nullglob
source_dir=$top mirror=$work_root rest=$below
while :; do
  next=${rest%%/*}
  links=()
  for entry in "$source_dir"/*; do
    case $work_real/ in "$entry"/*) continue ;; esac
    [ "${entry##*/}" = "$next" ] || links+=("$entry")
  done
  [ ${#links[@]} -eq 0 ] || ln -s -- "${links[@]}" "$mirror"/ || exit 2
  source_dir=$source_dir/$next mirror=$mirror/$next
  mkdir "$mirror" || exit 2
  [ "$rest" = "$next" ] && break
  rest=${rest#*/}
done
shopt -u dotglob nullglob
work=$mirror
cp -R "$case_dir"/. "$work"/
cd "$work" || exit 2
if [ -d expected ]; then mv expected .expected; else mkdir .expected; fi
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
    touch "$target/status" "$target/stdout" "$target/stderr"
    [ -f out.xml ] && touch "$target/out.xml"
  fi
  # What the run says on standard error is part of what it does.
  [ -s .actual_stderr ] && [ ! -f "$target/stderr" ] && touch "$target/stderr"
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

# The status the run must end with, and who says so.
if [ -f .expected/status ]; then
  expected_status=$(tr -d ' \t\r\n' <.expected/status)
  said_by="expected/status"
  if ! [[ $expected_status =~ ^[0-9]+$ ]]; then
    report "expected/status holds '$(head -c 40 .expected/status | tr -d '\n')', which is no exit status (write 0 or 1)"
    expected_status=$status  # no second message about the same file
  elif [ -n "$given_status" ] && [ "$given_status" != "$expected_status" ]; then
    report "expected/status says $expected_status, the test's STATUS $given_status: state the status in one place"
  fi
elif [ -n "$given_status" ]; then
  expected_status=$given_status said_by="STATUS"
else
  expected_status=0 said_by="neither expected/status nor STATUS gives one: 0 by default"
  [ -d .expected ] && [ -n "$(ls -A .expected)" ] &&
    echo "note: the case's expected/ folder has no status file and the test no STATUS, so the run must end with 0"
fi
[ "$status" = "$expected_status" ] || report "exit status $status, expected $expected_status ($said_by)"

compare() {  # expected actual label
  if ! cmp -s "$1" <(normalise "$2"); then
    report "$3 differs (expected | actual):"
    diff <(cat "$1") <(normalise "$2") | head -n 40
  fi
}

for f in .expected/*; do
  [ -e "$f" ] || continue  # an empty expected/ folder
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

# The first lines of one of the run's outputs, and where the rest is.
show() {  # file label
  local lines
  lines=$(wc -l <"$1")
  echo "--- $2"
  head -n 200 "$1" | head -c 20000
  [ "$lines" -le 200 ] || echo "... $lines lines in all: $work/$1"
}

if [ $failed -ne 0 ]; then
  show .actual_stdout stdout
  show .actual_stderr stderr
  echo "--- the run's files (the log, a report) are in $work"
  exit 1
fi
# A pass says what the run printed on standard error: the warnings of a run
# without -strict, which would have failed it with -strict.
if [ -s .actual_stderr ]; then
  strict=0
  for a in "${run_args[@]}"; do [ "$a" = -strict ] && strict=1; done
  warnings=$(grep -c ': warning: ' .actual_stderr)
  if [ $strict -eq 0 ] && [ "$warnings" -gt 0 ]; then
    show .actual_stderr "the run passed without -strict, with $warnings warning(s), which -strict would make a failure:"
  else
    show .actual_stderr "the run passed; its standard error:"
  fi
fi
exit 0
