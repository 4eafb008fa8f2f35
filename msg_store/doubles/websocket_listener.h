// WebsocketListener: the double of the WebSocket listener that the message
// store obtains from IWebsocketListener::Create. Nothing listens: a client
// connecting is an `exe` step addressed to the listener with the event
// WebsocketListenerAccept, which creates the connection double named by the
// step and hands it to the listener's user.
//
// WebsocketListenerFactory: the factory IWebsocketListener::Create, which
// takes its expected call from a `chk` step addressed to
// "IWebsocketListener" (no object of that name exists); without that step
// it returns null and the run goes on.
#pragma once

#include "check/test_double.h"
#include "interfaces/websocket_listener.h"

MODULETEST_OPERATIONS(WebsocketListenerFactory, Create);

class WebsocketListenerFactory : public factory_double<WebsocketListenerFactory> {
public:
    static const object_vocabulary declaration;
    // The listener the accepted step names, for `user`: the double, or the
    // one of the services the driver was handed.
    static IWebsocketListener* create(const char* name, UWebsocketListener* user, void* context);

    // Without a Create step the module simply has no listener: no message,
    // no failure. A listener without a name could also never leave the registry.
    MODULETEST_FUNCTION(Create, IWebsocketListener*(UWebsocketListener*, void*),
                        "the message store asks for its listener: the listener double ret is created (without this "
                        "step the store silently has none)",
                        any, any,
                        returns(object_name("ret", "the name of the new listener double").needed_for("listener")),
                        optional_step, then(&WebsocketListenerFactory::create));
};

class WebsocketListener : public test_double<WebsocketListener, IWebsocketListener> {
public:
    WebsocketListener(const char* listener_name, UWebsocketListener* user)
        : test_double(listener_name), user_(user) {}
    // Expects <chk obj="test_watch"><_WEBSOCKET_LISTENER/></chk>; the message
    // store never deletes its listener, so no run of this system reaches it.
    ~WebsocketListener() override;

    static const object_vocabulary declaration;
    // The calls of the factory (Create), which takes them under the
    // interface's name without being an object.
    static constexpr const object_vocabulary& factory = WebsocketListenerFactory::declaration;

private:
    void accept(const char* conn_name);

    UWebsocketListener* user_;

public:
    static constexpr auto events = event_table(event(
        "WebsocketListenerAccept",
        "a client connects: the connection double conn is created and handed to the store, which binds it",
        object_name("conn", "the name of the new connection double").needed_for("connection"),
        &WebsocketListener::accept));
};
