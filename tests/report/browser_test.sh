#!/usr/bin/env bash
# The report in a real browser: headless Chromium renders the -html report of
# a failing run, and the test checks what it rendered: the lanes on their
# colours, the failing step and the error record marked and visible, the
# debug and hex-dump switches working, hex dumps in aligned monospace. A
# screenshot is kept in WORK_DIR as an artefact. Then the same log is opened
# beside test.xsl, and the DOM the browser builds with the stylesheet passes
# the same checks as the page of the -html report. Last, the program itself
# runs run/failing_handshake.xml, which fails on purpose, with -html, and the
# browser's rendering of that report must show the failure (screenshot
# run/report.png). The window is 1400 pixels wide throughout, and the
# program's reports of a small client session (examples/quick_start), of the
# message store example and of the failing run must fit it: every lane on
# screen without scrolling sideways, long names cut with the whole name as
# the title, the lanes no step names narrow, the record column foldable, the
# failure message in the summary unwrapped monospace (screenshots fit/*.png).
#
#   browser_test.sh TOOL XSL WORK_DIR MODULETEST
#
# Exits 77 (skipped) when Chromium or python3 is not installed.
set -u
tool=$1 xsl=$2 work=$3 program=$4
here=$(cd "$(dirname "$0")" && pwd)

browser=$(command -v chromium || command -v chromium-browser || true)
[ -n "$browser" ] || { echo "chromium is not installed: skipped"; exit 77; }
command -v python3 >/dev/null || { echo "python3 is not installed: skipped"; exit 77; }

rm -rf "$work"
mkdir -p "$work"
profile=$(mktemp -d)
trap 'rm -rf "$profile"' EXIT

browse() {
  local flags=(--headless --disable-gpu --no-first-run --disable-background-networking
               --disable-component-update --disable-sync --user-data-dir="$profile"
               --window-size=1400,1000)
  [ "$(id -u)" = 0 ] && flags+=(--no-sandbox)
  timeout 120 "$browser" "${flags[@]}" "$@" 2>>"$work/chromium.log"
}

failed=0
fail() { echo "FAIL: $*"; failed=1; }

page="$work/failing_check.html"
"$tool" "$here/failing_check.xml" "$page" || { echo "FAIL: write_html_report returned false"; exit 1; }

browse --screenshot="$work/failing_check.png" "file://$page" >/dev/null
[ -s "$work/failing_check.png" ] || fail "no screenshot"

