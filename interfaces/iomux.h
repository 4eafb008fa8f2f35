// The I/O multiplexer, through which a module defers work: SetExec has
// IoExec called once, later, from the multiplexer's own event processing.
// The modules of this system use only SetExec; the other operations keep the
// table's documented shape.
#pragma once

#include <cstdint>

class UIoExec {
public:
    virtual ~UIoExec() = default;
    virtual void IoExec(int32_t value) { (void)value; }
};

class IIoMux {
public:
    virtual ~IIoMux() = default;
    virtual void Run() = 0;
    virtual void Terminate() = 0;
    virtual void SetRead(int fd, void* context, int flags) = 0;
    virtual void ClearRead(int fd) = 0;
    virtual void SetWrite(int fd) = 0;
    virtual bool Running() = 0;
    virtual void ClearWrite(int fd) = 0;
    virtual void Lock() = 0;
    virtual void Unlock() = 0;
    // Requests served in the order they were made; exec must stay alive until then.
    virtual void SetExec(UIoExec* exec, int32_t value) = 0;
};
