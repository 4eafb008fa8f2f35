"""The -junit file, read as a CI server reads it.

    check_junit.py MODULETEST WORK_DIR SCENARIO

runs moduletest in WORK_DIR in one of the scenarios of the table below and
reads the JUnit file it wrote three ways: with junitparser (a JUnit reader
that CI tools are built on), against junit.xsd beside this file with
xmlschema (every element and attribute the strictest readers require), and
by a strict check of its content: the counts on the testsuite agree with its
testcases, there is one testcase per script named after -in, in order, each
with the outcome, message and text the scenario states, a failure's text is
what standard error said, and the suite's system-err holds the warnings that
standard error showed. Exit status 0 when all holds.
"""
import os
import re
import shutil
import signal
import subprocess
import sys
import time

import xmlschema
from junitparser import Error, Failure, JUnitXml, Skipped, TestSuite

HERE = os.path.dirname(os.path.abspath(__file__))
# The lines that end a run with warnings: how many were not printed, and how
# many there were.
WARNINGS_SUMMED_UP = re.compile(r'^moduletest: \d+ (more "[^"]+" )?warnings?[ ;]')

PASS = '<test><steps><exe obj="test_watch"/></steps></test>\n'
# The message store started twice: the second start's first check gets the
# registry's assertion instead, so standard error shows expected and actual.
CHECK = """<test><steps>
<exe obj="test_msg_store"><start/></exe>
<chk obj="IWebsocketListener"><Create ret="lst"/></chk>
<chk obj="IFcgi"><Create ret="cgi"/></chk>
<exe obj="test_msg_store"><start/></exe>
<chk obj="IWebsocketListener"><Create ret="lst"/></chk>
</steps></test>
"""
# The same, with the assertion expected: the run ends there with status 0.
ASSERTION = CHECK.replace('<chk obj="IWebsocketListener"><Create ret="lst"/></chk>\n</steps>',
                          '<chk obj="test_watch"><ASSERT/></chk>\n<exe obj="test_watch"/>\n</steps>')
# A receive result while the socket still connects: the client ends the
# process with status 1 without a failure of the engine.
UNHANDLED = """<test><steps>
<exe obj="TestWebsocketClient"><start/></exe>
<exe obj="WebsocketClientUser"><Connect uri="ws://192.0.2.7/chat"/></exe>
<chk obj="TcpSocketProvider"><CreateSocket use-ipv6="false" ret="sock1"/></chk>
<chk obj="sock1"><Connect address="192.0.2.7:80"/></chk>
<exe obj="sock1"><SocketRecvResult/></exe>
</steps></test>
"""
ODD_NAME = b'odd \x01&<"\xff\xc3\xa9.xml'  # a control byte, markup, a stray byte, then "é"

