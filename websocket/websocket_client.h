// WebsocketClient: the WebSocket client after RFC 6455, a module under test.
// It reaches the outside world only through the service interfaces: the
// multiplexer (for the deferred report of a rejected URI), the name lookup,
// the plain and the encrypted socket provider, GetRandom, and its user.
//
// One connection at a time runs through the states below: URI check and name
// lookup, socket connect, opening handshake, then frames one at a time
// (header, extended header, payload) until the closing handshake or an error
// tears the connection down and WebsocketCloseComplete reports the reason.
//
// Received headers and sent frames have a codec each, so a frame the user
// sends never touches a header that the socket is filling. Bytes that came
// behind the handshake response in the same read are the start of the frame
// stream: every read takes from them first and asks the socket for the rest.
#pragma once

#include <cstdint>

#include "interfaces/dns.h"
#include "interfaces/iomux.h"
#include "interfaces/socket.h"
#include "interfaces/socket_provider.h"
#include "interfaces/websocket_client.h"
#include "websocket/websocket_frame.h"

// Connection states (WEBSOCKET_STATE_ is left out where comments name them);
// the numbers are printed by the unhandled-state message.
constexpr uint32_t WEBSOCKET_STATE_IDLE = 0;
constexpr uint32_t WEBSOCKET_STATE_RESOLVING = 1;
constexpr uint32_t WEBSOCKET_STATE_CONNECTING = 2;
constexpr uint32_t WEBSOCKET_STATE_HANDSHAKE = 3;
// State 4 is never entered: a connection counts as open from 4 on.
constexpr uint32_t WEBSOCKET_STATE_OPEN = 4;
constexpr uint32_t WEBSOCKET_STATE_READ_HEADER = 5;
constexpr uint32_t WEBSOCKET_STATE_READ_HEADER_EXT = 6;
constexpr uint32_t WEBSOCKET_STATE_READ_DATA = 7;

constexpr uint32_t WEBSOCKET_CONTROL_BUFFER_SIZE = 1024;
constexpr uint32_t WEBSOCKET_REQUEST_SIZE = 1024;
// The address text passed to ISocket::Connect holds at most 99 characters.
constexpr uint32_t WEBSOCKET_ADDRESS_SIZE = 100;
constexpr uint32_t WEBSOCKET_ACCEPT_LENGTH = 28;
// The longest payload a control frame may carry: a ping or pong up to this
// length is read into the control buffer and a ping's payload comes back in
// its pong; a longer one (RFC 6455 allows none) goes into the user's buffer
// and is answered by an empty pong.
constexpr uint32_t WEBSOCKET_MAX_CONTROL_PAYLOAD = 125;

// The values the client passes to IIoMux::SetExec: the report of a rejected
// URI, and the bytes of a read that the frame stream behind the handshake
// response answered during a call of the user.
constexpr int32_t WEBSOCKET_EXEC_BAD_URI = 0;
constexpr int32_t WEBSOCKET_EXEC_STREAM = 1;

class WebsocketClient : public IWebsocketClient, public USocket, public UDns, public UIoExec {
public:
    // The services are not owned and must outlive the client.
    WebsocketClient(IIoMux* iomux, UWebsocketClient* user, ISocketProvider* tcpProvider,
                    ISocketProvider* tlsProvider, IDns* dns);
    // Deletes the socket, if any, without Shutdown and without any callback.
    ~WebsocketClient() override;

    // IWebsocketClient
    void Connect(const char* uri) override;
    void Close() override;
    void Send(const void* data, uint32_t len, bool text) override;
    void Recv(void* buffer, uint32_t size) override;

    // USocket
    void SocketConnectComplete(ISocket* socket) override;
    void SocketClose(ISocket* socket) override;
    void SocketSendResult(ISocket* socket) override;
    void SocketRecvResult(ISocket* socket, void* data, uint32_t len) override;

    // UDns
    void DnsGetHostByNameResult(const char* ipaddress, bool isIPv6) override;

