// The client driver's `start`. The objects it creates live to the end of the
// process and are never deleted: their names are fixed, so a second `start`
// (or one after the message-store driver's) ends the run through the
// registry's duplicate-name assertion. Services handed to the driver take the
// place of the doubles.
#include "websocket/doubles/test_websocket_client.h"

#include "doubles/test_iomux.h"
#include "websocket/doubles/client_services.h"
#include "websocket/doubles/test_dns.h"
#include "websocket/doubles/test_random.h"
#include "websocket/doubles/test_socket_provider.h"
#include "websocket/doubles/test_websocket_client_user.h"

namespace {
const char* const driver_names[] = {"TestWebsocketClient"};
const object_vocabulary* const driver_creates[] = {&test_iomux::declaration, &TestSocketProvider::declaration,
                                                   &TestDns::declaration, &TestWebsocketClientUser::declaration};
}  // namespace

const object_vocabulary TestWebsocketClient::declaration = described<TestWebsocketClient>(
    {"TestWebsocketClient", "client driver", listed(driver_names), nullptr,
     "the WebSocket client's driver: start builds the client and its doubles", listed(driver_creates)});

void TestWebsocketClient::start() {
    if (services_) {
        client_services given = services_->create_services();
        set_random_source(given.random);
        new TestWebsocketClientUser(given.iomux, given.tcp, given.tls, given.dns, services_);
        return;
    }
    // The creation order is the order of the log's objects list.
    test_iomux* iomux = new test_iomux();
    TestSocketProvider* tcp = new TestSocketProvider("TcpSocketProvider");
    TestSocketProvider* tls = new TestSocketProvider("TlsSocketProvider");
    TestDns* dns = new TestDns("Dns");
    new TestWebsocketClientUser(iomux, tcp, tls, dns);
}
