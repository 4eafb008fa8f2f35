"""The live sessions of the test suite: the WebsocketClient against real
peers on loopback, each session run live with -record, the recording then
replayed against the doubles.

  live_cases.py --list
  live_cases.py --run NAME --program MODULETEST --work DIR

A case names its peer (peers.py: the `websockets` server at a path, our raw
peer with the bytes it sends, a refused port, or an unknown host), the steps
of its session (the URI's port comes from the peer), and what must come of
it: the live run's exit status, texts in its standard output, standard
error, log and other files it writes (-html, -junit), and, for a raw peer, every frame the client sent back. Every
recording must be valid against the program's schema (with xmllint, where it
is installed) and replay with -strict and status 0: it says only what the
doubles read. When the live run passed, the client's own log records and the
user's steps of the replay must be those of the live run: the same calls in
the same order.
"""
import argparse
import os
import shutil
import socket
import struct
import subprocess
import sys
import time
import xml.etree.ElementTree as ElementTree

from frames import frame

# ---------------------------------------------------------------- session steps


def user_exe(body):
    return '<exe obj="WebsocketClientUser">%s</exe>' % body


def user_chk(body):
    return '<chk obj="WebsocketClientUser">%s</chk>' % body


def data(text=None, size=None, pattern="0123456789", hexbytes=None):
    if hexbytes is not None:
        return '<data type="hex">%s</data>' % hexbytes.hex(" ")
    if text is not None:
        return '<data data="%s"/>' % text if text else '<data type="text"></data>'
    return '<data data="%s" len="%d"/>' % (pattern, size) if size else '<data type="text"></data>'


def connect(path="/", scheme="ws", host="127.0.0.1", again=False):
    """The driver's start (not `again`: a client connects anew), a connection
    to the peer and the first receive buffer."""
    return ([] if again else ['<exe obj="TestWebsocketClient"><start/></exe>']) + [
        user_exe('<Connect uri="%s://%s:@PORT@%s"/>' % (scheme, host, path)),
        user_chk("<WebsocketConnectComplete/>"),
        user_exe("<Recv/>"),
    ]


def send(binary=False, **what):
    return [user_exe("<Send%s>%s</Send>" % ("" if binary else ' text="true"', data(**what))), user_chk("<WebsocketSendResult/>")]


def expect(**what):
    return [user_chk("<WebsocketRecvResult>%s</WebsocketRecvResult>" % data(**what)), user_exe("<Recv/>")]


def closed(reason):
    return [user_chk('<WebsocketCloseComplete reason="%d"/>' % reason)]


GO = send(text="go")
CLOSE = [user_exe("<Close/>")] + closed(0)
CLIENT_CLOSE = "close 1000 Normal shutown"
ANSWERED_CLOSE = "close 1000 Received close message"


def echo(sizes, binary=False):
    steps = []
    for n in sizes:
        steps += send(binary=binary, size=n) + expect(size=n)
    return steps


def from_server(kind, sizes):
    steps = []
    for n in sizes:
        steps += send(text="%s %d" % (kind, n))
        steps += expect(size=n, pattern="t") if kind == "text" else expect(hexbytes=bytes(i % 251 for i in range(n)))
    return steps


SIZES = [0, 1, 125, 126, 256, 257, 8192]

# ---------------------------------------------------------------- the cases

CASES = {}


def case(name, **details):
    details.setdefault("status", 0)
    CASES[name] = details


# A real server (peers.py server, the `websockets` package).
case("server_text_echo", peer="server", session=connect("/echo") + echo(SIZES) + CLOSE,
     args=["-html", "report.html", "-junit", "junit.xml"],
     files={"report.html": [], "junit.xml": ['failures="0"', '<testcase name="session.xml"']})
case("server_binary_echo", peer="server", session=connect("/echo") + echo(SIZES, binary=True) + CLOSE)
case("server_text_sizes", peer="server",
     session=connect("/send") + from_server("text", [0, 1, 125, 126, 8192]) + send(text="text 65535") + closed(3)
     + connect("/send", again=True) + send(text="text 65536") + closed(3),
     log_has=["Receivebuffer too small (size = 8192, should be 65535)",
              "Receivebuffer too small (size = 8192, should be 65536)"])
