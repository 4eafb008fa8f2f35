// run_reports: the reports of a run besides its log, which the program
// composes around the engine as observers of the run (engine/run_observer.h):
// the JUnit file (-junit FILE) and the HTML report (-html REPORT).
#pragma once

#include <memory>
#include <vector>

#include "engine/run_observer.h"

class junit_report;
class printed_output;
class test_engine;

// The JUnit file hears of the scripts and the failure of the run, and is
// written once more when the process ends, however it ends (end_process):
// a run that ends with status 1 without a failure of the engine (a module
// stopped it) fails its script with the engine's stopped text.
class junit_observer final : public run_observer {
public:
    // `report` lives to the end of the process.
    explicit junit_observer(junit_report& report);
    // The engine whose stopped text the last write may need (after its construction).
    void set_engine(const test_engine* engine) { engine_ = engine; }

    void script_started(size_t index) override;
    void run_failed(const char* cause, const std::string& message) override;
    void log_finished() override {}

private:
    static void write_at_end(int status);
    void tell_what_ran();

    junit_report& report_;
    const test_engine* engine_ = nullptr;
};

// The HTML report is written when the log is finished, with the failure
// message, the warnings and what the run printed on standard output from the
// engine's construction on (printed_output).
class html_observer final : public run_observer {
public:
    explicit html_observer(const char* path);
    ~html_observer();
    // Starts keeping standard output, counted in the engine's log records.
    void set_engine(const test_engine* engine);

    void script_started(size_t) override {}
    void run_failed(const char*, const std::string&) override {}
    void log_finished() override;

private:
    const char* path_;
    const test_engine* engine_ = nullptr;
    std::unique_ptr<printed_output> printed_;
};
