// The message store's real platform: its options, its services made under
// the names of their Create steps, the waits of its live objects with what
// each waits on, and the steps recorded.
#include "live/store_live_platform.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "engine/debug.h"
#include "engine/test_object.h"
#include "live/live_fcgi.h"
#include "live/live_websocket_listener.h"
#include "live/session_taps.h"
#include "main/command_line.h"
#include "main/options.h"
#include "msg_store/doubles/fcgi.h"
#include "msg_store/doubles/test_msg_store.h"
#include "msg_store/doubles/websocket_listener.h"
#include "platform/posix_iomux.h"

namespace {

// Turns the command line into options, makes the store's live services and carries their waits and
// fatal errors to the live_session. attach comes first: it sets session_, which create_iomux,
// wait_for and fail use, and it hands this object to the driver double only once the options and
// TLS files are accepted. The create methods record their step before they return or make
// anything. The listener and the FastCGI service get this object as their context, so their calls
// come back here.
const char driver_name[] = "test_msg_store";

// A whole number in `text` from `low` to `high`, or false.
bool whole_number(const char* text, unsigned long long low, unsigned long long high, unsigned long long& value) {
    // strtoull alone would skip leading spaces and accept a sign, turning "-1" into a huge number;
    // asking for a digit first rules that out, along with null and empty text.
    if (!text || *text < '0' || *text > '9') return false;
    char* end = nullptr;
    value = std::strtoull(text, &end, 10);
    // The test of *end refuses "10k". A number too large for the type comes back as the largest
    // value, which is above the limits passed in this file, so errno need not be read.
    return *end == 0 && value >= low && value <= high;
}

}  // namespace

void store_live_platform::attach(live_session& session, const command_line& line) {
    // Must precede read_options, which reports a bad value through session_.
    session_ = &session;
    read_options(line);
    if (options_.tls_certificate || options_.tls_key) {
        if (!options_.tls_certificate || !options_.tls_key)
            fail(options_.tls_key ? "-tls-key needs -tls-cert, the certificate chain that goes with the key"
                                  : "-tls-cert needs -tls-key, the private key of the certificate");
        std::string why;
        if (!tls_.open(options_.tls_certificate, options_.tls_key, why)) {
            // Kept in a member because fail takes a bare pointer and `why` is local to this block.
            cause_ = "-tls-cert/-tls-key: " + why;
            fail(cause_.c_str());
        }
    }
    if (auto* driver = dynamic_cast<test_msg_store*>(find_object(driver_name))) driver->hand_services(this);
}

// The values in the order of the command line: the first one that cannot be
// used ends the run.
void store_live_platform::read_options(const command_line& line) {
    std::vector<std::pair<option_use, int>> values;
    for (int id : {option_listen, option_fcgi, option_tls_cert, option_tls_key, option_max_message,
                   option_max_connections, option_handshake_timeout})
        for (const option_use& use : line.uses(id)) values.push_back({use, id});
    // The loops above collect by option, not by position: with -fcgi given before -listen, the
    // -listen value is still collected first. Sorting by `at` restores the typed order, which
    // decides the error reported and, for a repeated option, the value that stays: the last,
    // except that -listen gathers them all.
    std::sort(values.begin(), values.end(), [](const std::pair<option_use, int>& a, const std::pair<option_use, int>& b) {
        return a.first.at < b.first.at;
    });
    for (const auto& given : values) {
        const char* value = line.argument(given.first.value);
        unsigned long long number = 0;
        switch (given.second) {
            case option_listen:
                // fail does not return, so the code after each of these checks can use value
                // without testing it again.
                if (!value) fail("-listen needs an address: PORT, IPv4:PORT or [IPv6]:PORT");
                options_.listen.push_back(value);
                break;
            case option_fcgi:
                if (!value) fail("-fcgi needs where to listen: unix:PATH, IPv4:PORT or [IPv6]:PORT");
                options_.fcgi = value;
                break;
            case option_tls_cert:
                if (!value) fail("-tls-cert needs a file with the PEM certificate chain");
                options_.tls_certificate = value;
                break;
            case option_tls_key:
                if (!value) fail("-tls-key needs a file with the PEM private key");
                options_.tls_key = value;
                break;
            case option_max_message:
                if (!whole_number(value, 1, 1ull << 31, number))
                    fail("-max-message needs a number of bytes from 1 to 2147483648, such as 1048576");
                options_.max_message = number;
                break;
            case option_max_connections:
                if (!whole_number(value, 1, 100000, number))
                    fail("-max-connections needs a number from 1 to 100000, such as 1024");
                options_.max_connections = static_cast<uint32_t>(number);
                break;
            case option_handshake_timeout: {
                char* end = nullptr;
                double seconds = value ? std::strtod(value, &end) : 0;
                // `!value` has to come first, as end is still null then. Empty text passes the
                // *end test but gives 0, which is below the minimum; isfinite turns away "nan" and
                // "inf".
                if (!value || *end != 0 || !std::isfinite(seconds) || seconds < 0.001 || seconds > 3600)
                    fail("-handshake-timeout needs a number of seconds from 0.001 to 3600, such as 10 or 0.5");
                options_.handshake_seconds = seconds;
                break;
            }
        }
    }
}

