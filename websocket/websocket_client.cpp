// The WebSocket client: URI acceptance, name lookup, socket connect and the
// opening handshake; frame reception (header, extended header, payload) with
// fragment assembly, ping, pong and close, control frames also between the
// fragments of a message; sending in masked frames with the confirmation
// counters; the closing handshake and the teardown.
//
// Every service answers later, never from inside the call that started the
// work, so the client records a new state or a count only after the service
// call has returned. Reads that the bytes behind the handshake response
// answer are acted on the same way: in a callback of a service, through
// RunStream, and through the multiplexer when the user's Recv asked for them.
#include "websocket/websocket_client.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "crypto/encodings.h"
#include "crypto/sha1.h"
#include "diagnostics/module_diagnostics.h"
#include "interfaces/random.h"

namespace {

const char websocket_guid[] = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
// Request target (path and query), Host (host and port), key.
const char request_format[] =
    "GET %s%s HTTP/1.1\r\nHost: %s%s%s%s\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
    "Sec-WebSocket-Key: %s\r\nSec-WebSocket-Version: 13\r\n\r\n";
constexpr uint32_t key_text_length = 24;
// The request without its seven texts (seven "%s") but with the 24-character key.
constexpr size_t request_fixed_length = sizeof request_format - 1 - 14 + key_text_length;
const char no_details[] = "<no details>";
const char normal_close_text[] = "Normal shutown";

// What glibc's printf shows for an absent text; printed where the client
// reports a text that an earlier teardown has released.
const char* shown(const char* text, bool present) { return present ? text : "(null)"; }

// Bounded copy of `length` bytes of `text` into `area` of `size` bytes,
// zero-terminated. The callers check lengths first; this only keeps the area.
void copy_text(char* area, size_t size, const char* text, size_t length) {
    if (length > size - 1) length = size - 1;
    std::memcpy(area, text, length);
    area[length] = 0;
}

// Offset of the first occurrence of `needle` in the `length` bytes at `data`, or -1.
long find_text(const char* data, uint32_t length, const char* needle) {
    size_t n = std::strlen(needle);
    if (n > length) return -1;
    for (uint32_t i = 0; i + n <= length; ++i) {
        if (std::memcmp(data + i, needle, n) == 0) return long(i);
    }
    return -1;
}

uint32_t decimal_digits(uint32_t value) {
    uint32_t digits = 1;
    while (value >= 10) {
        value /= 10;
        ++digits;
    }
    return digits;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// True when the `n` bytes at `a` equal the `n` bytes at `b` without regard to
// the case of ASCII letters.
bool same_letters(const char* a, const char* b, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        if (lower_ascii(a[i]) != lower_ascii(b[i])) return false;
    }
    return true;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// A byte that no URI holds: a control character or a space. Sent in the
// request line or the Host line, it could end them and start new lines.
bool outside_uri(char c) { return (unsigned char)c <= 0x20 || (unsigned char)c == 0x7F; }

// The end of the response's header block: the offset just behind its blank
// line (the first CR LF CR LF), or 0 while there is none in the `length` bytes.
uint32_t header_block_end(const char* data, uint32_t length) {
    long at = find_text(data, length, "\r\n\r\n");
    return at < 0 ? 0 : uint32_t(at) + 4;
}

// One header field of a response's header block: a line that begins with
// the field's name, without regard to case, and a colon. The value runs from
// behind the colon and the blanks after it to the line's end, without the
// blanks before that end.
struct header_field {
    const char* value;
    uint32_t length;
};

// Finds the next field named `name` in the `length` bytes at `block` from
// offset `*from` on, which it moves behind that field's line; false when
// there is none. Lines end in LF (CR LF in a response, the CR then dropped).
bool next_field(const char* block, uint32_t length, uint32_t* from, const char* name, header_field* field) {
    size_t nameLength = std::strlen(name);
    uint32_t line = *from;
    while (line < length) {
        const void* lf = std::memchr(block + line, '\n', length - line);
        uint32_t lineEnd = lf ? uint32_t(static_cast<const char*>(lf) - block) : length;
        uint32_t next = lf ? lineEnd + 1 : length;
        if (lineEnd - line > nameLength && same_letters(block + line, name, nameLength) &&
            block[line + nameLength] == ':') {
            uint32_t value = line + uint32_t(nameLength) + 1;
            uint32_t end = lineEnd;
            if (end > value && block[end - 1] == '\r') --end;
            while (value < end && is_blank(block[value])) ++value;
            while (end > value && is_blank(block[end - 1])) --end;
            field->value = block + value;
            field->length = end - value;
            *from = next;
            return true;
        }
        line = next;
    }
    *from = length;
    return false;
}

// True when one of the comma-separated tokens of a field named `name`
// begins with `token`, without regard to case ("Connection: keep-alive,
// Upgrade"). A token that only begins with it counts too (Upgraded), as the
// client has always taken it.
bool field_has_token(const char* block, uint32_t length, const char* name, const char* token) {
    size_t tokenLength = std::strlen(token);
    header_field field;
    uint32_t from = 0;
    while (next_field(block, length, &from, name, &field)) {
        uint32_t i = 0;
        while (i < field.length) {
            while (i < field.length && (is_blank(field.value[i]) || field.value[i] == ',')) ++i;
            uint32_t start = i;
            while (i < field.length && field.value[i] != ',') ++i;
            if (i - start >= tokenLength && same_letters(field.value + start, token, tokenLength)) return true;
        }
    }
    return false;
}

}  // namespace

// The multiplexer serves a queued request even when the client that made it
// is gone, so the client queues this relay instead of itself: the destructor
// only cuts the relay's link, and the relay deletes itself once its last
// queued request has been served.
class WebsocketClient::DeferredCall : public UIoExec {
public:
    explicit DeferredCall(WebsocketClient* owner) : client(owner), queued(0) {}

