// The message store's driver: its vocabulary and the `start` event.
#include "msg_store/doubles/test_msg_store.h"

#include "doubles/test_iomux.h"
#include "msg_store/doubles/fcgi.h"
#include "msg_store/doubles/store_services.h"
#include "msg_store/doubles/websocket_listener.h"
#include "msg_store/msg_store.h"

namespace {
const char* const driver_names[] = {"test_msg_store"};
const object_vocabulary* const driver_creates[] = {&test_iomux::declaration, &WebsocketListener::factory,
                                                   &Fcgi::factory};
}  // namespace

const object_vocabulary test_msg_store::declaration = described<test_msg_store>(
    {"test_msg_store", "message store driver", listed(driver_names), nullptr,
     "the message store's driver: start creates the store", listed(driver_creates)});

void test_msg_store::start() {
    // Neither object is kept: both live to the end of the process. The
    // multiplexer always takes the name "iomux", so a second start ends the
    // run through the registry's duplicate-name assertion.
    IIoMux* iomux = services_ ? services_->create_iomux() : new test_iomux();
    // The store's constructor consumes the two Create steps that follow;
    // its factories take their services from this start's source.
    store_service_source::of_start = services_;
    new msg_store(iomux);
    store_service_source::of_start = nullptr;
}
