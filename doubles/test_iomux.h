// test_iomux: the double of the I/O multiplexer. A module defers work with
// SetExec; the entry waits in a queue until an `exe` step addressed to
// "iomux" with the event IoExec releases the oldest one. A script thus
// decides exactly when deferred work runs. SetExec and Terminate are matched
// against `chk` steps; the other operations of the interface do nothing.
#pragma once

#include <cstdint>
#include <deque>

#include "engine/test_object.h"
#include "engine/vocabulary.h"
#include "interfaces/iomux.h"

class test_iomux : public IIoMux, public test_object {
public:
    // Every instance is named "iomux"; the registry allows one at a time.
    test_iomux();
    // Never run during a run: empties the queue and leaves the registry
    // (no watch check, unlike the other doubles).
    ~test_iomux() override;

    void Run() override {}
    void Terminate() override;
    void SetRead(int, void*, int) override {}
    void ClearRead(int) override {}
    void SetWrite(int) override {}
    bool Running() override { return true; }
    void ClearWrite(int) override {}
    void Lock() override {}
    void Unlock() override {}
    void SetExec(UIoExec* exec, int32_t value) override;

    void execute(uint16_t step) override;

    static const object_vocabulary declaration;
    const object_vocabulary& vocabulary() const override { return declaration; }

private:
    struct pending_exec {
        UIoExec* exec;
        int32_t value;
    };
    std::deque<pending_exec> pending_;
};
