// store_session: what the message store's real platform (store_live_platform.h)
// needs of the live run it takes part in: the real event loop, how long a
// wait may last, the recording of the steps it performs, and the end of the
// run. The steps are the script's own, in the log already; the recording
// gets them with the bytes and names that really came.
#pragma once

#include "live/session_step.h"

class PosixIoMux;

class store_session {
public:
    virtual PosixIoMux& loop() = 0;
    virtual double timeout_seconds() const = 0;
    virtual void record(const session_step& step) = 0;
    [[noreturn]] virtual void fail(const char* cause) = 0;

protected:
    ~store_session() = default;
};
