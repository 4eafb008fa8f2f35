// msg_store: the message store, a minimal server module under test. It
// obtains a WebSocket listener and a FastCGI service from their factories,
// prints on standard output what arrives on each accepted connection, and
// answers every FastCGI request with one fixed HTML page. It sees its
// services only through interfaces/, so it runs unchanged against the doubles.
#pragma once

#include "interfaces/fcgi.h"
#include "interfaces/fcgi_socket.h"
#include "interfaces/iomux.h"
#include "interfaces/websocket_conn.h"
#include "interfaces/websocket_listener.h"

class msg_store : public UWebsocketListener, public UFcgi {
public:
    // Asks for the listener first, then for the FastCGI service on `iomux`.
    explicit msg_store(IIoMux* iomux);

    // Prints "connect" and hands the connection to a msg_store_websocket of
    // its own, which from then on owns it.
    void WebsocketListenerAccept(IWebsocketConn* conn) override;
    // Writes the fixed page through `request` and finishes it.
    void FcgiRequest(IFcgiSocket* request) override;

private:
    // None of the three is owned: the store lives to the end of the process
    // and never deletes its services.
    IIoMux* iomux_;
    IFcgi* fcgi_;
    IWebsocketListener* listener_;  // may be null: the store then gets no connections
};
