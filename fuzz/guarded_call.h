// Calling the program's code in a fuzz target so that the ends of a run come
// back to the target instead of ending the process: fail, an assertion and the
// normal end all go through end_process, and the hook installed here jumps
// back to guarded_call with the status the process would have ended with.
// Nothing on the way back is destroyed: callers give back what the code they
// called holds (see engine/in_process_run.h).
#pragma once

// Calls `body(arg)`. Returns true when it ended through end_process, with the
// status in `status`; false when it returned normally.
bool guarded_call(void (*body)(void*), void* arg, int* status);
