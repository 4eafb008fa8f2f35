// log_scanner: a forgiving, streaming reader of the result log's XML, and
// log_events, what it tells its listener.
//
// The report cannot use xml_io for this: a log has no length limit, and xml_io
// holds a whole document in a table of 3072 entries. The scanner keeps only
// the names of the open elements and passes names, attribute values (with
// their references decoded) and text on in pieces. It never stops early,
// whatever the log: a '<' that starts no tag is text, an end tag closes the
// innermost open element of its name (and those inside it), an end tag that
// matches nothing is text, and at the end of the file every open element is
// closed as `implied`. So a truncated log, one that is not well-formed, or
// one with binary bytes reads to its end like any other.
#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>

#include "report/byte_reader.h"

constexpr size_t name_size = 256;      // bytes kept of a name; longer ones end in "..."
constexpr unsigned named_levels = 64;  // open elements whose names are kept
constexpr size_t shortcut_window = 4096;  // bytes the scanner makes ready for a shortcut, where the log has them

// The bytes of a name: all but the zero byte, white space and the markup
// characters that end one.
struct log_name_bytes {
    bool of[256];
    constexpr log_name_bytes() : of() {
        const unsigned char ends[] = {' ', '\t', '\r', '\n', '/', '>', '<', '=', '"', '\''};
        for (int c = 1; c < 256; ++c) of[c] = true;
        for (unsigned char c : ends) of[c] = false;
    }
};
inline constexpr log_name_bytes log_name_byte;

// How an element ended: by its end tag, as "<name/>", or closed by the
// scanner (an outer end tag or the end of the file came first).
enum class end_kind { end_tag, self_closed, implied };

// The listener of a scan. At every event the scanner's depth and names say
// where it is.
class log_events {
public:
    // Names come with their length (the zero byte after them ends them too).
    virtual void element_start(const char* name, size_t length) = 0;  // the element is on the stack already
    virtual void attribute_start(const char* name, size_t length) = 0;
    virtual void attribute_bytes(const char* bytes, size_t n) = 0;  // references decoded
    virtual void attribute_end() = 0;
    virtual void start_tag_end(bool empty) = 0;
    virtual void element_end(end_kind how) = 0;  // the element is still on the stack
    virtual void text(const char* bytes, size_t n) = 0;  // character data as it stands, or CDATA content

protected:
    ~log_events() = default;
};

// A reader of whole elements that takes over where it can: at every '<' at
// depth 2 the scanner first offers it the bytes that its window holds from
// there on. It returns how many of them it has read (an element and what
// follows it up to the next markup), having told its own listener
// everything, or 0 to leave the element to the scanner. It must tell
// exactly what the scanner would: it is a shortcut, not another reading.
class log_shortcut {
public:
    virtual size_t element_at(const unsigned char* bytes, size_t n) = 0;

protected:
    ~log_shortcut() = default;
};

class log_scanner {
public:
    log_scanner(std::FILE* file, log_events& events);

    void set_shortcut(log_shortcut* shortcut) { shortcut_ = shortcut; }

    // Reads the whole file, telling `events` everything it meets.
    void run();

    // Open elements; 1 while inside the log's root element.
    unsigned depth() const { return depth_; }
    // The name of the open element at `level` (1 = top level); "" when not kept.
    const char* name_at(unsigned level) const {
        return level >= 1 && level <= depth_ && level <= named_levels ? names_[level - 1] : "";
    }
    size_t name_length_at(unsigned level) const {
        return level >= 1 && level <= depth_ && level <= named_levels ? name_lengths_[level - 1] : 0;
    }
    bool read_failed() const { return in_.failed(); }

private:
    void markup();
    void char_data();
    void cdata();
    void skip_past(const char* end);
    void skip_spaces();
    size_t read_name(char* area);
    void start_tag();
    void attribute_value(int quote);
    size_t reference(char* out);
    void end_tag();
    void push(const char* name, size_t length);
    void pop(end_kind how);

    byte_reader in_;
    log_events& events_;
    log_shortcut* shortcut_ = nullptr;
    unsigned depth_ = 0;
    std::unique_ptr<char[][name_size]> names_;
    size_t name_lengths_[named_levels] = {};
};
