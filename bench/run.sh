#!/usr/bin/env bash
# Reproduces every figure of BENCHMARKS.md: installs the benchmark-only peers
# when they are missing (pugixml, OpenSSL's libcrypto headers, strace, and
# lld and valgrind, with which the build places the functions a run starts
# with together, in the order it traces; for the WebSocket listener's peers
# uvloop and the Python headers that build the C speedups of
# python3-websockets, and the `ws` server from npm with its native helpers,
# under build-bench/peers/),
# configures a release build with the benchmarks in build-bench/, builds it
# and runs the benchmark programs one after another. Every figure is a pair,
# our code and its peer measured in turns in the same run (bench/paired.h).
#
#   bench/run.sh [BUILD_DIR] [--breakdown] [-- OPTIONS...]
#
# OPTIONS go to every benchmark program: --rounds=N (default 15),
# --turn-ms=MS (default 50), --filter=TEXT. The machine this was written on
# is shared: run it when `uptime` shows a low load; every program prints the
# load average before and after. The whole runs' headline input is the real
# mix (bench/real_mix.h), which takes the live tests' recordings: run.sh runs
# the live tests in BUILD_DIR first. --breakdown prints only the instruction
# counts a step and their breakdown by part (bench/breakdown.sh).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-bench
if [ $# -gt 0 ] && [ "${1#--}" = "$1" ]; then
  build=$1
  shift
fi
only_breakdown=false
if [ "${1:-}" = "--breakdown" ]; then
  only_breakdown=true
  shift
fi
if [ "${1:-}" = "--" ]; then shift; fi
options=("$@")

missing=()
for package in libpugixml-dev libssl-dev strace lld valgrind python3-websockets python3-uvloop python3-dev zlib1g-dev chromium; do
  dpkg -s "$package" >/dev/null 2>&1 || missing+=("$package")
done
command -v node >/dev/null || missing+=(nodejs)
command -v npm >/dev/null || missing+=(npm)
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing ${missing[*]}"
  if [ "$(id -u)" -eq 0 ]; then
    apt-get install -y "${missing[@]}"
  else
    sudo apt-get install -y "${missing[@]}"
  fi
fi

# -g adds the debug information that names each function's source file in
# the instruction counts; it does not change the code.
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DMODULETEST_BENCH=ON \
  -DCMAKE_C_FLAGS=-g -DCMAKE_CXX_FLAGS=-g >/dev/null
cmake --build "$build" -j8 --target moduletest bench_xml bench_crypto bench_run bench_corpus bench_cpu \
  bench_listener bench_report

# The listener's peers at their best. python3-websockets as Debian ships it
# has no compiled C speedups (its frames are unmasked in Python): a copy of
# the package with them built goes first on the peer's PYTHONPATH. The `ws`
# server, with bufferutil and utf-8-validate (prebuilt native code), is
# installed from npm into a scratch folder, never into the tree.
peers=$build/peers
mkdir -p "$peers/python"
websockets_dir=$(/usr/bin/python3 -c 'import os, websockets; print(os.path.dirname(websockets.__file__))')
rm -rf "$peers/python/websockets"
cp -r "$websockets_dir" "$peers/python/websockets"
suffix=$(/usr/bin/python3 -c 'import sysconfig; print(sysconfig.get_config_var("EXT_SUFFIX"))')
include=$(/usr/bin/python3 -c 'import sysconfig; print(sysconfig.get_paths()["include"])')
cc -O2 -shared -fPIC -I"$include" "$peers/python/websockets/speedups.c" -o "$peers/python/websockets/speedups$suffix"
PYTHONPATH=$peers/python /usr/bin/python3 -c 'import websockets.speedups, uvloop'
if [ ! -d "$peers/npm/node_modules/ws" ]; then
  npm install --no-audit --no-fund --silent --prefix "$peers/npm" ws@8 bufferutil@4 utf-8-validate@6 >/dev/null
fi
(cd "$peers/npm" && node -e 'require("ws"); require("bufferutil"); require("utf-8-validate")')
export BENCH_PYTHON=/usr/bin/python3 BENCH_PYTHONPATH=$peers/python BENCH_NODE_PATH=$peers/npm/node_modules

# The machine every figure is of: the processor, and the extensions that
# decide which code runs (ours and OpenSSL's): the SHA instructions (SHA-1
# and SHA-256 on both sides), AVX2 and AVX-512 (OpenSSL's digest code without
# SHA, the C library's string functions), AES and BMI2.
print_machine() {
  echo "== machine"
  echo "commit: $(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo unknown)"
  echo "nproc: $(nproc)"
  lscpu | grep -E '^(Architecture|Model name|Vendor ID|CPU\(s\)|Thread|Core|L2|L3|Hypervisor)' || true
  local flags
  flags=" $(grep -m1 '^flags' /proc/cpuinfo | cut -d: -f2) "
  printf 'processor: %s\n' "$(grep -m1 '^model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//')"
  printf 'extensions (/proc/cpuinfo):'
  for flag in sha_ni avx2 avx512f bmi2 aes ssse3 sse4_1 hypervisor; do
    case "$flags" in
      *" $flag "*) printf ' %s:yes' "$flag" ;;
      *) printf ' %s:no' "$flag" ;;
    esac
  done
  echo
  echo "as this build's programs see them: $("$build/bench_cpu")"
  echo "file system of the build folder: $(df -T "$build" | awk 'NR == 2 { print $2 " on " $1 }')"
  uptime
}