    void IoExec(int32_t value) override {
        queued -= 1;
        WebsocketClient* target = client;
        if (!target) {
            if (queued == 0) delete this;
            return;
        }
        // The user may destroy the client during the call; nothing of the
        // relay is touched afterwards.
        target->IoExec(value);
    }

    WebsocketClient* client;
    uint32_t queued;
};

// The parts of an accepted URI, as positions in the URI text.
struct WebsocketClient::ParsedUri {
    bool tls;
    uint32_t port;
    bool literal;
    const char* host;  // the host name, or the literal without its brackets
    size_t hostLength;
    const char* path;  // null for "/"
    size_t pathLength;
    const char* query;  // behind its "?"; null when the URI has none
    size_t queryLength;
    bool bracketed;  // the host was written in brackets (an IPv6 literal)
};

WebsocketClient::WebsocketClient(IIoMux* iomuxService, UWebsocketClient* clientUser, ISocketProvider* tcpService,
                                 ISocketProvider* tlsService, IDns* dnsService)
    : iomux(iomuxService),
      user(clientUser),
      tcpProvider(tcpService),
      tlsProvider(tlsService),
      dns(dnsService),
      socket(nullptr),
      recvFrame(),
      sendFrame(),
      connectionState(WEBSOCKET_STATE_IDLE),
      hostName{},
      hostNameSet(false),
      path{},
      pathSet(false),
      query{},
      querySet(false),
      hostBracketed(false),
      ipAddress{},
      ipAddressSet(false),
      expectedAccept{},
      expectedAcceptSet(false),
      tls(false),
      port(80),
      closeReason(WEBSOCKET_REASON_NORMAL),
      closeStatus(1000),
      closeText(nullptr),
      controlBuffer{},
      responseLength(0),
      responseRejected(false),
      recvBuffer(nullptr),
      recvSize(0),
      recvText(false),
      recvTotal(0),
      recvInMessage(false),
      payloadWaiting(false),
      payloadRequested(false),
      closing(false),
      closeSent(false),
      pingAnswered(false),
      sendsPending(0),
      messagesPending(0),
      streamBuffer{},
      streamOffset(0),
      streamLength(0),
      streamCarried(0),
      streamReady(false),
      streamReadyLength(0),
      streamRunning(false),
      deferredCall(nullptr) {}

WebsocketClient::~WebsocketClient() {
    if (deferredCall) {
        if (deferredCall->queued == 0) {
            delete deferredCall;
        } else {
            deferredCall->client = nullptr;  // the relay deletes itself when served
        }
    }
    delete socket;  // owned; no Shutdown, no callback
}

// ---------------------------------------------------------------- set-up

// Splits a ws/wss URI: scheme, "//", authority (user information ignored),
// host and port, path up to the first "?" or "#", query up to the "#". False
// when rejected, also for a control character or a space anywhere in it and
// when the request or the address text would not fit their areas.
bool WebsocketClient::ParseUri(const char* uri, ParsedUri* parts) const {
    if (!uri) return false;
    for (const char* p = uri; *p; ++p) {
        if (outside_uri(*p)) return false;
    }
    const char* colon = std::strchr(uri, ':');
    if (!colon || colon[1] == 0) return false;
    size_t schemeLength = size_t(colon - uri);
    if (schemeLength < 2 || schemeLength > 3) return false;
    if ((uri[0] != 'w' && uri[0] != 'W') || (uri[1] != 's' && uri[1] != 'S')) return false;
    parts->tls = schemeLength == 3 && (uri[2] == 's' || uri[2] == 'S');
    if (colon[1] != '/' || colon[2] != '/') return false;

    const char* authority = colon + 3;
    const char* authorityEnd = authority + std::strcspn(authority, "/?#");
    const char* host = authority;
    for (const char* p = authority; p < authorityEnd; ++p) {
        if (*p == '@') host = p + 1;
    }
    bool userInfo = host != authority;

    const char* hostEnd = authorityEnd;
    const char* portText = nullptr;
    for (const char* p = authorityEnd; p > host;) {
        --p;
        if (*p == ']') break;
        if (*p == ':') {
            if (p != host && p + 1 < authorityEnd && is_digit(p[1])) {
                portText = p + 1;
                hostEnd = p;
            }
            break;
        }
    }
    // An empty host followed by a path ("ws:///p") is no host at all.
    if (hostEnd == host && *authorityEnd == '/') return false;

    parts->port = parts->tls ? 443 : 80;
    if (portText) {
        uint32_t value = 0;
        for (const char* p = portText; p < authorityEnd && is_digit(*p); ++p) value = value * 10 + uint32_t(*p - '0');
        parts->port = value;
    }

    parts->literal = host < hostEnd && (is_digit(*host) || (!userInfo && *host == '['));
    parts->host = host;
    parts->hostLength = size_t(hostEnd - host);
    parts->bracketed = parts->literal && *host == '[';
    if (parts->bracketed) {
        parts->host = host + 1;
        parts->hostLength = parts->hostLength >= 2 ? parts->hostLength - 2 : 0;
    }

    parts->path = nullptr;
    parts->pathLength = 1;
    const char* rest = authorityEnd;
    if (*authorityEnd == '/') {
        parts->path = authorityEnd;
        parts->pathLength = std::strcspn(authorityEnd, "?#");
        rest = authorityEnd + parts->pathLength;
    }
    parts->query = nullptr;
    parts->queryLength = 0;
    if (*rest == '?') {
        parts->query = rest + 1;
        parts->queryLength = std::strcspn(rest + 1, "#");
    }

    // What the request adds to its fixed text: the target and the Host line's host and port.
    size_t target = parts->pathLength + (parts->query ? 1 + parts->queryLength : 0);
    size_t hostLine = parts->hostLength + (parts->bracketed ? 2 : 0);
    if (parts->port != (parts->tls ? 443u : 80u)) hostLine += 1 + decimal_digits(parts->port);
    if (request_fixed_length + target + hostLine > WEBSOCKET_REQUEST_SIZE - 1) return false;
    if (parts->literal) {
        bool ipv6 = std::memchr(parts->host, ':', parts->hostLength) != nullptr;
        size_t addressLength = parts->hostLength + (ipv6 ? 2 : 0) + 1 + decimal_digits(parts->port);
        if (addressLength > WEBSOCKET_ADDRESS_SIZE - 1) return false;
    }
    return true;
}

// Accepts the URI (RESOLVING) and starts the lookup, or connects an address
// literal at once; a rejected URI is reported later through the multiplexer.
void WebsocketClient::Connect(const char* uri) {
    if (connectionState != WEBSOCKET_STATE_IDLE) test_assert("WebsocketClient::Connect(): Websocket already connected");

    ParsedUri parts;
    if (!ParseUri(uri, &parts)) {
        Defer(WEBSOCKET_EXEC_BAD_URI);
        return;
    }

    connectionState = WEBSOCKET_STATE_RESOLVING;
    if (parts.tls) tls = true;
    port = parts.port;

    if (parts.path) {
        copy_text(path, sizeof path, parts.path, parts.pathLength);
    } else {
        copy_text(path, sizeof path, "/", 1);
    }
    pathSet = true;
    querySet = parts.query != nullptr;
    if (querySet) copy_text(query, sizeof query, parts.query, parts.queryLength);
    std::printf("Path = %s\n", path);

    hostNameSet = false;
    ipAddressSet = false;
    copy_text(hostName, sizeof hostName, parts.host, parts.hostLength);
    hostNameSet = true;
    hostBracketed = parts.bracketed;

    if (parts.literal) {
        copy_text(ipAddress, sizeof ipAddress, parts.host, parts.hostLength);
        ipAddressSet = true;
        ConnectSocket();
        return;
    }
    module_debug("Starting DNS lookup for host \"%s\"", hostName);
    dns->GetHostByName(hostName, this);
}

// The lookup's answer, whatever the state: connect to the address, or end
// the attempt at once with reason 1. An address whose connect text would not
// fit its 99 characters counts as a failed lookup.
void WebsocketClient::DnsGetHostByNameResult(const char* ipaddress, bool isIPv6) {
    (void)isIPv6;
    bool usable = ipaddress && *ipaddress;
    if (usable) {
        size_t length = strnlen(ipaddress, WEBSOCKET_ADDRESS_SIZE);
        bool ipv6 = std::memchr(ipaddress, ':', length) != nullptr;
        usable = length + (ipv6 ? 2 : 0) + 1 + decimal_digits(port) <= WEBSOCKET_ADDRESS_SIZE - 1;
    }
    if (!usable) {
        closeReason = WEBSOCKET_REASON_CONNECT_FAILED;
        closeText = "Connection failed";
        module_debug("DNS lookup for \"%s\" failed", shown(hostName, hostNameSet));
        CloseConnection();
        return;
    }
    module_debug("Hostname \"%s\" resolved to %s", shown(hostName, hostNameSet), ipaddress);
    copy_text(ipAddress, sizeof ipAddress, ipaddress, std::strlen(ipaddress));
    ipAddressSet = true;
    ConnectSocket();
}

// Creates the socket on the provider the scheme asks for and connects it (CONNECTING).
void WebsocketClient::ConnectSocket() {
    const char* address = shown(ipAddress, ipAddressSet);
    bool ipv6 = std::strchr(address, ':') != nullptr;

    module_debug("---------- WebsocketClient::Connect() ----------");
    module_debug("Host Name  :  %s", shown(hostName, hostNameSet));
    module_debug("Path       :  %s", shown(path, pathSet));
    module_debug("IP Address :  %s", address);
    module_debug("Port       :  %u", port);
    module_debug("TLS/SSL    :  %s", tls ? "TRUE" : "FALSE");
    module_debug("Status     :  connection initiated");
    module_debug("------------------------------------------------");

    ISocketProvider* provider = tls ? tlsProvider : tcpProvider;
    socket = provider->CreateSocket(iomux, this, ipv6);
    if (!socket) {
        // No socket to connect: the attempt fails like a connect that cannot be made.
        closeReason = WEBSOCKET_REASON_CONNECT_FAILED;
        closeText = "Connection failed";
        CloseConnection();
        return;
    }

    char text[WEBSOCKET_ADDRESS_SIZE];
    std::snprintf(text, sizeof text, ipv6 ? "[%s]:%u" : "%s:%u", address, port);
    socket->Connect(text);
    sendsPending += 1;  // the handshake request, sent later without counting again
    connectionState = WEBSOCKET_STATE_CONNECTING;
}

// The connection is up: request the response into the control buffer, then
// send the handshake request (HANDSHAKE).
void WebsocketClient::SocketConnectComplete(ISocket* reporter) {
    responseLength = 0;
    responseRejected = false;
    reporter->Recv(controlBuffer, sizeof controlBuffer, true);
    SendHandshake();
}

// Four random values make the key; the accept value the server must return
// is base64(SHA-1(key + GUID)). The request carries the path with the URI's
// query, and the Host line the port when it is not the scheme's default.
void WebsocketClient::SendHandshake() {
    connectionState = WEBSOCKET_STATE_HANDSHAKE;

    uint8_t key[16];
    for (int i = 0; i < 4; ++i) {
        uint32_t value = GetRandom();
        for (int b = 0; b < 4; ++b) key[4 * i + b] = uint8_t(value >> (8 * b));
    }
    char keyText[key_text_length + 1];
    base64_encode(key, sizeof key, keyText);

    char keyAndGuid[key_text_length + sizeof websocket_guid];
    std::snprintf(keyAndGuid, sizeof keyAndGuid, "%s%s", keyText, websocket_guid);
    Sha1Context context;
    Sha1Init(&context);
    Sha1Update(&context, keyAndGuid, uint32_t(std::strlen(keyAndGuid)));
    uint8_t digest[sha1_digest_size];
    Sha1Final(digest, &context);
    base64_encode(digest, sizeof digest, expectedAccept);
    expectedAcceptSet = true;

    char queryText[WEBSOCKET_REQUEST_SIZE + 1] = "";
    if (querySet) std::snprintf(queryText, sizeof queryText, "?%s", query);
    char portText[16] = "";
    if (port != (tls ? 443u : 80u)) std::snprintf(portText, sizeof portText, ":%u", port);
    bool brackets = hostBracketed && hostNameSet;
    char request[WEBSOCKET_REQUEST_SIZE];
    int length = std::snprintf(request, sizeof request, request_format, shown(path, pathSet), queryText,
                               brackets ? "[" : "", shown(hostName, hostNameSet), brackets ? "]" : "", portText,
                               keyText);
    if (length < 0) length = 0;
    if (size_t(length) > sizeof request - 1) length = int(sizeof request - 1);
    if (socket) socket->Send(request, uint32_t(length));
}

// A part of the response in HANDSHAKE, placed behind the parts before it in
// the control buffer. Until the header block's blank line has come the rest
// is requested, as long as the control buffer has room; a response that
// fills it without one, or a result without bytes, is scanned (and
// rejected) as it stands. A result that comes after the response was
// rejected is scanned alone, as it stands.
void WebsocketClient::TakeResponsePart(const void* data, uint32_t len) {
    if (responseRejected) responseLength = 0;
    uint8_t* at = controlBuffer + responseLength;
    uint32_t room = uint32_t(sizeof controlBuffer) - responseLength;
    if (len > room) len = room;
    if (data && data != at && len) std::memmove(at, data, len);
    responseLength += len;

    const char* text = reinterpret_cast<const char*>(controlBuffer);
    uint32_t headerEnd = header_block_end(text, responseLength);
    if (!responseRejected && headerEnd == 0 && len > 0 && responseLength < sizeof controlBuffer) {
        socket->Recv(controlBuffer + responseLength, uint32_t(sizeof controlBuffer) - responseLength, true);
        return;
    }
    ScanHandshakeResponse(text, responseLength, headerEnd);
}

// The whole response: accepted (READ_HEADER, the bytes behind the header
// block kept as the start of the frame stream, the first header read, the
// user notified) or rejected (status 1002, Shutdown, reason 1 on
// SocketClose). Only the header block is searched; `headerEnd` is 0 when the
// response has no blank line, and then the response is rejected.
void WebsocketClient::ScanHandshakeResponse(const char* data, uint32_t len, uint32_t headerEnd) {
    uint32_t block = headerEnd;
    bool accepted = false;
    long status = find_text(data, block, "HTTP/1.1 ");
    if (status >= 0) {
        uint32_t code = 0;
        for (uint32_t i = uint32_t(status) + 9; i < block && is_digit(data[i]) && code < 1000; ++i) {
            code = code * 10 + uint32_t(data[i] - '0');
        }
        accepted = code == 101;
    }
    accepted = accepted && field_has_token(data, block, "Connection", "Upgrade");
    accepted = accepted && field_has_token(data, block, "Upgrade", "websocket");
    if (accepted) {
        header_field field;
        uint32_t from = 0;
        bool present = next_field(data, block, &from, "Sec-WebSocket-Accept", &field);
        const char* expected = shown(expectedAccept, expectedAcceptSet);
        // The value's first 28 characters, compared exactly.
        accepted = present && expectedAcceptSet && field.length >= WEBSOCKET_ACCEPT_LENGTH &&
                   std::memcmp(field.value, expected, WEBSOCKET_ACCEPT_LENGTH) == 0;
        if (!accepted && present) {
            uint32_t shownLength = field.length < WEBSOCKET_ACCEPT_LENGTH ? field.length : WEBSOCKET_ACCEPT_LENGTH;
            module_debug("Sec-WebSocket-Accept Key missmatch:");
            module_debug("    received:  %.*s", int(shownLength), field.value);
            module_debug("    expected:  %s", expected);
        }
    }

    if (accepted) {
        connectionState = WEBSOCKET_STATE_READ_HEADER;
        streamOffset = 0;
        streamLength = len - headerEnd;
        if (streamLength) std::memcpy(streamBuffer, data + headerEnd, streamLength);
        module_debug("Websocket client connected to %s (%s, port %u)", shown(hostName, hostNameSet),
                     shown(ipAddress, ipAddressSet), port);
        ReadStream(recvFrame.frameBuffer, 2);
        user->WebsocketConnectComplete(this);
        return;
    }

    module_debug("WebsocketClient::ScanHandshakeResponse(): Handshake failed.\n%.*s", int(len), data);
    responseRejected = true;
    closeStatus = 1002;
    closeText = "Handshake protocol missmatch";
    closeReason = WEBSOCKET_REASON_CONNECT_FAILED;
    closing = true;
    socket->Shutdown();
}

// The socket is gone: keep the reason a started close set, else 5 when the
// connection was open and 1 before; then tear down.
void WebsocketClient::SocketClose(ISocket* reporter) {
    (void)reporter;
    if (!closing) {
        closeReason = connectionState >= WEBSOCKET_STATE_OPEN ? WEBSOCKET_REASON_CONNECTION_LOST
                                                              : WEBSOCKET_REASON_CONNECT_FAILED;
    }
    CloseConnection();
}

// Teardown: print, reset to idle, delete the socket (before the user hears
// of the end), report closeReason.
void WebsocketClient::CloseConnection() {
    module_debug("WebsocketClient closing connection (Status %u : %s)", closeStatus, closeText ? closeText : no_details);

    connectionState = WEBSOCKET_STATE_IDLE;
    hostNameSet = false;
    hostBracketed = false;
    ipAddressSet = false;
    expectedAcceptSet = false;
    tls = false;
    port = 80;
    closeText = nullptr;
    closeStatus = 0;
    responseLength = 0;
    responseRejected = false;
    recvBuffer = nullptr;
    recvSize = 0;
    recvText = false;
    recvTotal = 0;
    recvInMessage = false;
    payloadWaiting = false;
    payloadRequested = false;
    streamOffset = 0;
    streamLength = 0;
    streamCarried = 0;
    streamReady = false;
    streamReadyLength = 0;
    closing = false;
    closeSent = false;
    pingAnswered = false;
    sendsPending = 0;
    messagesPending = 0;

    ISocket* ended = socket;
    socket = nullptr;
    delete ended;

    user->WebsocketCloseComplete(this, closeReason);
    closeReason = WEBSOCKET_REASON_NORMAL;
}

// A deferred call: the report of a rejected URI, or the read that the frame
// stream answered during the user's Recv.
void WebsocketClient::IoExec(int32_t value) {
    if (value == WEBSOCKET_EXEC_STREAM) {
        RunStream();
        return;
    }
    user->WebsocketCloseComplete(this, WEBSOCKET_REASON_BAD_URI);
}

// Has IoExec(value) called later through the relay that outlives the client.
void WebsocketClient::Defer(int32_t value) {
    if (!deferredCall) deferredCall = new DeferredCall(this);
    iomux->SetExec(deferredCall, value);
    deferredCall->queued += 1;
}

// ---------------------------------------------------------------- sending

// Sends the frame that the sending codec holds and counts it.
void WebsocketClient::SendFrame() {
    socket->Send(sendFrame.frameBuffer, sendFrame.headerLength + sendFrame.payloadLengthLow);
    sendsPending += 1;
}

// One message in masked frames of at most 256 payload bytes: opcode 1 or 2
// on the first frame, 0 on the others, FIN on the last.
void WebsocketClient::Send(const void* data, uint32_t len, bool text) {
    if (connectionState < WEBSOCKET_STATE_OPEN) test_assert("WebsocketClient::Send() called while client is offline");
    if (closing) return;

    uint32_t kind = WEBSOCKET_FRAME_MASKED | (text ? 0 : WEBSOCKET_FRAME_BINARY);
    uint8_t opcode = text ? WEBSOCKET_OPCODE_TEXT : WEBSOCKET_OPCODE_BINARY;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);

