// live_steps: what the engine asks of a live run (moduletest -live), in which
// the module talks to real services instead of the doubles. Only some steps
// of a script are the live run's to perform: the others (those addressed to
// the doubles the real services replace) are passed over and not logged.
// A `chk` step that the engine itself reaches is normally an error ("exe
// expected"); in a live run it may be a notification still to come from the
// real event loop, and the engine holds it and lets the live run wait for it.
#pragma once

#include <cstdint>

class xml_io;

class live_steps {
public:
    // Whether the live run performs the step at `step` (any kind of step).
    virtual bool performs(const xml_io& doc, uint16_t step) = 0;
    // Whether the `chk` step at `step`, reached by the engine, is waited for.
    virtual bool awaits(const xml_io& doc, uint16_t step) = 0;
    // Serves the real event loop until the engine has handed the held step to
    // a check (test_engine::holds_step() turns false); ends the run through
    // fail when that does not happen in time.
    virtual void await(const xml_io& doc, uint16_t step) = 0;

protected:
    ~live_steps() = default;
};
