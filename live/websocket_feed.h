// websocket_feed: what a real connection of the store's live listener has
// brought that the script has not yet taken, in order: its messages, then
// its end. The feed is the real connection's user from the moment the
// listener accepts it, so nothing waits in the real connection and nothing
// is lost before the script names the connection; it owns the connection.
// While it holds more than a few messages' worth the real connection is
// held (posix_websocket_conn.h), so a client that sends faster than the
// script takes waits in TCP instead of filling the memory.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "interfaces/websocket_conn.h"

class PosixWebsocketConn;
class store_live_context;

struct websocket_message {
    std::vector<uint8_t> bytes;
    int32_t flags;  // websocket_recv_text or websocket_recv_binary
};

class websocket_feed final : public UWebsocketConn {
public:
    websocket_feed(store_live_context& platform, PosixWebsocketConn* real, int number);
    websocket_feed(const websocket_feed&) = delete;
    websocket_feed& operator=(const websocket_feed&) = delete;
    // Ends the real connection (at once, with no callback).
    ~websocket_feed();

    void WebsocketRecv(const void* data, uint32_t len, int32_t flags) override;
    void WebsocketShutdown() override;

    // The oldest message, taken off the feed (there must be one).
    websocket_message take();

    // The name the script gave the connection, once it has one.
    void name(const std::string& name) { name_ = name; }
    // How the connection is called in messages: its name, else its number and peer.
    std::string called() const;
    const std::string& peer() const { return peer_; }

    std::deque<websocket_message> messages;
    bool ended = false;

private:
    store_live_context& platform_;
    PosixWebsocketConn* real_;
    std::string name_;
    std::string peer_;
    int number_;
    size_t bytes_ = 0;  // of the messages held
    bool holding_ = false;
};