case("server_binary_sizes", peer="server",
     session=connect("/send") + from_server("binary", [0, 1, 125, 126, 8192]) + send(text="binary 65535") + closed(3)
     + connect("/send", again=True) + send(text="binary 65536") + closed(3))
case("server_fragments", peer="server", session=connect("/fragments") + GO + expect(text="fragmented") + CLOSE)
case("server_ping", peer="server", session=connect("/ping") + GO + expect(text="pong received") + CLOSE)
# The server matches the pong to its ping by the payload.
case("server_ping_payload", peer="server",
     session=connect("/ping-payload") + GO + expect(text="pong received") + CLOSE)
# The request carries the URI's query, and the Host line the port (not the default 80).
case("server_request_target", peer="server",
     session=connect("/request?token=a1&b=2#frag") + GO
     + expect(text="path /request?token=a1&amp;b=2 host 127.0.0.1:@PORT@") + CLOSE)
# A server that greets as soon as the connection is open (its message may come in the
# same read as the response; the raw peer's frame_with_response makes sure of that).
case("server_greets_at_once", peer="server",
     session=connect("/greet") + expect(text="welcome") + send(text="hello") + expect(text="hello") + CLOSE)
case("server_close_by_client", peer="server", session=connect("/echo") + send(text="bye") + expect(text="bye") + CLOSE,
     log_has=["WebsocketClient received close-frame (Status 1000 : Normal shutown)"])
case("server_close_by_server", peer="server", session=connect("/close") + GO + closed(0),
     log_has=["WebsocketClient received close-frame (Status 1001 : bye)"])
case("server_drops_tcp", peer="server", session=connect("/drop") + GO + closed(5))
# The ways a live run fails, each of whose recordings replays green too: a
# notification that differs from the step (the client goes on after it in
# the replay, where the live run ended), another notification than the one
# the script expects, a step of no object, and a warning under -strict.
case("server_check_failed", peer="server", status=1,
     session=connect("/echo") + send(text="hello") + expect(text="other") + CLOSE,
     stdout_has=["Error: check failed"], stderr_has=["check failed"], recording_ends=True)
case("server_check_missed", peer="server", status=1,
     session=connect("/greet") + closed(0), stdout_has=["Error: check missed"], recording_ends=True)
case("server_obj_not_found", peer="server", status=1,
     session=connect("/echo") + ['<exe obj="nobody"/>'] + CLOSE, stdout_has=["Error: obj not found"],
     recording_ends=True)
case("server_strict_warning", peer="server", status=1, args=["-strict"],
     session=connect("/echo") + [user_exe('<Send text="true" txt="x"><data data="hi"/></Send>')] + CLOSE,
     stdout_has=["Error: unread attribute"], recording_ends=True)
# An assertion that the script expects (a second receive buffer) ends the
# live run inside the user's step, with status 0; so does <end/>.
case("server_expected_assertion", peer="server",
     session=connect("/echo") + [user_exe("<Recv/>"), '<chk obj="test_watch"><ASSERT/></chk>'], recording_ends=True)
case("server_end_step", peer="server",
     session=connect("/echo") + send(text="hello") + ["<end/>"] + expect(text="hello"),
     stderr_has=["<end/> ends the run here"], recording_ends=True)
case("server_by_host_name", peer="server", host="localhost",
     session=connect("/echo", host="localhost") + send(text="hello") + expect(text="hello") + CLOSE,
     log_has=['Hostname "localhost" resolved to'])
case("server_ipv6", peer="server", host="::1",
     session=connect("/echo", host="[::1]") + send(text="hello") + expect(text="hello") + CLOSE,
     log_has=['live: chk TcpSocketProvider CreateSocket use-ipv6="true"'])
