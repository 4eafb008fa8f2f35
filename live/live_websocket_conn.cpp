// A connection of the store's live listener: Bind checked, the script's
// events waited for and compared with what really came, the watch check at
// its deletion.
#include "live/live_websocket_conn.h"

#include <cstring>

#include "check/checked_call.h"
#include "check/step_event.h"
#include "engine/debug.h"
#include "engine/test_watch.h"
#include "live/session_taps.h"
#include "msg_store/doubles/websocket_conn.h"
#include "server_platform/websocket_listener_core.h"
#include "xml/xml_io.h"

namespace {

// A text attribute can state the bytes: UTF-8 without a zero byte or a
// control character other than tab, line feed and carriage return, and not
// so long that the recorded step would not fit the reader's area.
bool statable_as_text(const std::vector<uint8_t>& bytes) {
    if (bytes.size() > 8192) return false;
    size_t i = 0;
    while (i < bytes.size()) {
        uint8_t b = bytes[i];
        if (b < 0x80) {
            if (b < 0x20 && b != '\t' && b != '\n' && b != '\r') return false;
            if (b == 0x7F) return false;
            ++i;
            continue;
        }
        size_t n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 ? 2 : 0;
        if (n == 0 || i + n > bytes.size()) return false;
        for (size_t k = 1; k < n; ++k)
            if ((bytes[i + k] & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

std::string preview(const uint8_t* bytes, size_t length) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    size_t shown = length < 24 ? length : 24;
    for (size_t i = 0; i < shown; ++i) {
        text += i ? " " : "";
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    if (shown < length) text += " ...";
    return text;
}

}  // namespace

LiveWebsocketConn::LiveWebsocketConn(const char* conn_name, store_live_context& platform, websocket_feed* feed)
    : test_object(conn_name), platform_(platform), feed_(feed) {}

LiveWebsocketConn::~LiveWebsocketConn() {
    watch_check("_WEBSOCKET_CONN");
    platform_.record(declared_step(true, "test_watch", test_watch::declaration, "_WEBSOCKET_CONN"));
    // feed_ goes now, and the real connection with it.
}

const object_vocabulary& LiveWebsocketConn::vocabulary() const { return WebsocketConn::declaration; }

void LiveWebsocketConn::Bind(UWebsocketConn* user) {
    // As the double: the user is taken first, whether the check succeeds or not.
    user_ = user;
    checked_call(*this, "Bind").verify();
    platform_.record(declared_step(true, name, WebsocketConn::declaration, "Bind"));
}

void LiveWebsocketConn::execute(uint16_t step) {
    // As the double: without a user the connection does not look at the step.
    if (!user_) return;
    step_event event(*this, step);
    if (event.is("WebsocketRecv")) {
        const char* text = event.text("text");
        // The step's text goes before the wait: the document may change meanwhile.
        std::string expected = text ? text : "";
        receive(text ? expected.c_str() : nullptr);
    } else if (event.is("WebsocketShutdown")) {
        shut_down();
    }
    // Nothing of this object may be touched from here on: the user may have deleted it.
}

void LiveWebsocketConn::wait(const char* event) {
    websocket_feed* feed = feed_.get();
    platform_.wait_for(std::string(event) + " on " + name,
                       [feed] { return !feed->messages.empty() || feed->ended; },
                       [feed] { return feed->called() + " (" + feed->peer() + ") is open and has sent nothing more"; });
}

void LiveWebsocketConn::receive(const char* expected) {
    wait("WebsocketRecv");
    if (feed_->messages.empty()) {
        std::string cause = std::string(name) + " ended (WebsocketShutdown) where its step expects WebsocketRecv";
        platform_.fail(cause.c_str());
    }
    websocket_message message = feed_->take();
    const std::vector<uint8_t>& bytes = message.bytes;
    test_debug("live: %s received %s message of %zu bytes%s%s", name,
               message.flags == websocket_recv_text ? "a text" : "a binary", bytes.size(), bytes.empty() ? "" : ": ",
               preview(bytes.data(), bytes.size()).c_str());
    // Recorded as it came, also when it differs: the recording shows what happened.
    record_message(bytes);
    if (expected) {
        size_t length = std::strlen(expected);
        if (length != bytes.size() || (length > 0 && std::memcmp(expected, bytes.data(), length) != 0)) {
            // As a data mismatch is shown: what came, then what the step states.
            test_hexdump(bytes.data(), static_cast<uint32_t>(bytes.size()));
            test_hexdump(expected, static_cast<uint32_t>(length));
            std::string cause = std::string(name) + " received other bytes than its WebsocketRecv step states: " +
                                std::to_string(bytes.size()) + " bytes came (" + preview(bytes.data(), bytes.size()) +
                                "), the step states " + std::to_string(length) + " (" +
                                preview(reinterpret_cast<const uint8_t*>(expected), length) + ")";
            platform_.fail(cause.c_str());
        }
    }
    user_->WebsocketRecv(bytes.data(), static_cast<uint32_t>(bytes.size()), message.flags);
}

void LiveWebsocketConn::record_message(const std::vector<uint8_t>& bytes) {
    session_step recorded = declared_step(false, name, WebsocketConn::declaration, "WebsocketRecv");
    if (statable_as_text(bytes)) add_attribute(recorded, "text", std::string(bytes.begin(), bytes.end()));
    platform_.record(recorded);
}

void LiveWebsocketConn::shut_down() {
    wait("WebsocketShutdown");
    if (!feed_->messages.empty()) {
        const websocket_message& next = feed_->messages.front();
        record_message(next.bytes);
        std::string cause = std::string(name) + " received a message of " + std::to_string(next.bytes.size()) +
                            " bytes (" + preview(next.bytes.data(), next.bytes.size()) +
                            ") where its step expects WebsocketShutdown";
        platform_.fail(cause.c_str());
    }
    platform_.record(declared_step(false, name, WebsocketConn::declaration, "WebsocketShutdown"));
    user_->WebsocketShutdown();
}