    if (len <= WEBSOCKET_MAX_PAYLOAD_SIZE) {
        sendFrame.EncodeFrame(kind | WEBSOCKET_FRAME_SINGLE, opcode, bytes, len);
        SendFrame();
        messagesPending += 1;
        return;
    }
    sendFrame.EncodeFrame(kind | WEBSOCKET_FRAME_FIRST, opcode, bytes, WEBSOCKET_MAX_PAYLOAD_SIZE);
    SendFrame();
    uint32_t offset = WEBSOCKET_MAX_PAYLOAD_SIZE;
    while (len - offset > WEBSOCKET_MAX_PAYLOAD_SIZE) {
        sendFrame.EncodeFrame(kind | WEBSOCKET_FRAME_MIDDLE, WEBSOCKET_OPCODE_CONTINUATION, bytes + offset,
                              WEBSOCKET_MAX_PAYLOAD_SIZE);
        SendFrame();
        offset += WEBSOCKET_MAX_PAYLOAD_SIZE;
    }
    sendFrame.EncodeFrame(kind | WEBSOCKET_FRAME_LAST, WEBSOCKET_OPCODE_CONTINUATION, bytes + offset, len - offset);
    SendFrame();
    messagesPending += 1;
}

// A confirmation completes the oldest message when every unconfirmed send
// left is the last frame of a message.
void WebsocketClient::SocketSendResult(ISocket* reporter) {
    (void)reporter;
    if (sendsPending == messagesPending) {
        user->WebsocketSendResult(this);
        messagesPending -= 1;
    }
    sendsPending -= 1;
}

