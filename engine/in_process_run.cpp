// Giving back what a finished run holds, so that the next run in the same
// process starts as a fresh process would (see engine/in_process_run.h).
#include "engine/in_process_run.h"

#include <cstdio>
#include <cstring>

#include "engine/process_end.h"
#include "engine/test_engine.h"
#include "engine/test_object.h"
#include "engine/warnings.h"

void release_engine(test_engine* engine) {
    if (!engine) return;
    if (engine->script_file) std::fclose(engine->script_file);
    engine->log.close();
    delete[] engine->buffer;
    while (test_engine::include_context* c = engine->includes) {
        engine->includes = c->next;
        if (c->script_file) std::fclose(c->script_file);
        delete[] c->buffer;
        delete c;
    }
    while (test_engine::include_context* c = engine->free_contexts) {
        engine->free_contexts = c->next;
        delete c;
    }
    while (char* area = engine->free_buffers) {
        std::memcpy(&engine->free_buffers, area, sizeof engine->free_buffers);
        delete[] area;
    }
    delete[] engine->spare_buffer;
    if (xml_io* spare = engine->spare_doc) {
        spare->xml_io::~xml_io();
        ::operator delete(spare);
    }
    if (engine->junit) set_process_end_report(nullptr);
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
