// The assertion procedure and the end of a run that a module under test
// cannot go on with (declared in diagnostics/module_diagnostics.h, with the
// rest of what modules see of the test system).
#include <cstdio>

#include "diagnostics/module_diagnostics.h"
#include "engine/debug.h"
#include "engine/process_end.h"
#include "engine/test.h"
#include "engine/test_watch.h"
#include "engine/warnings.h"

void test_assert(const char* text) {
    if (!global_engine) {
        // Before the engine exists there is no script to expect the assertion.
        std::fprintf(stderr, "ASSERT: %s\n", text);
        end_process(1);
    }
    test_debug("ASSERT: %s", text);
    watch_check("ASSERT");
    warn_run_ends_early();
    global_engine->finish();
    end_process(0);
}

void module_abort_run() {
    if (global_engine) global_engine->end_stopped_by_module();
    end_process(1);
}
