// TlsContext: the TLS side of wss:// connections, through OpenSSL when the
// program is built with it. Every connection verifies the server's
// certificate chain against the system's trust store, plus the trust anchors
// of an optional extra file (the -tls-ca option), and checks that the
// certificate names the host: the host name whose lookup gave the address
// that is connected to, or else the address itself. There is no way to turn
// either check off. Built without OpenSSL, every TLS connection fails at its
// handshake with a message that says so.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/socket_transport.h"

class TlsContext {
public:
    // The host name to check for a numeric address text (without the port);
    // empty when none is known, and the address is checked instead.
    using host_for_address = std::function<std::string(const char* address)>;

    TlsContext();
    TlsContext(const TlsContext&) = delete;
    TlsContext& operator=(const TlsContext&) = delete;
    ~TlsContext();

    // Whether the program is built with OpenSSL.
    static bool available();
    // Whether OpenSSL has been started: its processor probe, which a
    // program linked with it statically runs for the first TLS context
    // instead of at every start (tls_context.cpp). Always true where the
    // probe is not deferred.
    static bool library_started();

    // Loads the system trust store and the anchors of `extra_ca_file` (none
    // when null). False with the reason in `why` when an anchor file cannot be
    // used; without OpenSSL it succeeds (connections then fail one by one).
    bool open(const char* extra_ca_file, std::string& why);

    // The transport of one connection.
    std::unique_ptr<SocketTransport> transport(host_for_address names);

private:
    struct state;
    std::unique_ptr<state> state_;
};
