// The connection double: the check of Bind and the delivery of the
// WebsocketRecv and WebsocketShutdown events. The user may delete the
// connection while it handles an event (the message store does so on
// WebsocketShutdown), so an event reads everything first and calls the user last.
//
// A message is the characters of `text`, or the bytes of a `data` child,
// which can state what no attribute holds (a zero byte, bytes that are no
// UTF-8); `kind` gives the third argument of WebsocketRecv, as a real
// listener passes it: 1 for a text message, 0 for a binary one.
#include "msg_store/doubles/websocket_conn.h"

#include <cstring>

#include "check/checked_call.h"
#include "check/step_event.h"
#include "engine/test.h"
#include "engine/test_watch.h"
#include "testdata/data_language.h"
#include "testdata/decode_data.h"
#include "xml/xml_io.h"

namespace {

const vocabulary_attribute recv_attributes[] = {
    {"text", value_form::text,
     "the message: its characters as the parser left them (references decoded; no zero byte); not read with a "
     "data child; with neither, none"},
    {"kind", value_form::text,
     "the third argument of WebsocketRecv, as a real listener gives it: text 1 (a text message), binary or none 0 "
     "(a binary one)",
     "text binary"},
};
const vocabulary_element* const recv_children[] = {&data_element};
const vocabulary_element conn_calls[] = {
    {"Bind", "the store binds the connection during its accept event"},
};
const vocabulary_element conn_events[] = {
    {"WebsocketRecv",
     "delivers the message to the bound user: the bytes of its data child (at most 8192), else the characters of "
     "text",
     listed(recv_attributes), listed(recv_children)},
    {"WebsocketShutdown", "the connection ends: the store deletes it (then expect test_watch _WEBSOCKET_CONN)"},
};

}  // namespace

const object_vocabulary WebsocketConn::declaration = {
    "WebsocketConn", "connection", {}, "the conn of its WebsocketListenerAccept event",
    "one accepted WebSocket connection of the message store; before its Bind it ignores every step",
    listed(conn_events), listed(conn_calls)};

WebsocketConn::WebsocketConn(const char* conn_name) : test_object(conn_name), user_(nullptr) {}

WebsocketConn::~WebsocketConn() { watch_check("_WEBSOCKET_CONN"); }

void WebsocketConn::Bind(UWebsocketConn* user) {
    // The user is replaced whether the check succeeds or not.
    user_ = user;
    checked_call(*this, "Bind").verify();
}

void WebsocketConn::execute(uint16_t step) {
    // Without a user the connection does not even look at the step.
    if (!user_) return;
    step_event event(*this, step);
    if (event.is("WebsocketRecv")) {
        const char* kind = event.text("kind");
        int32_t flags = kind && std::strcmp(kind, "text") == 0 ? 1 : 0;
        uint16_t data = event.data();
        if (data != xml_none) {
            uint8_t bytes[decoded_data_size];
            uint32_t length = decode_data(global_engine->document(), data, bytes);
            user_->WebsocketRecv(bytes, length, flags);
            return;
        }
        // The attribute's text as the parser left it, up to its zero byte.
        const char* text = event.text("text");
        uint32_t length = text ? static_cast<uint32_t>(std::strlen(text)) : 0;
        user_->WebsocketRecv(text, length, flags);
    } else if (event.is("WebsocketShutdown")) {
        user_->WebsocketShutdown();
    }
    // Nothing of this object may be touched from here on: the user may have
    // deleted it.
}