case("refused_port", peer="refused",
     session=['<exe obj="TestWebsocketClient"><start/></exe>',
              user_exe('<Connect uri="ws://127.0.0.1:@PORT@/"/>')] + closed(1),
     stderr_has=["connection failed: Connection refused"])
# A resolver that cannot reach its name server may take long to give up.
case("unknown_host", peer="none", timeout=20,
     session=['<exe obj="TestWebsocketClient"><start/></exe>',
              user_exe('<Connect uri="ws://no-such-host.invalid/"/>')] + closed(1),
     stderr_has=['the lookup of "no-such-host.invalid" failed'], log_has=['DNS lookup for "no-such-host.invalid" failed'])

# The same server over TLS, with a certificate made for "localhost" at test time.
case("tls_echo", peer="server", tls="trusted", host="localhost",
     session=connect("/echo", scheme="wss", host="localhost") + echo([0, 1, 126, 8192]) + CLOSE,
     log_has=["TLS/SSL    :  TRUE"])
case("tls_close_by_server", peer="server", tls="trusted", host="localhost",
     session=connect("/close", scheme="wss", host="localhost") + GO + closed(0))
case("tls_drops_tcp", peer="server", tls="trusted", host="localhost",
     session=connect("/drop", scheme="wss", host="localhost") + GO + closed(5))
case("tls_untrusted", peer="server", tls="untrusted", host="localhost", status=1,
     session=connect("/echo", scheme="wss", host="localhost") + CLOSE,
     args=["-junit", "junit.xml"], files={"junit.xml": ['failures="1"', "check missed"]},
     stdout_has=["Error: check missed"],
     stderr_has=["handshake failed: certificate verify failed: self-signed certificate (checked for host name localhost)"],
     recording_ends=True)
case("tls_wrong_name", peer="server", tls="trusted",
     session=['<exe obj="TestWebsocketClient"><start/></exe>',
              user_exe('<Connect uri="wss://127.0.0.1:@PORT@/echo"/>')] + closed(1),
     stderr_has=["certificate verify failed: IP address mismatch (checked for address 127.0.0.1)"])
case("tls_with_plain_server", peer="server",
     session=['<exe obj="TestWebsocketClient"><start/></exe>',
              user_exe('<Connect uri="wss://127.0.0.1:@PORT@/echo"/>')] + closed(1),
     stderr_has=["handshake failed"])


# Our raw peer: after the client's "go" it sends exactly these bytes.
def raw(name, sends, session, client_sent, connected=True, **details):
    peer = {"send": sends}
    for key in ("then", "sends_close", "background", "response", "with_response"):
        if key in details:
            peer[key] = details.pop(key)
    opening = connect("/") if connected else connect("/")[:2]
    case("raw_" + name, peer=peer, session=opening + session, client_sent=client_sent, **details)


AFTER = frame(1, "after")
raw("rsv1_set", frame(1, "Hello", rsv=0x40), GO + expect(text="Hello") + CLOSE, ["text go", CLIENT_CLOSE])
raw("rsv_all_set", frame(1, "Hello", rsv=0x70), GO + expect(text="Hello") + CLOSE, ["text go", CLIENT_CLOSE])
raw("reserved_opcodes", b"".join(frame(op, "x") for op in (3, 4, 5, 6, 7, 11, 12, 13, 14, 15)) + AFTER,
    GO + expect(text="after") + CLOSE, ["text go", CLIENT_CLOSE])
raw("ping_not_final", frame(9, "", fin=False) + AFTER, GO + expect(text="after") + CLOSE,
    ["text go", "pong (0 bytes)", CLIENT_CLOSE])
raw("ping_125_bytes", frame(9, "p" * 125) + AFTER, GO + expect(text="after") + CLOSE,
    ["text go", "pong (125 bytes, its ping's payload)", CLIENT_CLOSE])
raw("ping_payload", frame(9, "token-1") + AFTER, GO + expect(text="after") + CLOSE,
    ["text go", "pong token-1", CLIENT_CLOSE])
raw("ping_126_bytes", frame(9, "p" * 126) + AFTER, GO + expect(text="after") + CLOSE,
    ["text go", "pong (0 bytes)", CLIENT_CLOSE])
