// What the server tests share: serving the real event loop until something
// holds, a raw client socket of the test's own that says exactly the bytes
// it is given and gathers what comes back, client frames built by hand, and
// the platform's notes caught for the checks.
#pragma once

#include <arpa/inet.h>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

#include "platform/platform_note.h"
#include "platform/posix_iomux.h"

namespace raw_peer {

using bytes = std::vector<uint8_t>;

// Serves the loop until `done` holds or `limit_ms` have passed.
template <typename Done>
bool serve_until(PosixIoMux& loop, Done done, int limit_ms = 3000) {
    int64_t deadline = PosixIoMux::now_ms() + limit_ms;
    while (!done()) {
        int64_t left = deadline - PosixIoMux::now_ms();
        if (left <= 0) return false;
        loop.serve_one(left > 20 ? 20 : static_cast<int>(left));
    }
    return true;
}

inline void serve_for(PosixIoMux& loop, int ms) {
    int64_t deadline = PosixIoMux::now_ms() + ms;
    while (PosixIoMux::now_ms() < deadline) loop.serve_one(5);
}

// The notes of the platform since the last clear().
struct notes {
    static std::vector<std::string>& lines() {
        static std::vector<std::string> all;
        return all;
    }
    static void sink(platform_note_kind kind, const char* text) {
        lines().push_back(std::string(kind == platform_note_kind::failure ? "failure: " : "trace: ") + text);
    }
    notes() {
        lines().clear();
        set_platform_note_sink(&notes::sink);
    }
    ~notes() { set_platform_note_sink(nullptr); }
    // The first note that holds `part`, or "".
    static std::string with(const std::string& part) {
        for (const std::string& line : lines())
            if (line.find(part) != std::string::npos) return line;
        return "";
    }
};

// A non-blocking client socket whose reads are made while the loop is served.
class client {
public:
    // "127.0.0.1:port", "[::1]:port" or "unix:PATH".
    explicit client(const std::string& address) {
        if (address.compare(0, 5, "unix:") == 0) {
            sockaddr_un a{};
            a.sun_family = AF_UNIX;
            std::string path = address.substr(5);
            std::memcpy(a.sun_path, path.c_str(), path.size() + 1);
            fd_ = socket(AF_UNIX, SOCK_STREAM, 0);
            if (connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) close_now();
        } else {
            size_t colon = address.rfind(':');
            std::string host = address.substr(0, colon);
            uint16_t port = static_cast<uint16_t>(std::stoi(address.substr(colon + 1)));
            if (host[0] == '[') {
                sockaddr_in6 a{};
                a.sin6_family = AF_INET6;
                a.sin6_port = htons(port);
                inet_pton(AF_INET6, host.substr(1, host.size() - 2).c_str(), &a.sin6_addr);
                fd_ = socket(AF_INET6, SOCK_STREAM, 0);
                if (connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) close_now();
            } else {
                sockaddr_in a{};
                a.sin_family = AF_INET;
                a.sin_port = htons(port);
                inet_pton(AF_INET, host.c_str(), &a.sin_addr);
                fd_ = socket(AF_INET, SOCK_STREAM, 0);
                if (connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) close_now();
            }
            int one = 1;
            if (fd_ >= 0) setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        }
        if (fd_ >= 0) fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
    }
    client(const client&) = delete;
    client& operator=(const client&) = delete;
    ~client() { close_now(); }

    bool connected() const { return fd_ >= 0; }

    // Sends all of `data`, serving the loop while the socket is full.
    void send(PosixIoMux& loop, const bytes& data) {
        size_t at = 0;
        while (fd_ >= 0 && at < data.size()) {
            ssize_t n = ::send(fd_, data.data() + at, data.size() - at, MSG_NOSIGNAL);
            if (n > 0) at += static_cast<size_t>(n);
            else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) loop.serve_one(5);
            else break;
        }
    }
    void send(PosixIoMux& loop, const std::string& text) { send(loop, bytes(text.begin(), text.end())); }

