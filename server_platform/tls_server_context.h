// TlsServerContext: the server's side of TLS for the WebSocket listener
// (wss://), through OpenSSL when the program is built with it: TLS 1.2 or
// later, the certificate chain and private key of two PEM files given on
// the command line, checked against each other when they are loaded. No
// client certificate is asked for. Built without OpenSSL, open refuses with
// a message that says so.
#pragma once

#include <memory>
#include <string>

#include "platform/socket_transport.h"

class TlsServerContext {
public:
    TlsServerContext();
    TlsServerContext(const TlsServerContext&) = delete;
    TlsServerContext& operator=(const TlsServerContext&) = delete;
    ~TlsServerContext();

    static bool available();

    // Loads the certificate chain and its key. False with the reason in `why`.
    bool open(const char* certificate_file, const char* key_file, std::string& why);

    // The transport of one accepted connection; its handshake is the
    // server's side of TLS.
    std::unique_ptr<SocketTransport> transport();

private:
    struct state;
    std::unique_ptr<state> state_;
};
