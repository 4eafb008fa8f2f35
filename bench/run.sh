#!/usr/bin/env bash
# Reproduces every figure of BENCHMARKS.md: installs the benchmark-only peers
# when they are missing (pugixml, OpenSSL's libcrypto headers, Google
# Benchmark), configures a release build with the benchmarks in build-bench/,
# builds it and runs the three benchmark programs one after another.
#
#   bench/run.sh [BUILD_DIR] [-- GOOGLE_BENCHMARK_OPTIONS...]
#
# Each benchmark is repeated three times and the medians are paired (the
# machine this was written on is shared and its figures wander); options given
# after "--" replace that.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-bench
if [ $# -gt 0 ] && [ "$1" != "--" ]; then
  build=$1
  shift
fi
if [ "${1:-}" = "--" ]; then shift; fi

missing=()
for package in libpugixml-dev libssl-dev libbenchmark-dev; do
  dpkg -s "$package" >/dev/null 2>&1 || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing ${missing[*]}"
  if [ "$(id -u)" -eq 0 ]; then
    apt-get install -y "${missing[@]}"
  else
    sudo apt-get install -y "${missing[@]}"
  fi
fi

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DMODULETEST_BENCH=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target moduletest bench_xml bench_crypto bench_run

echo "== machine"
echo "nproc: $(nproc)"
lscpu | head -n 14
run() {
  local title=$1 program=$2
  shift 2
  echo
  echo "== $title"
  if [ ${#options[@]} -gt 0 ]; then
    "$build/$program" --benchmark_color=false "$@" "${options[@]}"
  else
    "$build/$program" --benchmark_color=false "$@" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
  fi
}
options=("$@")
run bench_xml bench_xml
run bench_crypto bench_crypto
# Our portable SHA code against OpenSSL's code for processors without the SHA
# instructions (its AVX2 assembly): OpenSSL told to ignore the SHA extensions.
OPENSSL_ia32cap=":~0x20000000" run "bench_crypto, OpenSSL without SHA instructions" bench_crypto \
  --benchmark_filter='sha(1|256)/(openssl|ours_portable)/65536'
run bench_run bench_run
# The same runs with every file on a tmpfs: the script, the log and the
# floor's copy in memory, so the disk and the file system's journal are out
# of the figures.
if [ -d /dev/shm ]; then
  BENCH_WORK_DIR=/dev/shm/moduletest-bench run "bench_run, files on tmpfs" bench_run
  rm -rf /dev/shm/moduletest-bench
fi
