// test_iomux: the double of the I/O multiplexer. A module defers work with
// SetExec; the entry waits in a queue until an `exe` step addressed to
// "iomux" with the event IoExec releases the oldest one. A script thus
// decides exactly when deferred work runs. SetExec and Terminate are matched
// against `chk` steps; the other operations of the interface do nothing.
#pragma once

#include <cstdint>
#include <deque>

#include "check/test_double.h"
#include "interfaces/iomux.h"

MODULETEST_OPERATIONS(test_iomux, SetExec, Terminate, Run, SetRead, ClearRead, SetWrite, Running, ClearWrite, Lock,
                      Unlock);

class test_iomux : public test_double<test_iomux, IIoMux> {
public:
    // Every instance is named "iomux"; the registry allows one at a time.
    test_iomux() : test_double("iomux") {}
    // Never run during a run: empties the queue and leaves the registry
    // (no watch check, unlike the other doubles).
    ~test_iomux() override { pending_.clear(); }

    static const object_vocabulary declaration;

private:
    void queue(UIoExec* exec, int32_t value) { pending_.push_back({exec, value}); }
    void release();

    struct pending_exec {
        UIoExec* exec;
        int32_t value;
    };
    std::deque<pending_exec> pending_;

public:
    MODULETEST_CALL(SetExec,
                    "the module defers work: it waits until an IoExec event releases it (no attribute is read)", any,
                    any, then(&test_iomux::queue));
    MODULETEST_CALL(Terminate, "the module ends the loop (no module of this system does)");
    MODULETEST_IGNORED(Run);
    MODULETEST_IGNORED(SetRead);
    MODULETEST_IGNORED(ClearRead);
    MODULETEST_IGNORED(SetWrite);
    MODULETEST_IGNORED_ANSWER(Running, true);
    MODULETEST_IGNORED(ClearWrite);
    MODULETEST_IGNORED(Lock);
    MODULETEST_IGNORED(Unlock);

    static constexpr auto events = event_table(event(
        "IoExec", "runs the oldest deferred call; with none waiting the run ends with IoExec queue empty",
        &test_iomux::release));
};
