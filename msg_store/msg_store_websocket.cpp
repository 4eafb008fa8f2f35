// One connection of the message store: the printing of messages and the end
// of the connection.
#include "msg_store/msg_store_websocket.h"

#include <cstdio>

msg_store_websocket::~msg_store_websocket() = default;

void msg_store_websocket::WebsocketRecv(const void* data, uint32_t len, int32_t flags) {
    (void)flags;
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    for (uint32_t i = 0; i < len; ++i) std::printf("%02x ", bytes[i]);
    std::printf("\n");
}

void msg_store_websocket::WebsocketShutdown() {
    std::printf("shutdown\n");
    // The connection makes no further callback after this one, and touches
    // none of its state once it has returned from it.
    delete this;
}
