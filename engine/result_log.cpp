// The result log's records (see result_log.h).
#include "engine/result_log.h"

#include <cstring>

#include "xml/xml_io.h"

namespace {

// Writes the log as one XML document: this head, then step, debug and error records in the order
// of the calls, then the objects list and the closing tags from finish. open must succeed before
// records reach the file. Records go through the sink's block, while add_object gathers its text
// in memory, because the list comes after the steps. finish writes that text once and flushes the
// block.
const char log_head[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<?xml-stylesheet type=\"text/xsl\" href=\"test.xsl\"?>\n"
    "<test build=\"123030\">\n"
    "<steps>\n";
static_assert(sizeof log_head - 1 == 120, "the log head is 120 bytes");

// add_object takes these in turn and starts again after 32, so the 33rd object has the first one's
// colour. The size must match its `% 32`.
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

}  // namespace

// The sink is told the head first so that it can keep an old file's matching start, but the head
// must still be put as the first bytes, since the sink counts on the log beginning with them.
bool result_log::open(const char* name) {
    if (!sink_.open(name, log_head, sizeof log_head - 1)) return false;
    put(log_head, sizeof log_head - 1);
    return true;
}

// Records are written straight into the log's block.
void result_log::write_record(const xml_io& record) {
    if (!sink_.is_open()) return;
    xml_out out = sink_.record_out();
    record.write_node(0, out);
    out.put('\n');
    sink_.record_done(out);
}

void result_log::write_step(const xml_io& doc, uint16_t index) {
    if (!sink_.is_open()) return;
    records_++;
    xml_out out = sink_.record_out();
    doc.write_node(index, out);
    out.put('\n');
    sink_.record_done(out);
}

// Works without an open log, as the text is only kept for finish. The result is the length of the
// element's text.
uint16_t result_log::add_object(const char* name) {
    xml_io record;
    build_object(record, name, colours[object_count_ % 32]);
    object_count_++;
    // A name of at most 32 bytes, escaped, fits many times over.
    char area[1024];
    xml_out out(area, sizeof area);
    record.write_node(0, out);
    objects_text_.append(out.data(), out.length());
    return static_cast<uint16_t>(out.length());
}

void result_log::write_debug(const char* text, uint32_t length) {
    // The start of the text is kept, cut to the array's size, even when no log is open.
    last_debug_length_ = length < sizeof last_debug_ ? length : sizeof last_debug_;
    std::memcpy(last_debug_, text, last_debug_length_);
    if (!sink_.is_open()) return;
    records_++;
    put("<dbg><![CDATA[", 14);
    // "]]>" would end the section early: split the section between "]]" and
    // ">", so the log stays well-formed and keeps every byte.
    const char* p = text;
    const char* end = text + length;
    for (const char* q = p; end - q >= 3; ++q) {
        if (q[0] == ']' && q[1] == ']' && q[2] == '>') {
            put(p, static_cast<size_t>(q + 2 - p));
            put("]]><![CDATA[", 12);
            // The next piece starts at the '>', and q lands there too after the loop's ++q. So
            // "a]]>b" is written as "a]]", "]]><![CDATA[" and ">b".
            p = q + 2;
            q += 1;
        }
    }
    put(p, static_cast<size_t>(end - p));
    put("\n]]></dbg>\n", 11);
}

void result_log::write_error(const char* cause, const char* file) {
    xml_io record;
    uint16_t chk = record.add_node(xml_element, xml_none, "chk", xml_strlen);
    add_attribute(record, chk, "obj", "test-engine");
    uint16_t error = record.add_node(xml_element, chk, "error", xml_strlen);
    if (cause) add_attribute(record, error, "cause", cause);
    add_attribute(record, error, "file", file);
    if (sink_.is_open()) records_++;
    write_record(record);
}

// True only for the call that completes the log; a repeated call, or one without an open log,
// changes nothing.
bool result_log::finish() {
    if (!sink_.is_open() || finished_) return false;
    finished_ = true;
    put("</steps>\n<objects>\n", 19);
    xml_io record;
    build_object(record, "test-engine", "ff0000");
    write_record(record);
    put(objects_text_.data(), objects_text_.size());
    objects_text_.clear();
    put("</objects>\n</test>\n", 19);
    sink_.flush();
    return true;
}
