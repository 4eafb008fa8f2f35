// The multiplexer double: the pending queue of deferred calls, the checks of
// SetExec and Terminate, and the IoExec event that releases one entry.
#include "doubles/test_iomux.h"

#include "check/checked_call.h"
#include "check/step_event.h"
#include "engine/test.h"

namespace {

const char* const iomux_names[] = {"iomux"};

const vocabulary_element iomux_calls[] = {
    {"SetExec", "the module defers work: it waits until an IoExec event releases it (no attribute is read)"},
    {"Terminate", "the module ends the loop (no module of this system does)"},
};
const vocabulary_element iomux_events[] = {
    {"IoExec", "runs the oldest deferred call; with none waiting the run ends with IoExec queue empty"},
};

}  // namespace

const object_vocabulary test_iomux::declaration = {
    "test_iomux", "multiplexer", listed(iomux_names), nullptr,
    "the I/O multiplexer: deferred work waits until the script releases it", listed(iomux_events),
    listed(iomux_calls)};

test_iomux::test_iomux() : test_object("iomux") {}

test_iomux::~test_iomux() { pending_.clear(); }

void test_iomux::Terminate() { checked_call(*this, "Terminate").verify(); }

void test_iomux::SetExec(UIoExec* exec, int32_t value) {
    checked_call(*this, "SetExec").verify();
    pending_.push_back({exec, value});
}

// The entry leaves the queue before its callback runs, so the callback may
// queue new entries; one event releases exactly one entry.
void test_iomux::execute(uint16_t step) {
    if (!step_event(*this, step).is("IoExec")) return;
    if (pending_.empty()) global_engine->fail("IoExec queue empty");
    pending_exec entry = pending_.front();
    pending_.pop_front();
    entry.exec->IoExec(entry.value);
}
