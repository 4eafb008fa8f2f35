// LiveWebsocketListener: the store's listener in a live run, under the name
// of its Create step. It owns the real listener and is its user: every
// connection the real listener accepts is kept, with a feed of its own, until
// the script's WebsocketListenerAccept step takes the oldest one under the
// step's name and hands it to the store as a LiveWebsocketConn.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>

#include "engine/test_object.h"
#include "engine/vocabulary.h"
#include "interfaces/websocket_listener.h"
#include "live/store_live_context.h"
#include "server_platform/posix_websocket_listener.h"

class websocket_feed;

class LiveWebsocketListener final : public IWebsocketListener, public test_object, private UWebsocketListener {
public:
    // Listens at once; a listener that cannot ends the run with the reason.
    LiveWebsocketListener(const char* listener_name, UWebsocketListener* user, store_live_context& platform,
                          const websocket_listener_options& options);
    // As the double's: expects <chk obj="test_watch"><_WEBSOCKET_LISTENER/></chk>.
    ~LiveWebsocketListener() override;

    void execute(uint16_t step) override;
    const object_vocabulary& vocabulary() const override;

private:
    void WebsocketListenerAccept(IWebsocketConn* conn) override;

    UWebsocketListener* user_;
    store_live_context& platform_;
    std::unique_ptr<PosixWebsocketListener> real_;
    std::deque<websocket_feed*> accepted_;  // owned until the script takes them
    int accepted_count_ = 0;
};
