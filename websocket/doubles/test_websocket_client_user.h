// TestWebsocketClientUser: the double of the WebSocket client's user, object
// "WebsocketClientUser". Its `exe` steps call the client's operations; every
// notification the client sends back is matched against a `chk` step. It also
// holds the client to its contract: no notification may arrive while the user
// is itself calling into the client.
#pragma once

#include <cstdint>

#include "engine/test_object.h"
#include "engine/vocabulary.h"
#include "interfaces/dns.h"
#include "interfaces/iomux.h"
#include "interfaces/socket.h"
#include "interfaces/socket_provider.h"
#include "interfaces/websocket_client.h"

class client_service_source;

class TestWebsocketClientUser : public UWebsocketClient, public test_object {
public:
    // Creates the client with the given services and itself as its user
    // (seen through `source`, when the services came from one).
    TestWebsocketClientUser(IIoMux* iomux, ISocketProvider* tcp, ISocketProvider* tls, IDns* dns,
                            client_service_source* source = nullptr);
    // Only leaves the registry; the client is left alone. Nothing runs it during a run.
    ~TestWebsocketClientUser() override;

    void WebsocketConnectComplete(IWebsocketClient* client) override;
    void WebsocketCloseComplete(IWebsocketClient* client, uint32_t reason) override;
    void WebsocketSendResult(IWebsocketClient* client) override;
    void WebsocketRecvResult(IWebsocketClient* client, void* data, uint32_t len, bool text) override;

    // Connect, Close, Send, Recv: calls the client; other steps change nothing.
    void execute(uint16_t step) override;

    static const object_vocabulary declaration;
    const object_vocabulary& vocabulary() const override { return declaration; }

    static constexpr uint32_t receive_buffer_size = 8192;

private:
    // Ends the run when a notification arrives from inside a call into the client.
    void refuse_during_call(const char* message) const;

    // Created here and kept to the end of the process; never deleted, since the
    // double's own destruction must not tear down a client (and its socket).
    IWebsocketClient* client_;
    uint8_t receive_buffer_[receive_buffer_size];
    // True exactly while execute() calls into the client.
    bool in_call_;
};
