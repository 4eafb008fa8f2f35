// The JUnit file and the HTML report as observers of a run (see run_reports.h).
#include "main/run_reports.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#include "engine/bounded.h"
#include "engine/process_end.h"
#include "engine/test_engine.h"
#include "engine/warnings.h"
#include "main/junit_report.h"
#include "main/printed_output.h"
#include "report/report.h"

namespace {

// The observer whose report end_process writes last.
junit_observer* junit_at_end = nullptr;

}  // namespace

// The hook is a plain function taking only the status, so the observer it serves is kept in a
// file-level pointer, set before the hook is registered. A later observer replaces an earlier one
// there.
junit_observer::junit_observer(junit_report& report) : report_(report) {
    keep_every_warning();
    junit_at_end = this;
    set_process_end_report(write_at_end);
}

// The counts go first: they close the script that has just ended and mark where the steps of the
// next begin.
void junit_observer::script_started(size_t index) {
    tell_what_ran();
    report_.script_started(index);
}

void junit_observer::tell_what_ran() {
    // Without an engine there are no counts to pass on, as before set_engine.
    if (engine_) report_.ran(engine_->scripts_run(), engine_->steps_run(), engine_->checks_run());
}

void junit_observer::run_failed(const char* cause, const std::string& message) { report_.failed(cause, message); }

void junit_observer::write_at_end(int status) {
    junit_observer* observer = junit_at_end;
    if (!observer) return;
    observer->tell_what_ran();
    // A failure already reported keeps its own cause. Otherwise status 1 gives the cause "exit
    // status 1".
    if (status != 0 && !observer->report_.has_failure() && observer->engine_) {
        char cause[32];
        format_into(cause, sizeof cause, "exit status %d", status);
        observer->report_.failed(cause, observer->engine_->stopped_text(cause));
    }
    // Last, because the file is written here from the counts and failure given above.
    observer->report_.finish(status);
}

html_observer::html_observer(const char* path) : path_(path) { keep_every_warning(); }

// Defined here, where printed_output is a complete type, as the unique_ptr needs to delete it.
html_observer::~html_observer() = default;

void html_observer::set_engine(const test_engine* engine) {
    engine_ = engine;
    // Made once, so a second call does not wrap standard output again.
    if (!printed_) printed_.reset(new printed_output(engine->records_written()));
}

void html_observer::log_finished() {
    if (!engine_) return;
    run_output run;
    const std::string& failure = engine_->failure_message();
    run.failure = failure.data();
    run.failure_length = failure.size();
    run.warnings = warnings_printed(run.warnings_length);
    run.counted = true;
    run.scripts = engine_->scripts_run();
    run.steps = engine_->steps_run();
    run.checks = engine_->checks_run();
    if (printed_) printed_->describe(run);
    const char* log_name = engine_->log_name();
    struct stat log_file, page;
    // Comparing device and inode also catches links and other spellings of the path. A report that
    // does not exist yet fails stat and goes on to be written.
    if (stat(log_name, &log_file) == 0 && stat(path_, &page) == 0 && log_file.st_dev == page.st_dev &&
        log_file.st_ino == page.st_ino) {
        std::fprintf(stderr, "moduletest: -html %s names the same file as the log; no HTML report is written\n",
                     path_);
        return;
    }
    // Clears what a failed stat above left, such as ENOENT for a new report, so the message names
    // only an error of the writing.
    errno = 0;
    if (!write_html_report(log_name, path_, &run)) {
        int error = errno;
        std::fprintf(stderr, "moduletest: the HTML report could not be written to %s%s%s\n", path_,
                     error ? ": " : "", error ? std::strerror(error) : "");
    }
}
