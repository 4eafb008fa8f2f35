// test_engine: the single engine of a run. It walks the steps of the scripts
// strictly in order (run, advance, next_check), follows includes, reads
// scripts larger than its buffer in portions, and writes the result log as
// the run happens. Test objects reach it through the `test` interface.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

#include "engine/actual_call.h"
#include "engine/live_steps.h"
#include "engine/log_sink.h"
#include "engine/printed_output.h"
#include "engine/script_source.h"
#include "engine/test.h"
#include "engine/warnings.h"
#include "xml/xml_io.h"

class junit_report;

class test_engine final : public test, private warning_sink, private xml_notes {
public:
    // Sets the global engine, makes the engine's assertion procedure the XML
    // reader's (xml/xml_assert.h), opens the log and writes its head. `buffer`
    // is the first script buffer; every later one has the same size. With a
    // `junit` report, the engine tells it which script runs and how the run
    // failed, and has it written when the process ends, however it ends (also
    // when the log cannot be opened); the caller keeps it alive to the end.
    // `script_as_log` is a script of the command line that is the log file
    // itself: the log is then not opened, since opening it would destroy the
    // script, and the run fails as for a log that cannot be opened.
    test_engine(char* buffer, uint32_t buffer_size, const char* log_name, junit_report* junit = nullptr,
                const char* script_as_log = nullptr);
    test_engine(const test_engine&) = delete;
    // After the log is finished, also write it as an HTML report to `path`,
    // with the failure message and what the run prints on standard output
    // from now on (printed_output).
    void set_html_report(const char* path);
    // A live run: which steps run, and the waiting for held `chk` steps.
    void set_live(live_steps* live_run) { live = live_run; }
    // True while a `chk` step that run() reached is held for a live wait and
    // no check has taken it yet.
    bool holds_step() const { return held; }
    test_engine& operator=(const test_engine&) = delete;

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

    // A module under test stopped the run (module_abort_run): standard error
    // shows the step where it stopped and the last debug record, which says
    // why; then the log is finished. The process ends with status 1.
    void end_stopped_by_module();

    // The call of the check that failed the run, when a check did: what the
    // failure message shows beside the step it expected, with the byte
    // strings the check compared.
    const recorded_call& failed_call() const { return failed_call_; }

    // After a failure: what standard error showed for it (the location, the
    // chain of includes, the reason, a caret under the place), one line after
    // another, each ending with a line feed. Empty while the run has not failed.
    const std::string& failure_message() const { return failure_shown; }
    // Where an entry of the current document is: its script, line and column.
    script_place place_of(uint16_t index);

    static constexpr uint16_t max_paths = 100;
    static constexpr uint32_t max_include_depth = 100;

private:
    // Frees what an engine owns, for runs inside one process (engine/in_process_run.h).
    friend void release_engine(test_engine* engine);

    // Identity of an open script file, to recognise an include of a script
    // that is already being run.
    struct file_identity {
        dev_t device = 0;
        ino_t inode = 0;
        bool known = false;
    };

    // A script suspended by an `inc` step.
    struct include_context {
        include_context* next;
        xml_io doc;
        char* buffer;
        uint16_t steps;
        uint16_t step;
        FILE* script_file;
        const char* file_name;
        bool file_done;
        uint64_t bytes_read;
        file_identity identity;
    };

    void load_script(const char* name);
    void advance(bool reached_by_run = false);
    void push_include();
    void pop_include();
    void include(uint16_t inc_step);

    // Reading in portions.
    size_t read_portion(char* into, size_t room);
    void read_first_portion();
    bool steps_continue_in_file();
    void continue_between_steps();
    void complete_step();
    bool refill(uint16_t keep, bool keep_subtree);
    void resume_read();
    void find_steps();

    char* take_buffer();
    void give_back_buffer(char* area);

