// The WebSocket client: URI acceptance, name lookup, socket connect and the
// opening handshake; frame reception (header, extended header, payload) with
// fragment assembly, ping, pong and close; sending in masked frames with the
// confirmation counters; the closing handshake and the teardown.
//
// Every service answers later, never from inside the call that started the
// work, so the client records a new state or a count only after the service
// call has returned.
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
const char request_format[] =
    "GET %s HTTP/1.1\r\nHost: %s\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
    "Sec-WebSocket-Key: %s\r\nSec-WebSocket-Version: 13\r\n\r\n";
constexpr uint32_t key_text_length = 24;
// The request without its three texts (three "%s") but with the 24-character key.
constexpr size_t request_fixed_length = sizeof request_format - 1 - 6 + key_text_length;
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

// True when `expected` follows `needle` in the received text; compares only
// received bytes.
bool followed_by(const char* data, uint32_t length, const char* needle, const char* expected, size_t expectedLength) {
    long at = find_text(data, length, needle);
    if (at < 0) return false;
    size_t from = size_t(at) + std::strlen(needle);
    return length - from >= expectedLength && std::memcmp(data + from, expected, expectedLength) == 0;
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

}  // namespace

// The multiplexer serves a queued request even when the client that made it
// is gone, so the client queues this relay instead of itself: the destructor
// only cuts the relay's link, and the relay deletes itself once its last
// queued request has been served.
class WebsocketClient::DeferredReport : public UIoExec {
public:
    explicit DeferredReport(WebsocketClient* owner) : client(owner), queued(0) {}

    void IoExec(int32_t value) override {
        queued -= 1;
        WebsocketClient* target = client;
        if (!target) {
            if (queued == 0) delete this;
            return;
        }
        // The user may destroy the client during the report; nothing of the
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
};

WebsocketClient::WebsocketClient(IIoMux* iomuxService, UWebsocketClient* clientUser, ISocketProvider* tcpService,
                                 ISocketProvider* tlsService, IDns* dnsService)
    : iomux(iomuxService),
      user(clientUser),
      tcpProvider(tcpService),
      tlsProvider(tlsService),
      dns(dnsService),
      socket(nullptr),
      frame(),
      connectionState(WEBSOCKET_STATE_IDLE),
      hostName{},
      hostNameSet(false),
      path{},
      pathSet(false),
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
      recvBuffer(nullptr),
      recvSize(0),
      recvText(false),
      recvTotal(0),
      payloadWaiting(false),
      payloadRequested(false),
      closing(false),
      closeSent(false),
      pingAnswered(false),
      sendsPending(0),
      messagesPending(0),
      deferredReport(nullptr) {}

WebsocketClient::~WebsocketClient() {
    if (deferredReport) {
        if (deferredReport->queued == 0) {
            delete deferredReport;
        } else {
            deferredReport->client = nullptr;  // the relay deletes itself when served
        }
    }
    delete socket;  // owned; no Shutdown, no callback
}

// ---------------------------------------------------------------- set-up

// Splits a ws/wss URI: scheme, "//", authority (user information ignored),
// host and port, path up to the first "?" or "#". False when rejected, also
// when the request or the address text would not fit their areas.
bool WebsocketClient::ParseUri(const char* uri, ParsedUri* parts) const {
    if (!uri) return false;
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
    if (parts->literal && *host == '[') {
        parts->host = host + 1;
        parts->hostLength = parts->hostLength >= 2 ? parts->hostLength - 2 : 0;
    }

    parts->path = nullptr;
    parts->pathLength = 1;
    if (*authorityEnd == '/') {
        parts->path = authorityEnd;
        parts->pathLength = std::strcspn(authorityEnd, "?#");
    }

    if (request_fixed_length + parts->pathLength + parts->hostLength > WEBSOCKET_REQUEST_SIZE - 1) return false;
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
        if (!deferredReport) deferredReport = new DeferredReport(this);
        iomux->SetExec(deferredReport, 0);
        deferredReport->queued += 1;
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
    std::printf("Path = %s\n", path);

    hostNameSet = false;
    ipAddressSet = false;
    copy_text(hostName, sizeof hostName, parts.host, parts.hostLength);
    hostNameSet = true;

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
    reporter->Recv(controlBuffer, sizeof controlBuffer, true);
    SendHandshake();
}

// Four random values make the key; the accept value the server must return
// is base64(SHA-1(key + GUID)).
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

    char request[WEBSOCKET_REQUEST_SIZE];
    int length = std::snprintf(request, sizeof request, request_format, shown(path, pathSet),
                               shown(hostName, hostNameSet), keyText);
    if (length < 0) length = 0;
    if (size_t(length) > sizeof request - 1) length = int(sizeof request - 1);
    if (socket) socket->Send(request, uint32_t(length));
}

