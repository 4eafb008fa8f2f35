#!/usr/bin/env bash
# A double whose declaration is wrong does not build, and the compiler says
# what is wrong in words of the declaration, naming the operation where it
# can: compiles bad_declarations.cpp once for each case with the build's
# compiler and looks for the message in what it prints. Case 0, the right
# declaration, must build.
#
#   check_declaration_errors.sh COMPILER SOURCE_TOP WORK_DIR
set -u
compiler=$1
top=$2
work=$3
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$work"
failed=0

compile() {
  "$compiler" -std=c++17 -Wall -Wextra -I"$top" -DCASE="$1" -c "$here/bad_declarations.cpp" -o "$work/case$1.o" \
    >"$work/case$1.txt" 2>&1
}

if ! compile 0; then
  echo "FAIL: the right declaration does not build:"
  cat "$work/case0.txt"
  exit 1
fi

# case, then the texts its messages must hold (each a fixed string).
cases=(
  "1|leaves out an operation of its interface|Wait"
  "2|Gadget: Close is listed, but declared neither as a call (MODULETEST_CALL), nor as ignored (MODULETEST_IGNORED)"
  "3|Gadget: Opne is no operation of its interface"
  "4|final"
  "5|leaves out an operation of its interface|Wait"
  "6|flag compares a bool parameter"
  "7|a call's words do not take its operation's parameters one by one"
  "8|a call that returns a value says which"
  "9|two of the double's calls and events have the same name"
  "10|an event's handler takes the double, then what its words read"
  "11|Gadget: Open is an operation of its interface: declare it with MODULETEST_CALL or MODULETEST_IGNORED"
  "12|a call's then hook takes the double"
  "13|a call or an event of the double names one attribute twice"
  "14|Gadget: the declaration of Close stands in a private or protected section of its class"
  "15|the double's table of events stands in a private or protected section of its class"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r -a parts <<<"$entry"
  case=${parts[0]}
  if compile "$case"; then
    echo "FAIL: case $case builds, but its declaration is wrong"
    failed=1
    continue
  fi
  for text in "${parts[@]:1}"; do
    if ! grep -qF -- "$text" "$work/case$case.txt"; then
      echo "FAIL: case $case: the compiler does not say \"$text\":"
      head -c 3000 "$work/case$case.txt"
      echo
      failed=1
    fi
  done
done
[ "$failed" = 0 ] && echo "every wrong declaration is refused with its message"
exit "$failed"
