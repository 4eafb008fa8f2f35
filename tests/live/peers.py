"""The peers of the live tests, each started by run_live_case.py on a free
loopback port that it prints on its first line of standard output:

  peers.py server [--host HOST] [--tls CERT KEY]
      a real RFC 6455 server (the `websockets` package) whose behaviour the
      request path chooses: /echo, /send/text/N, /send/binary/N, /fragments,
      /ping, /ping-payload, /close, /drop, /request (answers with the request
      target and the Host line it received), /greet (sends "welcome" as soon
      as the connection is open, then echoes) (see live_cases.py);
  peers.py raw CASE --transcript FILE
      a WebSocket server of our own on a plain TCP socket that completes the
      opening handshake and then sends exactly the bytes of the raw case
      CASE, and writes every frame the client sends to FILE, one a line.

Both wait for the client's first message ("go") before they act, except
where a case sends on purpose with the handshake response (the server's
/greet, the raw peer's with_response bytes).
"""
import argparse
import asyncio
import socket
import sys
import threading
import time

import frames


def serve_websockets(host, tls):
    import ssl
    import websockets

    async def handler(ws):
        path = ws.path
        if path == "/greet":
            await ws.send("welcome")
            path = "/echo"
        async for message in ws:
            if path == "/echo":
                await ws.send(message)
            elif path == "/send":
                kind, size = message.split()
                n = int(size)
                await ws.send("t" * n if kind == "text" else bytes(i % 251 for i in range(n)))
            elif path == "/fragments":
                await ws.send(["frag", "ment", "ed"])
            elif path in ("/ping", "/ping-payload"):
                waiter = await ws.ping(b"" if path == "/ping" else b"are you there")
                try:
                    await asyncio.wait_for(waiter, 1.0)
                    await ws.send("pong received")
                except asyncio.TimeoutError:
                    await ws.send("no pong for the ping")
            elif path == "/close":
                await ws.close(1001, "bye")
                return
            elif path.startswith("/request"):
                await ws.send("path %s host %s" % (ws.path, ws.request_headers.get("Host", "")))
            elif path == "/drop":
                ws.transport.close()  # the TCP connection ends without a close frame
                return

    context = None
    if tls:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(tls[0], tls[1])

    async def main():
        family = socket.AF_INET6 if ":" in host else socket.AF_INET
        if host == "localhost":
            family = socket.getaddrinfo("localhost", None, type=socket.SOCK_STREAM)[0][0]
        listener = socket.socket(family, socket.SOCK_STREAM)
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        listener.bind(("::1" if family == socket.AF_INET6 else "127.0.0.1", 0))
        async with websockets.serve(handler, sock=listener, ssl=context, ping_interval=None):
            print(listener.getsockname()[1], flush=True)
            await asyncio.Future()

    asyncio.run(main())


def read_request(conn):
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = conn.recv(4096)
        if not chunk:
            raise EOFError
        data += chunk
    for line in data.decode("latin-1").split("\r\n"):
        if line.lower().startswith("sec-websocket-key:"):
            return line.split(":", 1)[1].strip()
    return ""


def response_for(kind, key):
    accept = frames.accept_value(key)
    if kind == "bad-accept":
        accept = frames.accept_value(key + "x")
    status = "HTTP/1.1 200 OK" if kind == "not-101" else "HTTP/1.1 101 Switching Protocols"
    if kind == "lenient":
        return ("%s\r\nUpgrade: websocketx\r\nConnection: Upgraded\r\nSec-WebSocket-Accept: %s=x\r\n\r\n"
                % (status, accept)).encode()
    if kind == "mixed-case":
        return ("%s\r\nupgrade: WebSocket\r\nCONNECTION: keep-alive, Upgrade\r\nsec-websocket-accept: %s\r\n\r\n"
                % (status, accept)).encode()
    return ("%s\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: %s\r\n\r\n" % (status, accept)).encode()


def serve_raw(name, transcript_path):
    import live_cases

    peer = live_cases.CASES[name]["peer"]
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    print(listener.getsockname()[1], flush=True)
    listener.settimeout(30)
    conn, _ = listener.accept()
    conn.settimeout(30)
    seen = []
    # A pong longer than a line shows is noted as the echo of a ping this peer sent.
    pings = [payload for opcode, payload in frames.split_frames(peer["send"] + peer.get("with_response", b""))
             if opcode == 9]

    def note(opcode, payload, masked=True):
        line = frames.describe(opcode, payload)
        if opcode == 10 and len(payload) > 16 and payload in pings:
            line = "pong (%d bytes, its ping's payload)" % len(payload)
        seen.append(line + ("" if masked else " (not masked)"))
        with open(transcript_path, "w") as out:
            out.write("".join(s + "\n" for s in seen))

    open(transcript_path, "w").close()  # the file exists from the handshake on
    try:
        key = read_request(conn)
        response = response_for(peer.get("response", "normal"), key)
        if peer.get("response") == "split":
            conn.sendall(response[:20])
            time.sleep(0.2)
            conn.sendall(response[20:] + peer.get("with_response", b""))
        else:
            conn.sendall(response + peer.get("with_response", b""))
        if peer.get("response") in ("bad-accept", "not-101"):
            while conn.recv(4096):
                pass
            return
        # The client's first message, after the pongs to what came with the response.
        while True:
            fin, opcode, payload, masked = frames.read_frame(conn)
            note(opcode, payload)
            if opcode not in (9, 10):
                break
        sender = None
        if peer.get("background"):
            sender = threading.Thread(target=send_quietly, args=(conn, peer["send"]), daemon=True)
            sender.start()
        else:
            conn.sendall(peer["send"])
        then = peer.get("then", "talk")
        if then == "stop":
            return
        sent_close = peer.get("sends_close", False)
        while True:
            fin, opcode, payload, masked = frames.read_frame(conn)
            note(opcode, payload, masked)
            if then == "silent":
                continue
            if opcode == 8:
                if not sent_close:
                    conn.sendall(frames.frame(8, payload[:2]))
                break
            if opcode == 9:
                conn.sendall(frames.frame(10, payload))
    except (EOFError, OSError):
        pass
    finally:
        try:
            conn.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        conn.close()


def send_quietly(conn, data):
    try:
        conn.sendall(data)
    except OSError:
        pass  # the client closed while the rest was still on its way


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("kind", choices=["server", "raw"])
    parser.add_argument("case", nargs="?")
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--tls", nargs=2)
    parser.add_argument("--transcript")
    args = parser.parse_args()
    if args.kind == "server":
        serve_websockets(args.host, args.tls)
    else:
        serve_raw(args.case, args.transcript)


if __name__ == "__main__":
    sys.exit(main())