# The page itself has no script; a copy gets a probe that reads what the
# browser rendered and leaves it in the DOM for --dump-dom (leave.js).
mkdir -p "$work/fit"
cat >"$work/leave.js" <<'EOF'
function leave_result(r) {
  var out = document.createElement('pre');
  out.id = 'probe-result';
  out.textContent = JSON.stringify(r);
  document.body.appendChild(out);
  Array.prototype.forEach.call(document.querySelectorAll('script'), function (s) { s.remove(); });
}
EOF
cp "$work/leave.js" "$work/fit/leave.js"
probe="$work/probe.html"
sed 's|</body>|<script src="leave.js"></script><script src="probe.js"></script></body>|' "$page" >"$probe"
cat >"$work/probe.js" <<'EOF'
(function () {
  var r = {};
  function bg(e) { return getComputedStyle(e).backgroundColor; }
  function shown(selector) {
    return Array.prototype.filter.call(document.querySelectorAll(selector), function (e) {
      return e.getBoundingClientRect().height > 0;
    }).length;
  }
  r.lanes = Array.prototype.map.call(document.querySelectorAll('th.lane:not(.m)'), function (th) {
    return [th.textContent, bg(th), th.getBoundingClientRect().width > 0];
  });
  var f = document.getElementById('failing-step');
  r.failing = f && { bg: bg(f), height: f.getBoundingClientRect().height, mark: f.cells[0].textContent,
                     outline: getComputedStyle(f.querySelector('td.r div')).outlineColor };
  var e = document.getElementById('error');
  r.error = e && { bg: bg(e), box: bg(e.querySelector('.box')), height: e.getBoundingClientRect().height,
                   text: e.querySelector('.box').textContent };
  r.boxes = Array.prototype.map.call(document.querySelectorAll('tr.step .box'), function (b) {
    var row = b.closest('tr'), cell = b.closest('td');
    var lane = document.querySelectorAll('thead th')[cell.cellIndex];
    return [lane.textContent, bg(b), bg(lane)];
  });
  r.steps = shown('tr.step');
  r.dbg = shown('tr.dbg');
  r.hex = shown('tr.hex');
  document.getElementById('show-hex').click();
  r.hex_off = { hex: shown('tr.hex'), dbg: shown('tr.dbg') };
  document.getElementById('show-hex').click();
  document.getElementById('show-dbg').click();
  r.dbg_off = { dbg: shown('tr.dbg'), actual: shown('tr.dbg.actual'), steps: shown('tr.step') };
  document.getElementById('show-dbg').click();
  var hex = document.querySelectorAll('tr.hex td.r div');
  r.hex_font = hex.length ? getComputedStyle(hex[0]).fontFamily : '';
  r.hex_space = hex.length ? getComputedStyle(hex[0]).whiteSpace : '';
  r.hex_left = Array.prototype.map.call(hex, function (d) { return d.getBoundingClientRect().left; });
  leave_result(r);
})();
EOF
browse --allow-file-access-from-files --dump-dom "file://$probe" >"$work/probe-dom.html"

python3 - "$work/probe-dom.html" <<'EOF' || failed=1
import html, json, re, sys
dom = open(sys.argv[1], encoding="utf-8").read()
m = re.search(r'<pre id="probe-result">(.*?)</pre>', dom, re.S)
if not m:
    print("FAIL: the probe left no result (the page did not render?)")
    sys.exit(1)
r = json.loads(html.unescape(m.group(1)))
problems = []
def want(what, actual, expected):
    if actual != expected:
        problems.append(f"{what}: expected {expected!r}, rendered {actual!r}")
def rgb(hex_colour):
    return "rgb({}, {}, {})".format(*(int(hex_colour[i:i + 2], 16) for i in (0, 2, 4)))
lanes = [("test-engine", "ff0000"), ("iomux", "9090b0"), ("TcpSocketProvider", "9090f0"),
         ("TlsSocketProvider", "90b090"), ("Dns", "90b0d0"), ("WebsocketClientUser", "90d0b0"),
         ("s1", "90d0f0"), ("TestWebsocketClient", "dddddd"), ("IRandom", "dddddd")]
want("lanes", r["lanes"], [[n, rgb(c), True] for n, c in lanes])
f = r["failing"] or {}
want("failing step row colour", f.get("bg"), rgb("ffe0e0"))
want("failing step mark", f.get("mark"), "\u2716 13")
want("failing step outline", f.get("outline"), rgb("c00000"))
if not f.get("height", 0) > 0:
    problems.append("the failing step is not rendered")
e = r["error"] or {}
want("error row colour", e.get("bg"), rgb("ffc8c8"))
want("error box colour", e.get("box"), rgb("ff0000"))
want("error box text", e.get("text"), "errorcheck failed")
if not e.get("height", 0) > 0:
    problems.append("the error record is not rendered")
for lane, box, header in r["boxes"]:
    if box != header:
        problems.append(f"a box in lane {lane} is {box}, its lane {header}")
want("step rows shown", r["steps"], 14)
want("debug rows shown", r["dbg"], 4)
want("hex rows shown", r["hex"], 2)
want("with hex dumps off", r["hex_off"], {"hex": 0, "dbg": 2})
want("with debug records off", r["dbg_off"], {"dbg": 1, "actual": 1, "steps": 14})
if "monospace" not in r["hex_font"]:
    problems.append(f"hex dumps not in monospace: {r['hex_font']}")
