// store_live_context: what the message store's live objects (the listener,
// its connections, the FastCGI service and its requests in a live run) need
// of the store's real platform (store_live_platform.h): the options of the
// real services, the run's event loop, the wait for what the script expects
// with what a timeout names, the recording of the steps they perform and
// the end of the run.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "live/session_step.h"

class PosixIoMux;

struct store_live_options {
    std::vector<std::string> listen;  // -listen, each an address (none: 127.0.0.1, a port the system chooses)
    std::string fcgi;                 // -fcgi: where the FastCGI responder listens (none: nowhere)
    const char* tls_certificate = nullptr;  // -tls-cert and -tls-key: the listener speaks TLS
    const char* tls_key = nullptr;
    uint64_t max_message = 1u << 20;   // -max-message BYTES
    uint32_t max_connections = 1024;   // -max-connections N
    double handshake_seconds = 10;     // -handshake-timeout SECONDS
};

class store_live_context {
public:
    virtual const store_live_options& options() const = 0;
    virtual PosixIoMux& loop() = 0;
    // Serves the event loop until `ready` holds; after the run's timeout it
    // ends the run with a cause that names `awaited` ("WebsocketRecv on c1"),
    // what arrived meanwhile, and what `waiting` says the real service has.
    virtual void wait_for(const std::string& awaited, const std::function<bool()>& ready,
                          const std::function<std::string()>& waiting) = 0;
    // Something real that arrived, for a timeout's report: "c1 WebsocketRecv (5 bytes)".
    virtual void arrived(const std::string& what) = 0;
    // Says where a service listens, on standard error and in the log (its
    // port is the system's choice when the option said 0).
    virtual void listening(const char* name, const char* kind, const std::string& address) = 0;
    // Records a step of the script as the run performed it.
    virtual void record(const session_step& step) = 0;
    // Something the run does not stop for but the user must know (a
    // recording that cannot replay a message whole): standard error and the log.
    virtual void warn(const char* text) = 0;
    [[noreturn]] virtual void fail(const char* cause) = 0;

protected:
    ~store_live_context() = default;
};
