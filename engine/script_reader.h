// script_reader: the scripts of a run, read as one step after another. It
// opens a script file, reads it in portions into a buffer of a fixed size,
// follows `inc` steps into the scripts they include (one buffer per include
// level), and completes a step that a portion cut before it hands the step
// on; so a script of any length runs in the memory of one buffer per level
// (script_reader.cpp). What it tells a person about a script is in
// script_reader_messages.cpp (the XML reader's notes, what a script holds
// outside its steps, where the run is) and script_reader_failures.cpp
// (syntax errors, a step cut short, a step too large): a script that cannot
// be read ends the run through the engine's fail, described for the
// failure message.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <sys/types.h>
#include <vector>

#include "engine/failure_message.h"
#include "engine/script_source.h"
#include "xml/xml_io.h"

class result_log;
class test;

class script_reader final : public script_trail, private xml_notes {
public:
    // `buffer` is the first script buffer (from new[]); every later one has
    // the same size. Failures go to `engine`'s fail, described in
    // `messages`; `log` is asked whether a script is the log file itself.
    script_reader(char* buffer, uint32_t buffer_size, test& engine, failure_message& messages, result_log& log);
    script_reader(const script_reader&) = delete;
    script_reader& operator=(const script_reader&) = delete;

    // Opens the script `name` in place of the current one and reads up to
    // its first step.
    void open(const char* name);
    // Closes the current script: none is current afterwards.
    void close();
    // The `inc` step `inc_step` of the current script: suspends the script
    // there and opens the script it names in its place.
    void include(uint16_t inc_step);
    // Whether the current script was opened by an `inc` step.
    bool including() const { return includes != nullptr; }
    // Closes the current (included) script and goes back to the including
    // one, at its `inc` step.
    void end_include();

    // Moves on to the next step of the current script, reading on in the
    // file as far as the step needs to be complete: true, and
    // current_step() is the step; false when the script's steps are done,
    // after the end of the script has been reviewed (what it holds outside
    // its steps, elements left open).
    bool next_step() {
        if (steps != xml_none) {
            uint16_t next =
                step == xml_none ? doc.first_child(xml_element, steps) : doc.next_child(xml_element, steps, step);
            if (next != xml_none && doc.is_closed(next)) {
                step = next;
                return true;
            }
        }
        return next_step_read_on();
    }
    // Whether a script with steps is current.
    bool has_steps() const { return steps != xml_none; }
    // The line of the current script's <steps>.
    uint32_t steps_line() const { return doc.line_of(steps); }
    uint16_t current_step() const { return step; }
    // After a portion was read the position lies before the first step kept:
    // moves it onto that step, so that a run stopped there stays on it.
    void stand_on_a_step() {
        if (step == xml_none && steps != xml_none) step = doc.first_child(xml_element, steps);
    }

    xml_io& document() { return doc; }
    const xml_io& document() const { return doc; }
    const char* script_name() const { return file_name; }
    // Changes whenever another script becomes the current one.
    uint32_t script_generation() const { return generation; }

    // Where an entry of the current document is: its script, line and column.
    script_place place_of(uint16_t index);
    // The step (a child of `steps`) that holds `element`, or xml_none when
    // the element is no step and lies in none.
    uint16_t step_holding(uint16_t element) const;
    // Where the run is, for the message of a failure.
    failure_site site() const;
    // What an expected assertion at the current step leaves unrun: the rest
    // of this script and of each including script ("" when nothing).
    std::string steps_left() const;
    // Reads the rest of the current script and of each including script to
    // its end, running nothing, so that what they hold outside their steps
    // and leave open is reviewed as at the end of every script.
    void read_rest();

    // script_trail
    const char* current_script() const override { return file_name; }
    std::vector<script_place> include_links(unsigned skipped) const override;
    bool script_bytes(uint64_t offset, size_t most, std::string& out) override {
        return source.bytes_at(script_file, offset, most, out);
    }
    const std::string& steps_outside() const override { return outside_steps; }

    // Closes every script file and frees every buffer, the first one
    // included (runs inside one process: engine/in_process_run.h).
    void release();

    static constexpr uint32_t max_include_depth = 100;

private:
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
        std::string outside_steps;
    };

    bool next_step_read_on();
    void push_include();
    void pop_include();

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

    // The messages (script_reader_messages.cpp, script_reader_failures.cpp).
    void end_tag_mismatch(const xml_io& from, uint16_t element, const char* slash, const char* name,
                          size_t length) override;
    void markup_hides_text(const xml_io& from, const char* bang, const char* close) override;
    void reference_not_decoded(const xml_io& from, const char* value, const char* amp, const char* end) override;
    script_place place_of_position(const char* p);
    void note_script_end();
    void review_outside_steps();
    void review_unclosed_end(const std::string& open);
    void end_between_steps();
    void warn_markup_to_end();
    void describe_missing_steps();
    static std::string include_path_hint(const char* name, const char* including);
    static std::string nearest_file_hint(const char* name);
    std::string start_tag_hint(uint32_t error_line) const;
    std::string caret_lines(uint32_t line_number, uint64_t offset, uint32_t& column);
    void describe_cut_step(uint16_t cut);
    std::string step_as_written(uint64_t from);
    bool rest_is_hiding_markup() const;
    [[noreturn]] void fail(const char* cause);
    [[noreturn]] void fail_in_hiding_markup(const char* markup);
    [[noreturn]] void fail_too_large();
    [[noreturn]] void fail_syntax(const char* at, const char* reason, const char* advice);
    [[noreturn]] void fail_syntax_at(uint32_t line, uint64_t offset, const char* reason, const char* advice);
    [[noreturn]] void report_syntax_error();
    std::string hiding_markup_text(const char* markup, const char* close);

    test& engine;
    failure_message& messages;
    result_log& log;

    char* buffer;
    uint32_t buffer_size;
    xml_io doc;
    uint16_t steps = xml_none;
    uint16_t step = xml_none;
    const char* file_name = "";
    FILE* script_file = nullptr;
    bool file_done = false;
    uint64_t bytes_read = 0;  // of the current script file, before the current portion
    file_identity identity;
    bool script_is_log = false;  // the current script is the log file
    int read_error = 0;          // errno of a read of the current script that failed
    uint32_t generation = 0;
    include_context* includes = nullptr;
    uint32_t include_depth = 0;

    // Continuing a script: the document and area the unfinished part is
    // copied into, and areas released by finished includes, kept for reuse.
    char* spare_buffer = nullptr;
    xml_io* spare_doc = nullptr;
    char* free_buffers = nullptr;  // linked through their first bytes
    include_context* free_contexts = nullptr;

    // The bytes a person wrote, read back from the file for messages.
    script_source source;
    // The steps the current script holds before its <steps>, for messages.
    std::string outside_steps;
    // An end tag of the current script closed an element inside the one it names.
    bool element_left_open = false;
    // The line of an end tag of the current script without its '>', which
    // took the next start tag for its name (0: none).
    uint32_t tag_swallowed_at = 0;
};
