// One connection of the message store: the printing of messages and the end
// of the connection.
#include "msg_store/msg_store_websocket.h"

#include <cstdio>

msg_store_websocket::~msg_store_websocket() = default;

void msg_store_websocket::WebsocketRecv(const void* data, uint32_t len, int32_t flags) {
    (void)flags;
    // Each byte as "%02x " would print it, then a line feed; formatted here
    // and written a block at a time, which costs a fraction of one printf a
    // byte.
    static const char digits[] = "0123456789abcdef";
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    char block[3 * 256 + 1];
    size_t n = 0;
    for (uint32_t i = 0; i < len; ++i) {
        block[n++] = digits[bytes[i] >> 4];
        block[n++] = digits[bytes[i] & 15];
        block[n++] = ' ';
        if (n == sizeof block - 1) {
            std::fwrite(block, 1, n, stdout);
            n = 0;
        }
    }
    block[n++] = '\n';  // n is below sizeof block - 1 here
    std::fwrite(block, 1, n, stdout);
}

void msg_store_websocket::WebsocketShutdown() {
    std::printf("shutdown\n");
    // The connection makes no further callback after this one, and touches
    // none of its state once it has returned from it.
    delete this;
}