# Each scenario: the files to write, the arguments after the program (the
# JUnit file is j.xml unless they name another), the exit status, and per
# testcase (name, outcome, message or None, text or None). A failure's text
# None means: exactly what standard error said.
SCENARIOS = {
    "passes": dict(
        files={"a.xml": PASS, "b.xml": PASS},
        args=["-in", "a.xml", "b.xml", "-junit", "j.xml"],
        status=0,
        cases=[("a.xml", "passed", None, None), ("b.xml", "passed", None, None)]),
    "check_fails": dict(
        files={"a.xml": PASS, "check.xml": CHECK, "c.xml": PASS},
        args=["-in", "a.xml", "check.xml", "c.xml", "-junit", "j.xml", "-junit-suite", "client checks"],
        suite="client checks",
        status=1,
        cases=[("a.xml", "passed", None, None),
               ("check.xml", "failure", "chk failed", None),
               ("c.xml", "skipped", "not reached: the run failed in check.xml", None)]),
    "expected_assertion": dict(
        files={"assert.xml": ASSERTION, "b.xml": PASS},
        args=["-in", "assert.xml", "b.xml", "-junit", "j.xml"],
        status=0,
        cases=[("assert.xml", "passed", None, None),
               ("b.xml", "skipped",
                "not reached: the run ended in assert.xml (an assertion that the script expected)", None)]),
    "included_script_fails": dict(
        files={"main.xml": '<test><steps>\n<exe obj="test_watch"/>\n<inc file="inc.xml"/>\n</steps></test>\n',
               "inc.xml": '<test><steps>\n\n<exe obj="nobody"/>\n</steps></test>\n'},
        args=["-in", "main.xml", "-junit", "j.xml"],
        status=1,
        cases=[("main.xml", "failure", "obj not found", None)],
        text_has="inc.xml:3: obj not found"),
    "exit_status_without_failure": dict(
        files={"a.xml": UNHANDLED},
        args=["-in", "a.xml", "-junit", "j.xml"],
        status=1,
        cases=[("a.xml", "failure", "exit status 1",
                'a.xml:6: exit status 1\n  step: <exe obj="sock1"><SocketRecvResult/></exe>\n'
                "  last record: Websocketclient::SocketRecvResult(): unhandled state (2)\n")]),
    "log_cannot_be_opened": dict(
        files={"a.xml": PASS, "b.xml": PASS},
        args=["-in", "a.xml", "b.xml", "-out", "missing-folder/log.xml", "-junit", "j.xml"],
        status=1,
        cases=[("a.xml", "failure", "file open failed", None),
               ("b.xml", "skipped", "not reached: the run failed before its first script", None)]),
    "too_many_scripts": dict(
        files={"s.xml": PASS},
        args=["-in"] + ["s.xml"] * 101 + ["-junit", "j.xml"],
        status=1,
        cases=[("s.xml", "failure", "too many scripts", None)] +
              [("s.xml", "skipped", "not reached: the run failed before its first script", None)] * 100),
    # A run that ran nothing passed nothing: no script, or a script without a step.
    "no_script": dict(
        files={},
        args=["-junit", "j.xml"],
        status=0,
        cases=[("(run)", "skipped", "no script ran: name the scripts after -in", None)],
        ran=(0, 0, 0)),
    "script_without_steps": dict(
        files={"empty.xml": "<test><steps>\n</steps></test>\n", "check.xml": CHECK.replace(
            '<exe obj="test_msg_store"><start/></exe>\n<chk obj="IWebsocketListener"><Create ret="lst"/></chk>\n</steps>',
            "</steps>")},
        args=["-in", "empty.xml", "check.xml", "-junit", "j.xml"],
        status=0,
        cases=[("empty.xml", "skipped", "the script ran no step", None), ("check.xml", "passed", None, None)],
        ran=(2, 3, 2)),
    "odd_bytes": dict(
        files={ODD_NAME: PASS, "bad.xml": b'<test><steps>\n<exe obj="no\x02b\xfe&amp;dy\xe2\x82\xac"/>\n</steps></test>\n'},
        args=[ODD_NAME, "bad.xml"],
        args_prefix=["-in"],
        args_suffix=["-junit", "j.xml"],
        status=1,
        cases=[('odd \\x01&<"\\xff\u00e9.xml', "passed", None, None),
               ("bad.xml", "failure", "obj not found", None)]),
    "warnings": dict(
        files={"warned.xml": '<test><steps>\n<exe obj="test_watch"><Ping/></exe>\n</steps></test>\n'},
        args=["-in", "warned.xml", "-junit", "j.xml"],
        status=0,
        cases=[("warned.xml", "passed", None, None)],
        system_err=True),
    # More warnings of a kind than standard error prints, and more bytes of
    # them than the run keeps in memory: the file lists every one.
    "many_warnings": dict(
        files={"many.xml": "<test><steps>\n" + '<exe obj="test_watch"><Ping/></exe>\n' * 400 + "</steps></test>\n"},
        args=["-in", "many.xml", "-junit", "j.xml"],
        status=0,
        cases=[("many.xml", "passed", None, None)],
        warnings_listed=400, warnings_printed=10),
    "junit_is_the_log": dict(
        files={"a.xml": PASS},
        args=["-in", "a.xml", "-out", "log.xml", "-junit", "./log.xml"],
        status=0,
        no_junit="moduletest: -junit ./log.xml names the same file as the log; no JUnit file is written\n",
        log="log.xml"),
    "junit_cannot_be_written": dict(
        files={"a.xml": PASS},
        args=["-in", "a.xml", "-junit", "missing-folder/j.xml"],
        status=0,
        no_junit="moduletest: the JUnit file could not be written to missing-folder/j.xml: No such file or directory\n"),
}


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def shown_as_junit_writes_it(data):
    """Standard error's bytes as the JUnit file holds them: XML characters
    as they are, every other byte as the text \\xNN."""
    out = []
    i = 0
    while i < len(data):
        for n in (4, 3, 2, 1):
            piece = data[i:i + n]
            try:
                ch = piece.decode("utf-8")
            except UnicodeDecodeError:
                continue
            if len(ch) != 1:
                continue
            cp = ord(ch)
            allowed = cp in (9, 10, 13) or 0x20 <= cp < 0x7F or (0xA0 <= cp <= 0xFFFD and not 0xD800 <= cp <= 0xDFFF) \
                or cp >= 0x10000
            if allowed:
                out.append(ch)
                i += n
                break
        else:
            out.append("\\x%02x" % data[i])
            i += 1
    return "".join(out)


