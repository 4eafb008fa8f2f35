"""WebSocket frames as the peers of the live tests write and read them
(RFC 6455, section 5.2), and the opening handshake's accept value."""
import base64
import hashlib
import struct

GUID = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11"


def accept_value(key):
    return base64.b64encode(hashlib.sha1((key + GUID).encode()).digest()).decode()


def frame(opcode, payload=b"", fin=True, rsv=0, mask=None, length=None, code=None):
    """One frame from the server. `length` forces the length field (and its
    form: 'short', 'ext16' or 'ext64' with the true length, or a number for a
    64-bit field that lies); `mask` is a 4-byte key; `code` puts a close
    status before the payload."""
    if isinstance(payload, str):
        payload = payload.encode()
    if code is not None:
        payload = struct.pack("!H", code) + payload
    head = bytes([(0x80 if fin else 0) | rsv | opcode])
    n = len(payload)
    mask_bit = 0x80 if mask else 0
    if isinstance(length, int):
        head += bytes([mask_bit | 127]) + struct.pack("!Q", length)
    elif length == "ext16" or (length is None and 126 <= n <= 0xFFFF):
        head += bytes([mask_bit | 126]) + struct.pack("!H", n)
    elif length == "ext64" or (length is None and n > 0xFFFF):
        head += bytes([mask_bit | 127]) + struct.pack("!Q", n)
    else:
        head += bytes([mask_bit | n])
    if mask:
        head += mask
        payload = bytes(b ^ mask[i % 4] for i, b in enumerate(payload))
    return head + payload


OPCODES = {0: "continuation", 1: "text", 2: "binary", 8: "close", 9: "ping", 10: "pong"}


def read_exact(sock, n):
    data = b""
    while len(data) < n:
        chunk = sock.recv(n - len(data))
        if not chunk:
            raise EOFError
        data += chunk
    return data


def read_frame(sock):
    """The next frame from the client: (fin, opcode, payload, masked)."""
    b0, b1 = read_exact(sock, 2)
    n = b1 & 0x7F
    if n == 126:
        n = struct.unpack("!H", read_exact(sock, 2))[0]
    elif n == 127:
        n = struct.unpack("!Q", read_exact(sock, 8))[0]
    key = read_exact(sock, 4) if b1 & 0x80 else None
    payload = read_exact(sock, n)
    if key:
        payload = bytes(b ^ key[i % 4] for i, b in enumerate(payload))
    return bool(b0 & 0x80), b0 & 0x0F, payload, key is not None


def split_frames(data):
    """The frames of `data`, unmasked frames as this module writes them:
    a list of (opcode, payload); a frame cut short ends the list."""
    found = []
    at = 0
    while at + 2 <= len(data):
        b0, b1 = data[at], data[at + 1]
        n, at = b1 & 0x7F, at + 2
        if n == 126:
            n, at = struct.unpack("!H", data[at:at + 2])[0], at + 2
        elif n == 127:
            n, at = struct.unpack("!Q", data[at:at + 8])[0], at + 8
        if b1 & 0x80:
            at += 4
        if at + n > len(data):
            break
        found.append((b0 & 0x0F, data[at:at + n]))
        at += n
    return found


def describe(opcode, payload):
    """A frame from the client as the cases state it: "text go",
    "pong (0 bytes)", "pong token-1", "close 1002 Frame / protocol error"."""
    name = OPCODES.get(opcode, "opcode %d" % opcode)
    if opcode == 8:
        if len(payload) >= 2:
            code = struct.unpack("!H", payload[:2])[0]
            return ("close %d %s" % (code, payload[2:].decode("latin-1"))).rstrip()
        return "close (%d bytes)" % len(payload)
    shown = len(payload) <= 16 and (opcode in (1, 2) or opcode in (9, 10) and payload)
    if shown:
        return "%s %s" % (name, payload.decode("latin-1"))
    return "%s (%d bytes)" % (name, len(payload))
