// An accepted WebSocket connection on the server side, and the callback
// interface of its user. Connections come from an IWebsocketListener.
#pragma once

#include <cstdint>

class UWebsocketConn {
public:
    // A message of len bytes; data is valid only during the call.
    virtual void WebsocketRecv(const void* data, uint32_t len, int32_t flags) = 0;
    // The connection has ended; the receiver may delete itself and the connection here.
    virtual void WebsocketShutdown() = 0;
};

class IWebsocketConn {
public:
    // The module is done with the connection; no further callback.
    virtual ~IWebsocketConn() = default;
    // From now on messages and the end of the connection go to user.
    virtual void Bind(UWebsocketConn* user) = 0;
};
