// The listener double and the listener factory: their vocabularies, the
// listener the accepted Create step names and the connection its
// WebsocketListenerAccept event creates.
#include "msg_store/doubles/websocket_listener.h"

#include "engine/test_watch.h"
#include "msg_store/doubles/store_services.h"
#include "msg_store/doubles/websocket_conn.h"

namespace {
const char* const factory_names[] = {"IWebsocketListener"};
const object_vocabulary* const factory_creates[] = {&WebsocketListener::declaration};
const object_vocabulary* const listener_creates[] = {&WebsocketConn::declaration};
}  // namespace

const object_vocabulary WebsocketListenerFactory::declaration = described<WebsocketListenerFactory>(
    {"IWebsocketListener", "listener factory", listed(factory_names), nullptr,
     "the factory of the WebSocket listener (no object: it takes its expected call under this name)",
     listed(factory_creates), true});

const object_vocabulary WebsocketListener::declaration = described<WebsocketListener>(
    {"WebsocketListener", "listener", {}, "the ret of its Create step",
     "the WebSocket listener of the message store: a client connecting is an exe step", listed(listener_creates)});

IWebsocketListener* IWebsocketListener::Create(UWebsocketListener* user, void* context) {
    return WebsocketListenerFactory::Create(user, context);
}

IWebsocketListener* WebsocketListenerFactory::create(const char* name, UWebsocketListener* user, void*) {
    if (store_service_source* source = store_service_source::of_start) return source->create_listener(name, user);
    return new WebsocketListener(name, user);
}

WebsocketListener::~WebsocketListener() { watch_check("_WEBSOCKET_LISTENER"); }

void WebsocketListener::accept(const char* conn_name) {
    // The connection is created before the user runs: the user's reaction
    // consumes the following steps. The user owns it from here on and
    // deletes it.
    user_->WebsocketListenerAccept(new WebsocketConn(conn_name));
}
