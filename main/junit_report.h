// The JUnit XML file of a run (-junit FILE), for CI servers that collect test
// results in that format: one testsuite, one testcase per script named after
// -in, in order, each passed, failed or skipped (not reached), with its time.
//
// The file is written whole at each point where it could be the last word:
// when the run begins and whenever it reaches the next script (the script
// reached is then an error "run did not end", so a run that is killed or
// crashes leaves a file that says so), and once more when the process ends,
// however it ends (end_process). Every byte of a name or a failure text is
// written so that any XML reader accepts the file: markup characters as
// references, control bytes and bytes that are not UTF-8 as the text \xNN.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class junit_report {
public:
    // `scripts` are the names after -in, all of them (also those beyond the
    // engine's limit); `suite` names the testsuite (null or empty: "moduletest");
    // `log` and `html` (may be null) are the run's other files, listed as
    // properties. Writes the file at once. When it cannot be written, or it
    // is the log or the HTML report under another name, says so on standard
    // error, and the run goes on without it.
    junit_report(const char* path, const char* suite, std::vector<const char*> scripts, const char* log,
                 const char* html);
    junit_report(const junit_report&) = delete;
    junit_report& operator=(const junit_report&) = delete;

    // What has run so far: the scripts reached, the steps and the checks
    // (chk steps) among them. Given before each script_started and finish, it
    // tells each script's steps: a script that ran none has not passed.
    void ran(unsigned long scripts, unsigned long steps, unsigned long checks);

    // The run has reached the script at `index` of the list.
    void script_started(size_t index);

    // The run failed: `cause` becomes the failure's message and `text` its
    // text (the location, the step, the call). Only the first failure counts.
    void failed(const char* cause, const std::string& text);
    bool has_failure() const { return failure_known; }

    // Writes the final file for a process that ends with `status`.
    void finish(int status);

private:
    enum class outcome { passed, failed, unfinished, skipped, empty };

    void write(bool final, int status);
    void write_testcase(std::string& out, const char* name, double seconds, outcome result,
                        const std::string& skip_reason) const;
    double seconds_since(int64_t start) const;

    std::string path;
    std::string suite;
    std::vector<const char*> scripts;
    std::string log_file;
    std::string html_file;
    std::string timestamp;
    std::string hostname;
    bool writable = true;

    int64_t run_start = 0;        // nanoseconds on the monotonic clock
    std::vector<double> seconds;  // of each script that has ended
    std::vector<unsigned long> steps_of;  // the steps of each script that has ended
    unsigned long scripts_run = 0, steps_run = 0, checks_run = 0;
    unsigned long current_first_step = 0;  // steps_run when the current script began
    int64_t current_start = 0;
    long current = -1;  // the script being run; -1 before the first

    bool failure_known = false;
    std::string failure_cause;
    std::string failure_text;
};

// Appends `text` to `out` as XML character data (`attribute`: as an attribute
// value in double quotes): &, <, > (and " in a value) as entities, tab, line
// feed and carriage return as they are in text and as references in a value,
// carriage return as a reference in text too, so a reader keeps every one of
// them; other control bytes, bytes that are not part of a UTF-8 sequence and
// the two code points XML never holds (U+FFFE, U+FFFF) as the four
// characters \xNN.
void append_xml_escaped(std::string& out, const char* text, size_t length, bool attribute);