// Marks the close started (default status 1000, "Normal shutown") and sends
// the close frame when the connection is open and none was sent yet.
void WebsocketClient::SendCloseFrameIfDue() {
    bool due = connectionState >= WEBSOCKET_STATE_OPEN && !closeSent;
    closing = true;
    if (!closeText) {
        closeStatus = 1000;
        closeText = normal_close_text;
    }
    if (!due) return;
    sendFrame.EncodeCloseFrame(uint16_t(closeStatus), closeText);
    SendFrame();
    closeSent = true;
}

// The user's close: the socket stays up until the server's close frame.
void WebsocketClient::Close() {
    if (connectionState == WEBSOCKET_STATE_IDLE) {
        module_debug("WebsocketClient::Close(): Websocket not connected!");
        user->WebsocketCloseComplete(this, WEBSOCKET_REASON_NORMAL);
        return;
    }
    if (closing) {
        module_debug("WebsocketClient::Close(): Websocket already is closing");
        return;
    }
    SendCloseFrameIfDue();
}

// The client's own close after an error or on the server's close frame.
void WebsocketClient::InitiateClose() {
    SendCloseFrameIfDue();
    socket->Shutdown();
}

// ---------------------------------------------------------------- reception

// Takes the user's buffer for the next message. A payload that waited for it
// is requested now, as StartReadData would; when the frame stream holds it,
// it is acted on later, through the multiplexer, never inside this call.
void WebsocketClient::Recv(void* buffer, uint32_t size) {
    if (recvBuffer) test_assert("WebsocketClient::Recv() called with an already set receive buffer");
    recvBuffer = static_cast<uint8_t*>(buffer);
    recvSize = size;
    if (connectionState == WEBSOCKET_STATE_READ_DATA && payloadWaiting) {
        StartReadData();
        if (streamReady && !streamRunning) Defer(WEBSOCKET_EXEC_STREAM);
    }
}

