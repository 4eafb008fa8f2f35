// A real connection's feed: its messages and its end kept in order, each
// also told to the platform for the timeout's report.
#include "live/websocket_feed.h"

#include "live/store_live_platform.h"
#include "server_platform/posix_websocket_conn.h"

websocket_feed::websocket_feed(store_live_platform& platform, PosixWebsocketConn* real, int number)
    : platform_(platform), real_(real), peer_(real->peer()), number_(number) {
    real_->Bind(this);
}

websocket_feed::~websocket_feed() { delete real_; }

std::string websocket_feed::called() const {
    if (!name_.empty()) return name_;
    return "connection " + std::to_string(number_) + " from " + peer_;
}

void websocket_feed::WebsocketRecv(const void* data, uint32_t len, int32_t flags) {
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    messages.push_back(websocket_message{std::vector<uint8_t>(bytes, bytes + len), flags});
    platform_.arrived(called() + " WebsocketRecv (" + std::to_string(len) + " bytes)");
}

void websocket_feed::WebsocketShutdown() {
    // The real connection is kept until the store deletes its side: it makes
    // no further callback.
    ended = true;
    platform_.arrived(called() + " WebsocketShutdown");
}
