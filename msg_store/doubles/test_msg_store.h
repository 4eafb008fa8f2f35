// test_msg_store: the built-in driver that connects a script to the message
// store. The step <exe obj="test_msg_store"><start/></exe> creates the
// multiplexer double "iomux" and a message store on it; from then on the
// script talks to the store only through the server-side doubles, which the
// store creates itself through its factories.
#pragma once

#include <cstdint>

#include "engine/test_object.h"
#include "engine/vocabulary.h"

class store_service_source;

class test_msg_store : public test_object {
public:
    // Registers as "test_msg_store"; built in, constructed before main.
    test_msg_store() : test_object("test_msg_store") {}

    // `start`: the multiplexer double, then the message store. Any other
    // event, or none, does nothing.
    void execute(uint16_t step) override;

    // Every later `start`, and the factories, take the store's services from
    // `source` (null: the doubles); the source lives to the end of the process.
    static void hand_services(store_service_source* source) { services_ = source; }
    static store_service_source* services() { return services_; }

    static const object_vocabulary declaration;
    const object_vocabulary& vocabulary() const override { return declaration; }

private:
    static store_service_source* services_;
};
