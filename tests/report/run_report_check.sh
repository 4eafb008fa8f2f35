#!/usr/bin/env bash
# Writes the report of one sample log and checks it with check_report.py.
#
#   run_report_check.sh html TOOL LOG EXPECT WORK_DIR   the -html report (html_report_tool)
#   run_report_check.sh xslt XSL  LOG EXPECT WORK_DIR   xsltproc with test.xsl
#
# Exits 77 (skipped) when xsltproc or python3 is not installed.
set -u
mode=$1 tool=$2 log=$3 expect=$4 work=$5
here=$(cd "$(dirname "$0")" && pwd)

command -v python3 >/dev/null || { echo "python3 is not installed: skipped"; exit 77; }
mkdir -p "$work"
name=$(basename "$log")
page="$work/${name%.*}.$mode.html"
case $mode in
html)
  "$tool" "$log" "$page" || { echo "FAIL: write_html_report returned false for $log"; exit 1; }
  ;;
xslt)
  command -v xsltproc >/dev/null || { echo "xsltproc is not installed: skipped"; exit 77; }
  xsltproc --nonet "$tool" "$log" >"$page" || { echo "FAIL: xsltproc failed on $log"; exit 1; }
  ;;
*)
  echo "unknown mode $mode"; exit 2
  ;;
esac
python3 "$here/check_report.py" "$expect" "$page" || { echo "FAIL: $page"; exit 1; }
echo "ok: $page"