    // Messages on standard error.
    void warning(const warning_kind& kind, const script_place& place, uint16_t element, const char* text,
                 const char* advice) override;
    void run_ends_early() override;
    void emit_warning(const warning_kind& kind, const script_place& place, uint64_t step_key, const char* text,
                      const char* advice, bool about_step);
    void end_tag_mismatch(const xml_io& from, uint16_t element, const char* slash, const char* name,
                          size_t length) override;
    void markup_hides_text(const xml_io& from, const char* bang, const char* close) override;
    script_place place_of_position(const char* p);
    uint16_t step_holding(uint16_t element) const;
    std::string include_chain(const include_context* outer, const script_place& last) const;
    std::string compose_failure(const char* cause) const;
    // The same for a run that ends without a failure of the engine, with the
    // last debug record.
    std::string stopped_text(const char* cause) const;
    void note_step_reached();
    void note_exe_step();
    void describe_missing_obj();
    void describe_unknown_object(const char* name);
    void describe_unexpected_step();
    void note_script_end();
    void review_outside_steps();
    void review_unclosed_end(const std::string& open);
    void end_between_steps();
    void describe_missing_steps();
    static std::string include_path_hint(const char* name, const char* including);
    std::string start_tag_hint(uint32_t error_line) const;
    std::string caret_lines(uint32_t line_number, uint64_t offset, uint32_t& column);
    void describe_cut_step(uint16_t cut);
    std::string step_as_written(uint64_t from);
    bool rest_is_hiding_markup() const;
    [[noreturn]] void fail_in_hiding_markup(const char* markup);
    [[noreturn]] void fail_too_large();
    [[noreturn]] void fail_syntax(const char* at, const char* reason, const char* advice);
    [[noreturn]] void fail_syntax_at(uint32_t line, uint64_t offset, const char* reason, const char* advice);
    [[noreturn]] void report_syntax_error();
    std::string hiding_markup_text(const char* markup, const char* close);

    // The log.
    void write_step();
    void write_error_record(const char* cause);
    void write_record(const xml_io& record);
    void put_log(const char* bytes, size_t n);
    static void write_junit_at_end(int status);

    // Stepping state.
    char* buffer;
    uint32_t buffer_size;
    const char* paths[max_paths];
    uint16_t path_count = 0;
    uint16_t next_path = 0;
    const char* file_name = "";
    FILE* script_file = nullptr;
    bool file_done = false;
    uint64_t bytes_read = 0;  // of the current script file, before the current portion
    file_identity identity;
    bool script_is_log = false;  // the current script is the log file
    int read_error = 0;          // errno of a read of the current script that failed
    xml_io doc;
    uint16_t steps = xml_none;
    uint16_t step = xml_none;
    include_context* includes = nullptr;
    uint32_t include_depth = 0;
    bool stop_flag = false;
    // A live run's `chk` step that run() reached: held (stop_flag) and written
    // to the log only when a check takes it, after what led to it.
    live_steps* live = nullptr;
    bool held = false;

    // Continuing a script: the document and area the unfinished part is
    // copied into, and areas released by finished includes, kept for reuse.
    char* spare_buffer = nullptr;
    xml_io* spare_doc = nullptr;
    char* free_buffers = nullptr;  // linked through their first bytes
    include_context* free_contexts = nullptr;

    // The log.
    const char* log_name;
    const char* html_name = nullptr;
    junit_report* junit = nullptr;
    log_sink log;
    uint32_t object_count = 0;
    std::string objects_text;
    bool finished = false;
    bool failing = false;

    recorded_call failed_call_;
    // Records written into the log's steps element, and standard output
    // kept for the HTML report, each piece after the record it followed.
    unsigned long records_written = 0;
    std::unique_ptr<printed_output> printed_out;
    // The start of the last debug record: when the run ends with status 1
    // without a failure of the engine (a module's abort), the JUnit file shows
    // it as what happened last.
    char last_debug[512];
    size_t last_debug_length = 0;

    // Messages. A failure that is not about the step reached names its own
    // place and the lines that explain it; failure_shown is what was shown.
    script_source source;
    bool failure_placed = false;
    script_place failure_place;
    std::string failure_detail;
    bool failure_shows_step = false;
    std::string failure_shown;
    // The kind and step of the last warning of each kind: a kind is printed
    // once per step.
    struct printed_warning {
        const warning_kind* kind;
        std::string script;
        uint64_t step_key;  // the step's stream offset
    };
    std::vector<printed_warning> printed;
    // A warning under -strict while the reader runs: the failure comes when
    // the read is done.
    const warning_kind* pending_failure = nullptr;
    bool reading = false;
    // The step reached last and, when a script ended with elements still
    // open, which; a call after the last step is reported with them.
    std::string last_step_script;
    uint32_t last_step_line = 0;
    bool last_step_script_changed = true;
    std::string unclosed_at_end;
    // The `exe` step that run() handed to its object last: the calls of
    // the module belong to it.
    std::string last_exe_script;
    uint32_t last_exe_line = 0;
    bool last_exe_script_changed = true;
    // An end tag of the current script closed an element inside the one it names.
    bool element_left_open = false;
    // The line of an end tag of the current script without its '>', which
    // took the next start tag for its name (0: none).
    uint32_t tag_swallowed_at = 0;
};
