// The one way the process ends after start-up: every end of a run (normal,
// fail, assertion) comes here, and standard output and the result log's
// block are written out first. Tools that run the program's code in-process
// (the fuzzers) install a hook that unwinds instead of exiting.
#pragma once

using process_end_hook = void (*)(int status);

[[noreturn]] void end_process(int status);
// Installs a hook that is called instead of exit(); it must not return.
void set_process_end_hook(process_end_hook hook);

// Installs a procedure that end_process calls first, once, with the status:
// the last word of a report that is written however the run ends (the JUnit
// file). Null removes it.
using process_end_report = void (*)(int status);
void set_process_end_report(process_end_report report);
