// The multiplexer double: its vocabulary, and the IoExec event that releases
// one entry of the pending queue.
#include "doubles/test_iomux.h"

#include "engine/test.h"

namespace {
const char* const iomux_names[] = {"iomux"};
}

const object_vocabulary test_iomux::declaration = described<test_iomux>(
    {"test_iomux", "multiplexer", listed(iomux_names), nullptr,
     "the I/O multiplexer: deferred work waits until the script releases it"});

// The entry leaves the queue before its callback runs, so the callback may
// queue new entries; one event releases exactly one entry.
void test_iomux::release() {
    if (pending_.empty()) global_engine->fail("IoExec queue empty");
    pending_exec entry = pending_.front();
    pending_.pop_front();
    entry.exec->IoExec(entry.value);
}
