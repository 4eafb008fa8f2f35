// The listener double and the listener factory: the expected Create call and
// the WebsocketListenerAccept event.
#include "msg_store/doubles/websocket_listener.h"

#include "check/checked_call.h"
#include "engine/check.h"
#include "msg_store/doubles/websocket_conn.h"

IWebsocketListener* IWebsocketListener::Create(UWebsocketListener* user, void* context) {
    (void)context;
    // Without a Create step the module simply has no listener: no message,
    // no failure.
    checked_call call("IWebsocketListener", "Create");
    if (!call.found()) return nullptr;
    // A listener without a name could also never leave the registry.
    return new WebsocketListener(call.name_for("ret", "listener"), user);
}

WebsocketListener::WebsocketListener(const char* listener_name, UWebsocketListener* user)
    : test_object(listener_name), user_(user) {}

WebsocketListener::~WebsocketListener() { watch_check("_WEBSOCKET_LISTENER"); }

void WebsocketListener::execute(uint16_t step) {
    uint16_t event = event_element(step);
    if (!has_tag(event, "WebsocketListenerAccept")) return;
    // The connection is created, and its name read, before the user runs:
    // the user's reaction consumes the following steps.
    WebsocketConn* conn = new WebsocketConn(event_name_for(event, name, "conn", "connection"));
    // The user owns the connection from here on and deletes it.
    user_->WebsocketListenerAccept(conn);
}