def check_structure(suite, scenario):
    """What a reader counts must agree with what the file holds."""
    cases = list(suite)
    counted = {"failure": 0, "error": 0, "skipped": 0}
    for case in cases:
        for result in case.result:
            counted[{Failure: "failure", Error: "error", Skipped: "skipped"}[type(result)]] += 1
        if len(case.result) > 1:
            fail("testcase %r has %d results" % (case.name, len(case.result)))
        if case.classname != suite.name:
            fail("testcase %r has classname %r, not the suite's name %r" % (case.name, case.classname, suite.name))
        if case.time < 0:
            fail("testcase %r has a negative time" % case.name)
    if suite.tests != len(cases):
        fail("tests=%d, but the suite holds %d testcases" % (suite.tests, len(cases)))
    if (suite.failures, suite.errors, suite.skipped) != (counted["failure"], counted["error"], counted["skipped"]):
        fail("failures/errors/skipped %d/%d/%d, but the testcases hold %r" %
             (suite.failures, suite.errors, suite.skipped, counted))
    if suite.time + 0.0015 < sum(case.time for case in cases):
        fail("the suite's time %.3f is less than its testcases' %.3f" % (suite.time, sum(c.time for c in cases)))
    if not re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d", suite.timestamp or ""):
        fail("timestamp %r" % suite.timestamp)
    expected_suite = scenario.get("suite", "moduletest")
    if suite.name != expected_suite:
        fail("suite name %r, expected %r" % (suite.name, expected_suite))


def split_warnings(text):
    """Standard error as its warnings (a line "PLACE: warning: ..." and the
    indented lines after it) and the rest, without the lines that sum the
    warnings up at the end."""
    warnings, rest, in_warning = [], [], False
    for line in (text or "").splitlines(keepends=True):
        if WARNINGS_SUMMED_UP.match(line):
            in_warning = False
        elif re.match(r"^[^\n]*?: warning: ", line) or (in_warning and line.startswith("  ")):
            in_warning = True
            warnings.append(line)
        else:
            in_warning = False
            rest.append(line)
    return "".join(warnings), "".join(rest)


def check_cases(suite, scenario, stderr_text):
    stderr_text = split_warnings(stderr_text)[1]
    cases = list(suite)
    expected = scenario["cases"]
    if len(cases) != len(expected):
        fail("%d testcases, expected %d" % (len(cases), len(expected)))
    for case, (name, outcome, message, text) in zip(cases, expected):
        if case.name != name:
            fail("testcase %r, expected %r" % (case.name, name))
        results = case.result
        got = "passed" if not results else {Failure: "failure", Error: "error", Skipped: "skipped"}[type(results[0])]
        if got != outcome:
            fail("testcase %r is %s, expected %s" % (name, got, outcome))
        if not results:
            continue
        result = results[0]
        if result.message != message:
            fail("testcase %r: message %r, expected %r" % (name, result.message, message))
        if outcome == "failure":
            if result.type != message:
                fail("testcase %r: type %r, expected the cause %r" % (name, result.type, message))
            wanted = stderr_text if text is None else text
            if result.text != wanted:
                fail("testcase %r: the failure's text is\n%s\nbut %s is\n%s" %
                     (name, result.text, "standard error" if text is None else "expected", wanted))
            if text is None and not stderr_text:
                fail("testcase %r: standard error said nothing" % name)
    if "text_has" in scenario:
        texts = [r.text for c in cases for r in c.result]
        if not any(scenario["text_has"] in (t or "") for t in texts):
            fail("no failure text contains %r" % scenario["text_has"])


