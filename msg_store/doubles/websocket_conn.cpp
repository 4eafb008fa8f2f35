// The connection double: the check of Bind and the delivery of the
// WebsocketRecv and WebsocketShutdown events. The user may delete the
// connection while it handles an event (the message store does so on
// WebsocketShutdown), so an event reads everything first and calls the user last.
#include "msg_store/doubles/websocket_conn.h"

#include <cstring>

#include "check/checked_call.h"
#include "check/step_event.h"
#include "engine/test.h"
#include "engine/test_watch.h"

namespace {

const vocabulary_attribute recv_attributes[] = {
    {"text", value_form::text,
     "the message: its characters as the parser left them (references decoded; no zero byte); without it none"},
};
const vocabulary_element conn_calls[] = {
    {"Bind", "the store binds the connection during its accept event"},
};
const vocabulary_element conn_events[] = {
    {"WebsocketRecv", "delivers the message text to the bound user", listed(recv_attributes)},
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
        // The attribute's text as the parser left it, up to its zero byte.
        const char* text = event.text("text");
        uint32_t length = text ? static_cast<uint32_t>(std::strlen(text)) : 0;
        user_->WebsocketRecv(text, length, 0);
    } else if (event.is("WebsocketShutdown")) {
        user_->WebsocketShutdown();
    }
    // Nothing of this object may be touched from here on: the user may have
    // deleted it.
}