void WebsocketClient::RejectFrame(uint32_t status, const char* text, uint32_t reason) {
    closeText = text;
    closeStatus = status;
    closeReason = reason;
    InitiateClose();
}

// Asks for exactly `length` bytes into `area`: the bytes behind the
// handshake response first, the socket for what they do not hold. A read
// they answer whole is left for RunStream.
void WebsocketClient::ReadStream(uint8_t* area, uint32_t length) {
    if (streamLength == 0) {
        socket->Recv(area, length, false);
        return;
    }
    uint32_t taken = length < streamLength ? length : streamLength;
    std::memcpy(area, streamBuffer + streamOffset, taken);
    streamOffset += taken;
    streamLength -= taken;
    if (taken < length) {
        streamCarried = taken;
        socket->Recv(area + taken, length - taken, false);
        return;
    }
    streamReady = true;
    streamReadyLength = length;
}

// Acts on the reads that the frame stream answered, one after the other,
// until a read goes to the socket or nothing more is asked for.
void WebsocketClient::RunStream() {
    if (streamRunning) return;  // the loop further out goes on
    streamRunning = true;
    while (streamReady) {
        streamReady = false;
        TakeFrameBytes(streamReadyLength);
    }
    streamRunning = false;
}

// Dispatch by state: HANDSHAKE a part of the response, READ_HEADER the two
// header bytes, READ_HEADER_EXT the extended header, READ_DATA a payload;
// any other state ends the run.
void WebsocketClient::SocketRecvResult(ISocket* reporter, void* data, uint32_t len) {
    (void)reporter;
    if (connectionState == WEBSOCKET_STATE_HANDSHAKE) {
        TakeResponsePart(data, len);
    } else {
        uint32_t carried = streamCarried;
        streamCarried = 0;
        TakeFrameBytes(carried + len);
    }
    RunStream();
}

