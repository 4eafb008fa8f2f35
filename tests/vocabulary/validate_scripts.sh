#!/usr/bin/env bash
# Validates scripts with xmllint against the RELAX NG schema that the program
# writes from the vocabulary it declares (moduletest --schema): the schema an
# editor validates with is the one the suite holds every script to.
#
# FOLDER is a folder of case folders (tests/scripts, examples, a test-only
# module's scripts/). Every .xml file of a case folder (expected/ aside) and
# of the shared common/ folder must be valid, unless the case folder has a
# file `lenient` (mistakes on purpose, which warn) or `invalid` (a script not
# meant to be valid, such as one with a syntax error or a step the run
# refuses; its first line says why). A folder marked invalid must hold at
# least one script that fails, so the mark does not outlive its reason.
# The schema itself must compile, as every editor's validator needs it to.
#
#   validate_scripts.sh MODULETEST WORK_DIR FOLDER...
#
# Exits 77 (the test is skipped) when xmllint is not installed (.ci/run
# installs libxml2-utils).
set -u
program=$1 work=$2
shift 2
command -v xmllint >/dev/null || { echo "xmllint is not installed: skipped"; exit 77; }
rm -rf "$work"
mkdir -p "$work"
schema=$work/moduletest.rng
"$program" --schema "$schema" || { echo "FAIL: $program --schema did not write the schema"; exit 1; }

failed=0 valid=0 skipped=0
check() {  # file: xmllint's verdict, 0 when valid
  xmllint --noout --relaxng "$schema" "$1" >"$work/out" 2>&1
}

for folder in "$@"; do
  for case_dir in "$folder"/*/; do
    case_dir=${case_dir%/}
    name=${case_dir#"$folder"/}
    files=()
    for f in "$case_dir"/*.xml; do [ -f "$f" ] && files+=("$f"); done
    [ ${#files[@]} -eq 0 ] && continue
    if [ -f "$case_dir/lenient" ]; then
      skipped=$((skipped + 1))
      continue
    fi
    if [ -f "$case_dir/invalid" ]; then
      skipped=$((skipped + 1))
      any_invalid=0
      for f in "${files[@]}"; do check "$f" || any_invalid=1; done
      if [ $any_invalid -eq 0 ]; then
        echo "FAIL: $case_dir is marked invalid, but each of its scripts is valid: remove the file invalid"
        failed=1
      fi
      continue
    fi
    for f in "${files[@]}"; do
      if check "$f"; then
        valid=$((valid + 1))
      else
        echo "FAIL: $f is not valid against the schema (mark its folder lenient or invalid if it is meant so):"
        grep -v 'fails to validate$' "$work/out" | head -n 5 | sed 's/^/  /'
        failed=1
      fi
    done
  done
done
[ $failed -eq 0 ] && echo "$valid scripts are valid against the schema ($skipped case folders lenient or invalid)"
exit $failed
