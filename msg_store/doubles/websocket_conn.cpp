// The connection double: the check of Bind and the delivery of the
// WebsocketRecv and WebsocketShutdown events. The user may delete the
// connection while it handles an event (the message store does so on
// WebsocketShutdown), so an event reads everything first and calls the user last.
#include "msg_store/doubles/websocket_conn.h"

#include <cstring>

#include "check/checked_call.h"
#include "engine/check.h"
#include "engine/test.h"

WebsocketConn::WebsocketConn(const char* conn_name) : test_object(conn_name), user_(nullptr) {}

WebsocketConn::~WebsocketConn() { watch_check("_WEBSOCKET_CONN"); }

void WebsocketConn::Bind(UWebsocketConn* user) {
    // The user is replaced whether the check succeeds or not.
    user_ = user;
    checked_call(name, "Bind").verify();
}

void WebsocketConn::execute(uint16_t step) {
    // Without a user the connection does not even look at the step.
    if (!user_) return;
    uint16_t event = event_element(step);
    if (has_tag(event, "WebsocketRecv")) {
        // The attribute's text as the parser left it, up to its zero byte.
        const char* text = global_engine->document().attribute(event, "text");
        uint32_t length = text ? static_cast<uint32_t>(std::strlen(text)) : 0;
        user_->WebsocketRecv(text, length, 0);
    } else if (has_tag(event, "WebsocketShutdown")) {
        user_->WebsocketShutdown();
    }
    // Nothing of this object may be touched from here on: the user may have
    // deleted it.
}
