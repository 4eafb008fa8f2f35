// LiveWebsocketConn: one connection of the store's live listener, under the
// name of the accept step that took it. Bind is checked against the script
// as the double's is, and the store becomes the user of what the connection
// brings. A WebsocketRecv step waits for the next message and compares its
// bytes with those of the step's `data` child or `text` (a step with neither
// takes any message), and its kind with the step's `kind` (text or binary;
// without it any kind); a WebsocketShutdown step waits for the connection's
// end; what comes instead ends the run with what came. Deleting the
// connection is the watch check _WEBSOCKET_CONN, then the real connection
// ends.
//
// The recording states each message so that its replay against the double
// delivers the same bytes and kind: as `text` when an attribute can hold
// them, else in a `data` child. A message longer than a data element holds
// (8192 bytes) that no attribute can hold cannot be replayed whole: the
// recording states its first 8192 bytes, says so in a comment, and the run
// says so on standard error and in the log.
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
    // `expected` null: any bytes; `kind` null: any kind.
    void receive(const std::vector<uint8_t>* expected, const char* kind);
    // The message as a WebsocketRecv step of the recording.
    void record_message(const websocket_message& message);
    void shut_down();
    void wait(const char* event);

    store_live_context& platform_;
    std::unique_ptr<websocket_feed> feed_;
    UWebsocketConn* user_ = nullptr;
};
