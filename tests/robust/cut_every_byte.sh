#!/usr/bin/env bash
# Runs the program on every prefix of one real script (the script cut after
# 0, 1, 2, ... bytes, up to the whole of it) and checks that each run ends
# cleanly: status 0 or 1, "Module Test" first on standard output and, after a
# failure, "Error: <cause>" last; a log that is complete (it ends with
# "</objects>\n</test>\n"); no crash, no sanitizer report (which would end the
# run with another status).
#
#   cut_every_byte.sh MODULETEST SCRIPT WORK_DIR
set -u
program=$1 script=$2 work=$3
rm -rf "$work"
mkdir -p "$work"
size=$(wc -c <"$script")
export program script work

check_prefix() {
  local n=$1 dir=$work/$1 status last
  mkdir -p "$dir"
  head -c "$n" "$script" >"$dir/script.xml"
  (cd "$dir" && "$program" -in script.xml >stdout 2>stderr </dev/null)
  status=$?
  problem=""
  if [ "$status" != 0 ] && [ "$status" != 1 ]; then
    problem="status $status"
  elif [ "$(head -n 1 "$dir/stdout")" != "Module Test" ]; then
    problem="stdout does not begin with the banner"
  elif [ "$status" = 1 ] && ! tail -n 1 "$dir/stdout" | grep -q '^Error: .'; then
    problem="status 1 without \"Error: <cause>\" at the end of stdout"
  elif [ "$(tail -c 19 "$dir/out.xml" 2>/dev/null)" != "$(printf '</objects>\n</test>\n')" ]; then
    problem="the log is not complete"
  fi
  if [ -n "$problem" ]; then
    echo "cut after $n bytes: $problem"
    sed 's/^/  stdout: /' "$dir/stdout"
    sed 's/^/  stderr: /' "$dir/stderr" | head -n 20
    return 1
  fi
  rm -rf "$dir"
}
export -f check_prefix

seq 0 "$size" | xargs -P 4 -I{} bash -c 'check_prefix "$@"' _ {} >"$work/problems" 2>&1
if [ -s "$work/problems" ]; then
  cat "$work/problems"
  echo "$(grep -c '^cut after' "$work/problems") of $((size + 1)) cuts did not end cleanly"
  exit 1
fi
echo "all $((size + 1)) cuts of $(basename "$script") ended cleanly"