raw("close_126_bytes", frame(8, "r" * 124, code=1000), GO + closed(0), ["text go", ANSWERED_CLOSE], sends_close=True)
raw("fragments_with_pings", frame(1, "one ", fin=False) + frame(9, "") + frame(0, "two", fin=False) + frame(9, "p2")
    + frame(10, "") + frame(0, "three"), GO + expect(text="one twothree") + CLOSE,
    ["text go", "pong (0 bytes)", "pong p2", CLIENT_CLOSE])
raw("close_between_fragments", frame(1, "one ", fin=False) + frame(8, "bye", code=1000), GO + closed(0),
    ["text go", ANSWERED_CLOSE], sends_close=True, log_has=["WebsocketClient received close-frame (Status 1000 : bye)"])
raw("empty_first_fragment", frame(1, "", fin=False) + frame(0, "", fin=False) + frame(0, "")
    + frame(2, "", fin=False) + frame(0, "abc"), GO + expect(text="") + expect(text="abc") + CLOSE,
    ["text go", CLIENT_CLOSE])
raw("many_fragments", frame(1, "0123456789", fin=False) + b"".join(frame(0, "0123456789", fin=False) for _ in range(98))
    + frame(0, "0123456789"), GO + expect(size=1000) + CLOSE, ["text go", CLIENT_CLOSE])
raw("two_messages_at_once", frame(1, "one") + frame(2, "two"), GO + expect(text="one") + expect(text="two") + CLOSE,
    ["text go", CLIENT_CLOSE])
# The second message's header is read while the user echoes the first: the
# frame the user sends must not touch it.
raw("echo_between_messages", frame(1, "one") + frame(1, "two"),
    GO + expect(text="one") + send(text="one") + expect(text="two") + CLOSE, ["text go", "text one", CLIENT_CLOSE])
raw("close_between_messages", frame(1, "one") + frame(1, "two"),
    GO + expect(text="one") + [user_exe("<Close/>")] + expect(text="two") + closed(0), ["text go", CLIENT_CLOSE],
    log_has=["WebsocketClient received close-frame (Status 1000 : <no details>)"])
raw("text_invalid_utf8", frame(1, b"\xff\xfe\xfd"), GO + expect(hexbytes=b"\xff\xfe\xfd") + CLOSE,
    ["text go", CLIENT_CLOSE])
raw("binary_empty", frame(2, b""), GO + expect(text="") + CLOSE, ["text go", CLIENT_CLOSE])
raw("length_not_minimal", frame(1, "Hello", length="ext64"), GO + expect(text="Hello") + CLOSE, ["text go", CLIENT_CLOSE])
raw("message_8192_bytes", frame(1, "t" * 8192), GO + expect(size=8192, pattern="t") + CLOSE, ["text go", CLIENT_CLOSE])
for label, size in (("8193_bytes", 8193), ("64_kib", 1 << 16), ("1_mib", 1 << 20), ("16_mib", 1 << 24)):
    raw("message_" + label, frame(2, bytes(size)), GO + closed(3), ["text go", "close 1009 Recived message is too long"],
        background=True, sends_close=True)
raw("length_2_32", frame(2, b"", length=1 << 32), GO + closed(3), ["text go", "close 1009 Recived message is too long"],
    log_has=["Frame payload length to high (max: 0xFFFFFFFF, length: 0x100000000)"])
raw("length_top_bit", frame(2, b"", length=1 << 63), GO + closed(3), ["text go", "close 1009 Recived message is too long"])
raw("masked_frame", frame(1, "Hello", mask=b"\x01\x02\x03\x04"), GO + closed(4),
    ["text go", "close 1002 Received masked frame from server"])
raw("continuation_first", frame(0, "x"), GO + closed(4), ["text go", "close 1002 Frame / protocol error"])
raw("text_inside_fragments", frame(1, "a", fin=False) + frame(1, "b"), GO + closed(4),
    ["text go", "close 1002 Frame / protocol error"])
