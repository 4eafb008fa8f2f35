// A connection of the store's live listener: Bind checked, the script's
// events waited for and compared with what really came, the watch check at
// its deletion.
#include "live/live_websocket_conn.h"

#include <cstring>

#include "check/checked_call.h"
#include "check/step_event.h"
#include "engine/bounded.h"
#include "engine/debug.h"
#include "engine/test.h"
#include "engine/test_watch.h"
#include "live/session_taps.h"
#include "msg_store/doubles/websocket_conn.h"
#include "server_platform/websocket_listener_core.h"
#include "testdata/data_language.h"
#include "testdata/decode_data.h"
#include "xml/xml_escapes.h"
#include "xml/xml_io.h"

namespace {

// The longest escaped text the recording puts in an attribute: the step must
// fit the script reader's buffer of 200000 bytes with room to spare.
constexpr size_t longest_recorded_text = 190000;

// A text attribute can state the bytes: UTF-8 without a zero byte or a
// control character other than tab, line feed and carriage return, and not
// so long escaped that the recorded step would not fit the reader's buffer.
bool statable_as_text(const std::vector<uint8_t>& bytes) {
    size_t escaped = 0;
    size_t i = 0;
    while (i < bytes.size()) {
        uint8_t b = bytes[i];
        if (b < 0x80) {
            if (b < 0x20 && b != '\t' && b != '\n' && b != '\r') return false;
            if (b == 0x7F) return false;
            // As the recording writes them (session_record.cpp): a tab as &#x9;.
            const char* entity = b == '\t' ? "&#x9;" : xml_attribute_entity(static_cast<char>(b));
            escaped += entity ? std::strlen(entity) : 1;
            ++i;
            continue;
        }
        size_t n = b >= 0xF8 ? 0 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 ? 2 : 0;
        if (n == 0 || i + n > bytes.size()) return false;
        for (size_t k = 1; k < n; ++k)
            if ((bytes[i + k] & 0xC0) != 0x80) return false;
        // No overlong form, no surrogate, nothing above U+10FFFF, and neither
        // U+FFFE nor U+FFFF, which XML does not allow in a document.
        uint8_t second = bytes[i + 1];
        if ((b == 0xE0 && second < 0xA0) || (b == 0xED && second >= 0xA0) || (b == 0xF0 && second < 0x90) ||
            (b == 0xF4 && second >= 0x90) || b > 0xF4)
            return false;
        if (b == 0xEF && second == 0xBF && bytes[i + 2] >= 0xBE) return false;
        escaped += n;
        i += n;
    }
    return escaped <= longest_recorded_text;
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

const char* kind_name(int32_t flags) { return flags == websocket_recv_text ? "text" : "binary"; }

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
        // What the step states goes before the wait: the document may change meanwhile.
        const char* kind = event.text("kind");
        std::string expected_kind = kind ? kind : "";
        std::vector<uint8_t> expected;
        bool stated = true;
        uint16_t data = event.data();
        if (data != xml_none) {
            uint8_t bytes[decoded_data_size];
            uint32_t length = decode_data(global_engine->document(), data, bytes);
            expected.assign(bytes, bytes + length);
        } else if (const char* text = event.text("text")) {
            expected.assign(text, text + std::strlen(text));
        } else {
            stated = false;
        }
        receive(stated ? &expected : nullptr, kind ? expected_kind.c_str() : nullptr);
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

void LiveWebsocketConn::receive(const std::vector<uint8_t>* expected, const char* kind) {
    wait("WebsocketRecv");
    if (feed_->messages.empty()) {
        std::string cause = std::string(name) + " ended (WebsocketShutdown) where its step expects WebsocketRecv";
        platform_.fail(cause.c_str());
    }
    websocket_message message = feed_->take();
    const std::vector<uint8_t>& bytes = message.bytes;
    test_debug("live: %s received a %s message of %zu bytes%s%s", name, kind_name(message.flags), bytes.size(),
               bytes.empty() ? "" : ": ", preview(bytes.data(), bytes.size()).c_str());
    // Recorded as it came, also when it differs: the recording shows what happened.
    record_message(message);
    if (expected && *expected != bytes) {
        // As a data mismatch is shown: what came, then what the step states.
        test_hexdump(bytes.data(), static_cast<uint32_t>(bytes.size()));
        test_hexdump(expected->data(), static_cast<uint32_t>(expected->size()));
        std::string cause = std::string(name) + " received other bytes than its WebsocketRecv step states: " +
                            std::to_string(bytes.size()) + " bytes came (" + preview(bytes.data(), bytes.size()) +
                            "), the step states " + std::to_string(expected->size()) + " (" +
                            preview(expected->data(), expected->size()) + ")";
        platform_.fail(cause.c_str());
    }
    // As the double reads kind: "text" is a text message, every other value a binary one.
    if (kind && (std::strcmp(kind, "text") == 0) != (message.flags == websocket_recv_text)) {
        std::string cause = std::string(name) + " received a " + kind_name(message.flags) + " message of " +
                            std::to_string(bytes.size()) + " bytes where its WebsocketRecv step states kind=\"" + kind +
                            "\"";
        platform_.fail(cause.c_str());
    }
    user_->WebsocketRecv(bytes.data(), static_cast<uint32_t>(bytes.size()), message.flags);
}

void LiveWebsocketConn::record_message(const websocket_message& message) {
    const std::vector<uint8_t>& bytes = message.bytes;
    session_step recorded = declared_step(false, name, WebsocketConn::declaration, "WebsocketRecv");
    if (statable_as_text(bytes)) {
        add_attribute(recorded, "text", std::string(bytes.begin(), bytes.end()));
        add_attribute(recorded, "kind", kind_name(message.flags));
    } else {
        add_attribute(recorded, "kind", kind_name(message.flags));
        declared_child(*recorded.declared, data_element.name);
        recorded.has_data = true;
        recorded.data = bytes.data();
        recorded.length = static_cast<uint32_t>(bytes.size() < decoded_data_size ? bytes.size() : decoded_data_size);
        if (bytes.size() > decoded_data_size) {
            char note[200];
            format_into(note, sizeof note,
                        "%s's message of %zu bytes is longer than a data element holds (%u bytes) and no attribute can "
                        "hold it: its replay delivers its first %u bytes only",
                        name, bytes.size(), static_cast<unsigned>(decoded_data_size),
                        static_cast<unsigned>(decoded_data_size));
            recorded.note = note;
            platform_.warn(note);
        }
    }
    platform_.record(recorded);
}

void LiveWebsocketConn::shut_down() {
    wait("WebsocketShutdown");
    if (!feed_->messages.empty()) {
        const websocket_message& next = feed_->messages.front();
        record_message(next);
        std::string cause = std::string(name) + " received a message of " + std::to_string(next.bytes.size()) +
                            " bytes (" + preview(next.bytes.data(), next.bytes.size()) +
                            ") where its step expects WebsocketShutdown";
        platform_.fail(cause.c_str());
    }
    platform_.record(declared_step(false, name, WebsocketConn::declaration, "WebsocketShutdown"));
    user_->WebsocketShutdown();
}
