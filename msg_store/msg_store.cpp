// The message store: creation of its two services and its answers to an
// accepted connection and to a FastCGI request.
#include "msg_store/msg_store.h"

#include <cstdio>

#include "msg_store/msg_store_websocket.h"

msg_store::msg_store(IIoMux* iomux) : iomux_(iomux), fcgi_(nullptr), listener_(nullptr) {
    // A script expects the two factory calls in this order.
    listener_ = IWebsocketListener::Create(this, static_cast<void*>(this));
    fcgi_ = IFcgi::Create(iomux_, this);
}

void msg_store::WebsocketListenerAccept(IWebsocketConn* conn) {
    std::printf("connect\n");
    // The per-connection object owns conn from here on and deletes itself,
    // with conn, when the connection ends.
    msg_store_websocket* websocket = new msg_store_websocket(conn);
    conn->Bind(websocket);
}

void msg_store::FcgiRequest(IFcgiSocket* request) {
    request->PutS("Content-Type: text/html\r\n");
    // Two line breaks: the empty line after the header block, and one more
    // with which the body begins.
    request->PutS("\r\n\r\n");
    request->PutS("<html><body>Test</body></html>");
    request->Finish();
}
