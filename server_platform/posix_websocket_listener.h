// PosixWebsocketListener: the real WebSocket listener (IWebsocketListener)
// on the platform's event loop. It listens on one or more TCP addresses
// (IPv4, IPv6), accepts connections up to a limit, and gives each to a
// PosixWebsocketConn, which performs the opening handshake (after TLS, when
// the listener has a TLS context). Once a handshake is accepted the
// connection is reported to the user by WebsocketListenerAccept, from the
// event loop; the user owns it from then on. A connection over the limit is
// answered "503 Service Unavailable" and closed. Deleting the listener stops
// listening and ends the connections that no user has taken yet.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "interfaces/websocket_listener.h"
#include "platform/posix_iomux.h"
#include "server_platform/websocket_listener_core.h"

class PosixWebsocketListener : public IWebsocketListener, private IoWatcher {
public:
    PosixWebsocketListener(PosixIoMux& loop, UWebsocketListener* user, const websocket_listener_options& options);
    PosixWebsocketListener(const PosixWebsocketListener&) = delete;
    PosixWebsocketListener& operator=(const PosixWebsocketListener&) = delete;
    ~PosixWebsocketListener() override;

    // Opens every listening socket. False with the reason in `why` (then
    // none is open).
    bool open(std::string& why);
    // The addresses listened on, each with the port the system gave.
    const std::vector<std::string>& addresses() const { return addresses_; }
    // Connections with an open descriptor, taken by the user or not.
    uint32_t connections() const { return core_->connections; }

private:
    void IoReady(int fd, io_readiness readiness) override;
    void accept_from(int fd);
    void refuse_over_limit(int fd, const std::string& peer);
    void pause_accepting();

    std::shared_ptr<websocket_listener_core> core_;
    std::vector<int> fds_;
    std::vector<std::string> addresses_;
    uint64_t pause_timer_ = 0;
};
