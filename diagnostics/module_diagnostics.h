// All that a module under test sees of the test system: its trace output, its
// assertion, and the end of a run in a state it has no handling for. The
// engine implements them (engine/debug.cpp); a module includes nothing else of
// ours but interfaces/, crypto/ and its own headers, and its build cannot
// reach anything else (see moduletest_module in cmake/Modules.cmake).
#pragma once

// Trace text: one <dbg> record of the result log, of up to 1999 bytes
// (longer output is cut there); nothing before the engine exists.
void module_debug(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A contract violation: the assertion procedure, which a script may expect
// with <chk obj="test_watch"><ASSERT/></chk> (the run then ends with status 0,
// otherwise with "chk failed" and status 1). Never returns.
[[noreturn]] void test_assert(const char* text);

// The module met a state it has no handling for and cannot go on: the log is
// finished as it stands (the module's last trace says what happened) and the
// run ends at once with status 1, without an error record.
[[noreturn]] void module_abort_run();