// The bytes of the last read of an open connection have all arrived, `len`
// of them.
void WebsocketClient::TakeFrameBytes(uint32_t len) {
    switch (connectionState) {
    case WEBSOCKET_STATE_READ_HEADER:
        ScanHeader();
        return;
    case WEBSOCKET_STATE_READ_HEADER_EXT:
        ScanHeaderExt();
        return;
    case WEBSOCKET_STATE_READ_DATA:
        // Only the answer to a payload request is expected here: a payload
        // still waiting for the user's buffer, or one after a close frame or a
        // refused message, was never requested.
        if (payloadRequested) {
            payloadRequested = false;
            ScanWebsocketFrame(len);
            return;
        }
        break;
    default:
        break;
    }
    module_debug("Websocketclient::SocketRecvResult(): unhandled state (%u)", connectionState);
    module_abort_run();
}

// Two header bytes in the receiving codec (READ_HEADER) -> READ_HEADER_EXT
// (extended header), READ_DATA (payload) or, for an empty frame, the frame at
// once. Inside a fragmented message only continuations and the control
// frames close, ping and pong may come; outside one, no continuation.
void WebsocketClient::ScanHeader() {
    recvFrame.DecodeHeader();
    if (recvFrame.Masked()) {
        module_debug("WebsocketClient::SocketRecvResult(): Client received masked frame");
        RejectFrame(1002, "Received masked frame from server", WEBSOCKET_REASON_PROTOCOL_ERROR);
        return;
    }
    uint8_t opcode = recvFrame.Opcode();
    bool between = opcode == WEBSOCKET_OPCODE_CONTINUATION || opcode == WEBSOCKET_OPCODE_CLOSE ||
                   opcode == WEBSOCKET_OPCODE_PING || opcode == WEBSOCKET_OPCODE_PONG;
    if (recvInMessage && !between) {
        module_debug("WebsocketClient::SocketRecvResult(): Didn't receive expected continous frame");
        RejectFrame(1002, "Frame / protocol error", WEBSOCKET_REASON_PROTOCOL_ERROR);
        return;
    }
    if (!recvInMessage && opcode == WEBSOCKET_OPCODE_CONTINUATION) {
        module_debug("WebsocketClient::ScanWebsocketFrame(): Received unexpected continous frame");
        RejectFrame(1002, "Frame / protocol error", WEBSOCKET_REASON_PROTOCOL_ERROR);
        return;
    }
    if (recvFrame.extraLength != 0) {
        connectionState = WEBSOCKET_STATE_READ_HEADER_EXT;
        ReadStream(recvFrame.frameBuffer + 2, recvFrame.extraLength);
    } else if (recvFrame.PayloadLength() > 0) {
        StartReadData();
    } else {
        ScanWebsocketFrame(0);
    }
}

