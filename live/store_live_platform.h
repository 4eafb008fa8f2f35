// store_live_platform: the message store's real platform in a live run
// (moduletest -live), declared with the module (msg_store/CMakeLists.txt).
// It is the store driver's source of services (msg_store/doubles/
// store_services.h): `start` gets the run's event loop, and each factory,
// once its Create step is accepted as always, gets a live object under the
// step's name in place of the double: the real WebSocket listener
// (server_platform/posix_websocket_listener.h) behind a
// LiveWebsocketListener, the real FastCGI responder behind a LiveFcgi.
//
// The script's steps keep their meaning, and none is passed over. An event
// step (an accept, a message, a connection's end, a FastCGI request) is
// waited for on the run's event loop, up to its timeout, and compared with
// what really came; a call step (Bind, PutS, Finish, the connection's
// deletion) is checked as always and then carried out on the real service.
// The live objects keep what arrives before the script asks for it, in
// order, and the platform says what a wait waits for when it times out.
//
// Its options (main/options.h): -listen, -fcgi, -tls-cert, -tls-key,
// -max-message, -max-connections, -handshake-timeout.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "live/live_platform.h"
#include "live/store_live_context.h"
#include "msg_store/doubles/store_services.h"
#include "server_platform/tls_server_context.h"

class store_live_platform final : public live_platform, public store_service_source, public store_live_context {
public:
    store_live_platform() = default;
    store_live_platform(const store_live_platform&) = delete;
    store_live_platform& operator=(const store_live_platform&) = delete;

    // live_platform. attach reads the options and loads the TLS certificate
    // when there is one: a bad value ends the run before its first step.
    void attach(live_session& session, const command_line& line) override;
    // The live objects stand where the doubles would: no step is passed over.
    bool replaces(const xml_io&, uint16_t, bool, const char*, const char*) override { return false; }
    // What the script expects of the store is an event, waited for by the
    // object it is addressed to; no `chk` step is held.
    bool awaits(const char*) const override { return false; }
    // During a wait, what the real service it waits on has (where it
    // listens, what is open); otherwise nothing.
    std::string outstanding() const override;

    // store_service_source
    IIoMux* create_iomux() override;
    IWebsocketListener* create_listener(const char* name, UWebsocketListener* user) override;
    IFcgi* create_fcgi(const char* name, UFcgi* user) override;

    // store_live_context: the waits go through the run (live_session::wait_until).
    const store_live_options& options() const override { return options_; }
    PosixIoMux& loop() override { return session_->loop(); }
    void wait_for(const std::string& awaited, const std::function<bool()>& ready,
                  const std::function<std::string()>& waiting) override;
    void arrived(const std::string& what) override { session_->arrived(what); }
    void listening(const char* name, const char* kind, const std::string& address) override;
    void record(const session_step& step) override { session_->take(step, true); }
    void warn(const char* text) override;
    [[noreturn]] void fail(const char* cause) override;

private:
    void read_options(const command_line& line);

    live_session* session_ = nullptr;
    store_live_options options_;
    TlsServerContext tls_;
    std::function<std::string()> waiting_;  // during a wait
    std::string cause_;
};
