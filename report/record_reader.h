// record_reader: the result log read as what it is made of, for both passes
// of the report: the records inside `steps` (the steps as the engine reached
// them, the debug records, the error record), the entries of the objects
// list, and the trailer that a finished run writes.
//
// It listens to the scanner and tells a record_listener about each record
// once with what the row's head needs and once at its end, with the record's
// element, its obj and file attributes, the name of its first child and, for
// an error record, the cause and script. Between the two it writes the
// record's text into a byte_sink, as the log has it: its markup, attribute
// values escaped again the way the engine's writer escapes them, a debug
// record's text without its element and without its final line feed. The
// bytes are the log's own: whoever shows them escapes them for the page.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>

#include "report/byte_sink.h"
#include "report/kept_text.h"
#include "report/log_scanner.h"

constexpr size_t short_size = 1024;  // bytes kept of the error record's cause and script name

// The record being read.
struct log_record {
    unsigned long number = 0;       // among all records of the log, from 1
    unsigned long step_number = 0;  // among the records that are not debug records (the error record counts)
    bool is_debug = false;          // a dbg record
    kept_text<name_size> tag;       // the record's element name: exe, chk, inc, dbg...
    kept_text<name_size> obj;       // its obj attribute
    kept_text<name_size> file;      // its file attribute (an inc step's script)
    kept_text<name_size> op;        // the name of its first child element
    kept_text<short_size> cause;       // of an error record: its error element's cause
    kept_text<short_size> error_file;  // and the script being read
    bool hex_dump = false;          // a debug record that is one line of test_hexdump (known at the head)
    bool breaks_off = false;        // the log ended (or an outer end tag came) inside it (known at its end)

    template <size_t t, size_t o, size_t c>
    bool is(const char (&record_tag)[t], const char (&record_obj)[o], const char (&first_child)[c]) const {
        return !is_debug && tag.is(record_tag) && obj.is(record_obj) && op.is(first_child);
    }
    // <chk obj="test-engine"><error .../></chk>: an error record if it is the last record.
    bool is_error_candidate() const { return is("chk", "test-engine", "error"); }
};

// An entry of the objects list.
struct listed_object {
    kept_text<name_size> name;  // absent when the entry has no name attribute
    kept_text<8> colour;        // what the log gives; a lane takes it only when it is a colour
};

class record_listener {
public:
    // What the row's head shows is known: for a step at once, for a debug
    // record once enough of its text is read to tell a hex-dump line. Comes
    // before any of the record's text.
    virtual void record_head(const log_record& record) = 0;
    // The record ended; all of its text is written.
    virtual void record_end(const log_record& record, end_kind how) = 0;
    virtual void object_listed(const listed_object& object) = 0;
    // The log's root element ended with its end tag: the run finished.
    virtual void log_complete() = 0;

protected:
    ~record_listener() = default;
};

class record_reader final : private log_events, private log_shortcut {
public:
    // Tells `listener` about the records, and writes their text to `text`.
    // `direct`: records in the form the engine's writer gives them are read
    // straight from the scanner's window (record_reader_direct.cpp), to the
    // same events; false leaves every byte to the scanner.
    record_reader(record_listener& listener, byte_sink& text, bool direct = true);
    ~record_reader();

    // Reads the log at `path` to its end; false when it cannot be read.
    bool read(const char* path);

private:
    static constexpr size_t max_hex_line = 16 + 2 + 16 * 3 + 1;  // "ADDRESS: " and 16 bytes, with the line feed
    static constexpr size_t held_size = 16384;

    // The scanner's depth and names, or those of the record read directly.
    unsigned reading_depth() const { return direct_depth_ ? direct_depth_ : scanner_->depth(); }
    const char* name_at(unsigned level) const;
    size_t name_length_at(unsigned level) const;

    size_t element_at(const unsigned char* bytes, size_t n) override;

    void element_start(const char* name, size_t length) override;
    void attribute_start(const char* name, size_t length) override;
    void attribute_bytes(const char* bytes, size_t n) override;
    void attribute_end() override;
    void start_tag_end(bool empty) override;
    void element_end(end_kind how) override;
    void text(const char* bytes, size_t n) override;

    template <size_t size>
    void keep(kept_text<size>& value) {
        value.start();
        value_ = &value;
    }
    void start_record(const char* name, size_t length);
    void end_record(end_kind how);
    void head_known();
    void flush_text();
    bool shows_markup(unsigned depth) const { return in_record_ && !(record_.is_debug && depth == 3); }

    // The record's text: held until its head is told, then passed on. Most
    // pieces are a few bytes, copied where the area stands.
    void out(const char* bytes, size_t n) {
        if (n <= held_size - held_length_) {
            char* to = held_.get() + held_length_;
            held_length_ += n;
            if (n <= 16) {
                // Names, quotes and brackets: a loop costs less than a call.
                for (size_t i = 0; i < n; ++i) to[i] = bytes[i];
                return;
            }
            std::memcpy(to, bytes, n);
            return;
        }
        out_long(bytes, n);
    }
    void out(const char* text) { out(text, std::strlen(text)); }
    template <size_t n>
    void out(const char (&literal)[n]) {
        out(literal, n - 1);
    }
    void out_long(const char* bytes, size_t n);

    record_listener& listener_;
    byte_sink& text_;
    const log_scanner* scanner_ = nullptr;
    bool direct_;
    // A record read directly: its depth and the names of its open elements.
    static constexpr unsigned direct_levels = 32;
    unsigned direct_depth_ = 0;
    const char* direct_names_[direct_levels + 4] = {};
    size_t direct_lengths_[direct_levels + 4] = {};

    bool in_steps_ = false;    // inside the log's steps element
    bool in_objects_ = false;  // inside its objects element
    bool in_record_ = false;
    bool head_told_ = false;
    log_record record_;
    bool seen_child_ = false;
    bool in_error_child_ = false;
    char debug_prefix_[max_hex_line + 2] = "";  // the start of a debug record's text
    size_t debug_prefix_length_ = 0;
    size_t debug_length_ = 0;
    bool held_line_feed_ = false;
    std::unique_ptr<char[]> held_;  // the record's text not yet handed on
    size_t held_length_ = 0;

    bool in_object_ = false;
    listed_object object_;

    text_appender* value_ = nullptr;  // where the attribute value being read is kept, if anywhere
};
