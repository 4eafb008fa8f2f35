// run_observer: what the reports of a run learn from the engine while it
// runs. The JUnit file and the HTML report are such observers; the program
// that composes a run hands them to the engine (test_engine::add_observer),
// so that the engine writes its log without knowing who reads it.
#pragma once

#include <cstddef>
#include <string>

class run_observer {
public:
    // The run reaches the script at `index` of the list it was given.
    virtual void script_started(size_t index) = 0;
    // The run fails with `cause`; `message` is what standard error showed.
    virtual void run_failed(const char* cause, const std::string& message) = 0;
    // The log is complete and flushed (once, when it was opened).
    virtual void log_finished() = 0;

protected:
    ~run_observer() = default;
};
