// The stream socket: address parsing, the non-blocking connect, the phases of
// a connection and the plain transport. Every callback to the user is queued
// with the socket as its owner, so deleting the socket takes back whatever it
// had not reported yet.
#include "platform/stream_socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/platform_note.h"

namespace {

// "a.b.c.d:port" or "[v6]:port", with a port of 1 to 5 digits up to 65535.
bool parse_address(const char* text, bool& ipv6, sockaddr_storage& address, socklen_t& length) {
    // The last colon splits off the port, since an IPv6 host holds colons of its own: "[::1]:80"
    // splits into "[::1]" and "80". An IPv6 address without brackets counts as IPv4 text here and
    // is refused by inet_pton.
    const char* colon = std::strrchr(text, ':');
    if (!colon || colon[1] == 0) return false;
    unsigned long port = 0;
    const char* p = colon + 1;
    for (; *p; ++p) {
        // p - colon is 1 at the first digit, so a sixth digit is refused before it is added and
        // port cannot overflow. "65536" passes this test and fails the range check below.
        if (*p < '0' || *p > '9' || p - colon > 5) return false;
        port = port * 10 + static_cast<unsigned long>(*p - '0');
    }
    if (port > 65535) return false;
    char host[64];
    size_t host_length = static_cast<size_t>(colon - text);
    ipv6 = text[0] == '[';
    // For "[::1]:80" host_length starts at 5; taking off both brackets leaves 3, and moving text
    // by one makes the copy "::1". A length under 3 means nothing stands between the brackets.
    if (ipv6) {
        if (host_length < 3 || colon[-1] != ']') return false;
        host_length -= 2;
        text += 1;
    }
    // A host of 64 characters or more is refused, which keeps one byte of the buffer for the
    // terminator that inet_pton needs.
    if (host_length == 0 || host_length >= sizeof host) return false;
    std::memcpy(host, text, host_length);
    host[host_length] = 0;
    std::memset(&address, 0, sizeof address);
    if (ipv6) {
        sockaddr_in6* a = reinterpret_cast<sockaddr_in6*>(&address);
        a->sin6_family = AF_INET6;
        a->sin6_port = htons(static_cast<uint16_t>(port));
        if (inet_pton(AF_INET6, host, &a->sin6_addr) != 1) return false;
        length = sizeof *a;
    } else {
        sockaddr_in* a = reinterpret_cast<sockaddr_in*>(&address);
        a->sin_family = AF_INET;
        a->sin_port = htons(static_cast<uint16_t>(port));
        if (inet_pton(AF_INET, host, &a->sin_addr) != 1) return false;
        length = sizeof *a;
    }
    return true;
}

// Reading SO_ERROR also clears it, so a second call would answer 0; callers keep the value they
// got. When the query itself fails, its errno stands in for the answer.
int pending_error(int fd) {
    int error = 0;
    socklen_t size = sizeof error;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return errno;
    return error;
}

class PlainTransport : public SocketTransport {
public:
    transport_status handshake(int, const char*) override { return transport_status::done; }

    transport_status read(int fd, uint8_t* into, size_t room, size_t& got) override {
        for (;;) {
            ssize_t n = recv(fd, into, room, 0);
            if (n > 0) {
                got = static_cast<size_t>(n);
                return transport_status::done;
            }
            // recv also answers 0 when it is given no room, which would look like the peer's end
            // of stream. Callers therefore ask for at least one byte.
            if (n == 0) return transport_status::closed;
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) return transport_status::want_read;
            return broke(errno);
        }
    }

    transport_status write(int fd, const uint8_t* from, size_t length, size_t& put) override {
        for (;;) {
            // MSG_NOSIGNAL turns a write to a broken connection into an EPIPE error; without it
            // SIGPIPE would end the process by default.
            ssize_t n = send(fd, from, length, MSG_NOSIGNAL);
            if (n >= 0) {
                put = static_cast<size_t>(n);
                return transport_status::done;
            }
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) return transport_status::want_write;
            return broke(errno);
        }
    }

    // Nothing is buffered here: unread bytes stay in the kernel, where epoll can announce them.
    bool holds_input() const override { return false; }
    // Plain TCP has no closing message of its own; the SHUT_WR that pump issues right after this
    // call tells the peer.
    void end_stream(int) override {}
    const char* why() const override { return why_; }

