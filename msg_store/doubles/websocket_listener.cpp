// The listener double and the listener factory: the expected Create call and
// the WebsocketListenerAccept event.
#include "msg_store/doubles/websocket_listener.h"

#include "check/checked_call.h"
#include "check/step_event.h"
#include "engine/test_watch.h"
#include "msg_store/doubles/store_services.h"
#include "msg_store/doubles/websocket_conn.h"

namespace {

const char* const factory_names[] = {"IWebsocketListener"};
const vocabulary_attribute create_attributes[] = {
    {"ret", value_form::name, "the name of the new listener double", nullptr, true},
};
const vocabulary_element factory_calls[] = {
    {"Create", "the message store asks for its listener: the listener double ret is created (without this step "
               "the store silently has none)",
     listed(create_attributes)},
};
const object_vocabulary* const factory_creates[] = {&WebsocketListener::declaration};

const vocabulary_attribute accept_attributes[] = {
    {"conn", value_form::name, "the name of the new connection double", nullptr, true},
};
const vocabulary_element listener_events[] = {
    {"WebsocketListenerAccept",
     "a client connects: the connection double conn is created and handed to the store, which binds it",
     listed(accept_attributes)},
};
const object_vocabulary* const listener_creates[] = {&WebsocketConn::declaration};

}  // namespace

const object_vocabulary WebsocketListener::factory = {
    "IWebsocketListener", "listener factory", listed(factory_names), nullptr,
    "the factory of the WebSocket listener (no object: it takes its expected call under this name)", {},
    listed(factory_calls), listed(factory_creates), true};

const object_vocabulary WebsocketListener::declaration = {
    "WebsocketListener", "listener", {}, "the ret of its Create step",
    "the WebSocket listener of the message store: a client connecting is an exe step", listed(listener_events),
    {}, listed(listener_creates)};

IWebsocketListener* IWebsocketListener::Create(UWebsocketListener* user, void* context) {
    (void)context;
    // Without a Create step the module simply has no listener: no message,
    // no failure.
    checked_call call("IWebsocketListener", WebsocketListener::factory, "Create");
    call.result("ret");
    if (!call.found()) return nullptr;
    // A listener without a name could also never leave the registry.
    const char* name = call.name_for("ret", "listener");
    if (store_service_source* source = store_service_source::of_start) return source->create_listener(name, user);
    return new WebsocketListener(name, user);
}

WebsocketListener::WebsocketListener(const char* listener_name, UWebsocketListener* user)
    : test_object(listener_name), user_(user) {}

WebsocketListener::~WebsocketListener() { watch_check("_WEBSOCKET_LISTENER"); }

void WebsocketListener::execute(uint16_t step) {
    step_event event(*this, step);
    if (!event.is("WebsocketListenerAccept")) return;
    // The connection is created, and its name read, before the user runs:
    // the user's reaction consumes the following steps.
    WebsocketConn* conn = new WebsocketConn(event.name_for("conn", "connection"));
    // The user owns the connection from here on and deletes it.
    user_->WebsocketListenerAccept(conn);
}
