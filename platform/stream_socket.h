// StreamSocket: a non-blocking TCP socket for IPv4 or IPv6 that keeps the
// ISocket contract exactly. Connect takes the numeric "%s:%u" or "[%s]:%u"
// text; every answer - SocketConnectComplete, SocketRecvResult,
// SocketSendResult, SocketClose - is queued on the event loop and comes from
// there, never from inside the call that started the work. Send copies the
// bytes during the call; Recv without recvPartial completes with exactly the
// length asked for, with it as soon as at least one byte is there; the socket
// never reads ahead of what was asked. Shutdown first writes what is still
// queued, then closes the write side and waits (at most linger_ms) for the
// peer to close its side before SocketClose. Deleting the socket ends it at
// once, with no callback.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "interfaces/socket.h"
#include "platform/posix_iomux.h"
#include "platform/socket_transport.h"

class StreamSocket : public ISocket, private IoWatcher {
public:
    static constexpr uint32_t linger_ms = 1000;

    // `kind` names the transport in the notes ("TCP", "TLS").
    StreamSocket(PosixIoMux& loop, USocket* user, bool ipv6, std::unique_ptr<SocketTransport> transport,
                 const char* kind);
    StreamSocket(const StreamSocket&) = delete;
    StreamSocket& operator=(const StreamSocket&) = delete;
    ~StreamSocket() override;

    bool Connect(const char* address) override;
    void Shutdown() override;
    void Send(const void* data, uint32_t len) override;
    void Recv(void* buffer, uint32_t len, bool recvPartial) override;

    // Takes over a descriptor that is already connected (the other end of a
    // socketpair, for tests and fuzzing) as if Connect had reached it.
    void adopt_connected(int fd, const char* address);

private:
    enum class phase { idle, connecting, handshaking, open, shutting, closed };

    struct pending_send {
        std::vector<uint8_t> bytes;
        size_t written;
    };
    struct pending_recv {
        uint8_t* buffer = nullptr;
        uint32_t length = 0;
        bool partial = false;
        uint32_t got = 0;
        bool active = false;
    };

    void IoReady(int fd, io_readiness readiness) override;
    void connected();
    // Does whatever the phase allows now and asks the loop for the readiness
    // it waits for. Returns false when the socket has ended.
    bool pump();
    bool handshake_step();
    bool flush_sends();
    bool read_request();
    bool drain_after_shutdown();
    void watch_needed();
    // The connection is over: no callback but the queued ones and SocketClose.
    void end(bool failure, const char* what, const char* why);
    void close_descriptor();

    PosixIoMux& loop_;
    USocket* user_;
    bool ipv6_;
    std::unique_ptr<SocketTransport> transport_;
    const char* kind_;
    int fd_ = -1;
    phase phase_ = phase::idle;
    char address_[100] = {};
    std::deque<pending_send> sends_;
    pending_recv recv_;
    bool need_read_ = false;
    bool need_write_ = false;
    bool write_closed_ = false;
    uint64_t linger_timer_ = 0;
};

// The transport of a plain TCP connection.
std::unique_ptr<SocketTransport> make_plain_transport();
