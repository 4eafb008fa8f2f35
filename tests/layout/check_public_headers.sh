#!/usr/bin/env bash
# The public side of the engine (MODULETEST_PUBLIC_HEADERS, CMakeLists.txt):
# every header of it exists, and includes nothing of ours but other headers
# of the list, the XML document (xml/) and crypto/, so that a module, a double
# or a driver that includes them reaches none of the engine's rooms, the main
# routine or live runs.
#
#   check_public_headers.sh SOURCE_DIR HEADER...
set -u
cd "$1" || exit 2
shift
failed=0
public=" $* "
for header in "$@"; do
  if [ ! -f "$header" ]; then
    echo "FAIL: the public header $header does not exist"; failed=1; continue
  fi
  while IFS= read -r included; do
    case $included in
      xml/*|crypto/*) ;;
      *) [ "${public#* "$included" }" != "$public" ] ||
           { echo "FAIL: the public header $header includes $included, which is not public"; failed=1; } ;;
    esac
  done < <(sed -nE 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]+)".*/\1/p' "$header")
done
[ $failed -eq 0 ] && echo "$# public headers include only public ones, xml/ and crypto/"
exit $failed
