// WebsocketConn: the double of one accepted server-side WebSocket connection,
// created by a listener double under the name that its accept event gives.
// The module's Bind is matched against a `chk` step; the messages and the end
// of the connection reach the bound user only when an `exe` step addressed to
// the connection asks for them. The module owns the connection and deletes
// it, which the script expects as <chk obj="test_watch"><_WEBSOCKET_CONN/></chk>.
#pragma once

#include <cstdint>

#include "engine/test_object.h"
#include "engine/vocabulary.h"
#include "interfaces/websocket_conn.h"

class WebsocketConn : public IWebsocketConn, public test_object {
public:
    // No user until the first Bind: the connection reports nothing before it.
    explicit WebsocketConn(const char* conn_name);
    // Expects <chk obj="test_watch"><_WEBSOCKET_CONN/></chk>, then leaves the registry.
    ~WebsocketConn() override;

    // Takes the new user first, then matches the call against the script.
    void Bind(UWebsocketConn* user) override;

    void execute(uint16_t step) override;

    static const object_vocabulary declaration;
    const object_vocabulary& vocabulary() const override { return declaration; }

private:
    UWebsocketConn* user_;
};