// The response in HANDSHAKE: accepted (READ_HEADER, first header requested, user
// notified) or rejected (status 1002, Shutdown, reason 1 on SocketClose).
void WebsocketClient::ScanHandshakeResponse(const char* data, uint32_t len) {
    bool accepted = false;
    long status = find_text(data, len, "HTTP/1.1 ");
    if (status >= 0) {
        uint32_t code = 0;
        for (uint32_t i = uint32_t(status) + 9; i < len && is_digit(data[i]) && code < 1000; ++i) {
            code = code * 10 + uint32_t(data[i] - '0');
        }
        accepted = code == 101;
    }
    accepted = accepted && followed_by(data, len, "Connection: ", "Upgrade", 7);
    accepted = accepted && followed_by(data, len, "Upgrade: ", "websocket", 9);
    if (accepted) {
        const char header[] = "Sec-WebSocket-Accept: ";
        accepted = followed_by(data, len, header, shown(expectedAccept, expectedAcceptSet), WEBSOCKET_ACCEPT_LENGTH);
        long at = find_text(data, len, header);
        if (!accepted && at >= 0) {
            uint32_t from = uint32_t(at) + uint32_t(sizeof header - 1);
            uint32_t shownLength = len - from < WEBSOCKET_ACCEPT_LENGTH ? len - from : WEBSOCKET_ACCEPT_LENGTH;
            module_debug("Sec-WebSocket-Accept Key missmatch:");
            module_debug("    received:  %.*s", int(shownLength), data + from);
            module_debug("    expected:  %s", shown(expectedAccept, expectedAcceptSet));
        }
    }

    if (accepted) {
        connectionState = WEBSOCKET_STATE_READ_HEADER;
        module_debug("Websocket client connected to %s (%s, port %u)", shown(hostName, hostNameSet),
                     shown(ipAddress, ipAddressSet), port);
        socket->Recv(frame.frameBuffer, 2, false);
        user->WebsocketConnectComplete(this);
        return;
    }

    module_debug("WebsocketClient::ScanHandshakeResponse(): Handshake failed.\n%.*s", int(len), data);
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
    ipAddressSet = false;
    expectedAcceptSet = false;
    tls = false;
    port = 80;
    closeText = nullptr;
    closeStatus = 0;
    recvBuffer = nullptr;
    recvSize = 0;
    recvText = false;
    recvTotal = 0;
    payloadWaiting = false;
    payloadRequested = false;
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

void WebsocketClient::IoExec(int32_t value) {
    (void)value;
    user->WebsocketCloseComplete(this, WEBSOCKET_REASON_BAD_URI);
}

// ---------------------------------------------------------------- sending

// Sends the frame that the codec holds and counts it.
void WebsocketClient::SendFrame() {
    socket->Send(frame.frameBuffer, frame.headerLength + frame.payloadLengthLow);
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
        frame.EncodeFrame(kind | WEBSOCKET_FRAME_SINGLE, opcode, bytes, len);
        SendFrame();
        messagesPending += 1;
        return;
    }
    frame.EncodeFrame(kind | WEBSOCKET_FRAME_FIRST, opcode, bytes, WEBSOCKET_MAX_PAYLOAD_SIZE);
    SendFrame();
    uint32_t offset = WEBSOCKET_MAX_PAYLOAD_SIZE;
    while (len - offset > WEBSOCKET_MAX_PAYLOAD_SIZE) {
        frame.EncodeFrame(kind | WEBSOCKET_FRAME_MIDDLE, WEBSOCKET_OPCODE_CONTINUATION, bytes + offset,
                          WEBSOCKET_MAX_PAYLOAD_SIZE);
        SendFrame();
        offset += WEBSOCKET_MAX_PAYLOAD_SIZE;
    }
    frame.EncodeFrame(kind | WEBSOCKET_FRAME_LAST, WEBSOCKET_OPCODE_CONTINUATION, bytes + offset, len - offset);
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
    frame.EncodeCloseFrame(uint16_t(closeStatus), closeText);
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
// is requested now, as StartReadData would.
void WebsocketClient::Recv(void* buffer, uint32_t size) {
    if (recvBuffer) test_assert("WebsocketClient::Recv() called with an already set receive buffer");
    recvBuffer = static_cast<uint8_t*>(buffer);
    recvSize = size;
    if (connectionState == WEBSOCKET_STATE_READ_DATA && payloadWaiting) StartReadData();
}

void WebsocketClient::RejectFrame(uint32_t status, const char* text, uint32_t reason) {
    closeText = text;
    closeStatus = status;
    closeReason = reason;
    InitiateClose();
}

// Dispatch by state: HANDSHAKE the response, READ_HEADER the two header
// bytes, READ_HEADER_EXT the extended header, READ_DATA a payload; any other
// state ends the run.
void WebsocketClient::SocketRecvResult(ISocket* reporter, void* data, uint32_t len) {
    switch (connectionState) {
    case WEBSOCKET_STATE_HANDSHAKE:
        if (data == controlBuffer && len > sizeof controlBuffer) len = sizeof controlBuffer;
        ScanHandshakeResponse(static_cast<const char*>(data), len);
        return;

    // Two header bytes in the frame buffer -> READ_HEADER_EXT (extended
    // header), READ_DATA (payload) or, for an empty frame, the frame at once.
    case WEBSOCKET_STATE_READ_HEADER: {
        frame.DecodeHeader();
        if (frame.Masked()) {
            module_debug("WebsocketClient::SocketRecvResult(): Client received masked frame");
            RejectFrame(1002, "Received masked frame from server", WEBSOCKET_REASON_PROTOCOL_ERROR);
            return;
        }
        uint8_t opcode = frame.Opcode();
        if (recvTotal != 0 && opcode != WEBSOCKET_OPCODE_CONTINUATION) {
            module_debug("WebsocketClient::SocketRecvResult(): Didn't receive expected continous frame");
            RejectFrame(1002, "Frame / protocol error", WEBSOCKET_REASON_PROTOCOL_ERROR);
            return;
        }
        if (recvTotal == 0 && opcode == WEBSOCKET_OPCODE_CONTINUATION) {
            module_debug("WebsocketClient::ScanWebsocketFrame(): Received unexpected continous frame");
            RejectFrame(1002, "Frame / protocol error", WEBSOCKET_REASON_PROTOCOL_ERROR);
            return;
        }
        if (frame.extraLength != 0) {
            connectionState = WEBSOCKET_STATE_READ_HEADER_EXT;
            reporter->Recv(frame.frameBuffer + 2, frame.extraLength, false);
        } else if (frame.PayloadLength() > 0) {
            StartReadData();
        } else {
            ScanWebsocketFrame(0);
        }
        return;
    }

    // The extended length -> READ_DATA; a zero length is an error, and the
    // payload request still follows on the frame buffer as it now stands.
    case WEBSOCKET_STATE_READ_HEADER_EXT:
        frame.DecodeHeaderExt();
        if (frame.PayloadLength() == 0) {
            module_debug("WebsocketClient::ScanHeaderExt(): Websocket-Frame error, datalength = 0");
            closeStatus = 1002;
            closeText = "Rceived ext datalength 0";
            closeReason = WEBSOCKET_REASON_PROTOCOL_ERROR;
            InitiateClose();
        }
        StartReadData();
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

// Requests a frame's payload (READ_DATA): a close frame's into the control
// buffer, any other into the user's buffer behind the fragments so far,
// unless it is too long for it (status 1009, reason 3).
void WebsocketClient::StartReadData() {
    connectionState = WEBSOCKET_STATE_READ_DATA;
    uint64_t length = frame.PayloadLength();

    if (frame.Opcode() == WEBSOCKET_OPCODE_CLOSE) {
        payloadWaiting = false;
        // Room for the payload and the terminator of its text; a longer
        // payload is read only that far, the rest is never read.
        uint64_t room = sizeof controlBuffer - 1;
        socket->Recv(controlBuffer, uint32_t(length < room ? length : room), false);
        payloadRequested = true;
        return;
    }
    if (!recvBuffer) {
        payloadWaiting = true;
        return;
    }
    payloadWaiting = false;

    bool tooLong = false;
    if (frame.payloadLengthHigh != 0) {
        module_debug("WebsocektClient::StartReadData(): Frame payload length to high (max: 0xFFFFFFFF, length: 0x%llX)",
                     (unsigned long long)length);
        tooLong = true;
    } else if (uint64_t(recvTotal) + length > recvSize) {
        module_debug("WebsocektClient::StartReadData(): Receivebuffer too small (size = %u, should be %llu)", recvSize,
                     (unsigned long long)(uint64_t(recvTotal) + length));
        tooLong = true;
    }
    if (!tooLong) {
        socket->Recv(recvBuffer + recvTotal, uint32_t(length), false);
        payloadRequested = true;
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
// ping answered by an empty pong, pong checked, close answered; then, except
// after a close, the next header is requested (READ_HEADER).
void WebsocketClient::ScanWebsocketFrame(uint32_t len) {
    uint8_t opcode = frame.Opcode();
    bool fin = frame.Final();

    switch (opcode) {
    case WEBSOCKET_OPCODE_CONTINUATION:
        recvTotal += len;
        if (fin) {
            uint8_t* message = recvBuffer;
            recvBuffer = nullptr;
            recvSize = 0;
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

    case WEBSOCKET_OPCODE_PING:
        frame.EncodeFrame(WEBSOCKET_FRAME_SINGLE | WEBSOCKET_FRAME_MASKED, WEBSOCKET_OPCODE_PONG, nullptr, 0);
        SendFrame();
        pingAnswered = true;
        break;

    case WEBSOCKET_OPCODE_PONG:
        if (!pingAnswered) module_debug("WARNING: WebsocketClient::ScanWebsocketFrame(): Received PONG without PING sent");
        pingAnswered = false;
        break;

    default:
        break;
    }
    connectionState = WEBSOCKET_STATE_READ_HEADER;
    socket->Recv(frame.frameBuffer, 2, false);
}
