// script_reader: reading scripts in portions, and includes.
//
// A script is read into a buffer of buffer_size bytes. When the step reached
// is not complete because the portion read so far ends inside it (or the
// portion filled the document table), the unfinished step is copied with the
// path to it and the unread rest of the portion into a spare area, the areas
// are swapped, and more of the file is read directly after it; the parser
// then resumes at the interrupted token. The same happens when a portion ends
// between two steps before the script's steps are closed. So a script of any
// length runs in the memory of one buffer per include level.
#include "engine/script_reader.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include "engine/debug.h"
#include "engine/process_end.h"
#include "engine/result_log.h"
#include "engine/step_advice.h"
#include "engine/test.h"
#include "engine/vocabulary.h"

script_reader::script_reader(char* first_buffer, uint32_t size, test& run, failure_message& run_messages,
                             result_log& run_log)
    : engine(run), messages(run_messages), log(run_log), buffer(first_buffer), buffer_size(size),
      doc(first_buffer, size) {
    doc.set_portioned(true);
    doc.set_notes(this);
}

void script_reader::fail(const char* cause) {
    engine.fail(cause);
    end_process(1);  // fail never returns
}

// ---------------------------------------------------------------------------
// Areas

char* script_reader::take_buffer() {
    if (free_buffers) {
        char* area = free_buffers;
        std::memcpy(&free_buffers, area, sizeof free_buffers);
        return area;
    }
    return new char[buffer_size];
}

void script_reader::give_back_buffer(char* area) {
    std::memcpy(area, &free_buffers, sizeof free_buffers);
    free_buffers = area;
}

// ---------------------------------------------------------------------------
// Loading and reading

// Reads up to `room` bytes of the current script file into `into` and ends
// them with a zero byte (which the area must have room for).
size_t script_reader::read_portion(char* into, size_t room) {
    size_t n = 0;
    if (!file_done && room > 0) {
        n = std::fread(into, 1, room, script_file);
        if (n < room) file_done = true;
        if (n < room && std::ferror(script_file)) read_error = errno;
    }
    into[n] = 0;
    if (const void* zero = std::memchr(into, 0, n)) {
        // The parser would take a zero byte for the end of the text.
        unsigned long long offset = bytes_read + static_cast<size_t>(static_cast<const char*>(zero) - into);
        test_debug("zero byte at offset %llu of script \"%s\"", offset, file_name);
        fail_syntax_at(doc.line_of_position(static_cast<const char*>(zero)), offset, "a zero byte in the script",
                       "a script is text: write a zero byte in a data element (<data type=\"hex\">00</data>)");
    }
    bytes_read += n;
    return n;
}

void script_reader::close() {
    steps = xml_none;
    step = xml_none;
    if (script_file) std::fclose(script_file);
    script_file = nullptr;
    source.forget();
    doc.reset(buffer, buffer_size);
}

void script_reader::open(const char* name) {
    close();
    outside_steps.clear();
    file_name = name;
    generation++;
    element_left_open = false;
    tag_swallowed_at = 0;
    file_done = false;
    bytes_read = 0;
    script_file = std::fopen(name, "rb");
    if (!script_file) {
        int error = errno;
        std::string& detail = messages.description().detail;
        detail = std::string("  cannot open \"") + name + "\": " + std::strerror(error) + "\n";
        if (includes && error == ENOENT) detail += include_path_hint(name, includes->file_name);
        if (error == ENOENT) detail += nearest_file_hint(name);
        fail("file open failed");
    }

    struct stat info;
    identity = file_identity();
    script_is_log = false;
    read_error = 0;
    if (fstat(fileno(script_file), &info) == 0) {
        identity.device = info.st_dev;
        identity.inode = info.st_ino;
        identity.known = true;
        script_is_log = log.is_file(info.st_dev, info.st_ino);
        log.empty_if_same_file(info.st_dev, info.st_ino);
        for (include_context* c = includes; c; c = c->next) {
            if (c->identity.known && c->identity.device == info.st_dev && c->identity.inode == info.st_ino) {
                // Scripts have no conditions: such an include could only recurse.
                test_debug("\"%s\" includes \"%s\", which is already being run", includes->file_name, name);
                fail("include cycle");
            }
        }
    }
    read_first_portion();
}

void script_reader::read_first_portion() {
    read_portion(buffer, buffer_size - 1);
    resume_read();
    find_steps();
}

