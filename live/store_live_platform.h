// store_live_platform: the message store on the real platform in a live run
// (moduletest -live). It is the store driver's source of services
// (msg_store/doubles/store_services.h): `start` gets the real event loop,
// and each factory, once its Create step is accepted as always, gets a live
// object under the step's name in place of the double: the real WebSocket
// listener (server_platform/posix_websocket_listener.h) behind a
// LiveWebsocketListener, the real FastCGI responder behind a LiveFcgi.
//
// The script's steps keep their meaning. An event step (an accept, a
// message, a connection's end, a FastCGI request) is waited for on the real
// event loop, up to the run's timeout, and compared with what really came;
// a call step (Bind, PutS, Finish, the connection's deletion) is checked as
// always and then carried out on the real service. The platform keeps what
// arrives before the script asks for it, in order, and says what arrived
// meanwhile when a wait times out.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "live/session_step.h"
#include "live/store_session.h"
#include "msg_store/doubles/store_services.h"
#include "server_platform/tls_server_context.h"

struct object_vocabulary;

struct store_live_options {
    std::vector<std::string> listen;  // -listen, each an address (none: 127.0.0.1, a port the system chooses)
    std::string fcgi;                 // -fcgi: where the FastCGI responder listens (none: nowhere)
    const char* tls_certificate = nullptr;  // -tls-cert and -tls-key: the listener speaks TLS
    const char* tls_key = nullptr;
    uint64_t max_message = 1u << 20;   // -max-message BYTES
    uint32_t max_connections = 1024;   // -max-connections N
    double handshake_seconds = 10;     // -handshake-timeout SECONDS
};

class store_live_platform final : public store_service_source {
public:
    store_live_platform(store_session& session, const store_live_options& options);
    store_live_platform(const store_live_platform&) = delete;
    store_live_platform& operator=(const store_live_platform&) = delete;

    // Loads the TLS certificate when there is one: a bad one ends the run
    // before its first step.
    void open();

    // store_service_source
    IIoMux* create_iomux() override;
    IWebsocketListener* create_listener(const char* name, UWebsocketListener* user) override;
    IFcgi* create_fcgi(const char* name, IIoMux* iomux, UFcgi* user) override;

    // Serves the event loop until `ready` holds; after the run's timeout it
    // ends the run with a cause that names `awaited`, what arrived meanwhile
    // and `waiting` (what the real service still waits for).
    void wait_for(const std::string& awaited, const std::function<bool()>& ready,
                  const std::function<std::string()>& waiting);
    // Something real that arrived (for the timeout's cause): "c1 WebsocketRecv (5 bytes)".
    void arrived(const std::string& what);

    PosixIoMux& loop() { return session_.loop(); }
    // Says where a service listens, on standard error and in the log (its
    // port is the system's choice when the option said 0).
    void listening(const char* name, const char* kind, const std::string& address);

    // Records a step the run performed.
    void record(const session_step& step) { session_.record(step); }
    [[noreturn]] void fail(const char* cause);

    const store_live_options& options() const { return options_; }

private:
    store_session& session_;
    store_live_options options_;
    TlsServerContext tls_;
    std::vector<std::string> arrivals_;
    size_t arrival_count_ = 0;
    std::string cause_;
};

// A step of the session in the doubles' vocabulary (session_taps.h's declared_step).
session_step store_step(bool check, const std::string& object, const object_vocabulary& kind, const char* tag);
