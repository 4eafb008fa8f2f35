// The WebSocket client's service interface and the callback interface of its
// user, with the close reasons that WebsocketCloseComplete reports.
#pragma once

#include <cstdint>

constexpr uint32_t WEBSOCKET_REASON_NORMAL = 0;
constexpr uint32_t WEBSOCKET_REASON_CONNECT_FAILED = 1;
constexpr uint32_t WEBSOCKET_REASON_BAD_URI = 2;
constexpr uint32_t WEBSOCKET_REASON_TOO_LONG = 3;
constexpr uint32_t WEBSOCKET_REASON_PROTOCOL_ERROR = 4;
constexpr uint32_t WEBSOCKET_REASON_CONNECTION_LOST = 5;

class IWebsocketClient {
public:
    virtual ~IWebsocketClient() = default;
    virtual void Connect(const char* uri) = 0;
    virtual void Close() = 0;
    virtual void Send(const void* data, uint32_t len, bool text) = 0;
    virtual void Recv(void* buffer, uint32_t size) = 0;
};

// Implemented by the client's user; the first argument is always the client.
class UWebsocketClient {
public:
    virtual void WebsocketConnectComplete(IWebsocketClient* client) = 0;
    virtual void WebsocketCloseComplete(IWebsocketClient* client, uint32_t reason) = 0;
    virtual void WebsocketSendResult(IWebsocketClient* client) = 0;
    virtual void WebsocketRecvResult(IWebsocketClient* client, void* data, uint32_t len, bool text) = 0;
};