// Finds `test` and its `steps`, reading on while the portion ends before
// `steps` has begun.
void script_reader::find_steps() {
    for (;;) {
        uint16_t root = doc.find_element(xml_none, "test");
        if (root == xml_none) {
            // The portion ended before the root's start tag: nothing to keep.
            if (doc.count() != 0 || doc.state() == xml_state_done || file_done) break;
            if (!refill(xml_none, false)) {
                test_debug("script \"%s\": what comes before <test> does not fit into one buffer (%u bytes)", file_name,
                           buffer_size);
                fail_too_large();
            }
            continue;
        }
        steps = doc.find_element(root, "steps");
        if (steps != xml_none) {
            outside_steps = steps_before_steps(doc, steps);
            return;
        }
        bool more = doc.state() != xml_state_done && !doc.is_closed(root) && (doc.table_full() || !file_done);
        if (!more) break;
        // Keep the path to the element still open: it may lie inside an
        // element before `steps`, and reading goes on inside it.
        uint16_t open = doc.open_element();
        if (!refill(open < doc.count() ? open : root, false) && !file_done) {
            // Nothing more fits beside what is kept.
            test_debug("script \"%s\": the part before <steps> does not fit into one buffer (%u bytes, %u entries)",
                       file_name, buffer_size, xml_capacity);
            fail_too_large();
        }
    }
    describe_missing_steps();
    fail("top level tag test missing");
}

// Whether the script has more steps in the file after the last one read.
bool script_reader::steps_continue_in_file() {
    if (steps == xml_none || doc.state() == xml_state_done || doc.is_closed(steps)) return false;
    if (doc.table_full() || !file_done) return true;
    end_between_steps();
    return false;
}

// Keeps `keep` (with its subtree, or as a bare element of the path) and the
// unread rest of the portion, and resumes parsing. When the text ended, the
// kept part and the rest are copied into the spare area and more of the file
// is read after them; when only the table filled up, the table is built anew
// over the same text, which stays where it is. `steps` is found anew and
// `step` is reset. Returns whether reading got further: bytes came from the
// file, or (in place) the parser went on past where the full table stopped it.
bool script_reader::refill(uint16_t keep, bool keep_subtree) {
    if (!spare_doc) {
        spare_buffer = new char[buffer_size];
        spare_doc = new xml_io(spare_buffer, buffer_size);
        spare_doc->set_portioned(true);
    }
    const bool in_place = doc.table_full();
    const xml_texts texts = in_place ? xml_texts::shared : xml_texts::copied;
    const char* resumed_at = doc.resume_position();
    spare_doc->reset(spare_buffer, buffer_size);
    bool copied = keep == xml_none ? doc.copy_rest(*spare_doc, texts)
                  : keep_subtree     ? doc.copy_subtree(keep, *spare_doc, texts)
                                     : doc.copy_path(keep, *spare_doc, texts);
    if (!copied) {
        test_debug("script \"%s\": a step does not fit into one buffer of %u bytes", file_name, buffer_size);
        fail_too_large();
    }
    if (!in_place) std::swap(buffer, spare_buffer);
    doc.copy_from(*spare_doc);
    spare_doc->reset(spare_buffer, buffer_size);
    step = xml_none;  // indices of the old table mean nothing in the new one

    size_t got = 0;
    if (!in_place) {
        size_t used = static_cast<size_t>(doc.end_position() - buffer);
        got = read_portion(const_cast<char*>(doc.end_position()), buffer_size - used - 1);
    }
    resume_read();
    uint16_t root = doc.find_element(xml_none, "test");
    steps = doc.find_element(root, "steps");
    if (in_place && doc.resume_position() == resumed_at) {
        // What is kept fills the table by itself: reading cannot go on.
        test_debug("script \"%s\": a step, or the part before <steps>, needs more than %u entries", file_name,
                   xml_capacity);
        fail_too_large();
    }
    return in_place || got > 0;
}

void script_reader::resume_read() {
    // Until the file has ended, a token may go on in the next portion.
    doc.set_text_final(file_done);
    messages.reading_begins();
    uint8_t result = doc.read();
    if (const warning_kind* failure = messages.reading_done()) fail(failure->name);  // a warning under -strict
    if (result == xml_syntax_error) {
        test_debug("XML error %u", result);
        report_syntax_error();
    }
}

void script_reader::continue_between_steps() {
    if (!refill(steps, false) && !file_done && doc.first_child(xml_element, steps) == xml_none) {
        test_debug("script \"%s\": the next step does not fit into one buffer of %u bytes", file_name, buffer_size);
        fail_too_large();
    }
}

