// test_engine: script stepping.
//
// A script is read into a buffer of buffer_size bytes. When the step reached
// is not complete because the portion read so far ends inside it (or the
// portion filled the document table), the unfinished step is copied with the
// path to it and the unread rest of the portion into a spare area, the areas
// are swapped, and more of the file is read directly after it; the parser
// then resumes at the interrupted token. The same happens when a portion ends
// between two steps before the script's steps are closed. So a script of any
// length runs in the memory of one buffer per include level.
#include "engine/test_engine.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include "engine/debug.h"
#include "engine/junit_report.h"
#include "engine/step_names.h"
#include "engine/test_object.h"
#include "engine/vocabulary.h"

test* global_engine = nullptr;

namespace {


}  // namespace

void test_engine::add_script(const char* name) {
    if (path_count == max_paths) {
        test_debug("more than %u script files given; the first one over is \"%s\"", max_paths, name);
        failure_detail = "  more than " + std::to_string(max_paths) + " scripts after -in; the first one over is \"" +
                         name + "\"\n  run them in more than one run, or include some from the others (<inc>)\n";
        fail("too many scripts");
    }
    paths[path_count++] = name;
}

void test_engine::stop() { stop_flag = true; }

xml_io& test_engine::document() { return doc; }

// ---------------------------------------------------------------------------
// Areas

char* test_engine::take_buffer() {
    if (free_buffers) {
        char* area = free_buffers;
        std::memcpy(&free_buffers, area, sizeof free_buffers);
        return area;
    }
    return new char[buffer_size];
}

void test_engine::give_back_buffer(char* area) {
    std::memcpy(area, &free_buffers, sizeof free_buffers);
    free_buffers = area;
}

// ---------------------------------------------------------------------------
// Loading and reading

