// websocket_listener_core: what the WebSocket listener and its connections
// share. A connection holds it as long as it lives, so a connection may
// outlive its listener. Until the listener's user has taken a connection
// (WebsocketListenerAccept), the listener owns it and the core lists it.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "interfaces/websocket_listener.h"
#include "platform/posix_iomux.h"

class PosixWebsocketConn;
class TlsServerContext;

struct websocket_listener_options {
    // Each "PORT", "IPv4:PORT" or "[IPv6]:PORT" (listen_address.h); none:
    // 127.0.0.1 on a port the system chooses.
    std::vector<std::string> addresses;
    uint64_t max_message = 1u << 20;  // bytes of one message, its fragments together
    uint32_t max_connections = 1024;  // open at once, the ones still in their handshake too
    uint32_t handshake_ms = 10000;    // from the accept to a complete opening handshake
    TlsServerContext* tls = nullptr;  // not owned; null: plain TCP
};

// The third argument of WebsocketRecv: what kind of message arrived.
enum : int32_t { websocket_recv_binary = 0, websocket_recv_text = 1 };

struct websocket_listener_core {
    websocket_listener_core(PosixIoMux& event_loop, UWebsocketListener* listener_user,
                            const websocket_listener_options& listener_options)
        : loop(event_loop), user(listener_user), options(listener_options) {}

    PosixIoMux& loop;
    UWebsocketListener* user;  // null once the listener is gone
    websocket_listener_options options;
    uint32_t connections = 0;  // with an open descriptor
    std::set<PosixWebsocketConn*> not_taken;  // owned here until the user takes them
    // The bytes of one read. One connection reads at a time, and what it
    // keeps it copies, so every connection reads into this one area; it is
    // large enough that a message of 64 KiB mostly arrives whole in one read.
    uint8_t scratch[262144];
};
