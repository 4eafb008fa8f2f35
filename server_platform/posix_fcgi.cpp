// The FastCGI responder: its listening socket and the accepting of the web
// server's connections, with their limit and a pause when the process runs
// out of descriptors.
#include "server_platform/posix_fcgi.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/platform_note.h"
#include "server_platform/fcgi_responder_core.h"
#include "server_platform/listen_address.h"
#include "server_platform/posix_fcgi_conn.h"

// Accepts the web server's connections on the event loop and gives each one within the limit to a
// PosixFcgiConn. open() parses the address, binds and starts watching; IoReady() then accepts in
// batches, closes connections above the limit and pauses for 100 ms when descriptors or memory run
// short. The loop, the user, the options and the list of connections sit in a core shared with the
// connections. The destructor stops the listener first, then clears the user and deletes the
// connections that are left.
PosixFcgi::PosixFcgi(PosixIoMux& loop, UFcgi* user, const fcgi_options& options)
    : core_(std::make_shared<fcgi_responder_core>(loop, user, options)) {}

PosixFcgi::~PosixFcgi() {
    core_->loop.cancel(this);
    if (pause_timer_) core_->loop.cancel_timer(pause_timer_);
    if (fd_ >= 0) {
        core_->loop.unwatch(fd_);
        close(fd_);
    }
    core_->user = nullptr;
    // The connections end with the responder (each leaves the list as it goes).
    while (!core_->connections.empty()) delete *core_->connections.begin();
}

uint32_t PosixFcgi::connections() const { return static_cast<uint32_t>(core_->connections.size()); }

bool PosixFcgi::open(std::string& why) {
    listen_address where;
    if (!parse_listen_address(core_->options.address.c_str(), where, why)) return false;
    fd_ = open_listening_socket(where, 256, why);
    if (fd_ < 0) return false;
    address_ = listening_address_text(fd_, where);
    if (!core_->loop.watch(fd_, this, true, false)) {
        why = std::string("the listening socket cannot be watched: ") + std::strerror(errno);
        close(fd_);
        // Back to -1, so that the destructor does not close the descriptor a second time.
        fd_ = -1;
        return false;
    }
    return true;
}

void PosixFcgi::IoReady(int, io_readiness) {
    // At most 64 attempts a call, so that a burst of connections cannot keep the loop from its
    // other work.
    for (int n = 0; n < 64; ++n) {
        sockaddr_storage from{};
        socklen_t from_length = sizeof from;
        int fd = accept4(fd_, reinterpret_cast<sockaddr*>(&from), &from_length, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) return;
            platform_note(platform_note_kind::failure, "FastCGI responder: cannot accept a connection: %s%s",
                          std::strerror(errno),
                          errno == EMFILE || errno == ENFILE ? "; accepting again in 100 ms" : "");
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) pause_accepting();
            return;
        }
        std::string peer = from.ss_family == AF_UNIX
                               ? address_
                               : socket_address_text(reinterpret_cast<sockaddr*>(&from), from_length);
        if (core_->connections.size() >= core_->options.max_connections) {
            platform_note(platform_note_kind::failure,
                          "FastCGI responder: a connection from %s refused: %u connections are open, as many as the "
                          "limit allows",
                          peer.c_str(), static_cast<unsigned>(core_->connections.size()));
            close(fd);
            continue;
        }
        // Owned by the core's list; it deletes itself at its end.
        PosixFcgiConn* conn = new PosixFcgiConn(core_, fd, peer);
        // start() can already end and delete the connection, so `conn` must not be used after it.
        conn->start();
    }
}

void PosixFcgi::pause_accepting() {
    // The connection that could not be accepted stays in the queue and keeps the socket readable,
    // so watching on would only repeat the failure.
    core_->loop.unwatch(fd_);
    pause_timer_ = core_->loop.add_timer(this, 100, [this] {
        // Cleared first: a timer that has fired is no longer the destructor's to cancel.
        pause_timer_ = 0;
        core_->loop.watch(fd_, this, true, false);
    });
}
