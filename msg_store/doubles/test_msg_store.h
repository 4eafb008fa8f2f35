// test_msg_store: the built-in driver that connects a script to the message
// store. The step <exe obj="test_msg_store"><start/></exe> creates the
// multiplexer double "iomux" and a message store on it; from then on the
// script talks to the store only through the server-side doubles, which the
// store creates itself through its factories; or, when the driver has been
// handed a source of services (store_services.h), the services from there.
#pragma once

#include "check/test_double.h"

class store_service_source;

class test_msg_store : public test_double<test_msg_store> {
public:
    // Registers as "test_msg_store"; built in, constructed before main.
    test_msg_store() : test_double("test_msg_store") {}

    // Every later `start`, and the factories its store calls, take the
    // store's services from `source` (null: the doubles); the source lives
    // to the end of the process.
    void hand_services(store_service_source* source) { services_ = source; }

    static const object_vocabulary declaration;

private:
    void start();

    store_service_source* services_ = nullptr;

public:
    // `start`: the multiplexer double, then the message store. Any other
    // event, or none, does nothing.
    static constexpr auto events = event_table(event(
        "start",
        "creates iomux, then the message store, which asks IWebsocketListener and then IFcgi for its services: the "
        "next two steps are their Create checks. Only one start per run",
        &test_msg_store::start));
};
