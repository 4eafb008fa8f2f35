// The client driver's `start`. The objects it creates live to the end of the
// process and are never deleted: their names are fixed, so a second `start`
// (or one after the message-store driver's) ends the run through the
// registry's duplicate-name assertion. A live run installs a platform whose
// real services take the place of the doubles.
#include "websocket/doubles/test_websocket_client.h"

#include "check/checked_call.h"
#include "check/step_event.h"
#include "doubles/test_iomux.h"
#include "websocket/doubles/client_platform.h"
#include "websocket/doubles/test_dns.h"
#include "websocket/doubles/test_socket_provider.h"
#include "websocket/doubles/test_websocket_client_user.h"

namespace {

client_platform* installed_platform = nullptr;

const char* const driver_names[] = {"TestWebsocketClient"};

const vocabulary_element driver_events[] = {
    {"start", "creates iomux, TcpSocketProvider, TlsSocketProvider, Dns and WebsocketClientUser, in this order; the "
              "user creates the client. Only one start per run"},
};

const object_vocabulary* const driver_creates[] = {&test_iomux::declaration, &TestSocketProvider::declaration,
                                                   &TestDns::declaration, &TestWebsocketClientUser::declaration};

}  // namespace

const object_vocabulary TestWebsocketClient::declaration = {
    "TestWebsocketClient", "client driver", listed(driver_names), nullptr,
    "the WebSocket client's driver: start builds the client and its doubles", listed(driver_events), {},
    listed(driver_creates)};

void install_client_platform(client_platform* platform) { installed_platform = platform; }

TestWebsocketClient::TestWebsocketClient() : test_object("TestWebsocketClient") {}

void TestWebsocketClient::execute(uint16_t step) {
    if (!step_event(*this, step).is("start")) return;
    if (installed_platform) {
        client_services real = installed_platform->create_services();
        new TestWebsocketClientUser(real.iomux, real.tcp, real.tls, real.dns, installed_platform);
        return;
    }
    // The creation order is the order of the log's objects list.
    test_iomux* iomux = new test_iomux();
    TestSocketProvider* tcp = new TestSocketProvider("TcpSocketProvider");
    TestSocketProvider* tls = new TestSocketProvider("TlsSocketProvider");
    TestDns* dns = new TestDns("Dns");
    new TestWebsocketClientUser(iomux, tcp, tls, dns);
}
