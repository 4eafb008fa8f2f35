// Fuzz target: the live socket path. The WebsocketClient runs on the real
// platform's StreamSocket and event loop, connected through a socketpair to
// a server played by this target: the server reads the client's opening
// handshake and answers it correctly, then sends the input's bytes as they
// stand (frames, garbage, frames cut anywhere) in pieces, and closes its
// side when all are sent. Whatever the bytes, the client must end the
// connection with one of its close reasons, or be left waiting for the user
// or the server (the client has no timers), without a crash, a hang of the
// loop, a read or write past a buffer, or a leak.
//
// The first byte sets up the run: bit 0, the user hands the client a
// receive buffer as soon as the connection is open (otherwise only when the
// connection has gone quiet); bit 1, the user sends a message once open and
// again after each message received; bits 2 to 7, the size of the pieces
// the server writes (1 to 64 bytes), so that reads end anywhere.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "crypto/encodings.h"
#include "crypto/sha1.h"
#include "interfaces/socket_provider.h"
#include "interfaces/websocket_client.h"
#include "platform/posix_dns.h"
#include "platform/posix_iomux.h"
#include "platform/stream_socket.h"
#include "websocket/doubles/test_random.h"
#include "websocket/websocket_client.h"

namespace {

uint32_t fixed_random() { return 0x12345678u; }

// The client's socket: a StreamSocket that takes over the client's end of
// the socketpair when the client connects it.
class PairSocket : public ISocket {
public:
    PairSocket(PosixIoMux& loop, USocket* user, int fd)
        : inner_(loop, user, false, make_plain_transport(), "TCP"), fd_(fd) {}
    bool Connect(const char* address) override {
        inner_.adopt_connected(fd_, address);
        return true;
    }
    void Shutdown() override { inner_.Shutdown(); }
    void Send(const void* data, uint32_t len) override { inner_.Send(data, len); }
    void Recv(void* buffer, uint32_t len, bool recvPartial) override { inner_.Recv(buffer, len, recvPartial); }

private:
    StreamSocket inner_;
    int fd_;
};

class PairProvider : public ISocketProvider {
public:
    PairProvider(PosixIoMux& loop, int fd) : loop_(loop), fd_(fd) {}
    ISocket* CreateSocket(IIoMux*, USocket* user, bool) override {
        if (fd_ < 0) return nullptr;  // one connection per input
        int fd = fd_;
        fd_ = -1;
        return new PairSocket(loop_, user, fd);
    }
    int unused() const { return fd_; }

private:
    PosixIoMux& loop_;
    int fd_;
};

class FuzzUser : public UWebsocketClient {
public:
    FuzzUser(bool eager, bool talks) : eager_(eager), talks_(talks) {}
    void WebsocketConnectComplete(IWebsocketClient* client) override {
        open_ = true;
        if (eager_) give_buffer(client);
        if (talks_) client->Send("hello", 5, true);
    }
    void WebsocketCloseComplete(IWebsocketClient*, uint32_t reason) override {
        if (reason > WEBSOCKET_REASON_CONNECTION_LOST) std::abort();
        ended_ = true;
        open_ = false;
    }
    void WebsocketSendResult(IWebsocketClient*) override {}
    // An empty message can come while no buffer is given (the client then
    // delivers it with none); any other message comes in the buffer given.
    void WebsocketRecvResult(IWebsocketClient* client, void* data, uint32_t len, bool) override {
        bool empty_without_buffer = data == nullptr && len == 0 && !buffer_given_;
        if (!empty_without_buffer && (data != buffer_ || !buffer_given_ || len > sizeof buffer_)) std::abort();
        buffer_given_ = false;
        give_buffer(client);
        if (talks_) client->Send(data, len < 300 ? len : 300, false);
    }
    // The connection has gone quiet: a user that has not yet given a buffer does now.
    bool wake(IWebsocketClient* client) {
        if (!open_ || buffer_given_) return false;
        give_buffer(client);
        return true;
    }
    bool ended() const { return ended_; }

private:
    void give_buffer(IWebsocketClient* client) {
        if (buffer_given_) return;
        buffer_given_ = true;
        client->Recv(buffer_, sizeof buffer_);
    }
    bool eager_, talks_;
    bool open_ = false, ended_ = false, buffer_given_ = false;
    uint8_t buffer_[8192];
};

// The server end: the handshake, then the input in pieces, then the close of
// its sending side; everything the client sends is read and dropped.
class FuzzServer {
public:
    FuzzServer(int fd, const uint8_t* data, size_t size, size_t piece)
        : fd_(fd), data_(data), size_(size), piece_(piece) {}
    ~FuzzServer() { close(fd_); }

