// The multiplexer double: the pending queue of deferred calls, the checks of
// SetExec and Terminate, and the IoExec event that releases one entry.
#include "doubles/test_iomux.h"

#include "check/checked_call.h"
#include "engine/test.h"

test_iomux::test_iomux() : test_object("iomux") {}

test_iomux::~test_iomux() { pending_.clear(); }

void test_iomux::Terminate() { checked_call(name, "Terminate").verify(); }

void test_iomux::SetExec(UIoExec* exec, int32_t value) {
    checked_call(name, "SetExec").verify();
    pending_.push_back({exec, value});
}

// The entry leaves the queue before its callback runs, so the callback may
// queue new entries; one event releases exactly one entry.
void test_iomux::execute(uint16_t step) {
    if (!has_tag(event_element(step), "IoExec")) return;
    if (pending_.empty()) global_engine->fail("IoExec queue empty");
    pending_exec entry = pending_.front();
    pending_.pop_front();
    entry.exec->IoExec(entry.value);
}
