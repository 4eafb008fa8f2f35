// TestWebsocketClient: the driver of the WebSocket client, the built-in object
// "TestWebsocketClient". Its `start` builds the whole client-side set-up: the
// multiplexer, the two socket providers, the lookup double and the user
// double, which creates the client; or, when the driver has been handed a
// source of services (client_services.h), the user double with the
// services from there. It is a built-in object of the websocket module
// (websocket/CMakeLists.txt), held by the program from before main.
#pragma once

#include <cstdint>

#include "check/test_double.h"

class client_service_source;

class TestWebsocketClient : public test_double<TestWebsocketClient> {
public:
    TestWebsocketClient() : test_double("TestWebsocketClient") {}

    // Every later `start` takes the client's services from `source` (null:
    // it creates the doubles); the source lives to the end of the process.
    void hand_services(client_service_source* source) { services_ = source; }

    static const object_vocabulary declaration;

private:
    void start();

    client_service_source* services_ = nullptr;

public:
    // `start` creates the set-up; any other step changes nothing.
    static constexpr auto events = event_table(event(
        "start",
        "creates iomux, TcpSocketProvider, TlsSocketProvider, Dns and WebsocketClientUser, in this order; the user "
        "creates the client. Only one start per run",
        &TestWebsocketClient::start));
};
