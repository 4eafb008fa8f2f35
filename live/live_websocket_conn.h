// LiveWebsocketConn: one connection of the store's live listener, under the
// name of the accept step that took it. Bind is checked against the script
// as the double's is, and the store becomes the user of what the connection
// brings. A WebsocketRecv step waits for the next message and compares its
// bytes with the step's `text` (a step without `text` takes any message); a
// WebsocketShutdown step waits for the connection's end; what comes instead
// ends the run with what came. Deleting the connection is the watch check
// _WEBSOCKET_CONN, then the real connection ends.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/test_object.h"
#include "engine/vocabulary.h"
#include "interfaces/websocket_conn.h"
#include "live/store_live_context.h"
#include "live/websocket_feed.h"

class LiveWebsocketConn final : public IWebsocketConn, public test_object {
public:
    // Takes over `feed` and with it the real connection.
    LiveWebsocketConn(const char* conn_name, store_live_context& platform, websocket_feed* feed);
    ~LiveWebsocketConn() override;

    void Bind(UWebsocketConn* user) override;
    void execute(uint16_t step) override;
    const object_vocabulary& vocabulary() const override;

private:
    void receive(const char* expected);
    // The message as a WebsocketRecv step of the recording (with its bytes
    // as `text` when a text attribute can hold them).
    void record_message(const std::vector<uint8_t>& bytes);
    void shut_down();
    void wait(const char* event);

    store_live_context& platform_;
    std::unique_ptr<websocket_feed> feed_;
    UWebsocketConn* user_ = nullptr;
};