def read_junit(path, scenario, stderr_text):
    schema = xmlschema.XMLSchema(os.path.join(HERE, "junit.xsd"))
    errors = list(schema.iter_errors(path))
    if errors:
        fail("%s does not pass junit.xsd: %s" % (path, errors[0]))
    xml = JUnitXml.fromfile(path)
    if not isinstance(xml, TestSuite):
        fail("the root is not one testsuite")
    check_structure(xml, scenario)
    check_cases(xml, scenario, stderr_text)
    if "ran" in scenario:
        properties = {p.get("name"): p.get("value") for p in xml._elem.iter("property")}
        ran = tuple(int(properties.get(n, -1)) for n in ("scripts-run", "steps-run", "checks-run"))
        if ran != scenario["ran"]:
            fail("scripts, steps and checks run %r, expected %r" % (ran, scenario["ran"]))
    # The suite's system-err holds the warnings of standard error; a run
    # that passes shows them nowhere else.
    # The lines that sum the warnings up at the end are no warnings themselves.
    system_err = xml._elem.find("system-err")
    shown = system_err.text if system_err is not None else None
    warnings = split_warnings(stderr_text)[0]
    if scenario.get("warnings_listed"):
        listed = len(re.findall(r"^\S+: warning: .* has no event <Ping>", shown or "", re.M))
        printed = len(re.findall(r"^\S+: warning: .* has no event <Ping>", warnings, re.M))
        if (listed, printed) != (scenario["warnings_listed"], scenario["warnings_printed"]):
            fail("system-err lists %d warnings and standard error prints %d, expected %d and %d" %
                 (listed, printed, scenario["warnings_listed"], scenario["warnings_printed"]))
        missing = [line for line in warnings.splitlines() if line not in shown.splitlines()]
        if missing:
            fail("system-err lacks lines that standard error printed: %r" % missing[:3])
    elif scenario.get("system_err"):
        if not warnings or shown != warnings:
            fail("system-err is %r, but standard error's warnings are %r" % (shown, warnings))
    elif shown and warnings and shown not in warnings:
        fail("system-err is %r, which standard error did not show" % shown)


def as_bytes(value):
    return value if isinstance(value, bytes) else value.encode()


def run_scenario(program, work, name):
    scenario = SCENARIOS[name]
    for file_name, content in scenario["files"].items():
        with open(os.path.join(as_bytes(work), as_bytes(file_name)), "wb") as f:
            f.write(as_bytes(content))
    args = [as_bytes(a) for a in scenario.get("args_prefix", []) + scenario["args"] + scenario.get("args_suffix", [])]
    run = subprocess.run([program] + args, cwd=work, stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
    if run.returncode != scenario["status"]:
        fail("exit status %d, expected %d\n%s" % (run.returncode, scenario["status"], run.stderr.decode(errors="replace")))
    if "no_junit" in scenario:
        if split_warnings(run.stderr.decode())[1] != scenario["no_junit"]:
            fail("standard error %r, expected %r" % (run.stderr.decode(errors="replace"), scenario["no_junit"]))
        log = open(os.path.join(work, scenario.get("log", "out.xml")), "rb").read()
        if not log.endswith(b"</objects>\n</test>\n"):
            fail("the log is not whole: %r" % log[-200:])
        return
    read_junit(os.path.join(work, "j.xml"), scenario, shown_as_junit_writes_it(run.stderr))


def run_killed(program, work):
    """A run that never ends (its second script is a pipe that nobody
    writes): while it waits, the file says which script it was in; after it
    is killed, that is still what the file says."""
    with open(os.path.join(work, "a.xml"), "w") as f:
        f.write(PASS)
    os.mkfifo(os.path.join(work, "pipe.xml"))
    process = subprocess.Popen([program, "-in", "a.xml", "pipe.xml", "a.xml", "-junit", "j.xml"], cwd=work,
                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    scenario = dict(cases=[("a.xml", "passed", None, None),
                           ("pipe.xml", "error", "the run did not end", None),
                           ("a.xml", "skipped", "not reached yet", None)])
    try:
        path = os.path.join(work, "j.xml")
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            if os.path.exists(path) and re.search(rb'name="pipe.xml"[^>]*>\s*<error', open(path, "rb").read()):
                break
            time.sleep(0.05)
        process.send_signal(signal.SIGKILL)
        process.wait(timeout=60)
        read_junit(path, scenario, "")
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()


def main():
    if len(sys.argv) != 4:
        fail(__doc__)
    program, work, name = os.path.abspath(sys.argv[1]), sys.argv[2], sys.argv[3]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    if name == "killed":
        run_killed(program, work)
    elif name in SCENARIOS:
        run_scenario(program, work, name)
    else:
        fail("no scenario %r (scenarios: killed, %s)" % (name, ", ".join(SCENARIOS)))
    print("ok: " + name)


if __name__ == "__main__":
    main()
