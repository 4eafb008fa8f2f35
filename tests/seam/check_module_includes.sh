#!/usr/bin/env bash
# Shows that a module under test can include only what its seam holds: with
# exactly the include path the build gives the module's library, a source
# that includes the seam's headers and the module's own compiles, and one that
# includes a header of the engine, the doubles, the check protocol, the XML
# library or the data language does not ("No such file"). An include path
# cannot stop a path relative to the including file, so the module's own
# sources must not name one that leaves their folder ("../", or absolute).
#
#   check_module_includes.sh COMPILER INCLUDE_DIRS OWN_HEADER WORK_DIR MODULE_DIR
#
# INCLUDE_DIRS is the module library's include path (a ;-list), OWN_HEADER
# one of the module's headers as the module includes it ("websocket/websocket_client.h"),
# MODULE_DIR the module's folder.
set -u
compiler=$1 dirs=$2 own=$3 work=$4 module_dir=$5
flags=(-std=c++17 -fsyntax-only)
IFS=';' read -r -a list <<<"$dirs"
for d in "${list[@]}"; do [ -n "$d" ] && flags+=("-I$d"); done

rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 2
failed=0

compiles() {  # header...
  for h in "$@"; do printf '#include "%s"\n' "$h"; done >ok.cpp
  if ! "$compiler" "${flags[@]}" ok.cpp 2>ok.err; then
    echo "FAIL: the module's include path does not compile the seam's headers:"; cat ok.err; failed=1
  fi
}

refused() {  # header
  printf '#include "%s"\nint probe;\n' "$1" >refused.cpp
  if "$compiler" "${flags[@]}" refused.cpp 2>refused.err; then
    echo "FAIL: a module could include $1"; failed=1
  elif ! grep -q -- "$1" refused.err; then
    echo "FAIL: including $1 failed for another reason:"; cat refused.err; failed=1
  else
    echo "refused: $1"
  fi
}

compiles diagnostics/module_diagnostics.h interfaces/socket.h interfaces/socket_provider.h interfaces/fcgi.h \
  crypto/sha1.h crypto/encodings.h "$own"
for h in engine/test.h engine/debug.h engine/test_object.h engine/process_end.h check/checked_call.h \
  websocket/doubles/test_socket.h websocket/doubles/test_random.h doubles/test_iomux.h msg_store/doubles/fcgi.h xml/xml_io.h testdata/decode_data.h; do
  refused "$h"
done
if grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"(\.\./|/)' "$module_dir"/*.cpp "$module_dir"/*.h; then
  echo "FAIL: a source of the module includes a file outside its folder by a path of its own"; failed=1
fi
exit $failed
