// test_engine: the result log.
//
// The log is written as the run happens: the head at construction, every step
// when it is reached, debug records when they are made, the error record from
// fail(), and the objects list with the trailer from finish(). Records go
// through an xml_out whose area drains into the file, so a record of any
// length arrives whole. Only the objects list is collected in memory, because
// it belongs after the steps.
#include <cerrno>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "engine/bounded.h"
#include "engine/byte_difference.h"
#include "engine/debug.h"
#include "engine/junit_report.h"
#include "engine/process_end.h"
#include "engine/test_engine.h"
#include "report/report.h"
#include "xml/xml_assert.h"

namespace {

const char log_head[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<?xml-stylesheet type=\"text/xsl\" href=\"test.xsl\"?>\n"
    "<test build=\"123030\">\n"
    "<steps>\n";
static_assert(sizeof log_head - 1 == 120, "the log head is 120 bytes");

const char* const colours[32] = {
    "9090b0", "9090f0", "90b090", "90b0d0", "90d0b0", "90d0f0", "90f090", "90f0d0",
    "b09090", "b090d0", "b0b0b0", "b0b0f0", "b0d090", "b0d0d0", "b0f0b0", "b0f0f0",
    "d090b0", "d090f0", "d0b090", "d0b0d0", "d0d0b0", "d0d0f0", "d0f090", "d0f0d0",
    "f09090", "f090d0", "f0b0b0", "f0b0f0", "f0d090", "f0d0d0", "f0f090", "f0f0f0",
};

// An attribute of a record built by code: its name entry, then its value.
void add_attribute(xml_io& record, uint16_t element, const char* name, const char* value) {
    record.add_node(xml_attr_name, element, name, xml_strlen);
    record.add_node(xml_attr_value, element, value, xml_strlen);
}

// A small `obj` element of the objects list.
void build_object(xml_io& record, const char* name, const char* colour) {
    uint16_t obj = record.add_node(xml_element, xml_none, "obj", xml_strlen);
    if (name) add_attribute(record, obj, "name", name);
    add_attribute(record, obj, "color", colour);
}

// The length of the first line of a debug record (the call line of a check).
size_t first_line_length(const char* text, size_t length) {
    const char* end = static_cast<const char*>(std::memchr(text, '\n', length));
    return end ? static_cast<size_t>(end - text) : length;
}

// The engine whose JUnit report end_process writes.
test_engine* junit_engine = nullptr;

}  // namespace

test_engine::test_engine(char* first_buffer, uint32_t size, const char* log_path, junit_report* junit_file,
                         const char* script_as_log)
    : buffer(first_buffer), buffer_size(size), doc(first_buffer, size), log_name(log_path), junit(junit_file) {
    global_engine = this;
    set_warning_sink(this);
    set_xml_assert_handler(test_assert);
    if (junit) {
        junit_engine = this;
        set_process_end_report(write_junit_at_end);
    }
    doc.set_portioned(true);
    doc.set_notes(this);
    if (script_as_log) {
        failure_detail = std::string("  the log \"") + log_name + "\" is the script \"" + script_as_log +
                         "\" of -in: writing the log would destroy the script, so it is not opened\n"
                         "  write the log to another file (-out LOG)\n";
        fail("file open failed");
    }
    if (!log.open(log_name, log_head, sizeof log_head - 1)) {
        failure_detail = std::string("  cannot open the log \"") + log_name + "\" for writing: " + std::strerror(errno) + "\n";
        fail("file open failed");
    }
    put_log(log_head, sizeof log_head - 1);
}

void test_engine::put_log(const char* bytes, size_t n) { log.put(bytes, n); }

// Records are written straight into the log's block.
void test_engine::write_record(const xml_io& record) {
    if (!log.is_open()) return;
    xml_out out = log.record_out();
    record.write_node(0, out);
    out.put('\n');
    log.record_done(out);
}

void test_engine::write_step() {
    if (!log.is_open()) return;
    records_written++;
    xml_out out = log.record_out();
    doc.write_node(step, out);
    out.put('\n');
    log.record_done(out);
}

uint16_t test_engine::add_object(const char* name) {
    xml_io record;
    build_object(record, name, colours[object_count % 32]);
    object_count++;
    // A name of at most 32 bytes, escaped, fits many times over.
    char area[1024];
    xml_out out(area, sizeof area);
    record.write_node(0, out);
    objects_text.append(out.data(), out.length());
    return static_cast<uint16_t>(out.length());
}

void test_engine::debug_text(const char* text, uint32_t length) {
    last_debug_length = length < sizeof last_debug ? length : sizeof last_debug;
    std::memcpy(last_debug, text, last_debug_length);
    if (!log.is_open()) return;
    records_written++;
    put_log("<dbg><![CDATA[", 14);
    // "]]>" would end the section early: split the section between "]]" and
    // ">", so the log stays well-formed and keeps every byte.
    const char* p = text;
    const char* end = text + length;
    for (const char* q = p; end - q >= 3; ++q) {
        if (q[0] == ']' && q[1] == ']' && q[2] == '>') {
            put_log(p, static_cast<size_t>(q + 2 - p));
            put_log("]]><![CDATA[", 12);
            p = q + 2;
            q += 1;
        }
    }
    put_log(p, static_cast<size_t>(end - p));
    put_log("\n]]></dbg>\n", 11);
}

void test_engine::finish() {
    if (!log.is_open() || finished) return;
    finished = true;
    put_log("</steps>\n<objects>\n", 19);
    xml_io record;
    build_object(record, "test-engine", "ff0000");
    write_record(record);
    put_log(objects_text.data(), objects_text.size());
    objects_text.clear();
    put_log("</objects>\n</test>\n", 19);
    log.flush();
    if (!html_name) return;
    run_output run;
    run.failure = failure_shown.data();
    run.failure_length = failure_shown.size();
    run.warnings = warnings_printed(run.warnings_length);
    if (printed_out) printed_out->describe(run);
    struct stat log_file, page;
    if (stat(log_name, &log_file) == 0 && stat(html_name, &page) == 0 && log_file.st_dev == page.st_dev &&
        log_file.st_ino == page.st_ino) {
        std::fprintf(stderr, "moduletest: -html %s names the same file as the log; no HTML report is written\n",
                     html_name);
        return;
    }
    errno = 0;
    if (!write_html_report(log_name, html_name, &run)) {
        int error = errno;
        std::fprintf(stderr, "moduletest: the HTML report could not be written to %s%s%s\n", html_name,
                     error ? ": " : "", error ? std::strerror(error) : "");
    }
}

void test_engine::set_html_report(const char* path) {
    html_name = path;
    if (path && !printed_out) printed_out.reset(new printed_output(&records_written));
}

void test_engine::write_error_record(const char* cause) {
    xml_io record;
    uint16_t chk = record.add_node(xml_element, xml_none, "chk", xml_strlen);
    add_attribute(record, chk, "obj", "test-engine");
    uint16_t error = record.add_node(xml_element, chk, "error", xml_strlen);
    if (cause) add_attribute(record, error, "cause", cause);
    add_attribute(record, error, "file", file_name);
    if (log.is_open()) records_written++;
    write_record(record);
}

void test_engine::keep_actual_call(const actual_call& call) { failed_call_.record(call); }

std::string test_engine::stopped_text(const char* cause) const {
    std::string text = compose_failure(cause);
    if (last_debug_length > 0) {
        text += "  last record: ";
        text.append(last_debug, first_line_length(last_debug, last_debug_length));
        text += '\n';
    }
    return text;
}

void test_engine::end_stopped_by_module() {
    if (!failing && !finished) {
        failure_shown = stopped_text("exit status 1");
        std::fputs(failure_shown.c_str(), stderr);
    }
    finish();
}

// The process ends: the JUnit report's last write. A process that ends with
// status 1 without a failure of the engine (the WebSocket client stops on a
// state it cannot handle) fails the script with the step where it stopped
// and the last debug record, which says why.
void test_engine::write_junit_at_end(int status) {
    test_engine* engine = junit_engine;
    if (!engine || !engine->junit) return;
    if (status != 0 && !engine->junit->has_failure()) {
        char cause[32];
        format_into(cause, sizeof cause, "exit status %d", status);
        engine->junit->failed(cause, engine->stopped_text(cause));
    }
    engine->junit->finish(status);
}

void test_engine::fail(const char* cause) {
    if (failing) end_process(1);  // a failure while failing: the first one is already on record
    failing = true;
    if (held) {
        // The step a live run waited for belongs in the log before the error.
        held = false;
        write_step();
    }
    write_error_record(cause);
    std::printf("Error: %s\n", cause ? cause : "");
    failure_shown = compose_failure(cause ? cause : "");
    std::fputs(failure_shown.c_str(), stderr);
    if (junit) junit->failed(cause, failure_shown);
    finish();
    end_process(1);
}
