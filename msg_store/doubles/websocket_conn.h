// WebsocketConn: the double of one accepted server-side WebSocket connection,
// created by a listener double under the name that its accept event gives.
// The module's Bind is matched against a `chk` step; the messages and the end
// of the connection reach the bound user only when an `exe` step addressed to
// the connection asks for them. The module owns the connection and deletes
// it, which the script expects as <chk obj="test_watch"><_WEBSOCKET_CONN/></chk>.
//
// A message is the characters of `text`, or the bytes of a `data` child,
// which can state what no attribute holds (a zero byte, bytes that are no
// UTF-8); `kind` gives the third argument of WebsocketRecv, as a real
// listener passes it: 1 for a text message, 0 for a binary one.
#pragma once

#include <cstdint>

#include "check/test_double.h"
#include "interfaces/websocket_conn.h"

MODULETEST_OPERATIONS(WebsocketConn, Bind);

class WebsocketConn : public test_double<WebsocketConn, IWebsocketConn> {
public:
    // No user until the first Bind: the connection reports nothing before it.
    explicit WebsocketConn(const char* conn_name) : test_double(conn_name) {}
    // Expects <chk obj="test_watch"><_WEBSOCKET_CONN/></chk>, then leaves the registry.
    ~WebsocketConn() override;

    void execute(uint16_t step) override {
        // Without a user the connection does not even look at the step.
        if (user_) execute_event(step);
        // Nothing of this object may be touched from here on: the user may
        // have deleted it.
    }

    static const object_vocabulary declaration;

private:
    // The user is replaced whether the check succeeds or not.
    void bind(UWebsocketConn* user) { user_ = user; }
    void receive(const char* text, const char* kind, const data_bytes& data);
    void shut_down() { user_->WebsocketShutdown(); }

    UWebsocketConn* user_ = nullptr;

public:
    MODULETEST_CALL(Bind, "the store binds the connection during its accept event", any, before(&WebsocketConn::bind));

    static constexpr auto events = event_table(
        event("WebsocketRecv",
              "delivers the message to the bound user: the bytes of its data child (at most 8192), else the "
              "characters of text",
              text("text", "the message: its characters as the parser left them (references decoded; no zero byte); "
                           "not read with a data child; with neither, none"),
              text("kind",
                   "the third argument of WebsocketRecv, as a real listener gives it: text 1 (a text message), binary "
                   "or none 0 (a binary one)",
                   "text binary"),
              data(), &WebsocketConn::receive),
        event("WebsocketShutdown", "the connection ends: the store deletes it (then expect test_watch _WEBSOCKET_CONN)",
              &WebsocketConn::shut_down));
};
