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

#include "engine/actual_call.h"
#include "engine/printed_output.h"
#include "engine/test.h"
#include "xml/xml_io.h"

class junit_report;

class test_engine : public test {
public:
    // Sets the global engine, makes the engine's assertion procedure the XML
    // reader's (xml/xml_assert.h), opens the log and writes its head. `buffer`
    // is the first script buffer; every later one has the same size. With a
    // `junit` report, the engine tells it which script runs and how the run
    // failed, and has it written when the process ends, however it ends (also
    // when the log cannot be opened); the caller keeps it alive to the end.
    test_engine(char* buffer, uint32_t buffer_size, const char* log_name, junit_report* junit = nullptr);
    test_engine(const test_engine&) = delete;
    // After the log is finished, also write it as an HTML report to `path`,
    // with the failure message and what the run prints on standard output
    // from now on (printed_output).
    void set_html_report(const char* path);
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
    void advance();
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

    // The log.
    void write_step();
    void write_error_record(const char* cause);
    void write_record(const xml_io& record);
    void put_log(const char* bytes, size_t n);
    // Where the run failed: the lines that standard error shows (and the
    // JUnit report, as the failure's text).
    std::string failure_text(const char* cause) const;
    // The same for a run that ends without a failure of the engine, with the
    // last debug record.
    std::string stopped_text(const char* cause) const;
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
    xml_io doc;
    uint16_t steps = xml_none;
    uint16_t step = xml_none;
    include_context* includes = nullptr;
    uint32_t include_depth = 0;
    bool stop_flag = false;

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
    FILE* log_file = nullptr;
    uint32_t object_count = 0;
    std::string objects_text;
    char* record_area = nullptr;
    bool finished = false;
    bool failing = false;

    recorded_call failed_call_;
    // What standard error showed for the failure, for the HTML report.
    std::string failure_shown;
    // Records written into the log's steps element, and standard output
    // kept for the HTML report, each piece after the record it followed.
    unsigned long records_written = 0;
    std::unique_ptr<printed_output> printed;
    // The start of the last debug record: when the run ends with status 1
    // without a failure of the engine (a module's abort), the JUnit file shows
    // it as what happened last.
    char last_debug[512];
    size_t last_debug_length = 0;
    // Set when a read fails: the line where reading stopped.
    uint32_t failure_line = 0;
};
