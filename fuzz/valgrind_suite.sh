#!/usr/bin/env bash
# Runs every script case of the suite (tests/scripts/*/ and examples/*/) and
# every live session (tests/live/, and the message store's in
# tests/live_store/) with the program under valgrind memcheck,
# and fails when any run reads or writes memory it should not, uses an
# uninitialised value, or no longer gives the case's expected status, output
# and log.
#
#   fuzz/valgrind_suite.sh [BUILD_DIR]      (default: build-valgrind)
#
# The program is built in BUILD_DIR without sanitizers and linked dynamically
# (-DMODULETEST_STATIC=OFF): valgrind watches the heap only through the shared
# C library. Leaks are not errors: the objects a run creates are kept on
# purpose until the process ends. Each case runs through
# cmake/run_script_case.sh with a wrapper in place of the program; a memcheck
# error makes the wrapped run end with status 99, which no case expects, and
# its report is printed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-valgrind}
command -v valgrind >/dev/null || { echo "valgrind is not installed" >&2; exit 2; }
cmake -S "$root" -B "$build" -DMODULETEST_STATIC=OFF -DMODULETEST_SANITIZE=OFF -DMODULETEST_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target moduletest >/dev/null
build=$(cd "$build" && pwd)
program=$build/moduletest
if ! ldd "$program" >/dev/null 2>&1; then
  echo "$program is linked statically: valgrind cannot watch its heap" >&2
  exit 2
fi

work=$build/valgrind
rm -rf "$work"
mkdir -p "$work/logs"
cat >"$work/moduletest" <<WRAPPER
#!/bin/sh
exec valgrind --quiet --tool=memcheck --error-exitcode=99 --leak-check=no --track-origins=yes \\
  --log-file="$work/logs/%p.log" "$program" "\$@"
WRAPPER
chmod +x "$work/moduletest"

cases=$(find "$root/tests/scripts" "$root/examples" -mindepth 3 -maxdepth 3 -path '*/expected/status' | sed 's|/expected/status$||' | sort)
export root work
run_case() {
  local name
  name=$(basename "$(dirname "$1")")_$(basename "$1")
  if bash "$root/cmake/run_script_case.sh" "$work/moduletest" "$1" "$work/cases/$name" >"$work/cases.$name.out" 2>&1; then
    echo "ok   $name"
  else
    echo "FAIL $name"
    sed 's/^/     /' "$work/cases.$name.out"
  fi
}
export -f run_case
echo "$cases" | xargs -P "$(nproc)" -I{} bash -c 'run_case "$@"' _ {} | tee "$work/summary"

# The live sessions too (tests/live/live_cases.py), with the interpreter that
# has the websockets package, as the test suite finds it.
peer_python=""
for candidate in "$(command -v python3 || true)" /usr/bin/python3; do
  if [ -n "$candidate" ] && "$candidate" -c 'import websockets' 2>/dev/null; then peer_python=$candidate; break; fi
done
if [ -z "$peer_python" ]; then
  echo "FAIL live sessions: no python3 with the websockets package (Debian: python3-websockets)" | tee -a "$work/summary"
else
  export peer_python
  run_live() {
    if "$peer_python" "$root/tests/live/live_cases.py" --run "$1" --program "$work/moduletest" --work "$work/live" \
        >"$work/live.$1.out" 2>&1; then
      echo "ok   live_$1"
    else
      echo "FAIL live_$1"
      sed 's/^/     /' "$work/live.$1.out"
    fi
  }
  export -f run_live
  "$peer_python" "$root/tests/live/live_cases.py" --list | tr ';' '\n' |
    xargs -P "$(nproc)" -I{} bash -c 'run_live "$@"' _ {} | tee -a "$work/summary"
  run_live_store() {
    if "$peer_python" "$root/tests/live_store/live_store_cases.py" --run "$1" --program "$work/moduletest" \
        --work "$work/live_store" >"$work/live_store.$1.out" 2>&1; then
      echo "ok   live_store_$1"
    else
      echo "FAIL live_store_$1"
      sed 's/^/     /' "$work/live_store.$1.out"
    fi
  }
  export -f run_live_store
  "$peer_python" "$root/tests/live_store/live_store_cases.py" --list |
    xargs -P "$(nproc)" -I{} bash -c 'run_live_store "$@"' _ {} | tee -a "$work/summary"
fi

failed=0
grep -q '^FAIL' "$work/summary" && failed=1
for log in "$work"/logs/*.log; do
  [ -s "$log" ] || continue
  failed=1
  echo "memcheck report ($log):"
  sed 's/^/  /' "$log"
done
total=$(grep -c . "$work/summary")
bad=$(grep -c '^FAIL' "$work/summary" || true)
echo "valgrind suite: $total cases, $bad failed"
exit $failed
