"""The server side's real services against real peers: python3-websockets
as a client directly against the listener (fragments, pings, large
messages, many connections at once, a client that vanishes mid-frame, TLS,
IPv6, the limits), nginx in front of the listener and the FastCGI responder,
and headless Chromium through nginx.

  peer_cases.py --list
  peer_cases.py --run CASE --probe SERVER_PROBE --work DIR

Each case starts its peers on free loopback ports and stops them however it
ends (peers.py); it fails with a message that says what was expected and
what happened.
"""
import argparse
import asyncio
import os
import shutil
import socket
import ssl
import sys
import tempfile
import time
import urllib.request

import websockets

import peers
from peers import sha1

CASES = {}


def case(function):
    CASES[function.__name__] = function
    return function


def text_of(n):
    return ("abcdefghijklmnopqrstuvwxyz" * (n // 26 + 1))[:n]


def binary_of(n):
    return bytes(i % 251 for i in range(n))


def connect(uri, **options):
    options.setdefault("max_size", None)
    options.setdefault("compression", None)
    options.setdefault("ping_interval", None)
    options.setdefault("open_timeout", 10)
    return websockets.connect(uri, **options)


def expect(condition, message):
    if not condition:
        raise AssertionError(message)


def recv_line(kind, data):
    if isinstance(data, str):
        data = data.encode()
    return "%s %d %s" % (kind, len(data), sha1(data))


def messages_of(lines, number):
    """The 'recv' lines of connection `number`, as 'kind length digest'."""
    prefix = "recv %d " % number
    return [l[len(prefix):] for l in lines if l.startswith(prefix)]


@case
def websockets_messages_of_every_length_form(probe, work):
    sizes = [0, 1, 125, 126, 65535, 65536, 1 << 20]
    with peers.probe(probe, work) as p:
        async def session():
            async with connect("ws://%s/messages" % p.ws) as ws:
                for n in sizes:
                    await ws.send(text_of(n))
                    await ws.send(binary_of(n))
                await ws.close(1000, "done")
                return ws.close_code
        code = asyncio.run(session())
        expect(code == 1000, "the close was answered with %s, not 1000" % code)
        p.out.until(lambda l: l == "shutdown 1", 20, "the shutdown")
        expected = []
        for n in sizes:
            expected += [recv_line("text", text_of(n)), recv_line("binary", binary_of(n))]
        got = messages_of(p.out.lines, 1)
        expect(got == expected, "messages differ:\n  expected %s\n  got      %s" % (expected, got))


@case
def websockets_fragments_are_reassembled(probe, work):
    with peers.probe(probe, work) as p:
        async def session():
            async with connect("ws://%s/" % p.ws) as ws:
                await ws.send(["frag", "ment", "ed ", "\u00e9t\u00e9 \u20ac"])
                await ws.send([binary_of(1000), binary_of(70000), b""])
                await ws.send(text_of(10))
        asyncio.run(session())
        p.out.until(lambda l: l == "shutdown 1", 10, "the shutdown")
        expected = [recv_line("text", "fragmented \u00e9t\u00e9 \u20ac"), recv_line("binary", binary_of(1000) + binary_of(70000)),
                    recv_line("text", text_of(10))]
        expect(messages_of(p.out.lines, 1) == expected, "got %s" % messages_of(p.out.lines, 1))


@case
def websockets_pings_are_answered_with_their_payload(probe, work):
    with peers.probe(probe, work) as p:
        async def session():
            async with connect("ws://%s/" % p.ws) as ws:
                for payload in (b"", b"are you there", bytes(range(125))):
                    waiter = await ws.ping(payload)
                    await asyncio.wait_for(waiter, 5)
                await ws.send("after the pings")
        asyncio.run(session())
        p.out.until(lambda l: l == "recv 1 " + recv_line("text", "after the pings"), 10, "the message")


@case
def websockets_message_over_the_limit_is_closed_with_1009(probe, work):
    with peers.probe(probe, work, "--max-message", "65536") as p:
        async def session():
            async with connect("ws://%s/" % p.ws) as ws:
                await ws.send(binary_of(65536))
                await ws.send(binary_of(65537))
                try:
                    await asyncio.wait_for(ws.recv(), 5)
                except websockets.ConnectionClosed:
                    pass
                return ws.close_code, ws.close_reason
        code, reason = asyncio.run(session())
        expect(code == 1009, "closed with %s %r, not 1009" % (code, reason))
        p.out.until(lambda l: l == "shutdown 1", 10, "the shutdown")
        expect(messages_of(p.out.lines, 1) == [recv_line("binary", binary_of(65536))], "got %s" % p.out.lines)
        expect("failure: WebSocket 127.0.0.1:" in p.stderr() and "closed with 1009: a message over the size limit "
               "of 65536 bytes" in p.stderr(), "no refusal on standard error: " + p.stderr())


@case
def websockets_many_connections_at_once(probe, work):
    clients, each = 300, 20
    with peers.probe(probe, work) as p:
        async def one(i):
            async with connect("ws://%s/c%d" % (p.ws, i)) as ws:
                for k in range(each):
                    await ws.send("client %d message %d" % (i, k))
        async def all_clients():
            await asyncio.gather(*(one(i) for i in range(clients)))
        asyncio.run(all_clients())
        p.out.count("shutdown ", clients, 30)
        recv = [l for l in p.out.lines if l.startswith("recv ")]
        expect(len(recv) == clients * each, "%d messages of %d arrived" % (len(recv), clients * each))
        # Every connection got its own twenty, in order (their digests tell them apart).
        expected = {sha1("client %d message %d" % (i, k)) for i in range(clients) for k in range(each)}
        expect({l.split()[-1] for l in recv} == expected, "the messages are not those sent")
        for n in range(1, clients + 1):
            expect(len(messages_of(p.out.lines, n)) == each, "connection %d got %d messages" % (n, len(messages_of(p.out.lines, n))))


@case
def websockets_client_vanishing_mid_frame_ends_only_its_connection(probe, work):
    with peers.probe(probe, work) as p:
        async def session():
            async with connect("ws://%s/stays" % p.ws) as stays:
                gone = await connect("ws://%s/goes" % p.ws)
                await gone.send("whole")
                # Half of a masked 1000-byte frame, then the TCP connection ends.
                gone.transport.write(bytes([0x82, 0xFE, 0x03, 0xE8, 1, 2, 3, 4]) + bytes(400))
                await asyncio.sleep(0.1)
                gone.transport.abort()
                await asyncio.sleep(0.3)
                await stays.send("still here")
                await asyncio.sleep(0.2)
        asyncio.run(session())
        p.out.until(lambda l: l == "shutdown 2", 10, "the vanished client's shutdown")
        p.out.until(lambda l: l == "recv 1 " + recv_line("text", "still here"), 10, "the other client's message")
        expect(messages_of(p.out.lines, 2) == [recv_line("text", "whole")], "got %s" % p.out.lines)
        expect("the connection ended inside a frame or message, which is dropped" in p.stderr(), p.stderr())


@case
def websockets_over_tls(probe, work):
    cert, key = peers.certificate(work)
    with peers.probe(probe, work, "--tls", cert, key) as p:
        context = ssl.create_default_context(cafile=cert)
        async def session():
            async with connect("wss://localhost:%d/secure" % p.port(), ssl=context) as ws:
                await ws.send("over TLS")
                await ws.send(binary_of(100000))
        asyncio.run(session())
        p.out.until(lambda l: l == "shutdown 1", 10, "the shutdown")
        expect(messages_of(p.out.lines, 1) == [recv_line("text", "over TLS"), recv_line("binary", binary_of(100000))],
               "got %s" % p.out.lines)
        # A client that speaks no TLS is dropped with the reason.
        with socket.create_connection(("127.0.0.1", p.port())) as plain:
            plain.sendall(b"GET / HTTP/1.1\r\nHost: h\r\n\r\n")
            plain.settimeout(5)
            try:
                answer = plain.recv(100)
            except ConnectionResetError:
                answer = b""
            expect(answer == b"", "a plain client got an answer: %r" % answer)
        time.sleep(0.2)
        expect("TLS handshake failed" in p.stderr(), p.stderr())


@case
def websockets_over_ipv6(probe, work):
    with peers.probe(probe, work, "--listen", "[::1]:0") as p:
        expect(p.ws.startswith("[::1]:"), p.ws)
        async def session():
            async with connect("ws://%s/" % p.ws) as ws:
                await ws.send("six")
        asyncio.run(session())
        p.out.until(lambda l: l == "recv 1 " + recv_line("text", "six"), 10, "the message")


@case
def slow_handshake_is_dropped_in_time(probe, work):
    with peers.probe(probe, work, "--handshake-timeout", "0.5") as p:
        with socket.create_connection(("127.0.0.1", p.port())) as slow:
            slow.sendall(b"GET / HTTP/1.1\r\nHost: sl")
            start = time.monotonic()
            slow.settimeout(5)
            expect(slow.recv(100) == b"", "the slow client got an answer")
            took = time.monotonic() - start
        expect(0.4 <= took <= 2.0, "dropped after %.2f s, not about 0.5 s" % took)
        async def session():
            async with connect("ws://%s/" % p.ws) as ws:
                await ws.send("not slow")
        asyncio.run(session())
        p.out.until(lambda l: l.startswith("recv 1 "), 10, "the next client's message")
        expect("dropped: no complete opening handshake within 0.5 s" in p.stderr(), p.stderr())


@case
def connections_over_the_limit_get_503(probe, work):
    with peers.probe(probe, work, "--max-connections", "5") as p:
        async def session():
            open_ones = [await connect("ws://%s/" % p.ws) for _ in range(5)]
            try:
                await connect("ws://%s/" % p.ws)
                refused = None
            except websockets.InvalidStatusCode as e:
                refused = e.status_code
            except (OSError, websockets.InvalidHandshake, EOFError) as e:
                refused = repr(e)
            for ws in open_ones:
                await ws.send("open")
                await ws.close()
            return refused
        refused = asyncio.run(session())
        expect(refused is not None, "a sixth connection was accepted")
        p.out.count("shutdown ", 5)
        expect(len([l for l in p.out.lines if l.startswith("accept ")]) == 5, "got %s" % p.out.lines)
        expect("refused: 5 connections are open, as many as the limit allows" in p.stderr(), p.stderr())


def socket_path(work):
    """A Unix socket's path: short, since a socket's path holds at most 107 bytes."""
    folder = tempfile.mkdtemp(prefix="mt-fcgi-")
    with open(os.path.join(work, "socket-folder"), "w") as f:
        f.write(folder)
    return os.path.join(folder, "fcgi.sock")


def store_page_body():
    # The store's response: its header line, the blank line, one more CR LF, the page.
    return "\r\n<html><body>Test</body></html>"


@case
def nginx_proxies_websockets_and_passes_app_to_fastcgi(probe, work):
    sock = socket_path(work)
    with peers.probe(probe, work, "--fcgi", "unix:" + sock) as p, \
            peers.nginx(work, p.ws, "unix:" + sock, {"index.html": "<html><body>static</body></html>"}) as web:
        base = "http://127.0.0.1:%d" % web.port
        expect(urllib.request.urlopen(base + "/index.html", timeout=10).read() == b"<html><body>static</body></html>",
               "the static page differs")
        for _ in range(3):
            reply = urllib.request.urlopen(base + "/app?x=1", timeout=10)
            body = reply.read().decode()
            expect(body == store_page_body(), "/app gave %r" % body)
            expect(reply.headers["Content-Type"] == "text/html", "Content-Type %r" % reply.headers["Content-Type"])
        p.out.count("request ", 3)

        async def session():
            async with connect("ws://127.0.0.1:%d/ws" % web.port) as ws:
                await ws.send("through nginx")
                await ws.send(binary_of(300000))
        asyncio.run(session())
        p.out.until(lambda l: l == "shutdown 1", 10, "the shutdown")
        expect(messages_of(p.out.lines, 1) == [recv_line("text", "through nginx"), recv_line("binary", binary_of(300000))],
               "got %s" % p.out.lines)


@case
def nginx_passes_app_to_fastcgi_over_tcp(probe, work):
    with peers.probe(probe, work, "--fcgi", "127.0.0.1:0") as p, \
            peers.nginx(work, p.ws, p.fcgi, {"index.html": "static"}) as web:
        body = urllib.request.urlopen("http://127.0.0.1:%d/app" % web.port, timeout=10).read().decode()
        expect(body == store_page_body(), "/app gave %r" % body)


# The page Chromium loads through nginx: a WebSocket to /ws, text and binary
# messages of several sizes, the close, then /app, and a report of what it saw.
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
def chromium_through_nginx(probe, work):
    sock = socket_path(work)
    with peers.probe(probe, work, "--fcgi", "unix:" + sock) as p, \
            peers.nginx(work, p.ws, "unix:" + sock, {"index.html": BROWSER_PAGE}) as web, \
            peers.chromium(work, "http://127.0.0.1:%d/index.html" % web.port):
        deadline = time.monotonic() + 60
        while "/report?" not in peers.access_log(web):
            expect(time.monotonic() < deadline, "the page sent no report; nginx's log:\n" + peers.access_log(web))
            time.sleep(0.1)
        report = [l for l in peers.access_log(web).splitlines() if "/report?" in l][0]
        expect("close=1000&" in report, "the browser saw another close: " + report)
        expect("app=%0D%0A%3Chtml%3E%3Cbody%3ETest%3C%2Fbody%3E%3C%2Fhtml%3E" in report,
               "/app's body in the browser differs: " + report)
        p.out.until(lambda l: l == "shutdown 1", 10, "the shutdown")
        expected = [recv_line("text", "h\u00e9llo w\u00f6rld \u20ac")]
        for n in BROWSER_SIZES:
            expected += [recv_line("text", text_of(n)), recv_line("binary", binary_of(n))]
        got = messages_of(p.out.lines, 1)
        expect(got == expected, "messages differ:\n  expected %s\n  got      %s" % (expected, got))
        p.out.count("request ", 1)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--list", action="store_true")
    parser.add_argument("--run")
    parser.add_argument("--probe")
    parser.add_argument("--work")
    args = parser.parse_args()
    if args.list:
        print("\n".join(CASES))
        return 0
    work = os.path.join(args.work, args.run)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    try:
        CASES[args.run](args.probe, work)
    except AssertionError as e:
        print("FAIL %s: %s" % (args.run, e))
        print("(peers' standard error in %s)" % work)
        return 1
    finally:
        cleanup(work)
    print("ok %s" % args.run)
    return 0


def cleanup(work):
    marker = os.path.join(work, "socket-folder")
    if os.path.exists(marker):
        shutil.rmtree(open(marker).read(), ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
