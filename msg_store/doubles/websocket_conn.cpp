// The connection double: its vocabulary and the delivery of a message. The
// user may delete the connection while it handles an event (the message
// store does so on WebsocketShutdown), so an event calls the user last.
#include "msg_store/doubles/websocket_conn.h"

#include <cstring>

#include "engine/test_watch.h"

const object_vocabulary WebsocketConn::declaration = described<WebsocketConn>(
    {"WebsocketConn", "connection", {}, "the conn of its WebsocketListenerAccept event",
     "one accepted WebSocket connection of the message store; before its Bind it ignores every step"});

WebsocketConn::~WebsocketConn() { watch_check("_WEBSOCKET_CONN"); }

void WebsocketConn::receive(const char* text, const char* kind, const data_bytes& data) {
    int32_t flags = kind && std::strcmp(kind, "text") == 0 ? 1 : 0;
    if (data.given) {
        user_->WebsocketRecv(data.bytes, data.length, flags);
        return;
    }
    // The attribute's text as the parser left it, up to its zero byte.
    uint32_t length = text ? static_cast<uint32_t>(std::strlen(text)) : 0;
    user_->WebsocketRecv(text, length, flags);
}
