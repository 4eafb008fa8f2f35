// client_services: what the client driver's `start` hands the WebSocket
// client. A driver that is handed a source of services (TestWebsocketClient::
// hand_services) takes them from there: a real platform, say, which may also
// stand between the client and its user to watch both directions; without
// one, `start` creates the doubles. Neither the user double nor the client
// notices which.
#pragma once

#include <cstdint>

#include "interfaces/dns.h"
#include "interfaces/iomux.h"
#include "interfaces/socket_provider.h"
#include "interfaces/websocket_client.h"

struct client_services {
    IIoMux* iomux;
    ISocketProvider* tcp;
    ISocketProvider* tls;
    IDns* dns;
    // Where GetRandom takes its values from (null: the script's IRandom steps).
    uint32_t (*random)();
};

class client_service_source {
public:
    // The services for one `start`; they live to the end of the process.
    virtual client_services create_services() = 0;
    // The user as the client sees it, and the client as the user sees it.
    virtual UWebsocketClient* user_seen_by_client(UWebsocketClient* user) { return user; }
    virtual IWebsocketClient* client_seen_by_user(IWebsocketClient* client) { return client; }

protected:
    ~client_service_source() = default;
};
