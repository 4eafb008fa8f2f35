#!/usr/bin/env bash
# The engine and the doubles know nothing of what is composed around them:
# no file of engine/, check/ or a doubles/ folder includes a header of the
# main routine, live runs, the real platform or the report, or names live
# runs at all (they reach the loop through its step filter and a driver
# through the services it is handed); and the engine includes nothing of
# ours but itself, xml/, crypto/ and diagnostics/.
#
#   check_engine_seams.sh SOURCE_DIR
set -u
cd "$1" || exit 2
failed=0
seamed=(engine check doubles websocket/doubles msg_store/doubles)
files=$(find "${seamed[@]}" -maxdepth 1 \( -name '*.h' -o -name '*.cpp' \) | sort)

if grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"(main|live|platform|report)/' $files; then
  echo "FAIL: the lines above include what is composed around the engine"; failed=1
fi
if grep -niE '(live run|live session|-live\b|\blive_)' $files; then
  echo "FAIL: the lines above name live runs"; failed=1
fi
if grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' engine/*.h engine/*.cpp |
   grep -vE '"(engine|xml|crypto|diagnostics)/'; then
  echo "FAIL: the engine includes the files above, which lie above it"; failed=1
fi
[ $failed -eq 0 ] && echo "$(echo "$files" | wc -w) files of ${seamed[*]}: no seam crossed"
exit $failed