// The step reached is not complete: read on until it is.
void script_reader::complete_step() {
    for (;;) {
        if (file_done && !doc.table_full()) {
            // A comment or CDATA section that is not closed hid the step's end.
            if (rest_is_hiding_markup()) fail_in_hiding_markup(doc.resume_position());
            test_debug("script \"%s\" ends inside the step <%s>", file_name, doc.text_of(step));
            describe_cut_step(step);
            fail("script ends inside a step");
        }
        bool progress = refill(step, true);
        step = doc.first_child(xml_element, steps);  // the step kept is the only one
        if (doc.is_closed(step)) return;
        // After a refill the table and the buffer hold nothing but the step:
        // if either fills up again, the step alone is too large for them.
        if (doc.table_full() || (!progress && !file_done)) {
            test_debug("script \"%s\": the step <%s> does not fit into one buffer (%u bytes, %u entries)",
                       file_name, doc.text_of(step), buffer_size, xml_capacity);
            fail_too_large();
        }
    }
}

// ---------------------------------------------------------------------------
// Includes

void script_reader::push_include() {
    if (include_depth >= max_include_depth) {
        test_debug("includes nested deeper than %u scripts", max_include_depth);
        messages.description().detail = "  includes nest at most " + std::to_string(max_include_depth) +
                                        " scripts deep, and this inc step would go one deeper\n";
        fail("include too deep");
    }
    include_context* c = free_contexts;
    if (c) free_contexts = c->next;
    else c = new include_context();
    c->next = includes;
    c->doc.copy_from(doc);
    c->buffer = buffer;
    c->steps = steps;
    c->step = step;
    c->script_file = script_file;
    c->file_name = file_name;
    c->file_done = file_done;
    c->bytes_read = bytes_read;
    c->identity = identity;
    c->outside_steps.swap(outside_steps);
    includes = c;
    include_depth++;
    buffer = take_buffer();
    script_file = nullptr;
    doc.reset(buffer, buffer_size);
}

void script_reader::pop_include() {
    include_context* c = includes;
    includes = c->next;
    include_depth--;
    if (script_file) std::fclose(script_file);
    give_back_buffer(buffer);
    buffer = c->buffer;
    doc.copy_from(c->doc);
    steps = c->steps;
    step = c->step;
    script_file = c->script_file;
    source.forget();
    file_name = c->file_name;
    generation++;
    file_done = c->file_done;
    bytes_read = c->bytes_read;
    identity = c->identity;
    outside_steps.swap(c->outside_steps);
    c->next = free_contexts;
    free_contexts = c;
}

void script_reader::include(uint16_t inc_step) {
    review_inc_step(inc_step);
    // The name lives in this script's buffer, which stays untouched while
    // the included script runs.
    const char* name = doc.attribute(inc_step, "file");
    if (!name) {
        test_debug("<inc> without a file attribute");
        messages.description().detail =
            "  an <inc> step names the script it runs in its file attribute: write <inc file=\"NAME\"/>\n";
        fail("inc file missing");
    }
    push_include();
    open(name);
}

void script_reader::end_include() { pop_include(); }

void script_reader::read_rest() {
    for (;;) {
        while (next_step()) {
        }
        if (!including()) return;
        end_include();
    }
}

// ---------------------------------------------------------------------------
// Steps

bool script_reader::next_step_read_on() {
    for (;;) {
        uint16_t next = xml_none;
        if (steps != xml_none)
            next = step == xml_none ? doc.first_child(xml_element, steps) : doc.next_child(xml_element, steps, step);
        if (next == xml_none) {
            if (steps_continue_in_file()) {
                continue_between_steps();
                continue;
            }
            note_script_end();
            return false;
        }
        step = next;
        if (!doc.is_closed(step)) complete_step();
        return true;
    }
}

// ---------------------------------------------------------------------------
// In-process runs

void script_reader::release() {
    if (script_file) std::fclose(script_file);
    script_file = nullptr;
    delete[] buffer;
    buffer = nullptr;
    while (include_context* c = includes) {
        includes = c->next;
        if (c->script_file) std::fclose(c->script_file);
        delete[] c->buffer;
        delete c;
    }
    while (include_context* c = free_contexts) {
        free_contexts = c->next;
        delete c;
    }
    while (char* area = free_buffers) {
        std::memcpy(&free_buffers, area, sizeof free_buffers);
        delete[] area;
    }
    delete[] spare_buffer;
    spare_buffer = nullptr;
    if (xml_io* spare = spare_doc) {
        // xml_io is not meant to be deleted through a pointer: destroy exactly this one.
        spare->xml_io::~xml_io();
        ::operator delete(spare);
        spare_doc = nullptr;
    }
}
