// The server side of WebSocket: the listener that reports accepted
// connections, the accepted connection, and the callback interfaces of both.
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

class UWebsocketListener {
public:
    // A client has connected; the receiver owns conn and must Bind it.
    virtual void WebsocketListenerAccept(IWebsocketConn* conn) = 0;
};

class IWebsocketListener {
public:
    virtual ~IWebsocketListener() = default;
    // Starts accepting connections for user; may return null. `context` is
    // handed over beside the user and has no meaning for the listener.
    static IWebsocketListener* Create(UWebsocketListener* user, void* context);
};
