// client_platform: where the client driver's `start` takes the client's
// services from. In a normal run none is installed and `start` creates the
// doubles. A live run installs the real platform, which may also stand
// between the client and its user to watch both directions (the recording
// of a live session); the user double and the client do not notice.
#pragma once

#include "interfaces/dns.h"
#include "interfaces/iomux.h"
#include "interfaces/socket_provider.h"
#include "interfaces/websocket_client.h"

struct client_services {
    IIoMux* iomux;
    ISocketProvider* tcp;
    ISocketProvider* tls;
    IDns* dns;
};

class client_platform {
public:
    // The services for one `start`; they live to the end of the process.
    virtual client_services create_services() = 0;
    // The user as the client sees it, and the client as the user sees it.
    virtual UWebsocketClient* user_seen_by_client(UWebsocketClient* user) { return user; }
    virtual IWebsocketClient* client_seen_by_user(IWebsocketClient* client) { return client; }

protected:
    ~client_platform() = default;
};

// Installs the platform that every later `start` uses (null: the doubles).
void install_client_platform(client_platform* platform);