    // Reads what has arrived; at the server's end of the stream it closes
    // its own side too, as a client does.
    void take() {
        uint8_t buffer[65536];
        while (fd_ >= 0) {
            ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
            if (n > 0) {
                received.insert(received.end(), buffer, buffer + n);
                continue;
            }
            if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
                ended = true;
                close_now();
            }
            return;
        }
    }
    // Serves the loop until the server has ended the stream.
    bool until_ended(PosixIoMux& loop, int limit_ms = 3000) {
        return serve_until(loop, [this] { take(); return ended; }, limit_ms);
    }
    // Serves the loop until `count` bytes have come.
    bool until_received(PosixIoMux& loop, size_t count, int limit_ms = 3000) {
        return serve_until(loop, [this, count] { take(); return received.size() >= count || ended; }, limit_ms) &&
               received.size() >= count;
    }
    std::string text() const { return std::string(received.begin(), received.end()); }
    // Ends the connection at once (a reset when unread bytes are left).
    void close_now() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    void shut_write() { ::shutdown(fd_, SHUT_WR); }

    bytes received;
    bool ended = false;

private:
    int fd_ = -1;
};

inline bytes join(std::initializer_list<bytes> parts) {
    bytes out;
    for (const bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A client frame, masked unless `masked` is false.
inline bytes frame(uint8_t first, const std::string& payload, bool masked = true) {
    bytes out{first};
    size_t n = payload.size();
    uint8_t mask_bit = masked ? 0x80 : 0;
    if (n < 126) {
        out.push_back(static_cast<uint8_t>(mask_bit | n));
    } else if (n <= 0xFFFF) {
        out.push_back(mask_bit | 126);
        out.push_back(static_cast<uint8_t>(n >> 8));
        out.push_back(static_cast<uint8_t>(n));
    } else {
        out.push_back(mask_bit | 127);
        for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(uint64_t(n) >> shift));
    }
    const uint8_t key[4] = {0x11, 0x22, 0x33, 0x44};
    if (masked) out.insert(out.end(), key, key + 4);
    for (size_t i = 0; i < n; ++i) out.push_back(static_cast<uint8_t>(payload[i] ^ (masked ? key[i % 4] : 0)));
    return out;
}

inline std::string upgrade_request(const std::string& path = "/ws") {
    return "GET " + path +
           " HTTP/1.1\r\nHost: localhost\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
           "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
}

// The frames a server sent behind its handshake response, as "opcode:payload"
// (a close as "close:CODE:reason").
inline std::vector<std::string> server_frames(const bytes& stream) {
    std::vector<std::string> frames;
    std::string text(stream.begin(), stream.end());
    size_t at = text.find("\r\n\r\n");
    at = at == std::string::npos ? 0 : at + 4;
    while (at + 2 <= stream.size()) {
        uint8_t opcode = stream[at] & 0x0F;
        uint64_t length = stream[at + 1] & 0x7F;
        size_t head = 2;
        if (length == 126) {
            if (at + 4 > stream.size()) break;
            length = static_cast<uint64_t>(stream[at + 2]) << 8 | stream[at + 3];
            head = 4;
        } else if (length == 127) {
            if (at + 10 > stream.size()) break;
            length = 0;
            for (int i = 0; i < 8; ++i) length = length << 8 | stream[at + 2 + i];
            head = 10;
        }
        if (at + head + length > stream.size()) break;
        std::string payload(text, at + head, length);
        if (opcode == 8 && payload.size() >= 2)
            frames.push_back("close:" + std::to_string(static_cast<uint8_t>(payload[0]) << 8 | static_cast<uint8_t>(payload[1])) +
                             ":" + payload.substr(2));
        else if (opcode == 8)
            frames.push_back("close:");
        else
            frames.push_back(std::to_string(opcode) + ":" + payload);
        at += head + length;
    }
    return frames;
}

}  // namespace raw_peer
