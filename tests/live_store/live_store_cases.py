"""The message store's live runs (moduletest -live) on the real listener and
FastCGI responder, with real peers: headless Chromium through nginx, the
python3-websockets client (also over TLS), raw clients for bad input, and
the failures a live store script can meet (bytes that differ, a connection
that ends where a message is expected, timeouts). Every run is recorded
with -record; the recording must be valid against the program's schema and
replay green against the doubles with -strict, and the replay of a run that
passed prints what the run printed, byte for byte (but for the messages
longer than a script can state, which the run warns about).

  live_store_cases.py --list
  live_store_cases.py --run CASE --program MODULETEST --work DIR
"""
import argparse
import asyncio
import os
import re
import shutil
import socket
import ssl
import subprocess
import sys
import tempfile
import time
import urllib.request
from xml.sax.saxutils import quoteattr

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "server_platform"))
import peers  # noqa: E402  (tests/server_platform/peers.py)
import websockets  # noqa: E402

CASES = {}


def case(function):
    CASES[function.__name__] = function
    return function


def expect(condition, message):
    if not condition:
        raise AssertionError(message)


# ---------------------------------------------------------------- scripts

def start():
    return ['<exe obj="test_msg_store"><start/></exe>',
            '<chk obj="IWebsocketListener"><Create ret="lst"/></chk>',
            '<chk obj="IFcgi"><Create ret="cgi"/></chk>']


def accept(conn):
    return ['<exe obj="lst"><WebsocketListenerAccept conn="%s"/></exe>' % conn, '<chk obj="%s"><Bind/></chk>' % conn]


def recv(conn, text=None):
    if text is None:
        return ['<exe obj="%s"><WebsocketRecv/></exe>' % conn]
    escaped = quoteattr(text).replace("\r", "&#xD;").replace("\n", "&#xA;").replace("\t", "&#x9;")
    return ['<exe obj="%s"><WebsocketRecv text=%s/></exe>' % (conn, escaped)]


def recv_data(conn, data, kind=None):
    kind_attribute = ' kind="%s"' % kind if kind else ""
    return ['<exe obj="%s"><WebsocketRecv%s><data type="hex">%s</data></WebsocketRecv></exe>'
            % (conn, kind_attribute, data.hex(" "))]


def shutdown(conn):
    return ['<exe obj="%s"><WebsocketShutdown/></exe>' % conn, '<chk obj="test_watch"><_WEBSOCKET_CONN/></chk>']


def request(name):
    return ['<exe obj="cgi"><FcgiSocket ret="%s"/></exe>' % name,
            '<chk obj="%s"><PutS str="Content-Type: text/html&#xD;&#xA;"/></chk>' % name,
            '<chk obj="%s"><PutS str="&#xD;&#xA;&#xD;&#xA;"/></chk>' % name,
            '<chk obj="%s"><PutS str="&lt;html&gt;&lt;body&gt;Test&lt;/body&gt;&lt;/html&gt;"/></chk>' % name,
            '<chk obj="%s"><Finish/></chk>' % name]


def hex_line(data):
    if isinstance(data, str):
        data = data.encode()
    return "".join("%02x " % b for b in data) + "\n"