// Reads up to `room` bytes of the current script file into `into` and ends
// them with a zero byte (which the area must have room for).
size_t test_engine::read_portion(char* into, size_t room) {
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

void test_engine::load_script(const char* name) {
    steps = xml_none;
    step = xml_none;
    if (script_file) std::fclose(script_file);
    script_file = nullptr;
    source.forget();
    doc.reset(buffer, buffer_size);
    if (!name) {
        if (next_path == path_count) return;
        if (junit) junit->script_started(next_path);
        name = paths[next_path++];
    }
    file_name = name;
    last_step_script_changed = true;
    last_exe_script_changed = true;
    element_left_open = false;
    tag_swallowed_at = 0;
    file_done = false;
    bytes_read = 0;
    script_file = std::fopen(name, "rb");
    if (!script_file) {
        int error = errno;
        failure_detail = std::string("  cannot open \"") + name + "\": " + std::strerror(error) + "\n";
        if (includes && error == ENOENT) failure_detail += include_path_hint(name, includes->file_name);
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

void test_engine::read_first_portion() {
    read_portion(buffer, buffer_size - 1);
    resume_read();
    find_steps();
}

// Finds `test` and its `steps`, reading on while the portion ends before
// `steps` has begun.
void test_engine::find_steps() {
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
        if (steps != xml_none) return;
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
bool test_engine::steps_continue_in_file() {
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
bool test_engine::refill(uint16_t keep, bool keep_subtree) {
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

void test_engine::resume_read() {
    // Until the file has ended, a token may go on in the next portion.
    doc.set_text_final(file_done);
    reading = true;
    uint8_t result = doc.read();
    reading = false;
    if (pending_failure) fail(pending_failure->name);  // a warning under -strict
    if (result == xml_syntax_error) {
        test_debug("XML error %u", result);
        report_syntax_error();
    }
}

void test_engine::continue_between_steps() {
    if (!refill(steps, false) && !file_done && doc.first_child(xml_element, steps) == xml_none) {
        test_debug("script \"%s\": the next step does not fit into one buffer of %u bytes", file_name, buffer_size);
        fail_too_large();
    }
}

// The step reached is not complete: read on until it is.
void test_engine::complete_step() {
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

void test_engine::push_include() {
    if (include_depth >= max_include_depth) {
        test_debug("includes nested deeper than %u scripts", max_include_depth);
        failure_detail = "  includes nest at most " + std::to_string(max_include_depth) +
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
    includes = c;
    include_depth++;
    buffer = take_buffer();
    script_file = nullptr;
    doc.reset(buffer, buffer_size);
}

void test_engine::pop_include() {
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
    last_step_script_changed = true;
    last_exe_script_changed = true;
    file_done = c->file_done;
    bytes_read = c->bytes_read;
    identity = c->identity;
    c->next = free_contexts;
    free_contexts = c;
}

void test_engine::include(uint16_t inc_step) {
    review_inc_step(inc_step);
    // The name lives in this script's buffer, which stays untouched while
    // the included script runs.
    const char* name = doc.attribute(inc_step, "file");
    if (!name) {
        test_debug("<inc> without a file attribute");
        failure_detail = "  an <inc> step names the script it runs in its file attribute: write <inc file=\"NAME\"/>\n";
        fail("inc file missing");
    }
    push_include();
    load_script(name);
}

// ---------------------------------------------------------------------------
// Stepping

// Where the step reached last and the exe step run last are, for messages
// (here, beside the run loop that notes them at every step, so that they
// are done in line).
void test_engine::note_step_reached() {
    if (last_step_script_changed) {
        last_step_script = file_name;
        last_step_script_changed = false;
    }
    last_step_line = doc.line_of(step);
}

void test_engine::note_exe_step() {
    if (last_exe_script_changed) {
        last_exe_script = file_name;
        last_exe_script_changed = false;
    }
    last_exe_line = doc.line_of(step);
}

void test_engine::advance(bool reached_by_run) {
    if (stop_flag) {
        stop_flag = false;
        if (step == xml_none && steps != xml_none) step = doc.first_child(xml_element, steps);
        if (held) {
            held = false;
            write_step();
        }
        return;
    }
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
            if (includes) {
                pop_include();
                continue;
            }
            load_script(nullptr);
            if (steps == xml_none) {
                step = xml_none;
                return;
            }
            continue;
        }
        step = next;
        if (!doc.is_closed(step)) complete_step();
        if (live) {
            if (!live->performs(doc, step)) continue;
            if (reached_by_run && live->awaits(doc, step)) {
                held = true;
                stop_flag = true;
                return;
            }
        }
        note_step_reached();
        write_step();
        return;
    }
}

void test_engine::run() {
    load_script(nullptr);
    advance(true);
    while (step != xml_none) {
        const char* tag = doc.text_of(step);
        if (held) {
            live->await(doc, step);
        } else if (xml_name_is(tag, "exe")) {
            const char* obj = step_object_name(doc, step);
            if (!obj) {
                describe_missing_obj();
                fail("obj missing");
            }
            test_object* object = find_object(obj);
            if (!object) {
                describe_unknown_object(obj);
                fail("obj not found");
            }
            // Mistakes that the object would pass over are warned about before it acts.
            if (!step_holds_only_obj(doc, step)) review_exe_step(step, object->vocabulary(), object->name);
            note_exe_step();
            object->execute(step);
        } else if (xml_name_is(tag, "inc")) {
            include(step);
        } else {
            const char* obj = doc.attribute(step, "obj");
            // A call no object has is warned about before the step fails.
            test_object* object = obj && std::strcmp(tag, "chk") == 0 ? find_object(obj) : nullptr;
            if (object) review_chk_step(step, xml_none, object->vocabulary(), object->name, nullptr);
            test_debug("exe expected, ev=%s, obj=%s.", tag, obj ? obj : "");
            describe_unexpected_step();
            fail("exe expected");
        }
        advance(true);
    }
}

uint16_t test_engine::next_check(const char* name) {
    advance();
    if (step == xml_none) return xml_none;
    const char* tag = doc.text_of(step);
    if (xml_name_is(tag, "chk")) {
        const char* obj = step_object_name(doc, step);
        return obj && std::strcmp(obj, name) == 0 ? step : xml_none;
    }
    if (xml_name_is(tag, "inc")) {
        include(step);
        return next_check(name);
    }
    return xml_none;
}
