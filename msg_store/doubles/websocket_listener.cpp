// The listener double and the listener factory: the expected Create call and
// the WebsocketListenerAccept event.
#include "msg_store/doubles/websocket_listener.h"

#include "check/checked_call.h"
#include "engine/bounded.h"
#include "engine/check.h"
#include "engine/test.h"
#include "msg_store/doubles/websocket_conn.h"

IWebsocketListener* IWebsocketListener::Create(UWebsocketListener* user, void* context) {
    (void)context;
    // Without a Create step the module simply has no listener: no message,
    // no failure.
    checked_call call("IWebsocketListener", "Create");
    if (!call.found()) return nullptr;
    const char* listener_name = call.attribute("ret");
    if (!listener_name) {
        // An object without a name could never be reached by a step, and its
        // removal from the registry would fail: refuse the step.
        global_engine->fail("Create for IWebsocketListener without ret: the listener needs a name");
    }
    return new WebsocketListener(listener_name, user);
}

WebsocketListener::WebsocketListener(const char* listener_name, UWebsocketListener* user)
    : test_object(listener_name), user_(user) {}

WebsocketListener::~WebsocketListener() { watch_check("_WEBSOCKET_LISTENER"); }

void WebsocketListener::execute(uint16_t step) {
    uint16_t event = event_element(step);
    if (!has_tag(event, "WebsocketListenerAccept")) return;
    const char* conn_name = global_engine->document().attribute(event, "conn");
    if (!conn_name) {
        char cause[128];
        format_into(cause, sizeof cause, "WebsocketListenerAccept on %s without conn: the connection needs a name", name);
        global_engine->fail(cause);
    }
    // The connection is created, and its name read, before the user runs:
    // the user's reaction consumes the following steps.
    WebsocketConn* conn = new WebsocketConn(conn_name);
    // The user owns the connection from here on and deletes it.
    user_->WebsocketListenerAccept(conn);
}