    // One turn; true when it moved anything.
    bool turn() {
        bool moved = false;
        char chunk[4096];
        for (;;) {
            ssize_t n = recv(fd_, chunk, sizeof chunk, MSG_DONTWAIT);
            if (n <= 0) {
                if (n == 0 && !peer_gone_) {
                    peer_gone_ = true;
                    moved = true;
                }
                break;
            }
            moved = true;
            if (!answered_) request_.append(chunk, static_cast<size_t>(n));
        }
        if (!answered_) {
            size_t end = request_.find("\r\n\r\n");
            if (end == std::string::npos) return moved;
            answer();
            moved = true;
        }
        if (sent_ < size_) {
            size_t n = size_ - sent_ < piece_ ? size_ - sent_ : piece_;
            ssize_t put = send(fd_, data_ + sent_, n, MSG_DONTWAIT | MSG_NOSIGNAL);
            if (put > 0) {
                sent_ += static_cast<size_t>(put);
                moved = true;
            }
        } else if (!write_closed_) {
            shutdown(fd_, SHUT_WR);
            write_closed_ = true;
            moved = true;
        }
        return moved;
    }

private:
    void answer() {
        answered_ = true;
        std::string key;
        size_t at = request_.find("Sec-WebSocket-Key: ");
        if (at != std::string::npos) key = request_.substr(at + 19, 24);
        std::string joined = key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
        Sha1Context context;
        Sha1Init(&context);
        Sha1Update(&context, joined.data(), static_cast<uint32_t>(joined.size()));
        uint8_t digest[sha1_digest_size];
        Sha1Final(digest, &context);
        char accept[32];
        base64_encode(digest, sizeof digest, accept);
        std::string response = std::string("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n") +
                               "Connection: Upgrade\r\nSec-WebSocket-Accept: " + accept + "\r\n\r\n";
        // Small enough for an empty socket buffer: written whole.
        ssize_t put = send(fd_, response.data(), response.size(), MSG_NOSIGNAL);
        (void)put;
    }

    int fd_;
    const uint8_t* data_;
    size_t size_, piece_;
    size_t sent_ = 0;
    std::string request_;
    bool answered_ = false, write_closed_ = false, peer_gone_ = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    set_random_source(&fixed_random);
    uint8_t mode = data[0];
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair) != 0) return 0;

    PosixIoMux loop;
    PairProvider provider(loop, pair[0]);
    PosixDns dns(loop);
    FuzzUser user((mode & 1) != 0, (mode & 2) != 0);
    FuzzServer server(pair[1], data + 1, size - 1, 1 + (mode >> 2));
    WebsocketClient* client = new WebsocketClient(&loop, &user, &provider, &provider, &dns);
    client->Connect("ws://127.0.0.1:9/");

    // Until the client reports the end, or nothing moves any more on either
    // side (the client then waits for something that never comes).
    int quiet = 0;
    for (int turns = 0; !user.ended() && quiet < 3 && turns < 200000; ++turns) {
        bool moved = server.turn();
        bool served = loop.serve_one(moved ? 0 : 1);
        if (moved || served) quiet = 0;
        else if (user.wake(client)) quiet = 0;
        else ++quiet;
    }
    delete client;  // ends a socket that is still there, without a callback
    if (provider.unused() >= 0) close(provider.unused());
    return 0;
}
