// WebsocketListener: the double of the WebSocket listener that the message
// store obtains from IWebsocketListener::Create. Nothing listens: a client
// connecting is an `exe` step addressed to the listener with the event
// WebsocketListenerAccept, which creates the connection double named by the
// step and hands it to the listener's user.
//
// The factory IWebsocketListener::Create takes its expected call from a
// `chk` step addressed to "IWebsocketListener" (no object of that name
// exists); without that step it returns null and the run goes on.
#pragma once

#include <cstdint>

#include "engine/test_object.h"
#include "engine/vocabulary.h"
#include "interfaces/websocket_listener.h"

class WebsocketListener : public IWebsocketListener, public test_object {
public:
    WebsocketListener(const char* listener_name, UWebsocketListener* user);
    // Expects <chk obj="test_watch"><_WEBSOCKET_LISTENER/></chk>; the message
    // store never deletes its listener, so no run of this system reaches it.
    ~WebsocketListener() override;

    void execute(uint16_t step) override;

    static const object_vocabulary declaration;
    // The calls of the factory (Create), which takes them under the
    // interface's name without being an object.
    static const object_vocabulary factory;
    const object_vocabulary& vocabulary() const override { return declaration; }

private:
    UWebsocketListener* user_;
};
