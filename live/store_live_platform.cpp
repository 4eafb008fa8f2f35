// The message store's real platform: its services made under the names of
// their Create steps, the wait for what the script expects with the report
// of a timeout, and the steps recorded.
#include "live/store_live_platform.h"

#include <cstdio>
#include <cstdlib>

#include "engine/bounded.h"
#include "engine/debug.h"
#include "live/live_fcgi.h"
#include "live/live_websocket_listener.h"
#include "live/session_taps.h"
#include "msg_store/doubles/fcgi.h"
#include "msg_store/doubles/test_msg_store.h"
#include "msg_store/doubles/websocket_listener.h"
#include "platform/posix_iomux.h"

session_step store_step(bool check, const std::string& object, const object_vocabulary& kind, const char* tag) {
    return declared_step(check, object, kind, tag);
}

store_live_platform::store_live_platform(store_session& session, const store_live_options& options)
    : session_(session), options_(options) {}

void store_live_platform::open() {
    if (!options_.tls_certificate && !options_.tls_key) return;
    if (!options_.tls_certificate || !options_.tls_key)
        fail(options_.tls_key ? "-tls-key needs -tls-cert, the certificate chain that goes with the key"
                              : "-tls-cert needs -tls-key, the private key of the certificate");
    std::string why;
    if (!tls_.open(options_.tls_certificate, options_.tls_key, why)) {
        cause_ = "-tls-cert/-tls-key: " + why;
        fail(cause_.c_str());
    }
}

IIoMux* store_live_platform::create_iomux() {
    record(store_step(false, "test_msg_store", test_msg_store::declaration, "start"));
    return &session_.loop();
}

IWebsocketListener* store_live_platform::create_listener(const char* name, UWebsocketListener* user) {
    session_step step = store_step(true, "IWebsocketListener", listener_factory, "Create");
    add_attribute(step, "ret", name);
    record(step);
    websocket_listener_options listener;
    listener.addresses = options_.listen;
    listener.max_message = options_.max_message;
    listener.max_connections = options_.max_connections;
    listener.handshake_ms = static_cast<uint32_t>(options_.handshake_seconds * 1000);
    listener.tls = options_.tls_certificate ? &tls_ : nullptr;
    return new LiveWebsocketListener(name, user, *this, listener);
}

IFcgi* store_live_platform::create_fcgi(const char* name, IIoMux* iomux, UFcgi* user) {
    session_step step = store_step(true, "IFcgi", fcgi_factory, "Create");
    add_attribute(step, "ret", name);
    record(step);
    return new LiveFcgi(name, iomux, user, *this);
}

void store_live_platform::fail(const char* cause) {
    session_.fail(cause);
    std::abort();  // the session's fail ends the process
}

void store_live_platform::listening(const char* name, const char* kind, const std::string& address) {
    std::fprintf(stderr, "moduletest -live: %s listens on %s (%s)\n", name, address.c_str(), kind);
    test_debug("live: %s listens on %s (%s)", name, address.c_str(), kind);
}

void store_live_platform::arrived(const std::string& what) {
    if (arrivals_.size() == 4) arrivals_.erase(arrivals_.begin());
    arrivals_.push_back(what);
    arrival_count_++;
}

void store_live_platform::wait_for(const std::string& awaited, const std::function<bool()>& ready,
                                   const std::function<std::string()>& waiting) {
    arrivals_.clear();
    arrival_count_ = 0;
    PosixIoMux& loop = session_.loop();
    int64_t deadline = PosixIoMux::now_ms() + static_cast<int64_t>(session_.timeout_seconds() * 1000);
    while (!ready()) {
        int64_t left = deadline - PosixIoMux::now_ms();
        if (left <= 0) {
            char seconds[32];
            format_into(seconds, sizeof seconds, "%g", session_.timeout_seconds());
            std::string cause = "timeout: no " + awaited + " within " + seconds + " s; ";
            if (arrival_count_ == 0) {
                cause += "nothing arrived meanwhile";
            } else {
                cause += std::to_string(arrival_count_) + (arrival_count_ == 1 ? " event" : " events") +
                         " arrived meanwhile";
                cause += arrival_count_ > arrivals_.size() ? ", the last: " : ": ";
                for (size_t i = 0; i < arrivals_.size(); ++i) cause += (i ? ", " : "") + arrivals_[i];
            }
            cause += "; " + waiting();
            cause_ = cause;
            fail(cause_.c_str());
        }
        loop.serve_one(left > INT32_MAX ? INT32_MAX : static_cast<int>(left));
    }
}
