// The end of the process, or of an in-process run when a hook is installed.
#include "engine/process_end.h"

#include <cstdio>
#include <cstdlib>

#include "engine/log_sink.h"
#include "engine/warnings.h"

namespace {
process_end_hook installed_hook = nullptr;
process_end_report installed_report = nullptr;
}

void set_process_end_hook(process_end_hook hook) { installed_hook = hook; }

void set_process_end_report(process_end_report report) { installed_report = report; }

void end_process(int status) {
    warnings_at_end(status);
    if (process_end_report report = installed_report) {
        installed_report = nullptr;  // once, also when the report itself ends the process
        report(status);
    }
    std::fflush(stdout);
    flush_open_log();
    if (installed_hook) installed_hook(status);
    std::exit(status);
}
