#!/usr/bin/env bash
# Whether a script passes must not depend on where the portion boundary
# falls. A script larger than the engine's buffer is read in portions of
# 199999 bytes; this places each construct of a table across every byte of
# the first boundary (a long comment before it moves it there) and checks
# that the run ends exactly as the same script without the long comment,
# which fits into one portion: the same status, standard output, log and
# standard error. Then each tail of a second table is put after the last
# complete step of a script cut before its end tags, and the run must end
# with the status the table gives (text, comments and CDATA sections between
# steps cut no step).
#
#   portion_boundary.sh MODULETEST WORK_DIR [SHARD SHARDS]
#
# With SHARD and SHARDS only the constructs n with n % SHARDS == SHARD (from
# 0) run, and the tails with shard 0, so that the suite runs the boundary as
# several tests at once.
set -u
program=$1 work=$2 shard=${3:-0} shards=${4:-1}
rm -rf "$work"
mkdir -p "$work"
export program work

# Constructs. "s": a step runs before the construct as well; "e": nothing
# does, since a syntax error ends the run before any step when the script
# fits into one portion, but only where reading stops when it does not.
constructs=$(cat <<'EOF'
s	<?p?>
s	<?xml-stylesheet type="text/xsl" href="test.xsl"?>
s	<?a?> <?b?><exe obj="test_watch"/>
s	<!-- a comment -->
s	<!----> <exe obj="test_watch"><Hidden/></exe> <!-- until here -->
s	<![CDATA[ between steps ]]>
s	<![CDATA[]]> <exe obj="test_watch"><Hidden/></exe> ]]>
s	text between steps
s	<exe obj="test_watch"/>
s	<exe obj="test_watch"></exe>
s	<exe obj="test_watch"><Connect uri="ws://a.b/c" flag='1'/>text &amp; more</exe>
s	<exe obj="test_watch"><![CDATA[x<y]]><!-- c --><e a="&lt;&#x41;"/></exe>
s	<exe obj="test_watch">x</chk>
s	<inc file="included.xml"/>
s	<chk obj="test_watch"><ASSERT/></chk>
e	<exe obj = "test_watch"/>
e	<exe obj="test_watch"><e/ ></exe>
e	<?p?> x
EOF
)

# Tails after the last complete step of a script without its end tags, and
# the status each must end with.
tails=$(cat <<'EOF'
0	abc
0	<!-- abc
0	<!-- abc -->
0	<!---->
0	<!----> abc
0	<![CDATA[ abc
0	<![CDATA[]]>
0	</steps
0	<!
1	<?p?>
1	<?p
1	<exe obj="test_watch"
1	<ex
1	<exe obj="test_watch"><!-- abc
EOF
)

head_text='<test><steps>
'
# The steps around a construct do nothing and name no event: the warnings
# about a step come when it runs, those of the reader when it reads a
# portion, so only the construct's own may show on standard error.
tail_text='
<exe obj="test_watch"/>
</steps></test>
'
before_step='<exe obj="test_watch"/>
'
portion=199999

# script.xml in folder $1: the head, a step if $2 is "s", a comment holding
# $3 bytes, then the construct $4 on a line of its own, then the tail.
make_script() {
  local dir=$1 flag=$2 filler=$3 construct=$4
  mkdir -p "$dir"
  printf '<test><steps><exe obj="test_watch"/></steps></test>\n' >"$dir/included.xml"
  {
    printf '%s' "$head_text"
    [ "$flag" = s ] && printf '%s' "$before_step"
    printf '<!--'
    head -c "$filler" /dev/zero | tr '\0' x
    printf -- '-->\n%s%s' "$construct" "$tail_text"
  } >"$dir/script.xml"
}

run_in() { (cd "$1" && "$program" -in script.xml >stdout 2>stderr </dev/null; echo $? >status); }

check_construct() {
  local n=$1 flag=$2 construct=$3 dir=$work/construct_$1 length lead problems=0
  make_script "$dir/reference" "$flag" 1 "$construct"
  run_in "$dir/reference"
  length=$(printf '%s' "$construct" | wc -c)
  lead=$(printf '%s' "$head_text" | wc -c)
  [ "$flag" = s ] && lead=$((lead + $(printf '%s' "$before_step" | wc -c)))
  # The boundary before each byte of the construct, and after its last.
  for ((k = 0; k <= length; k++)); do
    local at=$dir/at_$k
    make_script "$at" "$flag" $((portion - k - lead - 8)) "$construct"
    run_in "$at"
    for f in status stdout stderr out.xml; do
      if ! cmp -s "$dir/reference/$f" "$at/$f"; then
        echo "construct $n ($construct), boundary before its byte $k: $f differs from the script that fits"
        diff "$dir/reference/$f" "$at/$f" | head -n 8
        problems=1
        break
      fi
    done
    [ $problems = 0 ] && rm -rf "$at"
  done
  [ $problems = 0 ] && rm -rf "$dir"
  return $problems
}

check_tail() {
  local n=$1 expected=$2 tail=$3 dir=$work/tail_$1 status
  mkdir -p "$dir"
  printf '%s<exe obj="test_watch"/>%s' "$head_text" "$tail" >"$dir/script.xml"
  run_in "$dir"
  status=$(<"$dir/status")
  if [ "$status" != "$expected" ]; then
    echo "tail $n ($tail) after the last step: status $status, expected $expected"
    sed 's/^/  /' "$dir/stdout" "$dir/stderr" | head -n 8
    return 1
  fi
  rm -rf "$dir"
}
export -f make_script run_in check_construct check_tail
export head_text tail_text before_step portion

failed=0
n=0 running=0 checked=0
: >"$work/problems"
while IFS=$'\t' read -r flag construct; do
  n=$((n + 1))
  (( (n - 1) % shards == shard )) || continue
  checked=$((checked + 1))
  check_construct "$n" "$flag" "$construct" >>"$work/problems" 2>&1 &
  running=$((running + 1))
  if (( running % 2 == 0 )); then wait; fi
done <<<"$constructs"
wait
tails_checked=0
if [ "$shard" = 0 ]; then
  n=0
  while IFS=$'\t' read -r expected tail; do
    n=$((n + 1))
    tails_checked=$((tails_checked + 1))
    check_tail "$n" "$expected" "$tail" >>"$work/problems" 2>&1
  done <<<"$tails"
fi

if [ -s "$work/problems" ]; then
  cat "$work/problems"
  exit 1
fi
echo "$checked of $(wc -l <<<"$constructs") constructs across every byte of a portion boundary and $tails_checked tails ended as they should"
