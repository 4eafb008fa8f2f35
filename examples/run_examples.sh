#!/usr/bin/env bash
# Runs every bundled example (examples/<name>/script.xml) in its own folder and
# writes its log, the stylesheet and an HTML report to the output folder.
#
#   run_examples.sh MODULETEST OUTPUT_DIR
#
# The stylesheet test.xsl is the one beside the program: the build writes it
# at the top of the build folder, the install puts both in bin/.
# An example whose expected/status is 1 fails on purpose; the script says so
# and goes on. It exits 1 only when an example ends other than expected.
set -u
program=$1 out=$2
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$out"
stylesheet=$(dirname "$program")/test.xsl
cp "$stylesheet" "$out/" || echo "note: no $stylesheet; the logs in $out have no stylesheet beside them"
bad=0
for dir in "$here"/*/; do
  name=$(basename "$dir")
  [ -f "$dir/script.xml" ] || continue
  expected=0
  [ -f "$dir/expected/status" ] && expected=$(<"$dir/expected/status")
  (cd "$dir" && "$program" -in script.xml -out "$out/$name.xml" -html "$out/$name.html") >"$out/$name.stdout" 2>"$out/$name.stderr"
  status=$?
  if [ "$status" = "$expected" ]; then
    verdict=$([ "$status" = 0 ] && echo "passed" || echo "failed, as it should")
  else
    verdict="ended with status $status, expected $expected"
    bad=1
  fi
  printf '%-20s %s\n' "$name" "$verdict"
done
echo
echo "Logs and reports are in $out:"
echo "  open $out/<name>.html in any browser, or $out/<name>.xml in one that applies XSLT"
echo "  (Firefox does from a local folder; for the command line: xsltproc $out/test.xsl $out/<name>.xml)"
exit $bad