private:
    transport_status broke(int error) {
        why_ = std::strerror(error);
        return transport_status::failed;
    }
    const char* why_ = "";
};

}  // namespace

std::unique_ptr<SocketTransport> make_plain_transport() { return std::unique_ptr<SocketTransport>(new PlainTransport()); }

StreamSocket::StreamSocket(PosixIoMux& loop, USocket* user, bool ipv6, std::unique_ptr<SocketTransport> transport,
                           const char* kind)
    : loop_(loop), user_(user), ipv6_(ipv6), transport_(std::move(transport)), kind_(kind) {}

StreamSocket::~StreamSocket() {
    // Queued callbacks and the linger timer capture this, so they must be gone before the object
    // is.
    loop_.cancel(this);
    close_descriptor();
}

void StreamSocket::close_descriptor() {
    if (linger_timer_) loop_.cancel_timer(linger_timer_);
    linger_timer_ = 0;
    if (fd_ < 0) return;
    // Unwatch comes before close because the loop knows watchers by descriptor number. The system
    // may reuse the number, and a stale entry would make watch() modify a registration that close
    // had already removed from epoll.
    loop_.unwatch(fd_);
    close(fd_);
    fd_ = -1;
}

void StreamSocket::end(bool failure, const char* what, const char* why) {
    // Several paths can find the connection over, among them a linger timer that was already
    // queued when the socket closed. The first one wins, so SocketClose is queued once.
    if (phase_ == phase::closed) return;
    if (what) {
        platform_note(failure ? platform_note_kind::failure : platform_note_kind::trace, "%s %s %s%s%s", kind_,
                      address_[0] ? address_ : "socket", what, why && *why ? ": " : "", why ? why : "");
    }
    close_descriptor();
    phase_ = phase::closed;
    // From here on the user's receive buffer is not written again, and sends that were not
    // finished get no SocketSendResult.
    recv_.active = false;
    sends_.clear();
    // Queued behind the results already posted, so the user sees completed sends and receives
    // before SocketClose.
    loop_.post(this, [this] { user_->SocketClose(this); });
}

bool StreamSocket::Connect(const char* address) {
    if (phase_ != phase::idle) {
        platform_note(platform_note_kind::failure, "%s socket: Connect(\"%s\") on a socket that was connected before",
                      kind_, address ? address : "");
        return false;
    }
    std::snprintf(address_, sizeof address_, "%s", address ? address : "");
    bool is_ipv6 = false;
    sockaddr_storage target;
    socklen_t target_length = 0;
    if (!address || !parse_address(address, is_ipv6, target, target_length)) {
        // Refusals from here on return false and also queue SocketClose through end(), unlike the
        // refusal of a second Connect above, which leaves the running connection alone.
        end(true, "cannot be connected", "not a numeric IPv4 address:port or [IPv6 address]:port");
        return false;
    }
    if (is_ipv6 != ipv6_) {
        end(true, "cannot be connected",
            ipv6_ ? "the socket was made for IPv6, the address is IPv4" : "the socket was made for IPv4, the address is IPv6");
        return false;
    }
    fd_ = socket(ipv6_ ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd_ < 0) {
        end(true, "cannot be connected", std::strerror(errno));
        return false;
    }
    // The client writes small frames one after the other: send each at once.
    int one = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    int r;
    do {
        r = connect(fd_, reinterpret_cast<const sockaddr*>(&target), target_length);
    } while (r != 0 && errno == EINTR);
    // A connect that succeeds at once skips the connecting phase. SocketConnectComplete is still
    // only queued, so it cannot arrive inside Connect.
    if (r == 0) {
        connected();
        return true;
    }
    // An attempt that got as far as the network counts as started: Connect returns true and the
    // user learns of the failure from SocketClose.
    if (errno != EINPROGRESS) {
        end(true, "connection failed", std::strerror(errno));
        return true;
    }
    phase_ = phase::connecting;
    watch_needed();
    return true;
}

// The socket owns fd from here on and closes it when the connection ends or the socket is deleted.
void StreamSocket::adopt_connected(int fd, const char* address) {
    std::snprintf(address_, sizeof address_, "%s", address ? address : "");
    fd_ = fd;
    connected();
}