raw("ext_length_zero", frame(1, "", length="ext16"), GO + closed(4), ["text go", "close 1002 Rceived ext datalength 0"])
raw("pong_unsolicited", frame(10, "") + AFTER, GO + expect(text="after") + CLOSE, ["text go", CLIENT_CLOSE],
    log_has=["WARNING: WebsocketClient::ScanWebsocketFrame(): Received PONG without PING sent"])
for code in (1000, 1001, 1002, 1003, 1007, 1008, 1009, 1010, 1011, 3000, 4999, 0, 999, 1004, 1005, 1006, 1015, 2999,
             5000, 65535):
    raw("close_status_%d" % code, frame(8, "bye", code=code), GO + closed(0), ["text go", ANSWERED_CLOSE],
        sends_close=True, log_has=["WebsocketClient received close-frame (Status %d : bye)" % code])
raw("close_empty", frame(8, b""), GO + closed(0), ["text go", ANSWERED_CLOSE], sends_close=True,
    log_has=["WebsocketClient received close-frame (Status 0 : <no details>)"])
raw("close_one_byte", frame(8, b"\x03"), GO + closed(0), ["text go", ANSWERED_CLOSE], sends_close=True,
    log_has=["WebsocketClient received close-frame (Status 0 : <no details>)"])
raw("close_reason_invalid_utf8", frame(8, b"\xff\xfe", code=1000), GO + closed(0), ["text go", ANSWERED_CLOSE],
    sends_close=True)
raw("close_2000_bytes", frame(8, "r" * 1998, code=1000), GO + closed(0), ["text go", ANSWERED_CLOSE], sends_close=True,
    log_has=["WebsocketClient received close-frame (Status 1000 : " + "r" * 1021 + ")"])
raw("data_after_close", frame(8, "bye", code=1000) + frame(1, "late"), GO + closed(0), ["text go", ANSWERED_CLOSE],
    sends_close=True)
raw("stop_inside_frame", frame(1, "0123456789")[:6], GO + closed(5), ["text go"], then="stop")
raw("stop_inside_header", frame(1, "0123456789")[:1], GO + closed(5), ["text go"], then="stop")
raw("stall_inside_frame", frame(1, "0123456789")[:6], GO + expect(text="0123456789"), ["text go"], then="silent",
    status=1, timeout=0.5, recording_ends=True,
    stdout_has=["Error: timeout: no WebsocketRecvResult within 0.5 s; 1 event arrived meanwhile: socket1 "
                "SocketRecvResult (2 bytes); outstanding: socket1 Recv of 10 bytes"])
raw("close_not_answered", b"", GO + CLOSE, ["text go", CLIENT_CLOSE], then="silent", status=1, timeout=0.5,
    recording_ends=True,
    stdout_has=["Error: timeout: no WebsocketCloseComplete within 0.5 s; 1 event arrived meanwhile: "
                "socket1 SocketSendResult; outstanding: "
                "socket1 Recv of 2 bytes"])
# What comes behind the response in the same write is the start of the frame stream.
raw("frame_with_response", AFTER, expect(text="first") + GO + expect(text="after") + CLOSE,
    ["pong hey", "text go", CLIENT_CLOSE],
    with_response=frame(1, "first") + frame(9, "hey"))
raw("handshake_split", AFTER, GO + expect(text="after") + CLOSE, ["text go", CLIENT_CLOSE], response="split")
raw("handshake_split_with_frame", AFTER, expect(text="first") + GO + expect(text="after") + CLOSE,
    ["text go", CLIENT_CLOSE], response="split", with_response=frame(1, "first"))
raw("handshake_mixed_case", AFTER, GO + expect(text="after") + CLOSE, ["text go", CLIENT_CLOSE], response="mixed-case")
raw("handshake_lenient", AFTER, GO + expect(text="after") + CLOSE, ["text go", CLIENT_CLOSE], response="lenient")
for response in ("bad-accept", "not-101"):
    raw("handshake_" + response.replace("-", "_"), b"", closed(1), [], connected=False, response=response,
        log_has=["Handshake failed."])