    // UIoExec: the deferred report of a rejected URI (reason 2).
    void IoExec(int32_t value) override;

private:
    class DeferredCall;
    struct ParsedUri;

    bool ParseUri(const char* uri, ParsedUri* parts) const;
    void ConnectSocket();
    void SendHandshake();
    void TakeResponsePart(const void* data, uint32_t len);
    void ScanHandshakeResponse(const char* data, uint32_t len, uint32_t headerEnd);
    void CloseConnection();
    void InitiateClose();
    void SendCloseFrameIfDue();
    void SendFrame();
    void ReadStream(uint8_t* area, uint32_t length);
    void RunStream();
    void Defer(int32_t value);
    void TakeFrameBytes(uint32_t len);
    void ScanHeader();
    void ScanHeaderExt();
    void StartReadData();
    bool PayloadInControlBuffer() const;
    void ScanWebsocketFrame(uint32_t len);
    void RejectFrame(uint32_t status, const char* text, uint32_t reason);

    IIoMux* iomux;
    UWebsocketClient* user;
    ISocketProvider* tcpProvider;
    ISocketProvider* tlsProvider;
    IDns* dns;
    // Owned: created by a provider, deleted by the teardown or the destructor.
    ISocket* socket;
    // The header of the frame being received, and the frame being sent.
    WebsocketFrame recvFrame;
    WebsocketFrame sendFrame;
    uint32_t connectionState;

    // Owned texts; a text that is "none" is marked by its flag.
    char hostName[WEBSOCKET_REQUEST_SIZE];
    bool hostNameSet;
    char path[WEBSOCKET_REQUEST_SIZE];
    bool pathSet;
    // The URI's query, sent behind the path with its "?"; not printed.
    char query[WEBSOCKET_REQUEST_SIZE];
    bool querySet;
    // The host is an IPv6 literal: the Host line writes it in brackets.
    bool hostBracketed;
    char ipAddress[WEBSOCKET_ADDRESS_SIZE];
    bool ipAddressSet;
    char expectedAccept[WEBSOCKET_ACCEPT_LENGTH + 1];
    bool expectedAcceptSet;

    bool tls;
    uint32_t port;
    uint32_t closeReason;
    uint32_t closeStatus;
    const char* closeText;  // static text, or null for none
    uint8_t controlBuffer[WEBSOCKET_CONTROL_BUFFER_SIZE];
    // Bytes of the handshake response in controlBuffer so far.
    uint32_t responseLength;
    // The response was scanned and rejected; the socket is being shut down.
    bool responseRejected;
    uint8_t* recvBuffer;  // the user's buffer of the pending Recv
    uint32_t recvSize;
    bool recvText;
    uint32_t recvTotal;
    // A fragmented message is being assembled: its first frame came without FIN.
    bool recvInMessage;
    // A frame's payload waits for the user's buffer (StartReadData found none).
    bool payloadWaiting;
    // A payload receive is outstanding: the only result that READ_DATA expects.
    bool payloadRequested;
    bool closing;
    bool closeSent;
    bool pingAnswered;
    int sendsPending;
    int messagesPending;

    // The frame stream's bytes that came behind the handshake response, not
    // yet read: streamLength bytes from streamOffset.
    uint8_t streamBuffer[WEBSOCKET_CONTROL_BUFFER_SIZE];
    uint32_t streamOffset;
    uint32_t streamLength;
    // Bytes of the read under way that the stream gave; the socket's result
    // holds only the rest.
    uint32_t streamCarried;
    // The stream answered a whole read of streamReadyLength bytes; RunStream
    // acts on it, in a callback of a service, never inside a call of the user.
    bool streamReady;
    uint32_t streamReadyLength;
    bool streamRunning;
    // The relay queued with the multiplexer for deferred calls; it outlives
    // the client while requests are queued and deletes itself afterwards.
    DeferredCall* deferredCall;
};
