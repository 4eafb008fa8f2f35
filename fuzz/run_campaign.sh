#!/usr/bin/env bash
# Runs every fuzz target for a bounded time and reports what each did.
#
#   fuzz/run_campaign.sh SECONDS [TARGET...]
#
# Builds the targets first (build-fuzz/, clang++ with libFuzzer, AddressSanitizer
# and UndefinedBehaviorSanitizer), makes the seed corpora from the test scripts
# and examples of the repository, then runs the targets at the same time, each
# for SECONDS. New inputs are kept in build-fuzz/corpus/<target>/, so a later
# campaign goes on from there; findings are written to
# build-fuzz/findings/<target>/ and make the script exit with status 1.
# CI runs it with 15 seconds; a long campaign is the same command with 1800.
# Environment: FUZZ_BUILD (build folder, default build-fuzz), FUZZ_WORKERS
# (processes per target, default 1).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:?usage: run_campaign.sh SECONDS [TARGET...]}
shift
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(fuzz_xml_read fuzz_decode_data fuzz_script_run fuzz_xml_write fuzz_html_report fuzz_live_socket
                                fuzz_handshake_reader fuzz_frame_reader fuzz_fcgi_records)
build=${FUZZ_BUILD:-$root/build-fuzz}
workers=${FUZZ_WORKERS:-1}

cmake -S "$root" -B "$build" -DMODULETEST_FUZZ=ON -DMODULETEST_TESTS=OFF \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}" >/dev/null

# Seed corpora: every script and log of the suite and the examples. The byte
# in front is the target's mode byte (see each target's first comment): the
# XML reader reads "0…" whole and "1…" in portions; the decoder takes it as
# its area size, the writer as its escape length.
scripts=$(cd "$root" && find tests/scripts examples tests/report -type f \( -name '*.xml' -o -name '*.log' \) | sort)
make_seeds() {
  local target=$1 dir=$build/seeds/$1 i=0
  rm -rf "$dir"
  mkdir -p "$dir"
  if [ "$target" = fuzz_handshake_reader ]; then
    # Upgrade requests behind the mode byte: good, refused, with frames behind.
    local key='Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n'
    printf "\005GET /chat HTTP/1.1\r\nHost: h\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n${key}Sec-WebSocket-Version: 13\r\n\r\n" >"$dir/good"
    printf "\001GET / HTTP/1.1\nhost: h\nupgrade: WebSocket\nconnection: keep-alive, upgrade\n${key}sec-websocket-version: 13\n\n\201\200\0\0\0\0" >"$dir/lf"
    printf '\040POST / HTTP/1.0\r\nHost: h\r\nContent-Length: 4\r\n\r\nbody' >"$dir/post"
    printf "\011GET / HTTP/1.1\r\nHost: h\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n${key}Sec-WebSocket-Version: 8\r\n\r\n" >"$dir/version"
    return
  fi
  if [ "$target" = fuzz_frame_reader ]; then
    # Client frames behind the mode byte, masked with the key 0 (so the
    # payload reads as it is): messages, fragments with a ping, lengths, closes.
    printf '\003\201\205\0\0\0\0Hello' >"$dir/text"
    printf '\001\001\203\0\0\0\0abc\211\200\0\0\0\0\200\202\0\0\0\0de' >"$dir/fragments"
    printf '\105\202\376\000\005\0\0\0\0hello\202\377\0\0\0\0\0\0\0\003\0\0\0\0abc' >"$dir/lengths"
    printf '\007\212\200\0\0\0\0\210\205\0\0\0\0\003\351bye' >"$dir/close"
    printf '\002\201\204\001\002\003\004\342\200\257\001' >"$dir/utf8"
    return
  fi
  if [ "$target" = fuzz_fcgi_records ]; then
    # A request as a web server sends it, behind the mode byte: begin,
    # parameters (with padding), their end, standard input and its end.
    printf '\007\001\001\000\001\000\010\000\000\000\001\000\000\000\000\000\000\001\004\000\001\000\021\007\000\016\003REQUEST_METHODGET\0\0\0\0\0\0\0\001\004\000\001\000\000\000\000\001\005\000\001\000\002\000\000hi\001\005\000\001\000\000\000\000' >"$dir/request"
    printf '\003\001\011\000\000\000\020\000\000\016\000FCGI_MAX_CONNS' >"$dir/values"
    return
  fi
  if [ "$target" = fuzz_live_socket ]; then
    # What a server sends after its handshake response, behind the mode byte:
    # messages, a fragmented one with a ping between, lengths of each form, closes.
    printf '\003\201\005Hello' >"$dir/text"
    printf '\001\001\003abc\211\000\200\002de\210\002\003\350' >"$dir/fragments"
    printf '\005\202\176\000\005hello\202\177\000\000\000\000\000\000\000\003abc' >"$dir/lengths"
    printf '\007\212\000\210\005\003\351bye' >"$dir/close"
    printf '\002\201\205\001\002\003\004Hello' >"$dir/masked"
    return
  fi
  for f in $scripts; do
    i=$((i + 1))
    case $target in
      fuzz_xml_read) { printf 0; cat "$root/$f"; } >"$dir/$i.w"; { printf 1; cat "$root/$f"; } >"$dir/$i.p" ;;
      fuzz_decode_data) { printf '@'; cat "$root/$f"; } >"$dir/$i" ;;
      fuzz_xml_write) { printf 'x'; cat "$root/$f"; } >"$dir/$i" ;;
      fuzz_html_report)
        cp "$root/$f" "$dir/$i"
        # An expected log with what its run adds: the case's standard error
        # as the failure message, its standard output in pieces after records 0 to 3.
        case_dir=$(dirname "$(dirname "$root/$f")")
        if [ -f "$case_dir/expected/stdout" ]; then
          { cat "$root/$f"; printf '\n--run--\n'; { cat "$case_dir/expected/stderr" 2>/dev/null || true; }; printf '\n--run--\n'
            cat "$case_dir/expected/stdout"; printf '\n--run--\n'
            printf '\000\000\014\000\001\000\010\000\003\000\040\000'; } >"$dir/$i.run"
        fi ;;
      *) cp "$root/$f" "$dir/$i" ;;
    esac
  done
}

