#!/usr/bin/env bash
# A script runs alike whether its steps lie in the engine's first portion or
# across the end of it. Each SCRIPT runs as it is, then behind as many spaces
# as put the end of the first portion (byte 199999 of the file) in the middle
# of the script's bytes, so that its longest steps are continued from the
# next portion. Spaces before the root change nothing: both runs must end
# with the same status, standard output and log.
#
#   across_portion_end.sh MODULETEST WORK_DIR SCRIPT...
set -u
program=$1 work=$2
shift 2
rm -rf "$work"
mkdir -p "$work"
portion=199999
failed=0
for script in "$@"; do
  name=$(basename "$(dirname "$script")")
  dir=$work/$name
  mkdir -p "$dir/plain" "$dir/shifted"
  size=$(wc -c <"$script")
  spaces=$((portion - size / 2))
  cp "$script" "$dir/plain/script.xml"
  { head -c "$spaces" /dev/zero | tr '\0' ' '; cat "$script"; } >"$dir/shifted/script.xml"
  for mode in plain shifted; do
    (cd "$dir/$mode" && "$program" -in script.xml >stdout 2>stderr </dev/null; echo $? >status)
  done
  for f in status stdout out.xml; do
    if ! cmp -s "$dir/plain/$f" "$dir/shifted/$f"; then
      echo "FAIL: $name: $f differs behind $spaces spaces (the first portion ends at byte $((portion - spaces)) of the script)"
      failed=1
    fi
  done
done
[ $failed = 0 ] && echo "ok: $# scripts run alike across the end of the first portion"
exit $failed