// Has something to say only while wait_for is running; at other times waiting_ is empty and so is
// the answer.
std::string store_live_platform::outstanding() const { return waiting_ ? waiting_() : std::string(); }

IIoMux* store_live_platform::create_iomux() {
    record(declared_step(false, driver_name, test_msg_store::declaration, "start"));
    // The loop belongs to the session and is not a new object, unlike what the other two create
    // methods return.
    return &session_->loop();
}

IWebsocketListener* store_live_platform::create_listener(const char* name, UWebsocketListener* user) {
    session_step step = declared_step(true, "IWebsocketListener", WebsocketListener::factory, "Create");
    add_attribute(step, "ret", name);
    record(step);
    websocket_listener_options listener;
    listener.addresses = options_.listen;
    listener.max_message = options_.max_message;
    listener.max_connections = options_.max_connections;
    // The fraction is cut off: 0.5 gives 500 and 0.0015 gives 1. The accepted range keeps the
    // result between 1 and 3600000, which fits 32 bits.
    listener.handshake_ms = static_cast<uint32_t>(options_.handshake_seconds * 1000);
    // Points at this object's tls_, which must therefore stay alive as long as the listener uses
    // it.
    listener.tls = options_.tls_certificate ? &tls_ : nullptr;
    return new LiveWebsocketListener(name, user, *this, listener);
}

IFcgi* store_live_platform::create_fcgi(const char* name, UFcgi* user) {
    session_step step = declared_step(true, "IFcgi", Fcgi::factory, "Create");
    add_attribute(step, "ret", name);
    record(step);
    return new LiveFcgi(name, user, *this);
}

void store_live_platform::fail(const char* cause) {
    session_->fail(cause);
    std::abort();  // the session's fail ends the process
}

void store_live_platform::listening(const char* name, const char* kind, const std::string& address) {
    std::fprintf(stderr, "moduletest -live: %s listens on %s (%s)\n", name, address.c_str(), kind);
    test_debug("live: %s listens on %s (%s)", name, address.c_str(), kind);
}

void store_live_platform::warn(const char* text) {
    // The text goes through "%s" and not in as the format, so a percent sign in it is printed as
    // it is.
    std::fprintf(stderr, "moduletest -live: %s\n", text);
    test_debug("live: %s", text);
}

void store_live_platform::wait_for(const std::string& awaited, const std::function<bool()>& ready,
                                   const std::function<std::string()>& waiting) {
    // Set before the wait so that outstanding() can describe it meanwhile, and cleared afterwards
    // because the callback may refer to things that live only as long as the caller's wait.
    waiting_ = waiting;
    session_->wait_until(awaited, ready);
    waiting_ = nullptr;
}