void StreamSocket::connected() {
    phase_ = phase::handshaking;
    pump();
}

void StreamSocket::Shutdown() {
    switch (phase_) {
    case phase::idle:
    case phase::connecting:
    case phase::handshaking:
        end(false, "shut down before the connection was up", nullptr);
        return;
    case phase::open:
        // The phase changes before pump, so that this same call can write the queued bytes, close
        // the write side and start the linger timer if nothing blocks.
        phase_ = phase::shutting;
        recv_.active = false;  // answered by SocketClose
        pump();
        return;
    case phase::shutting:
    case phase::closed:
        return;
    }
}

void StreamSocket::Send(const void* data, uint32_t len) {
    if (phase_ == phase::shutting || phase_ == phase::closed) {
        platform_note(platform_note_kind::trace, "%s %s: %u bytes to send after Shutdown or close are dropped", kind_,
                      address_, static_cast<unsigned>(len));
        return;
    }
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    // Before the connection is open the copy just waits; the pump that completes the handshake
    // writes it. An empty send is accepted too and gets its SocketSendResult when its turn comes.
    sends_.push_back({std::vector<uint8_t>(bytes, bytes + len), 0});
    if (phase_ == phase::open) pump();
}

void StreamSocket::Recv(void* buffer, uint32_t len, bool recvPartial) {
    if (phase_ == phase::shutting || phase_ == phase::closed) return;  // SocketClose answers it
    if (recv_.active) {
        platform_note(platform_note_kind::failure,
                      "%s %s: Recv while another Recv is outstanding; the new one replaces it", kind_, address_);
    }
    // The buffer stays the caller's and must remain valid until SocketRecvResult or SocketClose,
    // because later readiness events write into it.
    recv_ = pending_recv{static_cast<uint8_t*>(buffer), len, recvPartial, 0, true};
    if (phase_ == phase::open) pump();
}

void StreamSocket::IoReady(int, io_readiness readiness) {
    if (phase_ == phase::connecting) {
        // A non-blocking connect reports its outcome through SO_ERROR. No error alone does not
        // prove success, so the socket also has to be writable before it counts as connected.
        int error = pending_error(fd_);
        if (error != 0) {
            end(true, "connection failed", std::strerror(error));
            return;
        }
        if (readiness.writable) connected();
        return;
    }
    if (readiness.failed) {
        int error = pending_error(fd_);
        if (phase_ == phase::shutting) {
            end(false, "closed", error ? std::strerror(error) : nullptr);
            return;
        }
        if (error != 0) {
            end(true, "connection lost", std::strerror(error));
            return;
        }
    }
    // Both directions are down while nothing reads: the connection is over
    // (a reading socket learns the same from its read, after the data).
    if (readiness.hung_up && phase_ == phase::open && !recv_.active) {
        end(false, "closed by the peer", nullptr);
        return;
    }
    pump();
}

bool StreamSocket::pump() {
    // Both needs are worked out afresh on every pass. A leftover write need would keep waking the
    // loop, since an idle socket is nearly always writable.
    need_read_ = false;
    need_write_ = false;
    // The steps build on each other: a handshake that finishes here opens the phase, so sends and
    // a receive requested earlier go ahead in the same pass. A step that returns false has closed
    // the descriptor, so nothing after it may run.
    if (phase_ == phase::handshaking && !handshake_step()) return false;
    if ((phase_ == phase::open || phase_ == phase::shutting) && !flush_sends()) return false;
    // The write side closes only once the queue is empty, or the remaining bytes could not be
    // sent. write_closed_ keeps later passes from ending the stream or starting the timer again.
    if (phase_ == phase::shutting && sends_.empty() && !write_closed_) {
        transport_->end_stream(fd_);
        ::shutdown(fd_, SHUT_WR);
        write_closed_ = true;
        linger_timer_ = loop_.add_timer(this, linger_ms, [this] {
            // The timer has left the loop's table by the time it runs, so its id is forgotten
            // before end() would cancel it.
            linger_timer_ = 0;
            end(false, "closed", "the peer did not close its side in time");
        });
    }
    if (phase_ == phase::open && recv_.active && !read_request()) return false;
    if (phase_ == phase::shutting && write_closed_ && !drain_after_shutdown()) return false;
    watch_needed();
    return true;
}

