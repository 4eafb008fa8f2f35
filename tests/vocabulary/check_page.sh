#!/usr/bin/env bash
# The vocabulary page of the documentation is the one the program writes from
# its objects' declarations: `moduletest --vocabulary-page` into a scratch
# file, compared byte for byte with the page in the tree.
#
#   check_page.sh MODULETEST PAGE SCRATCH
set -u
program=$1 page=$2 scratch=$3
mkdir -p "$(dirname "$scratch")"
"$program" --vocabulary-page "$scratch" || { echo "FAIL: $program --vocabulary-page failed"; exit 1; }
if ! cmp -s "$page" "$scratch"; then
  echo "FAIL: $page is not what the program declares (the lines that differ, page | program):"
  diff "$page" "$scratch" | head -n 40
  echo "write it again with: cmake --build build --target vocabulary_page"
  exit 1
fi
echo "$page: $(wc -l <"$page") lines, as the program declares"
