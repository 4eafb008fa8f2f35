// test_engine: the single engine of a run, the stepper. It takes the steps of
// the scripts strictly in order (run, next_check): an `exe` step goes to its
// object, an `inc` step into the included script, a `chk` step to the check
// that asks for it. Test objects reach it through the `test` interface.
//
// It holds the rooms of a run and passes each its job: the script reader
// (script_reader.h) reads the scripts in portions and follows includes; the
// result log (result_log.h) writes every step reached, the debug records and
// the error record; the failure messages (failure_message.h) print the
// warnings and compose what standard error shows of a failure. What varies
// between runs comes in from outside: a step filter (step_filter.h) and the
// observers that write reports of the run (run_observer.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/actual_call.h"
#include "engine/failure_message.h"
#include "engine/result_log.h"
#include "engine/script_reader.h"
#include "engine/test.h"
#include "engine/warnings.h"

class run_observer;
class step_filter;

class test_engine final : public test, private warning_sink {
public:
    // Sets the global engine, makes the engine's assertion procedure the XML
    // reader's (xml/xml_assert.h), opens the log and writes its head. `buffer`
    // is the first script buffer (from new[]); every later one has the same
    // size. `script_as_log` is a script of the command line that is the log
    // file itself: the log is then not opened, since opening it would destroy
    // the script, and the run fails as for a log that cannot be opened.
    // Observers that must hear of that failure are given here.
    test_engine(char* buffer, uint32_t buffer_size, const char* log_name, const char* script_as_log = nullptr,
                const std::vector<run_observer*>& observers = {});
    test_engine(const test_engine&) = delete;
    test_engine& operator=(const test_engine&) = delete;

    // What the run does with the steps it reaches (null: it runs them all).
    void set_step_filter(step_filter* filter) { filter_ = filter; }
    // True while a `chk` step that run() reached is held for the step filter
    // and no check has taken it yet.
    bool holds_step() const { return held_; }
    // A report of the run; it lives to the end of the process.
    void add_observer(run_observer* observer) { observers_.push_back(observer); }

    void run() override;
    void add_script(const char* file_name) override;
    void finish() override;
    uint16_t next_check(const char* name) override;
    void stop() override;
    xml_io& document() override;
    [[noreturn]] void fail(const char* cause) override;
    uint16_t add_object(const char* name) override;
    void debug_text(const char* text, uint32_t length) override;
    void keep_actual_call(const actual_call& call) override;
    void end_stopped_by_module() override;

    // The call of the check that failed the run, when a check did.
    const recorded_call& failed_call() const { return failed_call_; }
    // After a failure: what standard error showed for it (the location, the
    // chain of includes, the reason, a caret under the place), one line after
    // another, each ending with a line feed. Empty while the run has not failed.
    const std::string& failure_message() const { return messages_.shown(); }
    // The same for a run that ends with `cause` without a failure of the
    // engine (a module stopped it), with the last debug record.
    std::string stopped_text(const char* cause) const;
    // Whether the run has failed (fail was called).
    bool failed() const { return failing_; }
    // Whether run() has returned: the steps ran to their end, and the run
    // did not end from inside a step (a failure, an assertion, <end/>).
    bool run_returned() const { return run_returned_; }
    // What ended the run inside a step without a failure: "an expected
    // assertion", "<end/>", or null.
    const char* ended_by() const { return ended_by_; }
    // Where an entry of the current document is: its script, line and column.
    script_place place_of(uint16_t index) { return reader_.place_of(index); }
    // The number of records written into the log's steps element so far
    // (the counter stays where it is for the life of the engine).
    const unsigned long* records_written() const { return log_.records_written(); }
    const char* log_name() const { return log_name_; }
    // What has run so far: the scripts of the command line reached, the
    // steps written to the log and the chk steps among them.
    unsigned long scripts_run() const { return next_path_; }
    unsigned long steps_run() const { return steps_run_; }
    unsigned long checks_run() const { return checks_run_; }

    static constexpr uint16_t max_paths = 100;
    static constexpr uint32_t max_include_depth = script_reader::max_include_depth;

private:
    // Frees what an engine owns, for runs inside one process (engine/in_process_run.h).
    friend void release_engine(test_engine* engine);

    void advance(bool reached_by_run = false);
    void open_next_script();
    void write_step();
    void script_done();

    // warning_sink
    void warning(const warning_kind& kind, const script_place& place, uint16_t element, const char* text,
                 const char* advice) override;
    void run_ends_early() override;
    void end_early(bool at_end_step);
    void warn_steps_left();
    // The run reached an <end/> step (`caller`: through the check of a call
    // on that object): it ends there with status 0.
    [[noreturn]] void end_here(const char* caller);

    result_log log_;
    ::failure_message messages_;
    script_reader reader_;

    // The scripts of the command line.
    const char* paths_[max_paths];
    uint16_t path_count_ = 0;
    uint16_t next_path_ = 0;

    // What has run, and of the current script of the command line (with its
    // includes) the steps reached and the chk steps among them.
    unsigned long steps_run_ = 0;
    unsigned long checks_run_ = 0;
    unsigned long script_steps_ = 0;
    unsigned long script_checks_ = 0;

    bool stop_flag_ = false;
    step_filter* filter_ = nullptr;
    // A `chk` step that run() reached and the filter holds: written to the
    // log only when a check takes it, after what led to it.
    bool held_ = false;
    // The scripts in which the step reached last and the exe step run last
    // lie, as generations of the reader's current script.
    uint32_t step_generation_ = 0;
    uint32_t exe_generation_ = 0;

    const char* log_name_;
    std::vector<run_observer*> observers_;
    bool failing_ = false;
    recorded_call failed_call_;
    // An expected assertion has ended the run, and the rest of the scripts
    // is read for its warnings only: what cannot be read is one more.
    bool reading_rest_ = false;
    bool ended_at_end_step_ = false;
    bool run_returned_ = false;
    const char* ended_by_ = nullptr;  // the run ends at <end/>, not at an assertion
};