want("hex dump wrapping", r["hex_space"], "pre")
if len(set(r["hex_left"])) != 1:
    problems.append(f"hex dump lines not aligned: {r['hex_left']}")
for p in problems:
    print("FAIL:", p)
sys.exit(1 if problems else 0)
EOF
python3 "$here/check_report.py" "$here/failing_check.expect" "$work/probe-dom.html" || fail "the rendered -html report"

# test.xsl in the browser: the log opened beside the stylesheet.
mkdir -p "$work/xslt"
cp "$xsl" "$work/xslt/test.xsl"
cp "$here/failing_check.xml" "$work/xslt/out.xml"
browse --allow-file-access-from-files --dump-dom "file://$work/xslt/out.xml" >"$work/xslt/dom.html"
browse --allow-file-access-from-files --screenshot="$work/xslt/out.png" "file://$work/xslt/out.xml" >/dev/null
if grep -q 'class="seq"' "$work/xslt/dom.html"; then
  python3 "$here/check_report.py" "$here/failing_check.expect" "$work/xslt/dom.html" || fail "test.xsl in the browser"
else
  echo "note: this browser does not apply XSLT; test.xsl is checked with xsltproc only"
fi

# A real failing run of the program, reported through -html.
mkdir -p "$work/run"
cp "$here/run/failing_handshake.xml" "$work/run/"
(cd "$work/run" && "$program" -in failing_handshake.xml -out out.xml -html report.html >stdout 2>stderr </dev/null)
status=$?
[ $status = 1 ] || fail "the failing run ended with status $status, not 1"
if [ -s "$work/run/report.html" ]; then
  browse --dump-dom "file://$work/run/report.html" >"$work/run/dom.html"
  browse --screenshot="$work/run/report.png" "file://$work/run/report.html" >/dev/null
  python3 "$here/check_report.py" --stderr "$work/run/stderr" "$here/run/failing_handshake.expect" "$work/run/dom.html" ||
    fail "the report of the failing run"
else
  fail "the failing run wrote no report"
fi

