// A real connection's feed: its messages and its end kept in order, each
// also told to the platform for the timeout's report.
#include "live/websocket_feed.h"

#include "engine/debug.h"
#include "live/store_live_context.h"
#include "server_platform/posix_websocket_conn.h"

websocket_feed::websocket_feed(store_live_context& platform, PosixWebsocketConn* real, int number)
    : platform_(platform), real_(real), peer_(real->peer()), number_(number) {
    real_->Bind(this);
}

namespace {

// What a feed holds before it holds the real connection, and what it must
// be down to before it lets it go on.
constexpr size_t hold_above = 4u << 20;
constexpr size_t release_below = 1u << 20;

}  // namespace

websocket_feed::~websocket_feed() { delete real_; }

websocket_message websocket_feed::take() {
    websocket_message message = std::move(messages.front());
    messages.pop_front();
    bytes_ -= message.bytes.size();
    if (holding_ && bytes_ < release_below) {
        holding_ = false;
        test_debug("live: %s: the script has taken enough, its connection goes on", called().c_str());
        real_->hold(false);
    }
    return message;
}

std::string websocket_feed::called() const {
    if (!name_.empty()) return name_;
    return "connection " + std::to_string(number_) + " from " + peer_;
}

void websocket_feed::WebsocketRecv(const void* data, uint32_t len, int32_t flags) {
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    messages.push_back(websocket_message{std::vector<uint8_t>(bytes, bytes + len), flags});
    bytes_ += len;
    if (!holding_ && bytes_ > hold_above) {
        holding_ = true;
        test_debug("live: %s: %zu bytes wait for the script; the connection waits until it takes some", called().c_str(),
                   bytes_);
        real_->hold(true);
    }
    platform_.arrived(called() + " WebsocketRecv (" + std::to_string(len) + " bytes)");
}

void websocket_feed::WebsocketShutdown() {
    // The real connection is kept until the store deletes its side: it makes
    // no further callback.
    ended = true;
    platform_.arrived(called() + " WebsocketShutdown");
}
