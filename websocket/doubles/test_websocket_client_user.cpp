// The user double: its vocabulary, the client it creates, and the in-call
// rule. The texts and bytes its actions give the client are copies of the
// step's, since the client's own calls on other doubles consume further
// steps.
#include "websocket/doubles/test_websocket_client_user.h"

#include "engine/bounded.h"
#include "engine/test.h"
#include "websocket/doubles/client_services.h"
#include "websocket/websocket_client.h"

namespace {
const char* const user_names[] = {"WebsocketClientUser"};
}

const object_vocabulary TestWebsocketClientUser::declaration = described<TestWebsocketClientUser>(
    {"TestWebsocketClientUser", "client's user", listed(user_names), nullptr,
     "the WebSocket client's user: its exe steps call the client, its chk steps are the client's notifications, "
     "which must never arrive during one of its own calls"});

TestWebsocketClientUser::TestWebsocketClientUser(IIoMux* iomux, ISocketProvider* tcp, ISocketProvider* tls,
                                                 IDns* dns, client_service_source* source)
    : test_double("WebsocketClientUser") {
    UWebsocketClient* user = source ? source->user_seen_by_client(this) : this;
    IWebsocketClient* client = new WebsocketClient(iomux, user, tcp, tls, dns);
    client_ = source ? source->client_seen_by_user(client) : client;
}

void TestWebsocketClientUser::refuse_during_call(const char* notification) const {
    if (!in_call_) return;
    char message[120];
    format_into(message, sizeof message, "Callback %s occurred during function call to IWebsocketClient", notification);
    global_engine->fail(message);
}
