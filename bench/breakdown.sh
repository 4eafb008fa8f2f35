#!/usr/bin/env bash
# Instructions a step, and where they go: runs moduletest under callgrind on
# the benchmarks' inputs (bench_corpus writes them: the client's real mix, the
# store's, each stream of them alone, and the short special-cased step) and
# prints, for each, the instructions a step of the whole run and of each part
# of the program (bench/callgrind_parts.py says which function is in which
# part), then the goals that these counts decide. Callgrind counts
# instructions, so the figures do not move with the machine's load; they do
# move with the code paths the processor's extensions select, and valgrind's
# virtual processor is printed first.
#
#   bench/breakdown.sh [BUILD_DIR]
#
# BUILD_DIR is a folder configured as bench/run.sh configures build-bench/
# (the default): a release build with -g and the benchmarks. The recorded
# sessions are that folder's live test runs; when there are none, the live
# tests run first (python3-websockets, as .ci/run installs it).
# `bench/run.sh --breakdown` configures, builds and runs only this.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-bench}
python=/usr/bin/python3
[ -x "$python" ] || python=python3

cmake --build "$build" -j8 --target moduletest bench_corpus bench_cpu >/dev/null
if ! ls "$build"/tests/live/runs/*/recorded.xml >/dev/null 2>&1; then
  echo "recording the live sessions (ctest -R '^live/')"
  ctest --test-dir "$build" -R '^live/' -j8 --output-on-failure >/dev/null
fi

echo "== instructions a step (valgrind --tool=callgrind, $(valgrind --version))"
echo "processor as valgrind shows it: $(valgrind -q "$build/bench_cpu")"
echo "processor as a program sees it: $("$build/bench_cpu")"
work=$build/bench/callgrind
rm -rf "$work"
mkdir -p "$work"
# input, MiB: the three whole-run inputs at 10 MiB, the streams alone at 4.
inputs=("client 10" "store 10" "watch 10" "recorded 4" "generated-client 4")
for entry in "${inputs[@]}"; do
  set -- $entry
  (
    dir=$work/$1
    "$build/bench_corpus" "$dir" "$2" "$1" >"$work/$1.corpus"
    cd "$dir"
    valgrind --tool=callgrind --callgrind-out-file=callgrind.out "$build/moduletest" -in main.xml -out log.xml \
      >/dev/null 2>"$work/$1.valgrind"
    grep -cE '^<(exe|chk|inc) ' log.xml >"$work/$1.steps"
  ) &
done
# A small run's start-up: four steps.
mkdir -p "$work/small"
printf '%s\n' '<?xml version="1.0" encoding="utf-8"?>' '<test>' '  <steps>' '    <exe obj="test_watch"/>' \
  '    <exe obj="test_watch"></exe>' '    <exe obj="IRandom"/>' '    <exe obj="test_watch"/>' '  </steps>' '</test>' \
  >"$work/small/script.xml"
(cd "$work/small" && valgrind --tool=callgrind --callgrind-out-file=callgrind.out "$build/moduletest" \
  -in script.xml -out log.xml >/dev/null 2>"$work/small.valgrind") &
wait

grep -h '^left out' "$work"/*.corpus | sort -u
for entry in "${inputs[@]}"; do
  set -- $entry
  echo
  grep -v '^left out' "$work/$1.corpus"
  "$python" "$root/bench/callgrind_parts.py" "$work/$1/callgrind.out" "$(cat "$work/$1.steps")" \
    --label "$1 ($2 MiB)" "$root"
done
echo
small=$(grep -oE 'Collected : [0-9]+' "$work/small.valgrind" | grep -oE '[0-9]+$')
echo "small run (4 steps, start-up and log): $small instructions"

# The goals these counts decide, on the client's real mix.
echo
echo "== goals (instructions, the client's real mix)"
"$python" "$root/bench/callgrind_parts.py" "$work/client/callgrind.out" "$(cat "$work/client.steps")" --tsv "$root" |
  awk -F'\t' '
    $2 == "total" { step = $5 }
    $2 == "the vocabulary review" { review = $5; sub(/^>=/, "", review) }
    END {
      printf "at most 1,500 instructions a step: %d, %s\n", step, step <= 1500 ? "met" : sprintf("not met (%.2f times the goal)", step / 1500)
      printf "the vocabulary review at most 100 a step: %.0f, %s\n", review, review <= 100 ? "met" : sprintf("not met (%.1f times the goal)", review / 100)
    }'