// The extended length in the receiving codec (READ_HEADER_EXT) -> READ_DATA;
// a zero length is an error, and the payload request still follows.
void WebsocketClient::ScanHeaderExt() {
    recvFrame.DecodeHeaderExt();
    if (recvFrame.PayloadLength() == 0) {
        module_debug("WebsocketClient::ScanHeaderExt(): Websocket-Frame error, datalength = 0");
        closeStatus = 1002;
        closeText = "Rceived ext datalength 0";
        closeReason = WEBSOCKET_REASON_PROTOCOL_ERROR;
        InitiateClose();
    }
    StartReadData();
}

// Where a payload goes: a close frame's, and a ping's or pong's of at most
// WEBSOCKET_MAX_CONTROL_PAYLOAD bytes, into the control buffer; any other
// into the user's buffer.
bool WebsocketClient::PayloadInControlBuffer() const {
    uint8_t opcode = recvFrame.Opcode();
    if (opcode == WEBSOCKET_OPCODE_CLOSE) return true;
    return (opcode == WEBSOCKET_OPCODE_PING || opcode == WEBSOCKET_OPCODE_PONG) &&
           recvFrame.PayloadLength() <= WEBSOCKET_MAX_CONTROL_PAYLOAD;
}

// Requests a frame's payload (READ_DATA): a control frame's into the control
// buffer, any other into the user's buffer behind the fragments so far,
// unless it is too long for it (status 1009, reason 3).
void WebsocketClient::StartReadData() {
    connectionState = WEBSOCKET_STATE_READ_DATA;
    uint64_t length = recvFrame.PayloadLength();

    if (PayloadInControlBuffer()) {
        payloadWaiting = false;
        // Room for the payload and the terminator of a close frame's text; a
        // longer close payload is read only that far, the rest is never read.
        uint64_t room = sizeof controlBuffer - 1;
        payloadRequested = true;
        ReadStream(controlBuffer, uint32_t(length < room ? length : room));
        return;
    }
    if (!recvBuffer) {
        payloadWaiting = true;
        return;
    }
    payloadWaiting = false;

    bool tooLong = false;
    if (recvFrame.payloadLengthHigh != 0) {
        module_debug("WebsocektClient::StartReadData(): Frame payload length to high (max: 0xFFFFFFFF, length: 0x%llX)",
                     (unsigned long long)length);
        tooLong = true;
    } else if (uint64_t(recvTotal) + length > recvSize) {
        module_debug("WebsocektClient::StartReadData(): Receivebuffer too small (size = %u, should be %llu)", recvSize,
                     (unsigned long long)(uint64_t(recvTotal) + length));
        tooLong = true;
    }
    if (!tooLong) {
        payloadRequested = true;
        ReadStream(recvBuffer + recvTotal, uint32_t(length));
        return;
    }
    recvBuffer = nullptr;
    recvSize = 0;
    closeStatus = 1009;
    closeText = "Recived message is too long";
    closeReason = WEBSOCKET_REASON_TOO_LONG;
    InitiateClose();
}

