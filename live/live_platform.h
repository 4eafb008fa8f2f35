// live_platform: a module's real platform in a live run (moduletest -live).
// The live run (live_run.h) is the same for every module: the options, the
// event loop, the step filter that passes over the steps of the doubles the
// real services replace and holds the `chk` steps still to come from the
// loop, the wait for them with its timeout message, the trace of the session
// in the log and its recording. What belongs to one module is a platform: it
// hands the module's driver the real services (through the driver's own
// seam, such as TestWebsocketClient::hand_services), says which steps are
// its doubles' and which notifications it waits for, and describes each
// call and event of the session (session_step.h) to the live session. A
// platform whose modules are driven by events from outside (the message
// store's connections and requests) waits for each of them through the
// session too, with the same timeout and the same report.
//
// A module's platform is declared with the module (moduletest_module(...
// LIVE <class> <header>), cmake/Modules.cmake); a program whose modules have
// none knows no live runs.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "live/session_step.h"

class PosixIoMux;
class command_line;
class xml_io;

// What a platform sees of the live run it takes part in.
class live_session {
public:
    // The real event loop (platform/posix_iomux.h) every platform of the run uses.
    virtual PosixIoMux& loop() = 0;
    // A session step as a trace line in the log (unless `in_log`: the step
    // is one of the script's own, already written there).
    virtual void trace(const session_step& step, bool in_log) = 0;
    // A session step as the run counts and records it: what arrived during
    // a wait (an event that is not in the log), and the recording.
    virtual void take(const session_step& step, bool in_log) = 0;
    // Something that came from outside and waits for the script, for a
    // timeout's report ("c1 WebsocketRecv (5 bytes)").
    virtual void arrived(const std::string& what) = 0;
    // Serves the event loop until `ready` holds; after -timeout seconds ends
    // the run: "timeout: no <awaited> within ... s", what arrived meanwhile
    // and what each platform waits for (live_platform::outstanding).
    virtual void wait_until(const std::string& awaited, const std::function<bool()>& ready) = 0;
    // Ends the run with `cause`.
    [[noreturn]] virtual void fail(const char* cause) = 0;

protected:
    ~live_session() = default;
};

class live_platform {
public:
    virtual ~live_platform() = default;

    // Builds what does not wait for the module's start (reading its options
    // of `line`, main/options.h) and hands the module's driver the real
    // services; fails the run through `session` when it cannot.
    virtual void attach(live_session& session, const command_line& line) = 0;
    // Whether the `exe` or `chk` step at `step`, addressed to `object` with
    // the element `tag` ("" when it has none), belongs to a double that the
    // platform replaces: the run passes over it.
    virtual bool replaces(const xml_io& doc, uint16_t step, bool check, const char* object, const char* tag) = 0;
    // Whether a `chk` step for `object` is a notification to wait for.
    virtual bool awaits(const char* object) const = 0;
    // For a timeout message: what the module waits for ("outstanding: ...",
    // or a sentence that says it waits for nothing); empty when the platform
    // has nothing to say (its module has not been started).
    virtual std::string outstanding() const = 0;
};
