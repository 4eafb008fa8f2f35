// bench_ws_server: the WebSocket listener of the real platform as the
// benchmark's server (bench_listener.cpp): it counts the messages that reach
// its user and says when a batch is complete. Its peers (ws_peer.py,
// ws_peer.js) speak the same lines:
//
//   stdout: "ready PORT" once listening on 127.0.0.1; "ok" when a command is
//           taken; "done N ERRORS" when N messages have arrived since the
//           last command
//   stdin:  "expect N" (count from 0 up to N), "check N" (the same, and each
//           message's first 8 bytes must be its number on its connection,
//           counted from 0: ERRORS says how many were not)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "interfaces/websocket_conn.h"
#include "platform/posix_iomux.h"
#include "server_platform/posix_websocket_listener.h"

namespace {

struct counter {
    uint64_t expected = 0;
    uint64_t count = 0;
    uint64_t errors = 0;
    bool check = false;
    bool announced = true;

    void arrived() {
        if (++count == expected && !announced) {
            announced = true;
            std::printf("done %llu %llu\n", static_cast<unsigned long long>(count),
                        static_cast<unsigned long long>(errors));
            std::fflush(stdout);
        }
    }
};

counter tally;

class counting_conn final : public UWebsocketConn {
public:
    explicit counting_conn(IWebsocketConn* conn) : conn_(conn) {}
    void WebsocketRecv(const void* data, uint32_t len, int32_t) override {
        if (tally.check) {
            uint64_t number = ~0ull;
            if (len >= 8) std::memcpy(&number, data, 8);
            if (number != next_) ++tally.errors;
            next_ = number + 1;
        }
        tally.arrived();
    }
    void WebsocketShutdown() override {
        delete conn_;
        delete this;
    }

private:
    IWebsocketConn* conn_;
    uint64_t next_ = 0;
};

class counting_user : public UWebsocketListener {
public:
    void WebsocketListenerAccept(IWebsocketConn* conn) override { conn->Bind(new counting_conn(conn)); }
};

// The commands on standard input, a line at a time.
class commands final : public IoWatcher {
public:
    void IoReady(int fd, io_readiness) override {
        char chunk[256];
        ssize_t n = read(fd, chunk, sizeof chunk);
        if (n <= 0) std::exit(0);
        line_.append(chunk, static_cast<size_t>(n));
        size_t end;
        while ((end = line_.find('\n')) != std::string::npos) {
            std::string command = line_.substr(0, end);
            line_.erase(0, end + 1);
            unsigned long long value = 0;
            char word[16] = {};
            if (std::sscanf(command.c_str(), "%15s %llu", word, &value) != 2) continue;
            tally = counter();
            tally.expected = value;
            tally.check = std::strcmp(word, "check") == 0;
            tally.announced = false;
            std::printf("ok\n");
            std::fflush(stdout);
        }
    }

private:
    std::string line_;
};

}  // namespace

int main() {
    PosixIoMux loop;
    counting_user user;
    websocket_listener_options options;
    options.max_connections = 20000;
    options.max_message = 1u << 24;
    PosixWebsocketListener listener(loop, &user, options);
    std::string why;
    if (!listener.open(why)) {
        std::fprintf(stderr, "bench_ws_server: %s\n", why.c_str());
        return 1;
    }
    const std::string& address = listener.addresses()[0];
    std::printf("ready %s\n", address.substr(address.rfind(':') + 1).c_str());
    std::fflush(stdout);
    commands input;
    loop.watch(0, &input, true, false);
    loop.Run();
    return 0;
}
