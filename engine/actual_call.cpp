// The call line of a failed check, its hand-over to the engine, and the
// engine's copy (see actual_call.h).
#include "engine/actual_call.h"

#include <cstring>

#include "engine/bounded.h"
#include "engine/debug.h"
#include "engine/process_end.h"
#include "engine/test.h"
#include "xml/xml_io.h"

namespace {

// A line whose values all stand as they are is one debug record as
// test_debug cuts it: 7999 bytes at the most.
constexpr size_t plain_line_size = 7999;
// A line with an escaped value is built in an area of 2048 bytes and stays
// below it; the value is cut to fit, leaving room for the note that says so.
constexpr size_t escaped_line_size = 2048;
constexpr size_t cut_note_room = 64;

// The number of bytes that `c` takes once escaped as an attribute value.
uint32_t escaped_size(char c) {
    char one[2] = {c, 0};
    char area[8];
    xml_out out(area, sizeof area);
    return xml_io::escape_text(one, 1, out);
}

// Whether `text` escaped takes more than `room` bytes (it stops counting there).
bool escaped_exceeds(const char* text, size_t room) {
    size_t size = 0;
    for (; *text && size <= room; ++text) size += escaped_size(*text);
    return size > room;
}

void put_close(const actual_call& call, xml_out& out) {
    if (call.data_element) {
        out.put("><data/></");
        out.put(call.operation);
        out.put("></chk>");
    } else {
        out.put("/></chk>");
    }
}

// The bytes of the line other than the escaped value's own.
size_t fixed_length(const actual_call& call) {
    char scratch[escaped_line_size];
    xml_out out(scratch, sizeof scratch);
    out.put("<chk obj=\"");
    out.put(call.object);
    out.put("\"><");
    out.put(call.operation);
    size_t length = out.length();
    for (uint32_t i = 0; i < call.argument_count; ++i) {
        const call_argument& a = call.arguments[i];
        length += 1 + std::strlen(a.name) + 2 + 1;  // ` name="` and `"`
        if (!a.escaped_in_log) length += std::strlen(a.value);
    }
    xml_out close(scratch, sizeof scratch);
    put_close(call, close);
    return length + close.length();
}

void write_call_line(const actual_call& call) {
    bool escaped = false;
    for (uint32_t i = 0; i < call.argument_count; ++i) escaped |= call.arguments[i].escaped_in_log;
    char line[plain_line_size > escaped_line_size ? plain_line_size : escaped_line_size];
    xml_out out(line, escaped ? escaped_line_size - 1 : plain_line_size);

    // Room for the escaped value: the value is shown whole when it fits, and
    // otherwise cut after the last whole byte that fits beside the note
    // (never inside a reference).
    size_t fixed = escaped ? fixed_length(call) : 0;
    size_t room = escaped_line_size - 1 > fixed ? escaped_line_size - 1 - fixed : 0;
    const char* cut_name = nullptr;
    uint32_t shown = 0, length = 0;

    out.put("<chk obj=\"");
    out.put(call.object);
    out.put("\"><");
    out.put(call.operation);
    for (uint32_t i = 0; i < call.argument_count; ++i) {
        const call_argument& a = call.arguments[i];
        out.put(' ');
        out.put(a.name);
        out.put("=\"");
        if (!a.escaped_in_log) {
            out.put(a.value);
        } else {
            length = static_cast<uint32_t>(std::strlen(a.value));
            shown = length;
            if (escaped_exceeds(a.value, room)) {
                size_t budget = room > cut_note_room ? room - cut_note_room : 0;
                size_t used = 0;
                shown = 0;
                while (shown < length && used + escaped_size(a.value[shown]) <= budget)
                    used += escaped_size(a.value[shown++]);
            }
            xml_io::escape_text(a.value, shown, out);
            if (shown < length) cut_name = a.name;
        }
        out.put('"');
    }
    put_close(call, out);
    if (cut_name) {
        char note[cut_note_room];
        format_into(note, sizeof note, "<!-- %s cut: %u of %u bytes shown -->", cut_name, static_cast<unsigned>(shown),
                    static_cast<unsigned>(length));
        out.put(note);
    }
    test_debug("%.*s", static_cast<int>(out.length()), out.data());
}

void put_escaped(const std::string& text, xml_out& out) {
    xml_io::escape_text(text.c_str(), static_cast<uint32_t>(text.size()), out);
}

}  // namespace

void fail_check(const actual_call& call) {
    write_call_line(call);
    global_engine->keep_actual_call(call);
    global_engine->fail(call.cause);
    end_process(1);  // fail never returns; should an engine's do, the run ends all the same
}

void recorded_call::record(const actual_call& call) {
    known_ = true;
    cause_ = call.cause;
    object_ = call.object;
    operation_ = call.operation;
    arguments_.clear();
    for (uint32_t i = 0; i < call.argument_count; ++i)
        arguments_.push_back({call.arguments[i].name, call.arguments[i].value, call.arguments[i].result});
    data_element_ = call.data_element;
    bytes_compared_ = call.bytes_compared;
    expected_known_ = call.expected_known;
    expected_.assign(call.expected, call.expected + (call.expected ? call.expected_length : 0));
    actual_.assign(call.actual, call.actual + (call.actual ? call.actual_length : 0));
}

void recorded_call::write_escaped(xml_out& out) const {
    out.put("<chk obj=\"");
    put_escaped(object_, out);
    out.put("\"><");
    put_escaped(operation_, out);
    for (const argument& a : arguments_) {
        out.put(' ');
        put_escaped(a.name, out);
        out.put("=\"");
        put_escaped(a.value, out);
        out.put('"');
    }
    if (data_element_) {
        out.put("><data/></");
        put_escaped(operation_, out);
        out.put("></chk>");
    } else {
        out.put("/></chk>");
    }
}