# ---------------------------------------------------------------- running one


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def session_script(steps, port):
    body = "\n".join("    " + s for s in steps).replace("@PORT@", str(port))
    return '<?xml version="1.0" encoding="utf-8"?>\n<test>\n  <steps>\n%s\n  </steps>\n</test>\n' % body


def start_peer(argv, work):
    peer = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=open(os.path.join(work, "peer.stderr"), "w"),
                            cwd=work, text=True)
    deadline = time.time() + 20
    line = ""
    import select
    while time.time() < deadline and not line:
        ready, _, _ = select.select([peer.stdout], [], [], 0.2)
        if ready:
            line = peer.stdout.readline()
            break
        if peer.poll() is not None:
            break
    if not line.strip().isdigit():
        stop(peer)
        fail("the peer did not start: " + open(os.path.join(work, "peer.stderr")).read()[-2000:])
    return peer, int(line)


def stop(peer, grace=0.0):
    if peer is None:
        return
    try:
        peer.wait(timeout=grace)
    except subprocess.TimeoutExpired:
        pass
    if peer.poll() is None:
        peer.terminate()
        try:
            peer.wait(timeout=3)
        except subprocess.TimeoutExpired:
            peer.kill()
            peer.wait()


def make_certificate(work):
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                    "-keyout", "key.pem", "-out", "cert.pem", "-days", "1", "-subj", "/CN=localhost",
                    "-addext", "subjectAltName=DNS:localhost"], cwd=work, check=True, capture_output=True)


def client_records(log_path):
    """The client's own debug records and the user's steps of a log, in order."""
    # Read byte for byte: a record may hold bytes a server sent that are no UTF-8.
    parser = ElementTree.XMLParser(encoding="latin-1")
    root = ElementTree.parse(log_path, parser=parser).getroot()
    seen = []
    for node in root.find("steps"):
        if node.tag == "dbg":
            text = node.text or ""
            if not text.startswith("live: "):
                seen.append("dbg " + text)
        elif node.get("obj") == "WebsocketClientUser":
            child = list(node)
            seen.append("%s %s" % (node.tag, child[0].tag if child else ""))
    return seen


