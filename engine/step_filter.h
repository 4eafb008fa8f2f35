// step_filter: the seam of the run loop for runs in which not every step of
// a script is the run's to perform. A filter says, of each step the engine
// reaches, whether it runs (a step passed over is neither performed nor
// logged), and whether a `chk` step that the engine itself reaches is held:
// normally such a step is an error ("exe expected"), but a filter may know
// that a call for it is still to come from outside the script. The engine
// then holds the step (writes it to the log only when a check takes it) and
// lets the filter serve until one does.
#pragma once

#include <cstdint>

class xml_io;

class step_filter {
public:
    // Whether the step at `step` (of any kind) runs.
    virtual bool runs(const xml_io& doc, uint16_t step) = 0;
    // Whether the `chk` step at `step`, reached by the engine, is held.
    virtual bool holds(const xml_io& doc, uint16_t step) = 0;
    // Serves until a check has taken the held step at `step`
    // (test_engine::holds_step() turns false), or ends the run through fail.
    virtual void serve_held(const xml_io& doc, uint16_t step) = 0;

protected:
    ~step_filter() = default;
};
