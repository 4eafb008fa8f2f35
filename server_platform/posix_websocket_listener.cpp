// The listener: its listening sockets, the accepting of connections with
// the limit on their number, and a pause when the process runs out of
// descriptors.
#include "server_platform/posix_websocket_listener.h"

#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/platform_note.h"
#include "platform/stream_socket.h"
#include "server_platform/handshake_reader.h"
#include "server_platform/listen_address.h"
#include "server_platform/posix_websocket_conn.h"
#include "server_platform/tls_server_context.h"

// Takes connections from one or more listening sockets as the event loop reports them ready, and
// gives each to a new connection object or turns it away at the limit. The constructor only builds
// the shared core; nothing listens until open succeeds. After that the loop calls IoReady, which
// accepts in bounded batches, and a shortage of descriptors or memory stops the watching until a
// timer resumes it. The core, held by shared_ptr, carries the options, the count and the untaken
// connections, so it can outlast the listener.
PosixWebsocketListener::PosixWebsocketListener(PosixIoMux& loop, UWebsocketListener* user,
                                               const websocket_listener_options& options)
    : core_(std::make_shared<websocket_listener_core>(loop, user, options)) {}

PosixWebsocketListener::~PosixWebsocketListener() {
    core_->loop.cancel(this);
    // The timer's callback uses this object, so it must not fire once the destructor has run.
    if (pause_timer_) core_->loop.cancel_timer(pause_timer_);
    for (int fd : fds_) {
        core_->loop.unwatch(fd);
        close(fd);
    }
    // Cleared before the deletions, so a connection being ended already finds the user null. The
    // loop below finishes only if each deleted connection takes itself out of `not_taken`.
    core_->user = nullptr;
    // The connections no user has taken are the listener's to end.
    while (!core_->not_taken.empty()) delete *core_->not_taken.begin();
}

bool PosixWebsocketListener::open(std::string& why) {
    std::vector<std::string> wanted = core_->options.addresses;
    if (wanted.empty()) wanted.push_back("127.0.0.1:0");
    // Each connection takes a descriptor; leave room for the rest of the process.
    raise_descriptor_limit(static_cast<unsigned long>(core_->options.max_connections) + 64);
    for (const std::string& text : wanted) {
        listen_address where;
        // Failures leave the loop by break, not return, so that the cleanup at the end also closes
        // the sockets opened for earlier addresses.
        if (!parse_listen_address(text.c_str(), where, why)) break;
        if (where.unix_socket) {
            why = "\"" + text + "\": the WebSocket listener listens on TCP addresses only";
            break;
        }
        int fd = open_listening_socket(where, 1024, why);
        if (fd < 0) break;
        // Recorded before it is watched, so that a failed watch still gets the descriptor closed
        // below.
        fds_.push_back(fd);
        addresses_.push_back(listening_address_text(fd, where));
        if (!core_->loop.watch(fd, this, true, false)) {
            why = std::string("the listening socket cannot be watched: ") + std::strerror(errno);
            break;
        }
    }
    // Success is judged by `why` alone: the caller must pass it empty, and each failure above must
    // fill it.
    if (why.empty()) return true;
    for (int fd : fds_) {
        core_->loop.unwatch(fd);
        close(fd);
    }
    fds_.clear();
    addresses_.clear();
    return false;
}

void PosixWebsocketListener::IoReady(int fd, io_readiness) { accept_from(fd); }

void PosixWebsocketListener::accept_from(int listening_fd) {
    // A bounded number each time, so that a storm of connections does not
    // keep the loop from the ones already open.
    for (int n = 0; n < 64; ++n) {
        sockaddr_storage from{};
        socklen_t from_length = sizeof from;
        int fd = accept4(listening_fd, reinterpret_cast<sockaddr*>(&from), &from_length, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            // An interrupted call or a client that gave up while queued says nothing about the
            // next connection, so the loop goes on; such a turn still counts towards the 64.
            if (errno == EINTR || errno == ECONNABORTED) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) return;
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                platform_note(platform_note_kind::failure,
                              "WebSocket listener: cannot accept a connection: %s; accepting again in 100 ms",
                              std::strerror(errno));
                pause_accepting();
                return;
            }
            platform_note(platform_note_kind::failure, "WebSocket listener: accept failed: %s", std::strerror(errno));
            return;
        }
        std::string peer = socket_address_text(reinterpret_cast<sockaddr*>(&from), from_length);
        // With a limit of 1024, the connection that arrives while 1024 are open is refused. It has
        // to be accepted first, or it would stay in the queue.
        if (core_->connections >= core_->options.max_connections) {
            refuse_over_limit(fd, peer);
            continue;
        }
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        std::unique_ptr<SocketTransport> transport =
            core_->options.tls ? core_->options.tls->transport() : make_plain_transport();
        // Owned through the core's list until the user takes it.
        PosixWebsocketConn* conn = new PosixWebsocketConn(core_, fd, peer, std::move(transport));
        conn->start();
    }
}

void PosixWebsocketListener::refuse_over_limit(int fd, const std::string& peer) {
    platform_note(platform_note_kind::failure,
                  "WebSocket listener: %s refused: %u connections are open, as many as the limit allows", peer.c_str(),
                  static_cast<unsigned>(core_->connections));
    // A TLS client expects a handshake and could not read a plain HTTP answer, so it is only
    // closed.
    if (!core_->options.tls) {
        std::string response = handshake_reader::error_response(503, "too many connections; try again later");
        // MSG_NOSIGNAL keeps a client that has already gone from raising SIGPIPE, and MSG_DONTWAIT
        // keeps a slow one from holding up the loop.
        ssize_t sent = send(fd, response.data(), response.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        (void)sent;  // the refusal is said once, whether the client reads it or not
        shutdown(fd, SHUT_WR);
    }
    close(fd);
}

// A connection that could not be accepted stays queued and keeps its socket readable, so watching
// on would wake the loop again and again.
void PosixWebsocketListener::pause_accepting() {
    for (int fd : fds_) core_->loop.unwatch(fd);
    pause_timer_ = core_->loop.add_timer(this, 100, [this] {
        pause_timer_ = 0;
        for (int fd : fds_) core_->loop.watch(fd, this, true, false);
    });
}