// Acts on a complete frame by its opcode: data is assembled and delivered,
// a ping answered by a pong with its payload, a pong checked, a close
// answered; then, except after a close, the next header is requested
// (READ_HEADER). A control frame between fragments leaves the message as it is.
void WebsocketClient::ScanWebsocketFrame(uint32_t len) {
    uint8_t opcode = recvFrame.Opcode();
    bool fin = recvFrame.Final();

    switch (opcode) {
    case WEBSOCKET_OPCODE_CONTINUATION:
        recvTotal += len;
        if (fin) {
            uint8_t* message = recvBuffer;
            recvBuffer = nullptr;
            recvSize = 0;
            recvInMessage = false;
            user->WebsocketRecvResult(this, message, recvTotal, recvText);
            recvText = false;
            recvTotal = 0;
        }
        break;

    case WEBSOCKET_OPCODE_TEXT:
    case WEBSOCKET_OPCODE_BINARY:
        recvText = opcode == WEBSOCKET_OPCODE_TEXT;
        if (fin) {
            uint8_t* message = recvBuffer;
            recvBuffer = nullptr;
            recvSize = 0;
            user->WebsocketRecvResult(this, message, len, opcode == WEBSOCKET_OPCODE_TEXT);
        } else {
            recvTotal += len;
            recvInMessage = true;
        }
        break;

    case WEBSOCKET_OPCODE_CLOSE: {
        // Only received bytes are used: a one-byte payload has no status.
        uint32_t received = len < sizeof controlBuffer - 1 ? len : sizeof controlBuffer - 1;
        uint32_t status = received >= 2 ? (uint32_t(controlBuffer[0]) << 8) | controlBuffer[1] : 0;
        const char* text = no_details;
        if (received > 2) {
            controlBuffer[received] = 0;
            text = reinterpret_cast<const char*>(controlBuffer + 2);
        }
        module_debug("WebsocketClient received close-frame (Status %u : %s)", status, text);
        if (closeSent) {
            socket->Shutdown();
        } else {
            closeStatus = 1000;
            closeText = "Received close message";
            InitiateClose();
        }
        return;
    }

    case WEBSOCKET_OPCODE_PING: {
        // The pong carries the ping's payload when it is one a control frame
        // may carry; it is in the control buffer then.
        bool echoed = len > 0 && PayloadInControlBuffer();
        uint32_t length = echoed ? (len < WEBSOCKET_MAX_CONTROL_PAYLOAD ? len : WEBSOCKET_MAX_CONTROL_PAYLOAD) : 0;
        sendFrame.EncodeFrame(WEBSOCKET_FRAME_SINGLE | WEBSOCKET_FRAME_MASKED, WEBSOCKET_OPCODE_PONG,
                              echoed ? controlBuffer : nullptr, length);
        SendFrame();
        pingAnswered = true;
        break;
    }

    case WEBSOCKET_OPCODE_PONG:
        if (!pingAnswered) module_debug("WARNING: WebsocketClient::ScanWebsocketFrame(): Received PONG without PING sent");
        pingAnswered = false;
        break;

    default:
        break;
    }
    connectionState = WEBSOCKET_STATE_READ_HEADER;
    ReadStream(recvFrame.frameBuffer, 2);
}