def text_of(n):
    return ("abcdefghijklmnopqrstuvwxyz" * (n // 26 + 1))[:n]


def binary_of(n):
    return bytes(i % 251 for i in range(n))


# What a data element holds, and the longest text the recording puts in an
# attribute (escaped).
DATA_LIMIT = 8192
TEXT_LIMIT = 190000


ESCAPED = {ord("\t"): 5, ord("\n"): 5, ord("\r"): 5, ord('"'): 6, ord("&"): 5, ord("'"): 6, ord("<"): 4, ord(">"): 4}


def statable_as_text(message):
    """Whether a text attribute holds the bytes: UTF-8 of characters that XML
    allows (no control character but tab, line feed and carriage return), not
    longer escaped than the recording puts in an attribute."""
    try:
        text = message.decode("utf-8")
    except UnicodeDecodeError:
        return False
    if any((ord(c) < 0x20 and c not in "\t\n\r") or c in "\x7f\ufffe\uffff" for c in text):
        return False
    return sum(ESCAPED.get(b, 1) for b in message) <= TEXT_LIMIT


def replayed(message):
    """The bytes a recording's step delivers for `message`: all of them when an
    attribute holds them, else at most what a data element holds."""
    return message if statable_as_text(message) else message[:DATA_LIMIT]


def cut_in_replay(message):
    return not statable_as_text(message) and len(message) > DATA_LIMIT


def too_long_warning(conn, length):
    return ("moduletest -live: %s's message of %d bytes is longer than a data element holds (8192 bytes) and no "
            "attribute can hold it: its replay delivers its first 8192 bytes only" % (conn, length))


# ---------------------------------------------------------------- the run

class LiveRun:
    """moduletest -live on a script of `steps`, started at once; its standard
    error is read as it comes, for the addresses its services listen on."""

    def __init__(self, program, work, steps, options=(), timeout=10):
        self.program, self.work = program, work
        with open(os.path.join(work, "session.xml"), "w") as f:
            f.write('<?xml version="1.0" encoding="utf-8"?>\n<test>\n  <steps>\n')
            for step in steps:
                f.write("    " + step + "\n")
            f.write("  </steps>\n</test>\n")
        argv = [program, "-live", "-timeout", str(timeout), "-record", "recorded.xml", "-out", "live.xml",
                "-in", "session.xml", "-strict"] + list(options)
        self.stdout_file = open(os.path.join(work, "live.stdout"), "wb")
        self.process = subprocess.Popen(argv, cwd=work, stdout=self.stdout_file, stderr=subprocess.PIPE)
        self.err = peers.LineReader(self.process.stderr)

    def listening(self, name, kind, timeout=10):
        line = self.err.until(lambda l: l.startswith("moduletest -live: %s listens on " % name), timeout,
                              "the line that says where %s listens" % name)
        expect(line.endswith("(%s)" % kind), line)
        return line.split(" listens on ")[1].rsplit(" (", 1)[0]

    def port(self, name="lst"):
        return int(self.listening(name, "WebSocket").rsplit(":", 1)[1])

    def finish(self, timeout=30):
        try:
            self.status = self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            peers.stop(self.process)
            raise AssertionError("the live run did not end within %d s" % timeout)
        self.err.settle(0.2)
        self.stdout_file.close()
        self.stdout = open(os.path.join(self.work, "live.stdout"), encoding="utf-8", errors="replace").read()
        self.stderr = "\n".join(self.err.lines) + "\n"
        self.log = open(os.path.join(self.work, "live.xml"), encoding="latin-1").read()
        return self

    def stop(self):
        peers.stop(self.process)

    def report(self, what):
        return "%s\n--- stdout\n%s--- stderr\n%s(work folder: %s)" % (what, self.stdout[-3000:], self.stderr[-3000:],
                                                                      self.work)

    def expect_status(self, status):
        expect(self.status == status, self.report("the live run ended with status %d, expected %d" % (self.status, status)))

    def replay(self, stdout=None):
        """The recording: valid against the schema, green against the doubles,
        and printing `stdout`, or, after a run that passed, what it printed."""
        if shutil.which("xmllint"):
            subprocess.run([self.program, "--schema", "moduletest.rng"], cwd=self.work, check=True)
            valid = subprocess.run(["xmllint", "--noout", "--relaxng", "moduletest.rng", "recorded.xml"],
                                   cwd=self.work, capture_output=True, text=True, errors="replace")
            expect(valid.returncode == 0, "the recording is not valid against the schema:\n" + valid.stderr)
        replay = subprocess.run([self.program, "-in", "recorded.xml", "-out", "replay.xml", "-strict"], cwd=self.work,
                                capture_output=True, text=True, errors="replace", timeout=60)
        expect(replay.returncode == 0, "the recording does not replay green:\n%s%s(work folder: %s)" %
               (replay.stdout[-2000:], replay.stderr[-2000:], self.work))
        if stdout is None and self.status == 0:
            stdout = self.stdout
        if stdout is not None:
            expect(replay.stdout == stdout, "the replay prints other than %s:\n%s(work folder: %s)" %
                   ("the run" if stdout is self.stdout else "expected", replay.stdout[-2000:], self.work))
        return replay


def connect(uri, **options):
    options.setdefault("max_size", None)
    options.setdefault("compression", None)
    options.setdefault("ping_interval", None)
    return websockets.connect(uri, **options)


def socket_path(work):
    folder = tempfile.mkdtemp(prefix="mt-store-")
    with open(os.path.join(work, "socket-folder"), "w") as f:
        f.write(folder)
    return os.path.join(folder, "fcgi.sock")


# ---------------------------------------------------------------- cases

BROWSER_SIZES = [0, 1, 125, 126, 1000, 65535, 65536, 200000]
BROWSER_PAGE = """<!doctype html><html><body><script>
function text(n) { var s = ''; while (s.length < n) s += 'abcdefghijklmnopqrstuvwxyz'; return s.slice(0, n); }
function binary(n) { var b = new Uint8Array(n); for (var i = 0; i < n; i++) b[i] = i %% 251; return b; }
var sizes = %s;
var ws = new WebSocket('ws://' + location.host + '/ws');
ws.binaryType = 'arraybuffer';
ws.onopen = function () {
  ws.send('h\\u00e9llo w\\u00f6rld \\u20ac');
  sizes.forEach(function (n) { ws.send(text(n)); ws.send(binary(n)); });
  ws.close(1000, 'done');
};
ws.onclose = function (e) {
  fetch('/app').then(function (r) { return r.text(); }).then(function (body) {
    fetch('/report?close=' + e.code + '&app=' + encodeURIComponent(body));
  });
};
</script></body></html>
""" % BROWSER_SIZES


@case
def browser_through_nginx(program, work):
    """Chromium loads a page through nginx; the page's WebSocket reaches the
    store's listener through /ws, and its fetch of /app the store's FastCGI
    responder. The store prints every message's bytes."""
    steps = start() + accept("c1") + recv("c1", "h\u00e9llo w\u00f6rld \u20ac")
    messages = ["h\u00e9llo w\u00f6rld \u20ac".encode()]
    replayed_messages = list(messages)
    for n in BROWSER_SIZES:
        # The small texts are stated; the others are taken as they come.
        steps += recv("c1", text_of(n) if n <= 1000 else None) + recv("c1")
        messages += [text_of(n).encode(), binary_of(n)]
        replayed_messages += [replayed(text_of(n).encode()), replayed(binary_of(n))]
    steps += shutdown("c1") + request("r1")
    sock = socket_path(work)
    run = LiveRun(program, work, steps, ["-fcgi", "unix:" + sock], timeout=30)
    try:
        listener = run.listening("lst", "WebSocket")
        run.listening("cgi", "FastCGI")
        with peers.nginx(work, listener, "unix:" + sock, {"index.html": BROWSER_PAGE}) as web, \
                peers.chromium(work, "http://127.0.0.1:%d/index.html" % web.port):
            run.finish(60)
            deadline = time.monotonic() + 20
            while "/report?" not in peers.access_log(web):
                expect(time.monotonic() < deadline, "the page sent no report; nginx's log:\n" + peers.access_log(web))
                time.sleep(0.1)
            report = [l for l in peers.access_log(web).splitlines() if "/report?" in l][0]
    finally:
        run.stop()
    run.expect_status(0)
    expect("close=1000&" in report, "the browser saw another close: " + report)
    expect("app=%0D%0A%3Chtml%3E%3Cbody%3ETest%3C%2Fbody%3E%3C%2Fhtml%3E" in report, "/app in the browser: " + report)
    expected = "Module Test\nconnect\n" + "".join(hex_line(m) for m in messages) + "shutdown\n"
    expect(run.stdout == expected, run.report("standard output is not the messages' bytes"))
    expect("live: c1 received a binary message of 200000 bytes" in run.log, run.report("the log lacks the trace"))
    # Binary messages come back from data children; those longer than one
    # holds are cut, and the run says so for each.
    cut = [m for m in messages if cut_in_replay(m)]
    expect(sorted(len(m) for m in cut) == [65535, 65536, 200000, 200000], "the case no longer cuts what it meant to")
    for message in cut:
        expect(too_long_warning("c1", len(message)) in run.stderr, run.report("no warning for %d bytes" % len(message)))
    recorded = open(os.path.join(work, "recorded.xml")).read()
    expect(recorded.count("its replay delivers its first 8192 bytes only -->") == len(cut), "the recording lacks the notes")
    run.replay("Module Test\nconnect\n" + "".join(hex_line(m) for m in replayed_messages) + "shutdown\n")


@case
def websockets_client_over_tls(program, work):
    """python3-websockets over TLS: two connections one after the other,
    fragments, a ping, a binary message with bytes no text attribute holds."""
    cert, key = peers.certificate(work)
    steps = (start() + accept("c1") + recv("c1", "one") + recv("c1", "fragments") + recv("c1") + recv("c1", "after the ping")
             + shutdown("c1") + accept("c2") + recv("c2", "two\r\nlines\tand a tab") + shutdown("c2"))
    run = LiveRun(program, work, steps, ["-tls-cert", cert, "-tls-key", key, "-listen", "[::1]:0", "-listen", "127.0.0.1:0"])
    try:
        lines = run.err.count("moduletest -live: lst listens on ", 2)
        six = [l for l in lines if "[::1]:" in l][0].split(" listens on ")[1].split(" ")[0]
        four = [l for l in lines if "127.0.0.1:" in l][0].split(" listens on ")[1].split(" ")[0]
        context = ssl.create_default_context(cafile=cert)

        async def sessions():
            # The first over IPv4, the second over IPv6; the certificate names localhost.
            async with connect("wss://localhost:%s/first" % four.rsplit(":", 1)[1], ssl=context) as ws:
                await ws.send("one")
                await ws.send(["frag", "ments"])
                await ws.send(b"\x00\x01\xfe\xff")
                await asyncio.wait_for(await ws.ping(b"p"), 5)
                await ws.send("after the ping")
            async with connect("wss://%s/second" % six, ssl=context, server_hostname="localhost") as ws:
                await ws.send("two\r\nlines\tand a tab")
        asyncio.run(sessions())
        run.finish()
    finally:
        run.stop()
    run.expect_status(0)
    expected = ("Module Test\nconnect\n" + hex_line("one") + hex_line("fragments") + hex_line(b"\x00\x01\xfe\xff")
                + hex_line("after the ping") + "shutdown\nconnect\n" + hex_line("two\r\nlines\tand a tab") + "shutdown\n")
    expect(run.stdout == expected, run.report("standard output differs"))
    run.replay()
    recorded = open(os.path.join(work, "recorded.xml")).read()
    expect('<WebsocketRecv text="two&#xD;&#xA;lines&#x9;and a tab" kind="text"/>' in recorded,
           "the recording lacks the text with its line break")
    expect('<WebsocketRecv kind="binary"><data type="hex">\n    00 01 fe ff\n  </data></WebsocketRecv>' in recorded,
           "the recording lacks the binary message as data")


@case
def message_that_differs_fails_with_both(program, work):
    steps = start() + accept("c1") + recv("c1", "hi") + shutdown("c1")
    run = LiveRun(program, work, steps)
    try:
        port = run.port()

        async def session():
            async with connect("ws://127.0.0.1:%d/" % port) as ws:
                await ws.send("ho")
        asyncio.run(session())
        run.finish()
    finally:
        run.stop()
    run.expect_status(1)
    cause = "c1 received other bytes than its WebsocketRecv step states: 2 bytes came (68 6f), the step states 2 (68 69)"
    expect(run.stdout == "Module Test\nconnect\nError: %s\n" % cause, run.report("standard output differs"))
    expect("68 6f" in run.log and "68 69" in run.log, run.report("the log lacks the two dumps"))
    # The recording holds the message as it came: its replay is green.
    replay = run.replay()
    expect(replay.stdout == "Module Test\nconnect\n68 6f \n", "the replay printed " + replay.stdout)


@case
def data_and_kind_are_compared(program, work):
    """A step's data child states bytes no attribute holds, its kind the kind
    of message: the first message matches both, the second comes as binary
    where the step states text."""
    steps = start() + accept("c1") + recv_data("c1", b"\x00\x01\xfe\xff", "binary") + recv_data("c1", b"ok", "text")
    run = LiveRun(program, work, steps + shutdown("c1"))
    try:
        port = run.port()

        async def session():
            async with connect("ws://127.0.0.1:%d/" % port) as ws:
                await ws.send(b"\x00\x01\xfe\xff")
                await ws.send(b"ok")
        asyncio.run(session())
        run.finish()
    finally:
        run.stop()
    run.expect_status(1)
    cause = 'c1 received a binary message of 2 bytes where its WebsocketRecv step states kind="text"'
    expect(run.stdout == "Module Test\nconnect\n00 01 fe ff \nError: %s\n" % cause, run.report("standard output differs"))
    # The recording states what came, as it came.
    run.replay("Module Test\nconnect\n00 01 fe ff \n6f 6b \n")
    recorded = open(os.path.join(work, "recorded.xml")).read()
    expect('<WebsocketRecv text="ok" kind="binary"/>' in recorded, "the recording lacks the second message")


@case
def connection_that_ends_where_a_message_is_expected(program, work):
    steps = start() + accept("c1") + recv("c1", "first") + recv("c1", "second") + shutdown("c1")
    run = LiveRun(program, work, steps)
    try:
        port = run.port()

        async def session():
            async with connect("ws://127.0.0.1:%d/" % port) as ws:
                await ws.send("first")
        asyncio.run(session())
        run.finish()
    finally:
        run.stop()
    run.expect_status(1)
    expect("Error: c1 ended (WebsocketShutdown) where its step expects WebsocketRecv" in run.stdout, run.report("cause"))
    run.replay()


@case
def message_where_the_end_is_expected(program, work):
    steps = start() + accept("c1") + shutdown("c1")
    run = LiveRun(program, work, steps)
    try:
        port = run.port()

        async def session():
            async with connect("ws://127.0.0.1:%d/" % port) as ws:
                await ws.send("unexpected")
        asyncio.run(session())
        run.finish()
    finally:
        run.stop()
    run.expect_status(1)
    expect("Error: c1 received a message of 10 bytes (75 6e 65 78 70 65 63 74 65 64) where its step expects "
           "WebsocketShutdown" in run.stdout, run.report("cause"))
    run.replay()


@case
def accept_that_never_comes_times_out(program, work):
    run = LiveRun(program, work, start() + accept("c1"), timeout=0.5).finish()
    run.expect_status(1)
    address = re.search(r"lst listens on (\S+) \(WebSocket\)", run.stderr).group(1)
    cause = ("timeout: no WebsocketListenerAccept on lst within 0.5 s; nothing arrived meanwhile; lst listens on %s "
             "and has 0 connections open" % address)
    expect("Error: %s\n" % cause in run.stdout, run.report("cause"))
    run.replay()


@case
def timeout_names_what_arrived_meanwhile(program, work):
    sock = socket_path(work)
    steps = start() + accept("c1") + recv("c1", "wanted")
    run = LiveRun(program, work, steps, ["-fcgi", "unix:" + sock], timeout=1.5)
    try:
        port = run.port()
        run.listening("cgi", "FastCGI")
        first = socket.create_connection(("127.0.0.1", port))
        first.sendall(b"GET /one HTTP/1.1\r\nHost: h\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                      b"Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n")
        time.sleep(0.3)
        second = socket.create_connection(("127.0.0.1", port))
        second.sendall(b"GET /two HTTP/1.1\r\nHost: h\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                       b"Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n"
                       b"\x81\x83\x00\x00\x00\x00two")
        run.finish()
        first.close()
        second.close()
    finally:
        run.stop()
    run.expect_status(1)
    expect(re.search(r"Error: timeout: no WebsocketRecv on c1 within 1\.5 s; 2 events arrived meanwhile: lst "
                     r"WebsocketListenerAccept \(connection 2 from 127\.0\.0\.1:\d+, GET /two\), connection 2 from "
                     r"127\.0\.0\.1:\d+ WebsocketRecv \(3 bytes\); c1 \(127\.0\.0\.1:\d+\) is open and has sent "
                     r"nothing more\n", run.stdout), run.report("cause"))
    run.replay()


@case
def request_without_fcgi_times_out(program, work):
    run = LiveRun(program, work, start() + request("r1"), timeout=0.3).finish()
    run.expect_status(1)
    expect("Error: timeout: no FcgiSocket on cgi within 0.3 s; nothing arrived meanwhile; cgi listens nowhere (no -fcgi "
           "was given)\n" in run.stdout, run.report("cause"))


@case
def bad_frames_are_refused_while_the_store_goes_on(program, work):
    """A raw client: a message, then an unmasked frame; a second client a
    request line of 100 KB. The store gets the message and the end; both
    refusals are lines on standard error and in the log."""
    steps = start() + accept("c1") + recv("c1", "fine") + shutdown("c1") + accept("c2") + recv("c2", "after") + shutdown("c2")
    run = LiveRun(program, work, steps)
    try:
        port = run.port()
        long_line = socket.create_connection(("127.0.0.1", port))
        long_line.sendall(b"GET /" + b"a" * (100 * 1024) + b" HTTP/1.1\r\n\r\n")
        bad = socket.create_connection(("127.0.0.1", port))
        bad.sendall(b"GET / HTTP/1.1\r\nHost: h\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                    b"Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n")
        time.sleep(0.2)
        bad.sendall(b"\x81\x84\x00\x00\x00\x00fine" + b"\x81\x03bad")
        time.sleep(0.2)

        async def polite():
            async with connect("ws://127.0.0.1:%d/" % port) as ws:
                await ws.send("after")
        asyncio.run(polite())
        run.finish()
        bad.close()
        long_line.close()
    finally:
        run.stop()
    run.expect_status(0)
    expect(run.stdout == "Module Test\nconnect\n" + hex_line("fine") + "shutdown\nconnect\n" + hex_line("after") + "shutdown\n",
           run.report("standard output differs"))
    for line in ("closed with 1002: an unmasked frame (a client must mask every frame)",
                 "opening handshake refused with 414: the request line is longer than 8192 bytes"):
        expect(re.search(r"moduletest -live: WebSocket 127\.0\.0\.1:\d+: " + re.escape(line), run.stderr),
               run.report("standard error lacks " + line))
        expect(line in run.log, run.report("the log lacks " + line))
    run.replay()


@case
def many_connections_at_once(program, work):
    count = 50
    steps = start()
    for i in range(1, count + 1):
        steps += accept("c%d" % i)
    for i in range(1, count + 1):
        steps += recv("c%d" % i, "m0") + recv("c%d" % i, "m1") + shutdown("c%d" % i)
    run = LiveRun(program, work, steps, ["-max-connections", "60"])
    try:
        port = run.port()

        async def clients():
            async def one():
                async with connect("ws://127.0.0.1:%d/" % port) as ws:
                    await ws.send("m0")
                    await ws.send("m1")
            await asyncio.gather(*(one() for _ in range(count)))
        asyncio.run(clients())
        run.finish()
    finally:
        run.stop()
    run.expect_status(0)
    expect(run.stdout == "Module Test\n" + "connect\n" * count + (hex_line("m0") + hex_line("m1") + "shutdown\n") * count,
           run.report("standard output differs"))
    run.replay()


@case
def flood_waits_in_tcp_and_nothing_is_lost(program, work):
    """While the script waits for a message on c2, c1 sends 6 MiB: more than
    a connection's feed holds before it holds the real connection, so the
    rest waits in TCP. Then the script takes c1's messages: every one reaches
    the store, in order."""
    count, size = 96, 65536
    steps = start() + accept("c1") + accept("c2") + recv("c2", "go")
    for _ in range(count):
        steps += recv("c1")
    steps += recv("c1", "last") + shutdown("c1") + shutdown("c2")
    run = LiveRun(program, work, steps)
    try:
        port = run.port()

        async def session():
            async with connect("ws://127.0.0.1:%d/flood" % port) as flood:
                async with connect("ws://127.0.0.1:%d/go" % port) as go:
                    async def send_all():
                        for i in range(count):
                            await flood.send(bytes([i]) * size)
                        await flood.send("last")
                    sending = asyncio.ensure_future(send_all())
                    await asyncio.sleep(1.0)
                    await go.send("go")
                    await sending
        asyncio.run(session())
        run.finish(60)
    finally:
        run.stop()
    run.expect_status(0)
    lines = run.stdout.split("\n")
    expect(lines[:4] == ["Module Test", "connect", "connect", hex_line("go").rstrip("\n")],
           run.report("standard output differs at its start"))
    expect(lines[-4:] == [hex_line("last").rstrip("\n"), "shutdown", "shutdown", ""],
           run.report("standard output differs at its end"))
    for i in range(count):
        expect(lines[4 + i] == ("%02x " % i) * size, "message %d differs" % i)
    expect("bytes wait for the script; the connection waits until it takes some" in run.log and
           "the script has taken enough, its connection goes on" in run.log, run.report("the connection was never held"))
    sent = [bytes([i]) * size for i in range(count)]
    expect(run.stderr.count(too_long_warning("c1", size)) == sum(cut_in_replay(m) for m in sent),
           run.report("a warning is missing"))
    run.replay("\n".join(lines[:4] + [hex_line(replayed(m)).rstrip("\n") for m in sent] + lines[-4:]))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--list", action="store_true")
    parser.add_argument("--run")
    parser.add_argument("--program")
    parser.add_argument("--work")
    args = parser.parse_args()
    if args.list:
        print("\n".join(CASES))
        return 0
    work = os.path.join(args.work, args.run)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    try:
        CASES[args.run](os.path.abspath(args.program), work)
    except AssertionError as e:
        print("FAIL %s: %s" % (args.run, e))
        return 1
    finally:
        marker = os.path.join(work, "socket-folder")
        if os.path.exists(marker):
            shutil.rmtree(open(marker).read(), ignore_errors=True)
    print("ok %s" % args.run)
    return 0


if __name__ == "__main__":
    sys.exit(main())
