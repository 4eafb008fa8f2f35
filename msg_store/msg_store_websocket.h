// msg_store_websocket: the message store's side of one accepted WebSocket
// connection. It owns the connection, prints every message that arrives on
// it as hexadecimal bytes, and when the connection ends deletes itself and
// the connection with it.
#pragma once

#include <cstdint>
#include <memory>

#include "interfaces/websocket_conn.h"

class msg_store_websocket : public UWebsocketConn {
public:
    explicit msg_store_websocket(IWebsocketConn* conn) : conn_(conn) {}
    // Deletes the connection (through the IWebsocketConn destructor).
    virtual ~msg_store_websocket();

    // Prints each byte as "%02x " and then a line break; `flags` is not used.
    void WebsocketRecv(const void* data, uint32_t len, int32_t flags) override;
    // Prints "shutdown" and deletes this object, and with it the connection.
    void WebsocketShutdown() override;

private:
    std::unique_ptr<IWebsocketConn> conn_;
};
