#!/usr/bin/env bash
# The report of every log that the script cases expect (tests/scripts/*/expected/*.xml)
# and of the sample logs here:
# the -html report of each, and test.xsl through xsltproc on each that is
# well-formed XML, must pass what check_report.py requires of every page,
# and the two pages of a log must show it alike (same_report.py).
#
#   suite_check.sh TOOL XSL SCRIPTS_DIR WORK_DIR [SHARD SHARDS]
#
# With SHARD and SHARDS only the logs at positions n with n % SHARDS == SHARD
# (from 0) are reported, and the first log in every shard too, so that the
# pages of all shards share one style sheet text through it; the suite runs
# the logs as several tests at once.
#
# Exits 77 (skipped) when python3 or xsltproc is not installed.
set -u
tool=$1 xsl=$2 scripts=$3 work=$4 shard=${5:-0} shards=${6:-1}
here=$(cd "$(dirname "$0")" && pwd)
command -v python3 >/dev/null || { echo "python3 is not installed: skipped"; exit 77; }
command -v xsltproc >/dev/null || { echo "xsltproc is not installed: skipped"; exit 77; }

rm -rf "$work"
mkdir -p "$work"
failed=0 logs=0 transformed=0 position=-1
pages=() pairs=()
for log in "$scripts"/*/expected/*.xml "$here"/*.xml; do
  [ -f "$log" ] || continue
  position=$((position + 1))
  [ $((position % shards)) = "$shard" ] || [ $position = 0 ] || continue
  case_name=$(basename "$(dirname "$(dirname "$log")")")
  [ "$(dirname "$log")" = "$here" ] && case_name=sample
  name="$case_name.$(basename "$log" .xml)"
  logs=$((logs + 1))
  if "$tool" "$log" "$work/$name.html"; then
    pages+=("$work/$name.html")
  else
    echo "FAIL: write_html_report returned false for $log"; failed=1
  fi
  # A log that is not well-formed XML (character data of a script written
  # back unescaped) is for the -html report only.
  if xsltproc --nonet "$xsl" "$log" >"$work/$name.xslt.html" 2>"$work/$name.xslt.err"; then
    transformed=$((transformed + 1))
    pages+=("$work/$name.xslt.html")
    pairs+=("$work/$name.html" "$work/$name.xslt.html")
  elif ! grep -q "parser error" "$work/$name.xslt.err"; then
    echo "FAIL: xsltproc failed on $log:"; cat "$work/$name.xslt.err"; failed=1
  fi
done
python3 "$here/check_report.py" - "${pages[@]}" || failed=1
# The two ways to the report show each log alike, with one style sheet text.
python3 "$here/same_report.py" "${pairs[@]}" || failed=1
python3 - "${pages[@]}" <<'PY' || failed=1
import re, sys
styles = {}
for page in sys.argv[1:]:
    m = re.search(r"<style>\s*(.*?)</style>", open(page, encoding="utf-8", errors="replace").read(), re.S)
    styles.setdefault(m.group(1) if m else None, page)
if len(styles) > 1:
    print("FAIL: the pages differ in their style sheet:", ", ".join(styles.values()))
    sys.exit(1)
PY
echo "$logs logs reported, $transformed of them also through test.xsl"
exit $failed
