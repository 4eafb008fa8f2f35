// server_probe: the server side's real services on their own, for the tests
// with real peers (peer_cases.py). It runs the WebSocket listener, and the
// FastCGI responder when asked, on the platform's event loop, with a user
// that writes every event on standard output, a line each, as it happens:
//
//   listening ws ADDRESS | listening fcgi ADDRESS      (first, once each)
//   accept N TARGET                                  a connection, numbered from 1
//   recv N text|binary LENGTH SHA1                     a message, its digest in hex
//   shutdown N                                       the connection's end
//   request N                                        a FastCGI request, answered
//                                                    with the message store's page
//
// The platform's notes go to standard error, "failure: " or "trace: " first.
//
//   server_probe [--listen ADDRESS]... [--fcgi ADDRESS] [--tls CERT KEY]
//                [--max-message BYTES] [--max-connections N] [--handshake-timeout SECONDS]
//
// It runs until it is terminated.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "crypto/sha1.h"
#include "interfaces/fcgi_socket.h"
#include "interfaces/websocket_conn.h"
#include "platform/platform_note.h"
#include "platform/posix_iomux.h"
#include "server_platform/posix_fcgi.h"
#include "server_platform/posix_websocket_listener.h"
#include "server_platform/tls_server_context.h"

namespace {

void note(platform_note_kind kind, const char* text) {
    std::fprintf(stderr, "%s%s\n", kind == platform_note_kind::failure ? "failure: " : "trace: ", text);
}

class printing_conn final : public UWebsocketConn {
public:
    printing_conn(IWebsocketConn* conn, int number) : conn_(conn), number_(number) {}
    void WebsocketRecv(const void* data, uint32_t len, int32_t flags) override {
        Sha1Context context;
        Sha1Init(&context);
        Sha1Update(&context, data, len);
        uint8_t digest[sha1_digest_size];
        Sha1Final(digest, &context);
        char hex[2 * sha1_digest_size + 1];
        for (unsigned i = 0; i < sha1_digest_size; ++i) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
        std::printf("recv %d %s %u %s\n", number_, flags == websocket_recv_text ? "text" : "binary",
                    static_cast<unsigned>(len), hex);
        std::fflush(stdout);
    }
    void WebsocketShutdown() override {
        std::printf("shutdown %d\n", number_);
        std::fflush(stdout);
        delete conn_;
        delete this;
    }

private:
    IWebsocketConn* conn_;
    int number_;
};

class printing_user : public UWebsocketListener, public UFcgi {
public:
    void WebsocketListenerAccept(IWebsocketConn* conn) override {
        int number = ++accepted_;
        std::printf("accept %d\n", number);
        std::fflush(stdout);
        conn->Bind(new printing_conn(conn, number));
    }
    void FcgiRequest(IFcgiSocket* request) override {
        std::printf("request %d\n", ++requests_);
        std::fflush(stdout);
        request->PutS("Content-Type: text/html\r\n");
        request->PutS("\r\n\r\n");
        request->PutS("<html><body>Test</body></html>");
        request->Finish();
    }

private:
    int accepted_ = 0;
    int requests_ = 0;
};

[[noreturn]] void usage(const char* why) {
    std::fprintf(stderr, "server_probe: %s\n", why);
    std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
    set_platform_note_sink(&note);
    websocket_listener_options options;
    std::string fcgi_address, certificate, key;
    for (int i = 1; i < argc; ++i) {
        std::string option = argv[i];
        auto value = [&]() -> const char* {
            if (i + 1 >= argc) usage((option + " needs a value").c_str());
            return argv[++i];
        };
        if (option == "--listen") options.addresses.push_back(value());
        else if (option == "--fcgi") fcgi_address = value();
        else if (option == "--tls") {
            certificate = value();
            key = value();
        } else if (option == "--max-message") options.max_message = std::strtoull(value(), nullptr, 10);
        else if (option == "--max-connections") options.max_connections = static_cast<uint32_t>(std::strtoul(value(), nullptr, 10));
        else if (option == "--handshake-timeout") options.handshake_ms = static_cast<uint32_t>(std::strtod(value(), nullptr) * 1000);
        else usage(("unknown option " + option).c_str());
    }
    PosixIoMux loop;
    printing_user user;
    TlsServerContext tls;
    std::string why;
    if (!certificate.empty()) {
        if (!tls.open(certificate.c_str(), key.c_str(), why)) usage(why.c_str());
        options.tls = &tls;
    }
    PosixWebsocketListener listener(loop, &user, options);
    if (!listener.open(why)) usage(why.c_str());
    for (const std::string& address : listener.addresses()) std::printf("listening ws %s\n", address.c_str());
    fcgi_options fcgi;
    fcgi.address = fcgi_address;
    PosixFcgi responder(loop, &user, fcgi);
    if (!fcgi_address.empty()) {
        if (!responder.open(why)) usage(why.c_str());
        std::printf("listening fcgi %s\n", responder.address().c_str());
    }
    std::fflush(stdout);
    loop.Run();
    return 0;
}
