// The client driver's `start`. The objects it creates live to the end of the
// process and are never deleted: their names are fixed, so a second `start`
// (or one after the message-store driver's) ends the run through the
// registry's duplicate-name assertion.
#include "doubles/test_websocket_client.h"

#include "check/checked_call.h"
#include "doubles/test_dns.h"
#include "doubles/test_iomux.h"
#include "doubles/test_socket_provider.h"
#include "doubles/test_websocket_client_user.h"

TestWebsocketClient::TestWebsocketClient() : test_object("TestWebsocketClient") {}

void TestWebsocketClient::execute(uint16_t step) {
    if (!has_tag(event_element(step), "start")) return;
    // The creation order is the order of the log's objects list.
    test_iomux* iomux = new test_iomux();
    TestSocketProvider* tcp = new TestSocketProvider("TcpSocketProvider");
    TestSocketProvider* tls = new TestSocketProvider("TlsSocketProvider");
    TestDns* dns = new TestDns("Dns");
    new TestWebsocketClientUser(iomux, tcp, tls, dns);
}
