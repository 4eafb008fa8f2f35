// TestWebsocketClientUser: the double of the WebSocket client's user, object
// "WebsocketClientUser". Its `exe` steps call the client's operations; every
// notification the client sends back is matched against a `chk` step. It also
// holds the client to its contract: no notification may arrive while the user
// is itself calling into the client.
#pragma once

#include <cstdint>

#include "check/test_double.h"
#include "interfaces/dns.h"
#include "interfaces/iomux.h"
#include "interfaces/socket.h"
#include "interfaces/socket_provider.h"
#include "interfaces/websocket_client.h"

class client_service_source;

MODULETEST_OPERATIONS(TestWebsocketClientUser, WebsocketConnectComplete, WebsocketCloseComplete, WebsocketSendResult,
                      WebsocketRecvResult);

class TestWebsocketClientUser : public test_double<TestWebsocketClientUser, UWebsocketClient> {
public:
    // Creates the client with the given services and itself as its user
    // (seen through `source`, when the services came from one).
    TestWebsocketClientUser(IIoMux* iomux, ISocketProvider* tcp, ISocketProvider* tls, IDns* dns,
                            client_service_source* source = nullptr);
    // Only leaves the registry; the client is left alone. Nothing runs it during a run.
    ~TestWebsocketClientUser() override = default;

    // Connect, Close, Send, Recv: calls the client; other steps change nothing.
    void execute(uint16_t step) override {
        in_call_ = true;
        execute_event(step);
        in_call_ = false;
    }

    static const object_vocabulary declaration;

    static constexpr uint32_t receive_buffer_size = 8192;

private:
    // Ends the run when a notification arrives from inside a call into the client.
    void refuse_during_call(const char* notification) const;

    void connect(const char* uri) { client_->Connect(uri); }
    void close() { client_->Close(); }
    void send(bool text, const data_bytes& data) {
        if (data.given) client_->Send(data.bytes, data.length, text);
    }
    void receive() { client_->Recv(receive_buffer_, receive_buffer_size); }

    // Created here and kept to the end of the process; never deleted, since the
    // double's own destruction must not tear down a client (and its socket).
    IWebsocketClient* client_ = nullptr;
    uint8_t receive_buffer_[receive_buffer_size] = {};
    // True exactly while execute() calls into the client.
    bool in_call_ = false;

public:
    MODULETEST_CALL(WebsocketConnectComplete, "the connection is open", any,
                    before(&TestWebsocketClientUser::refuse_during_call));
    MODULETEST_CALL(WebsocketCloseComplete, "the connection has ended", any,
                    number("reason", "must equal the reason: 0 normal, 1 connect failed, 2 bad URI, 3 message too "
                                     "long, 4 protocol error, 5 connection lost (0 when absent)"),
                    before(&TestWebsocketClientUser::refuse_during_call));
    MODULETEST_CALL(WebsocketSendResult, "a Send has completed", any,
                    before(&TestWebsocketClientUser::refuse_during_call));
    // The message is compared without regard to its text flag.
    MODULETEST_CALL(WebsocketRecvResult,
                    "a message arrived; its bytes must equal the data (the text flag is not compared; without data "
                    "nothing matches)",
                    any, data(), any, before(&TestWebsocketClientUser::refuse_during_call));

    static constexpr auto events = event_table(
        event("Connect", "calls Connect(uri) on the client", text("uri", "the URI to connect to (none when absent)"),
              &TestWebsocketClientUser::connect),
        event("Close", "calls Close() on the client", &TestWebsocketClientUser::close),
        event("Send", "calls Send with the bytes of the data; without data no call is made",
              flag("text", "a text message; a binary one when absent or false"), data(),
              &TestWebsocketClientUser::send),
        event("Recv", "calls Recv with the user's 8192-byte buffer", &TestWebsocketClientUser::receive));
};
