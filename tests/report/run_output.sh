#!/usr/bin/env bash
# The -html report of real runs, and what -html must leave alone: each case
# below runs twice, without and with -html, and both runs must end with the
# same status and write the same standard output, standard error and log,
# byte for byte (hex-dump addresses aside). The report of the second run must
# then show the failure message and the warnings that standard error showed
# (or none) and each piece of standard output after the step it was printed
# in, as the case's .expect file in tests/report/run/ says (check_report.py).
#
#   run_output.sh MODULETEST SOURCE_DIR WORK_DIR
#
# Exits 77 (skipped) when python3 is not installed.
set -u
program=$1 source=$2 work=$3
here=$(cd "$(dirname "$0")" && pwd)
command -v python3 >/dev/null || { echo "python3 is not installed: skipped"; exit 77; }

# expect file (in run/) and the case folder it checks
cases=(
  message_store:examples/message_store            # passes, the store prints as it goes
  ms_connections:tests/scripts/ms_connections     # several connections, empty lines
  expected_assertion:tests/scripts/ws_connect_already_connected  # ends at an expected assertion
  stopped_by_module:tests/scripts/ws_recv_unhandled_state        # the client stops the run
  recv_long_message:tests/scripts/dbl_user_recv_long_message     # a failed check with its bytes
  syntax_error:tests/scripts/syntax_value_without_quote          # the reader's error with its caret
  check_in_include:tests/scripts/fail_check_in_include           # the chain of includes
  strict_warning:tests/scripts/strict_end_tag_mismatch           # a warning that -strict makes a failure
  warnings:tests/scripts/warn_data_content                       # passes with warnings, which the summary shows
  no_script:tests/scripts/engine_no_arguments                    # no script: nothing ran, nothing passed
  no_step:tests/scripts/warn_no_step                             # a script without steps: nothing passed either
)

normalise() { sed -E 's/^<dbg><!\[CDATA\[[0-9a-f]{8,16}: /<dbg><![CDATA[ADDRESS: /' "$1"; }

rm -rf "$work"
failed=0
fail() { echo "FAIL: $*"; failed=1; }
for entry in "${cases[@]}"; do
  name=${entry%%:*} folder=$source/${entry#*:}
  for mode in plain html; do
    dir=$work/$name/$mode/$(basename "$folder")
    mkdir -p "$dir"
    cp -R "$folder"/. "$dir"/
    [ -d "$(dirname "$folder")/common" ] && cp -R "$(dirname "$folder")/common" "$work/$name/$mode/common"
    # The command line of the case in the suite (cmake/run_script_case.sh), and -html.
    if [ -f "$dir/args" ]; then
      read -r -a args < <(grep -v '^#' "$dir/args")
    elif [ -f "$dir/lenient" ]; then
      args=(-in script.xml)
    else
      args=(-in script.xml -strict)
    fi
    [ $mode = html ] && args+=(-html report.html)
    (cd "$dir" && "$program" "${args[@]}" >stdout 2>stderr </dev/null; echo $? >status)
  done
  plain=$work/$name/plain/$(basename "$folder") html=$work/$name/html/$(basename "$folder")
  for f in status stdout stderr; do
    cmp -s "$plain/$f" "$html/$f" || fail "$name: -html changes $f: $(diff "$plain/$f" "$html/$f" | head -n 5)"
  done
  cmp -s <(normalise "$plain/out.xml") <(normalise "$html/out.xml") || fail "$name: -html changes the log"
  cmp -s "$plain/stdout" "$folder/expected/stdout" || fail "$name: standard output is not the case's expected one"
  if [ -s "$html/report.html" ]; then
    python3 "$here/check_report.py" --stderr "$html/stderr" "$here/run/$name.expect" "$html/report.html" ||
      fail "$name: the report"
  else
    fail "$name: no report"
  fi
done
[ $failed = 0 ] && echo "ok: ${#cases[@]} runs, standard output, standard error and the log the same with -html"
exit $failed