# The program's own reports at 1400 pixels: the lanes fit beside the record
# column, and folding the column gives them more room.
mkdir -p "$work/fit"
cat >"$work/fit/probe.js" <<'EOF'
(function () {
  function box(e) { var b = e.getBoundingClientRect(); return [Math.round(b.left), Math.round(b.right)]; }
  function column() { var d = document.querySelector('tbody td.r div'); return d ? Math.round(d.getBoundingClientRect().width) : 0; }
  var r = { inner: innerWidth, scroll: document.documentElement.scrollWidth };
  r.lanes = Array.prototype.map.call(document.querySelectorAll('th.lane:not(.m)'), function (th) {
    var name = th.querySelector('div');
    return { title: th.title, text: th.textContent, at: box(th), narrow: th.classList.contains('idle'),
             cut: name.scrollWidth > name.clientWidth || name.scrollHeight > name.clientHeight };
  });
  r.boxes_in_lanes = Array.prototype.every.call(document.querySelectorAll('tr.step .box'), function (b) {
    var c = b.closest('td').getBoundingClientRect(), o = b.getBoundingClientRect();
    return o.left >= c.left - 1 && o.right <= c.right + 1;
  });
  r.record = column();
  var f = document.querySelector('.excerpt.failure code');
  r.failure = f && { space: getComputedStyle(f).whiteSpace, font: getComputedStyle(f).fontFamily,
                     shown: f.getBoundingClientRect().height > 0 };
  document.getElementById('show-rec').click();
  r.folded = { record: column(), scroll: document.documentElement.scrollWidth };
  leave_result(r);
})();
EOF
# NAME DIR NARROW SCRIPT: runs the program in DIR with -html and checks its
# report at 1400 pixels; NARROW names the lanes that must be narrow.
fit_check() {
  local name=$1 dir=$2 narrow=$3 script=$4
  (cd "$dir" && "$program" -in "$script" -out out.xml -html report.html >/dev/null 2>&1 </dev/null)
  [ -s "$dir/report.html" ] || { fail "$name: no report"; return; }
  browse --screenshot="$work/fit/$name.png" "file://$dir/report.html" >/dev/null
  sed 's|</body>|<script src="leave.js"></script><script src="probe.js"></script></body>|' "$dir/report.html" >"$work/fit/$name.html"
  browse --allow-file-access-from-files --dump-dom "file://$work/fit/$name.html" >"$work/fit/$name.dom.html"
  python3 - "$name" "$work/fit/$name.dom.html" "$narrow" <<'PY' || failed=1
import html, json, re, sys
name, dom, narrow_expected = sys.argv[1], open(sys.argv[2], encoding="utf-8").read(), sys.argv[3]
m = re.search(r'<pre id="probe-result">(.*?)</pre>', dom, re.S)
if not m:
    print(f"FAIL: {name}: the probe left no result")
    sys.exit(1)
r = json.loads(html.unescape(m.group(1)))
problems = []
if r["inner"] != 1400:
    problems.append(f"the window is {r['inner']} pixels wide, not 1400")
if r["scroll"] > r["inner"]:
    problems.append(f"the page is {r['scroll']} pixels wide: it scrolls sideways")
for lane in r["lanes"]:
    if lane["at"][1] > r["inner"]:
        problems.append(f"the lane of {lane['title']} ends at {lane['at'][1]}, off screen")
    if lane["title"] != lane["text"]:
        problems.append(f"the lane of {lane['text']} has the title {lane['title']!r}")
    width = lane["at"][1] - lane["at"][0]
    if width > (24 if lane["narrow"] else 100):
        problems.append(f"the lane of {lane['title']} is {width} pixels wide")
# Long names are cut short (their title shows them whole), short ones not.
for lane in r["lanes"]:
    if not lane["narrow"] and lane["cut"] and len(lane["title"]) <= 10:
        problems.append(f"the short name {lane['title']} is cut")
    if not lane["narrow"] and not lane["cut"] and len(lane["title"]) >= 19:
        problems.append(f"the long name {lane['title']} is not cut")
narrow = ",".join(l["title"] for l in r["lanes"] if l["narrow"])
if narrow != narrow_expected:
    problems.append(f"narrow lanes {narrow!r}, expected {narrow_expected!r}")
if not r["boxes_in_lanes"]:
    problems.append("a box reaches out of its lane")
if r["record"] < 200:
    problems.append(f"the record column is {r['record']} pixels wide")
if not (r["folded"]["record"] < r["record"] / 2 and r["folded"]["scroll"] <= r["inner"]):
    problems.append(f"folding the record column: {r['folded']}, before {r['record']}")
f = r["failure"]
if name == "failing_run":
    if not f or not f["shown"] or f["space"] != "pre" or "monospace" not in f["font"]:
        problems.append(f"the failure message in the summary: {f}")
elif f:
    problems.append("a failure message in the summary of a run that passed")
for p in problems:
    print(f"FAIL: {name}: {p}")
sys.exit(1 if problems else 0)
PY
}
for example in quick_start message_store; do
  mkdir -p "$work/fit/$example"
  cp "$here/../../examples/$example/script.xml" "$work/fit/$example/"
done
fit_check quick_start "$work/fit/quick_start" test-engine,iomux,TlsSocketProvider script.xml
fit_check message_store "$work/fit/message_store" test-engine,iomux script.xml
fit_check failing_run "$work/run" iomux,TlsSocketProvider,Dns failing_handshake.xml

[ $failed = 0 ] && echo "ok: the report renders in $("$browser" --version 2>/dev/null | head -n 1); screenshot $work/failing_check.png"
exit $failed
