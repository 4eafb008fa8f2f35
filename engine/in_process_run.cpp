// Giving back what a finished run holds, so that the next run in the same
// process starts as a fresh process would (see engine/in_process_run.h).
#include "engine/in_process_run.h"

#include "engine/test_engine.h"
#include "engine/test_object.h"
#include "engine/warnings.h"

void release_engine(test_engine* engine) {
    if (!engine) return;
    engine->reader_.release();
    engine->log_.close();
    if (global_engine == engine) {
        global_engine = nullptr;
        set_warning_sink(nullptr);
        forget_printed_warnings();
    }
    // Neither class is meant to be deleted through a base: destroy exactly this one.
    engine->test_engine::~test_engine();
    ::operator delete(engine);
}

void forget_registered_objects() {
    object_registry = nullptr;
    forget_found_objects();
}
