// The message store's driver: the `start` event.
#include "msg_store/doubles/test_msg_store.h"

#include "check/checked_call.h"
#include "doubles/test_iomux.h"
#include "msg_store/msg_store.h"

void test_msg_store::execute(uint16_t step) {
    if (!has_tag(event_element(step), "start")) return;
    // Neither object is kept: both live to the end of the process. The
    // multiplexer always takes the name "iomux", so a second start ends the
    // run through the registry's duplicate-name assertion.
    test_iomux* iomux = new test_iomux();
    // The store's constructor consumes the two Create steps that follow.
    new msg_store(iomux);
}