# The live tests record their sessions (tests/live, -record): the recorded
# stream of the real mix. They run the build's moduletest against real
# servers on loopback.
record_sessions() {
  echo
  echo "== recording the live sessions (ctest -R '^live/')"
  ctest --test-dir "$build" -R '^live/' -j8 --output-on-failure | tail -3
}

if $only_breakdown; then
  print_machine
  record_sessions
  echo
  "$root/bench/breakdown.sh" "$build"
  exit 0
fi

print_machine
record_sessions
run() {
  local title=$1 program=$2
  shift 2
  echo
  echo "== $title"
  "$build/$program" "$@" ${options[@]+"${options[@]}"}
}
run bench_xml bench_xml
# What the first benchmarks measured on long scripts: pugixml with a new
# document each time and the allocator giving memory back, which pugixml then
# pages in again (the page faults are shown).
BENCH_PUGIXML_AS_BEFORE=1 run "bench_xml, pugixml set up as before" bench_xml \
  --filter=long_8MB_in_portions/ours/pugixml/
run bench_crypto bench_crypto
# Our portable SHA code against OpenSSL's code for processors without the SHA
# instructions (its AVX2 assembly): OpenSSL told to ignore the SHA extensions.
OPENSSL_ia32cap=":~0x20000000" run "bench_crypto, OpenSSL without SHA instructions" bench_crypto \
  --filter=ours_portable
BENCH_RECORDINGS=$build/tests/live/runs run bench_run bench_run
# The same runs with every file on a tmpfs: the script, the log and the
# floor's copy in memory, so the disk and the file system's journal are out
# of the figures.
if [ -d /dev/shm ]; then
  BENCH_RECORDINGS=$build/tests/live/runs BENCH_WORK_DIR=/dev/shm/moduletest-bench \
    run "bench_run, files on tmpfs" bench_run
  rm -rf /dev/shm/moduletest-bench
fi

# The -html report of a million steps against its run, then its pages
# opened in headless Chromium (report_open.py, DevTools timing), with the
# page of a thousand steps beside them.
run bench_report bench_report
pages=$build/bench/work/report
echo
echo "== report_open"
/usr/bin/python3 "$root/bench/report_open.py" "$pages/sessions_1k/page.html" "$pages/client_mix_1M/page.html" \
  "$pages/sessions_1M/page.html" "$pages/watch_1M/page.html"

# The writes of a 100 MiB run (the log is the first file the program opens,
# descriptor 3; standard output goes to /dev/null).
echo
echo "== writes of the 100 MiB run of the client's real mix"
work=$build/bench/work/run_client_100MiB
if command -v strace >/dev/null && [ -f "$work/main.xml" ]; then
  (cd "$work" && rm -f log.xml && strace -qq -e trace=write -o "$build/bench/writes.txt" \
    "$build/moduletest" -in main.xml -out log.xml >/dev/null)
  awk '/^write\(3,/ { n[$NF]++; all++ } END { printf "log: %d writes\n", all; for (s in n) printf "  %8d of %s bytes\n", n[s], s }' \
    "$build/bench/writes.txt"
  awk '/^write\(1,/ { n++ } END { printf "standard output: %d writes\n", n }' "$build/bench/writes.txt"
fi

# The WebSocket listener of the live runs beside python3-websockets and ws,
# each server on one processor of its own.
run bench_listener bench_listener

# Instructions a step and where they go (callgrind: independent of the load).
echo
"$root/bench/breakdown.sh" "$build"
uptime
