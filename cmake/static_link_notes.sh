#!/bin/sh
# Runs a link command and passes on everything it prints except glibc's
# notes about a statically linked program that uses getaddrinfo, dlopen and
# the like ("Using 'X' in statically linked applications requires at runtime
# the shared libraries from the glibc version used for linking") with the
# "in function" line that introduces each. The program does use them (live
# runs look names up; OpenSSL can load modules), and the README states the
# condition once: run the static program with the glibc it was built with,
# or build it with -DMODULETEST_STATIC=OFF.
out=$("$@" 2>&1)
status=$?
if [ -n "$out" ]; then
  printf '%s\n' "$out" | awk '
    /in statically linked applications requires at runtime the shared libraries from the glibc version used for linking/ { held = ""; next }
    { if (held != "") print held; held = "" }
    /: in function `/ { held = $0; next }
    { print }
    END { if (held != "") print held }
  ' >&2
fi
exit $status
