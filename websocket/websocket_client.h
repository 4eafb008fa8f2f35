// WebsocketClient: the WebSocket client after RFC 6455, a module under test.
// It reaches the outside world only through the service interfaces: the
// multiplexer (for the deferred report of a rejected URI), the name lookup,
// the plain and the encrypted socket provider, GetRandom, and its user.
//
// One connection at a time runs through the states below: URI check and name
// lookup, socket connect, opening handshake, then frames one at a time
// (header, extended header, payload) until the closing handshake or an error
// tears the connection down and WebsocketCloseComplete reports the reason.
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
    class DeferredReport;
    struct ParsedUri;

    bool ParseUri(const char* uri, ParsedUri* parts) const;
    void ConnectSocket();
    void SendHandshake();
    void ScanHandshakeResponse(const char* data, uint32_t len);
    void CloseConnection();
    void InitiateClose();
    void SendCloseFrameIfDue();
    void SendFrame();
    void StartReadData();
    void ScanWebsocketFrame(uint32_t len);
    void RejectFrame(uint32_t status, const char* text, uint32_t reason);

    IIoMux* iomux;
    UWebsocketClient* user;
    ISocketProvider* tcpProvider;
    ISocketProvider* tlsProvider;
    IDns* dns;
    // Owned: created by a provider, deleted by the teardown or the destructor.
    ISocket* socket;
    WebsocketFrame frame;
    uint32_t connectionState;

    // Owned texts; a text that is "none" is marked by its flag.
    char hostName[WEBSOCKET_REQUEST_SIZE];
    bool hostNameSet;
    char path[WEBSOCKET_REQUEST_SIZE];
    bool pathSet;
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
    uint8_t* recvBuffer;  // the user's buffer of the pending Recv
    uint32_t recvSize;
    bool recvText;
    uint32_t recvTotal;
    // A frame's payload waits for the user's buffer (StartReadData found none).
    bool payloadWaiting;
    // A payload receive is outstanding: the only result that READ_DATA expects.
    bool payloadRequested;
    bool closing;
    bool closeSent;
    bool pingAnswered;
    int sendsPending;
    int messagesPending;
    // The relay queued with the multiplexer for rejected URIs; it outlives
    // the client while requests are queued and deletes itself afterwards.
    DeferredReport* deferredReport;
};