export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
pids=()
for target in "${targets[@]}"; do
  make_seeds "$target"
  mkdir -p "$build/corpus/$target" "$build/findings/$target"
  max_len=16384
  [ "$target" = fuzz_script_run ] && max_len=65536
  dict=$root/fuzz/script.dict
  [ "$target" = fuzz_handshake_reader ] && dict=$root/fuzz/handshake.dict
  (
    cd "$build/findings/$target"
    args=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -max_len=$max_len
          -dict="$dict" -close_fd_mask=3 -print_final_stats=1
          -artifact_prefix="$build/findings/$target/")
    if [ "$workers" -gt 1 ]; then args+=(-fork="$workers"); fi
    "$build/$target" "${args[@]}" "$build/corpus/$target" "$build/seeds/$target" \
      </dev/null >"$build/findings/$target.log" 2>&1
  ) &
  pids+=($!)
done
failed=0
for i in "${!targets[@]}"; do
  wait "${pids[$i]}" || failed=1
done

printf '%-18s %14s %8s %10s %9s\n' target executions seconds corpus findings
for target in "${targets[@]}"; do
  log=$build/findings/$target.log
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | tail -1 | grep -o '[0-9]*$' || true)
  time=$(grep -o 'Done [0-9]* runs in [0-9]* second' "$log" | tail -1 | awk '{print $5}' || true)
  corpus=$(find "$build/corpus/$target" -type f | wc -l)
  found=$(find "$build/findings/$target" -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) | wc -l)
  printf '%-18s %14s %8s %10s %9s\n' "$target" "${runs:-?}" "${time:-?}" "$corpus" "$found"
  if [ "$found" -gt 0 ]; then
    failed=1
    echo "  findings of $target (log: $log):"
    find "$build/findings/$target" -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) -printf '    %p\n'
  fi
done
exit $failed
