// The `test` interface: how every test object, double and module reaches the
// single engine. test_engine implements it; `global_engine` refers to it from
// the engine's construction on (it is null before, during static start-up).
#pragma once

#include <cstdint>

class xml_io;
struct actual_call;

class test {
public:
    virtual void run() = 0;
    virtual void add_script(const char* file_name) = 0;
    virtual void finish() = 0;
    // Consumes the next step; its index if it is a `chk` step for `name`, else xml_none.
    virtual uint16_t next_check(const char* name) = 0;
    virtual void stop() = 0;
    // The current script's document; an index from next_check is valid in it
    // only until the next next_check.
    virtual xml_io& document() = 0;
    // Writes the error record, prints "Error: <cause>", finishes the log, exits 1.
    [[noreturn]] virtual void fail(const char* cause) = 0;
    virtual uint16_t add_object(const char* name) = 0;
    virtual void debug_text(const char* text, uint32_t length) = 0;
    // A double's check did not accept the call a module made (engine/actual_call.h):
    // the engine keeps it for the failure message. fail follows.
    virtual void keep_actual_call(const actual_call& call) = 0;
    // A module under test stopped the run (module_abort_run): the engine says
    // where on standard error, with the last debug record, which says why,
    // and finishes the log. The process then ends with status 1.
    virtual void end_stopped_by_module() = 0;
};

extern test* global_engine;
