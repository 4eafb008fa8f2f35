// The WebSocket listener, which reports accepted connections, and the
// callback interface of its user. The module obtains it from the factory.
#pragma once

class IWebsocketConn;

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