bool StreamSocket::handshake_step() {
    switch (transport_->handshake(fd_, address_)) {
    case transport_status::done:
        phase_ = phase::open;
        // Posted before any send or receive result of this connection, so the user hears of the
        // connection first.
        loop_.post(this, [this] { user_->SocketConnectComplete(this); });
        return true;
    case transport_status::want_read:
        need_read_ = true;
        return true;
    case transport_status::want_write:
        need_write_ = true;
        return true;
    // An orderly close by the peer before the handshake is done counts as a failure too.
    case transport_status::closed:
    case transport_status::failed:
        break;
    }
    end(true, "handshake failed", transport_->why());
    return false;
}

bool StreamSocket::flush_sends() {
    while (!sends_.empty()) {
        pending_send& next = sends_.front();
        while (next.written < next.bytes.size()) {
            size_t put = 0;
            // A write may take part of the bytes: if 4 of 10 go out, written becomes 4 and the
            // next call offers the remaining 6. When the transport has to wait, the entry stays at
            // the front with its progress and the next pump resumes there.
            transport_status status =
                transport_->write(fd_, next.bytes.data() + next.written, next.bytes.size() - next.written, put);
            if (status == transport_status::done) {
                next.written += put;
                continue;
            }
            if (status == transport_status::want_write) need_write_ = true;
            else if (status == transport_status::want_read) need_read_ = true;
            else {
                end(true, "connection lost while sending", transport_->why());
                return false;
            }
            return true;
        }
        sends_.pop_front();
        // Means that the transport took all bytes of this send, not that the peer has received
        // them.
        loop_.post(this, [this] { user_->SocketSendResult(this); });
    }
    return true;
}

bool StreamSocket::read_request() {
    // With length 8 and arrivals of 3 and 5 bytes, a full receive loops twice, while a partial one
    // completes with 3. A length of 0 skips the loop and completes at once with 0 bytes.
    while (recv_.got < recv_.length && !(recv_.partial && recv_.got > 0)) {
        size_t got = 0;
        transport_status status = transport_->read(fd_, recv_.buffer + recv_.got, recv_.length - recv_.got, got);
        if (status == transport_status::done) {
            recv_.got += static_cast<uint32_t>(got);
            continue;
        }
        if (status == transport_status::want_read) need_read_ = true;
        else if (status == transport_status::want_write) need_write_ = true;
        else if (status == transport_status::closed) {
            // Bytes already placed in the buffer are not reported in this case; SocketClose is the
            // only answer to the receive.
            end(false, "closed by the peer", recv_.got ? "in the middle of a receive" : nullptr);
            return false;
        } else {
            end(true, "connection lost", transport_->why());
            return false;
        }
        return true;
    }
    recv_.active = false;
    // Buffer and count are copied into the callback because recv_ is free for a new Recv before
    // the callback runs.
    uint8_t* buffer = recv_.buffer;
    uint32_t got = recv_.got;
    loop_.post(this, [this, buffer, got] { user_->SocketRecvResult(this, buffer, got); });
    return true;
}

// Reads and discards what the peer still sends until it closes its side. Closing a TCP socket with
// unread input can reset the connection and cost the peer data it has not read yet.
bool StreamSocket::drain_after_shutdown() {
    uint8_t scratch[4096];
    for (;;) {
        size_t got = 0;
        transport_status status = transport_->read(fd_, scratch, sizeof scratch, got);
        if (status == transport_status::done) continue;
        if (status == transport_status::want_read) need_read_ = true;
        else if (status == transport_status::want_write) need_write_ = true;
        else {
            end(false, "closed", nullptr);
            return false;
        }
        return true;
    }
}

void StreamSocket::watch_needed() {
    if (fd_ < 0) return;
    // An open socket without a Recv does not ask for input, so unread data stays in the kernel and
    // TCP flow control slows the peer.
    bool read = need_read_ || (phase_ == phase::shutting && write_closed_);
    // The end of a non-blocking connect is announced as writability.
    bool write = phase_ == phase::connecting || need_write_;
    // Registered even without a direction: errors and hang-ups still come.
    if (!loop_.watch(fd_, this, read, write)) end(true, "cannot be watched", std::strerror(errno));
}