def run_case(name, program, work_root):
    details = CASES[name]
    here = os.path.dirname(os.path.abspath(__file__))
    work = os.path.join(work_root, name)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    program = os.path.abspath(program)
    peer = None
    holder = None
    try:
        args = [program, "-live", "-timeout", str(details.get("timeout", 5))]
        if details["peer"] == "server":
            argv = [sys.executable, os.path.join(here, "peers.py"), "server", "--host", details.get("host", "127.0.0.1")]
            if details.get("tls"):
                make_certificate(work)
                argv += ["--tls", "cert.pem", "key.pem"]
                if details["tls"] == "trusted":
                    args += ["-tls-ca", "cert.pem"]
            peer, port = start_peer(argv, work)
        elif details["peer"] == "refused":
            holder = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            holder.bind(("127.0.0.1", 0))  # bound but never listening: a connect is refused
            port = holder.getsockname()[1]
        elif details["peer"] == "none":
            port = 0
        else:
            peer, port = start_peer([sys.executable, os.path.join(here, "peers.py"), "raw", name,
                                     "--transcript", "transcript.txt"], work)
        with open(os.path.join(work, "session.xml"), "w") as out:
            out.write(session_script(details["session"], port))
        args += ["-record", "recorded.xml", "-out", "live.xml", "-in", "session.xml"] + details.get("args", [])
        live = subprocess.run(args, cwd=work, capture_output=True, text=True, errors="replace", timeout=60)
        # A raw peer ends by itself once the client has gone (its transcript
        # is then complete); the server serves until it is stopped.
        stop(peer, grace=3 if details["peer"] not in ("server", "refused", "none") else 0)
        peer = None
    finally:
        stop(peer)
        if holder:
            holder.close()

    def report(what):
        fail("%s\n--- stdout\n%s--- stderr\n%s(work folder: %s)" % (what, live.stdout[-3000:], live.stderr[-3000:], work))

    if live.returncode != details["status"]:
        report("the live run ended with status %d, expected %d" % (live.returncode, details["status"]))
    for text in details.get("stdout_has", []):
        if text not in live.stdout:
            report("standard output lacks: " + text)
    for text in details.get("stderr_has", []):
        if text not in live.stderr:
            report("standard error lacks: " + text)
    log = open(os.path.join(work, "live.xml"), encoding="latin-1").read()
    for text in details.get("log_has", []):
        if text not in log:
            report("the log lacks: " + text)
    for f, texts in details.get("files", {}).items():
        if not os.path.exists(os.path.join(work, f)):
            report(f + " was not written")
        content = open(os.path.join(work, f), encoding="latin-1").read()
        for text in texts:
            if text not in content:
                report("%s lacks: %s" % (f, text))
    # A run that ended inside a step ends its recording there (<end/>),
    # and only such a run.
    ends = "<end/>" in open(os.path.join(work, "recorded.xml"), encoding="latin-1").read()
    if ends != details.get("recording_ends", False):
        report("the recording %s <end/>" % ("ends with" if ends else "lacks"))
    if "client_sent" in details:
        sent = [l for l in open(os.path.join(work, "transcript.txt")).read().split("\n") if l]
        if sent != details["client_sent"]:
            report("the client sent %s, expected %s" % (sent, details["client_sent"]))

    # Every frame the client sent stands in the recording as a <wsframe>
    # (the replay, below, holds each to the bytes that were sent).
    recording = ElementTree.parse(os.path.join(work, "recorded.xml"), parser=ElementTree.XMLParser(encoding="latin-1"))
    requests = set()
    for step in recording.getroot().find("steps"):
        obj = step.get("obj", "")
        call = list(step)[0] if len(step) else None
        if step.tag != "chk" or not obj.startswith("socket") or call is None or call.tag != "Send":
            continue
        if obj not in requests:
            requests.add(obj)  # the opening handshake's request
            continue
        data = call.find("data")
        pieces = list(data) if data is not None else []
        if not pieces or any(p.tag != "wsframe" for p in pieces) or (data.text or "").strip():
            report("a frame the client sent is not written as <wsframe>: %s" %
                   ElementTree.tostring(step, encoding="unicode")[:300])

    if shutil.which("xmllint"):
        subprocess.run([program, "--schema", "moduletest.rng"], cwd=work, check=True)
        valid = subprocess.run(["xmllint", "--noout", "--relaxng", "moduletest.rng", "recorded.xml"], cwd=work,
                               capture_output=True, text=True, errors="replace")
        if valid.returncode != 0:
            fail("the recording is not valid against the schema:\n%s(work folder: %s)" % (valid.stderr, work))
    replay = subprocess.run([program, "-in", "recorded.xml", "-out", "replay.xml", "-strict"], cwd=work,
                            capture_output=True, text=True, errors="replace", timeout=60)
    if replay.returncode != 0:
        fail("the recording does not replay: status %d\n%s%s(work folder: %s)" % (replay.returncode, replay.stdout,
                                                                                  replay.stderr, work))
    if live.returncode == 0:
        live_seen, replay_seen = client_records(os.path.join(work, "live.xml")), client_records(os.path.join(work, "replay.xml"))
        if live_seen != replay_seen:
            for i, (a, b) in enumerate(zip(live_seen + ["(end)"], replay_seen + ["(end)"])):
                if a != b:
                    fail("the replay differs from the live run at record %d:\n  live:   %s\n  replay: %s" % (i, a, b))
    print("ok: %s (live status %d, recording replayed)" % (name, live.returncode))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--list", action="store_true")
    parser.add_argument("--run")
    parser.add_argument("--program")
    parser.add_argument("--work")
    args = parser.parse_args()
    if args.list:
        print(";".join(CASES))
        return
    run_case(args.run, args.program, args.work)


if __name__ == "__main__":
    main()
