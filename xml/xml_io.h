// xml_io: the system's one representation of XML.
//
// A document is a flat table of at most 3072 entries in document order over a
// text area. The parser works in place (it writes zero bytes into the text to
// end names and values) and is resumable: when the text ends early it stops
// with result 1, and a later read() continues at the unfinished token once more
// text has been appended. Test scripts, the steps the doubles read, and the
// records of the result log (built with add_node, written with write_node) all
// use this one table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

class xml_out;

// Whether copy_subtree / copy_path copy the texts into the target's area.
enum class xml_texts { copied, shared };

// Entry kinds.
constexpr uint8_t xml_element = 0;
constexpr uint8_t xml_attr_name = 1;
constexpr uint8_t xml_attr_value = 2;
constexpr uint8_t xml_text = 3;
constexpr uint8_t xml_any = 0xFF;  // matches every kind in first_child / next_child

constexpr uint16_t xml_none = 0xFFFF;      // no entry; as a parent: the top level
constexpr uint16_t xml_no_parent = 4095;   // parent field / open element: none
constexpr uint16_t xml_capacity = 3072;    // entries per document
constexpr uint16_t xml_strlen = 0xFFFF;    // add_node length: measure the text

// Read results.
constexpr uint8_t xml_complete = 0;
constexpr uint8_t xml_incomplete = 1;
constexpr uint8_t xml_syntax_error = 2;

// Parser states (state()): the token that the next read() scans first.
constexpr uint8_t xml_state_start = 0;            // before the first markup
constexpr uint8_t xml_state_markup = 1;           // just after a '<'
constexpr uint8_t xml_state_end_tag = 2;          // at the '/' of an end tag
constexpr uint8_t xml_state_attribute_name = 3;   // inside a start tag
constexpr uint8_t xml_state_attribute_value = 4;  // after an attribute name
constexpr uint8_t xml_state_content = 5;          // character data up to the next '<'
constexpr uint8_t xml_state_done = 6;             // the root element has closed

// Why a read ended with a syntax error; error_position() is the byte.
enum class xml_error : uint8_t {
    none,
    empty_text,           // not a single byte
    only_space,           // white space and nothing else
    text_before_root,     // a byte other than white space before the first '<'
    after_instruction,    // after "?>", a byte other than white space and '<' (or the end)
    slash_in_start_tag,   // '/' in a start tag, not followed by '>'
    value_without_quote,  // an attribute value that does not begin with '"' or '\''
};

class xml_io;

// What the reader notes on its way without stopping: constructs that read
// without error but are most likely mistakes in a script. The calls come
// during read(), while the sizes of the elements still open are not final:
// a receiver looks at names, lines and positions, not at subtrees.
class xml_notes {
public:
    // An end tag whose name (`name`, `length` bytes) is not the name of the
    // element it closes. `slash` is the '/' after the end tag's '<'.
    virtual void end_tag_mismatch(const xml_io& doc, uint16_t element, const char* slash, const char* name,
                                  size_t length) = 0;
    // A comment "<!---->" or CDATA section "<![CDATA[]]>", which the reader
    // does not close at its own end: it reads on to `close`, the next "-->" or
    // "]]>". `bang` is the '!' after its '<'.
    virtual void markup_hides_text(const xml_io& doc, const char* bang, const char* close) = 0;
    // A reference in an attribute value that the reader does not decode as
    // written (undecoded_reference): `amp` is its '&', `end` its ';', in
    // `value`, which is zero-terminated and not yet decoded. The attribute's
    // name is the last entry of the table; its element is the open element.
    virtual void reference_not_decoded(const xml_io& doc, const char* value, const char* amp, const char* end) = 0;

protected:
    ~xml_notes() = default;
};

// One table entry. `size` is wide: an element's subtree count, or the byte
// length of a text, kept whole however long the text is.
struct xml_entry {
    const char* text;
    uint32_t size;
    uint32_t line;  // of an element read from text: the line its tag starts on
    uint16_t parent;
    uint8_t kind;
    uint8_t closed;
    // Of an element whose bytes in the text, from its '<' to the end of its
    // end tag, are the writer's form of it: their number (see raw_length_of).
    // Of an attribute value in such an element: 1 when it was decoded from
    // references (which are then those the writer writes).
    uint32_t raw;
};

// Where a text came from: its byte offset in the stream the document was read
// from (a script file read in portions). Unknown for texts that were never
// read, such as those of documents built with add_node.
constexpr uint64_t xml_no_offset = ~uint64_t(0);

class xml_io {
public:
    // A document over a text area of `capacity` bytes (0: an area the
    // document never writes into, as for documents built with add_node).
    explicit xml_io(char* base = nullptr, size_t capacity = 0);

    // Empties the table and puts the parse position back at the area's start.
    void reset();
    void reset(char* base, size_t capacity);

    // A document read in portions: when the table fills, the read ends as if
    // the text ended before the token that needs the entry (result 1, with
    // table_full() set) instead of raising the capacity assertion.
    void set_portioned(bool portioned) { portioned_ = portioned; }
    bool table_full() const { return table_full_; }

    // Whether the text ends where the document's stream ends (the default). A
    // reader of a file in portions says false while the file may have more
    // bytes: where a token could go on in those bytes, the read then ends as
    // "text ended" rather than with a syntax error.
    void set_text_final(bool final) { text_final_ = final; }

    // The receiver of what the reader notes (none by default).
    void set_notes(xml_notes* notes) { notes_ = notes; }

    // Whether ordinary tokens inside the root element are read by the
    // straight-line reader (the default) or all of them by the resumable
    // state machine. Both make the same entries, the same bytes in the text,
    // the same notes and the same result; the choice is for the tests that
    // compare them.
    void set_straight_reading(bool straight) { straight_ = straight; }

    // Parses from the resume position; the text must end with a zero byte.
    uint8_t read();

    virtual uint16_t add_node(uint8_t kind, uint16_t parent, const char* text, uint16_t length);
    virtual void close_element(uint16_t index);
    virtual uint16_t parent_of(uint16_t index) const;

    // Queries. A parent of xml_none (or xml_no_parent) is the top level.
    uint16_t first_child(uint8_t kind, uint16_t parent) const;
    // In line: the run loop asks for the next step at every step.
    uint16_t next_child(uint8_t kind, uint16_t parent, uint16_t child) const {
        if (!valid(child)) return xml_none;
        uint32_t last = count_ - 1u;
        if (parent != xml_none && parent != xml_no_parent) {
            if (!valid(parent)) return xml_none;
            if (parent + entries_[parent].size < last) last = parent + entries_[parent].size;
            if (last < parent + 1u) return xml_none;  // no children
        }
        return sibling_of_kind(kind, child + (entries_[child].kind == xml_element ? entries_[child].size + 1 : 1), last);
    }
    uint16_t find_element(uint16_t parent, const char* name) const;
    const char* attribute(uint16_t element, const char* name) const;
    bool attribute_flag(uint16_t element, const char* name) const;

    const char* text_of(uint16_t index) const { return valid(index) ? entries_[index].text : nullptr; }
    uint8_t kind_of(uint16_t index) const { return valid(index) ? entries_[index].kind : xml_any; }
    uint32_t size_of(uint16_t index) const { return valid(index) ? entries_[index].size : 0; }
    bool is_closed(uint16_t index) const { return valid(index) && entries_[index].closed; }
    // The line (from 1) on which an element read from text starts; 0 for
    // entries built with add_node. Lines go on counting across the portions
    // of a document that copy_subtree / copy_path carry over.
    uint32_t line_of(uint16_t index) const { return valid(index) ? entries_[index].line : 0; }
    // The line of a position in the text not yet passed by line counting
    // (such as end_position() after a read that failed).
    uint32_t line_of_position(const char* p) const { return count_lines_to(p); }
    // Of an element read by the straight-line reader whose bytes in the text
    // are exactly what write_entries would write for it (no white space
    // between its tags, attributes in double quotes after single spaces, no
    // reference but those the writer writes and no byte that escaping
    // changes in a value, no comment or CDATA section, end tags that repeat
    // the name): how many bytes that is, from its '<' on. 0 for any other
    // entry: write_node then writes it from the table.
    uint32_t raw_length_of(uint16_t index) const {
        return valid(index) && entries_[index].kind == xml_element ? entries_[index].raw : 0;
    }

    uint16_t count() const { return count_; }
    uint8_t status() const { return status_; }
    uint8_t state() const { return state_; }
    uint16_t open_element() const { return open_element_; }
    char* base() const { return base_; }
    size_t capacity() const { return capacity_; }
    const char* resume_position() const { return resume_; }
    const char* end_position() const { return end_; }
    // After a read that ended with a syntax error: why, and the byte where.
    xml_error error_reason() const { return error_; }
    const char* error_position() const { return error_at_; }

    // Stream offsets, for messages that point into the script. The stream
    // starts at offset 0 at the area's start; copy_subtree and copy_path carry
    // the offsets over. A position in the unconsumed text, or in text read
    // after it: its offset. An entry: the offset of its text (for an element,
    // of the '<' before its name), or xml_no_offset when it is not known.
    uint64_t offset_of_position(const char* p) const {
        return origin_offset_ + static_cast<uint64_t>(p - origin_);
    }
    uint64_t offset_of(uint16_t index) const;

    // Copies into `target` the path from the root to `node` (ancestors as bare
    // elements), the node with its whole subtree, the open element mapped onto
    // its copy, the parser state, and then the unread rest of the text, so that
    // target.read() continues the interrupted token. Texts go into the target's
    // own area; false when they would not fit there (the target is then unusable).
    //
    // With xml_texts::shared nothing is copied: the target is built over this
    // document's own text area and its entries and parse position point at the
    // texts where they are. That is how a document whose table filled up goes
    // on reading the same text with room in its table again.
    bool copy_subtree(uint16_t node, xml_io& target, xml_texts texts = xml_texts::copied) const;
    // The same, but `node` is copied bare too: the path only, then the unread rest.
    bool copy_path(uint16_t node, xml_io& target, xml_texts texts = xml_texts::copied) const;
    // Only the unread rest, of a document that has no entry yet (its text
    // ended before the root's start tag, in white space or the prolog).
    bool copy_rest(xml_io& target, xml_texts texts = xml_texts::copied) const;

    // Makes this document an exact copy of `other`; texts are shared, not copied.
    void copy_from(const xml_io& other);

    // Decodes character and entity references of `in` into `out` (which may be
    // `in` itself: the output is never longer). Returns the output length.
    static uint32_t unescape_text(char* out, const char* in);
    // The first reference in the zero-terminated `text` that unescape_text
    // does not decode as it is written: a name other than lt, gt, amp, quot
    // and apos (only its '&' is kept), or a number that lies beyond U+FFFF
    // (it becomes '.'), has more than its digits before the ';' (the rest is
    // dropped) or none, or, unless `zero_kept` (a text whose length is kept,
    // not ended by its first zero byte), gives a zero byte. Null when there
    // is none; otherwise `end` is the reference's ';'. References are found
    // as unescape_text finds them: from a '&' to the next ';', the next one
    // searched after that ';'.
    static const char* undecoded_reference(const char* text, const char*& end, bool zero_kept = false);

    // Writes the entry and, for an element, its whole subtree. An element
    // whose bytes in the text already are its written form (raw_length_of)
    // is written as those bytes, with the zero bytes the reader put into
    // them turned back into what they were; any other entry as
    // write_entries writes it. The bytes are the same either way.
    void write_node(uint16_t index, xml_out& out) const {
        if (valid(index) && entries_[index].raw != 0 && entries_[index].kind == xml_element && write_raw(index, out))
            return;
        write_entries(index, out);
    }
    // Writes the entry and its subtree from the table alone.
    void write_entries(uint16_t index, xml_out& out) const;
    // Writes at most `max_length` bytes of `text` (stopping at a zero byte)
    // escaped as an attribute value; returns the number of bytes written.
    static uint32_t escape_text(const char* text, uint32_t max_length, xml_out& out);

protected:
    // The parser states, one token each. Cursor in, cursor out.
    virtual void scan_start(char*& p);
    virtual void scan_markup(char*& p);
    virtual void scan_end_tag(char*& p);
    virtual void scan_attribute_name(char*& p);
    virtual void scan_attribute_value(char*& p);
    virtual void scan_text(char*& p);

private:
    void read_straight(char*& p);
    bool write_raw(uint16_t index, xml_out& out) const;
    bool valid(uint16_t index) const { return index < count_; }
    bool child_range(uint16_t parent, uint32_t& first, uint32_t& last) const;
    // From sibling `i` on (i itself included), the first of the kind asked for,
    // passing over an element's whole subtree and any other entry alone.
    uint16_t sibling_of_kind(uint8_t kind, uint32_t i, uint32_t last) const {
        for (; i <= last; i += entries_[i].kind == xml_element ? entries_[i].size + 1 : 1) {
            if (kind == xml_any || entries_[i].kind == kind) return static_cast<uint16_t>(i);
        }
        return xml_none;
    }
    bool room_for_entry(char*& p);
    void text_ends(char*& p);
    uint16_t add_parsed(uint8_t kind, const char* text, uint32_t length);
    uint16_t add_parsed_at(uint8_t kind, uint16_t parent, const char* text, uint32_t size);
    uint16_t append_copy(uint8_t kind, uint16_t parent, const char* text, uint32_t size, uint32_t line);
    void settle_copied_sizes();
    void close_open_element();
    void settle_open_sizes();
    uint32_t line_at(const char* p);
    uint32_t count_lines_to(const char* p) const;
    void terminate(char* p);
    bool copy_common(uint16_t node, xml_io& target, bool with_subtree, xml_texts texts) const;
    void syntax_error(const char* at, xml_error why);
    void note_end_tag(const char* slash, const char* name_end, const char* close, bool same_name);
    void note_references(const char* value);

    char* base_;
    size_t capacity_;
    char* resume_;
    char* end_;
    uint8_t status_;
    uint8_t state_;
    uint16_t count_;
    uint16_t open_element_;
    bool portioned_;
    bool table_full_;
    bool text_final_;
    bool straight_;
    xml_error error_;
    const char* error_at_;
    xml_notes* notes_;
    // Stream offsets: `origin_` is at `origin_offset_`, and every byte from
    // there on is at its distance from it. Element names that copy_subtree /
    // copy_path copy into the area (all of them lie before `origin_`) carry
    // their own offset in the eight bytes before the name.
    const char* origin_;
    uint64_t origin_offset_;
    // Line counting: the line of `line_pos_`, and the line feeds after it that
    // the parser has overwritten with zero bytes.
    uint32_t line_;
    const char* line_pos_;
    uint32_t overwritten_line_feeds_;
    xml_entry entries_[xml_capacity];
};

// Whether `text` is exactly the literal `name`: compared a byte at a time up to
// the first difference, so it never reads past the end of `text`. For the
// few names tested at every step ("exe", "obj"), where a call of a general
// compare costs more than the compare.
template <size_t n>
inline bool xml_name_is(const char* text, const char (&name)[n]) {
    for (size_t i = 0; i < n; ++i)
        if (text[i] != name[i]) return false;
    return true;
}

// Where a writer's area goes when it fills, other than a file.
class xml_drain {
public:
    // Takes the `n` bytes the writer's area holds; the area is reused after.
    virtual void drain(const char* bytes, size_t n) = 0;

protected:
    ~xml_drain() = default;
};

// Where the writer puts its bytes: a caller's area of fixed size, of which the
// first `used` bytes are already taken. With a drain (or a drain file) the
// area is handed to it whenever it fills, so a record of any length arrives
// whole; without one, bytes that do not fit are dropped and cut() says so.
class xml_out {
public:
    xml_out(char* area, size_t capacity, xml_drain* drain = nullptr, size_t used = 0)
        : start_(area), pos_(area + used), end_(area + capacity), drain_(drain), file_(nullptr), cut_(false) {}
    xml_out(char* area, size_t capacity, FILE* file) : xml_out(area, capacity) { file_ = file; }

    void put(char c) {
        if (pos_ == end_ && !make_room()) return;
        *pos_++ = c;
    }
    // Most pieces fit where the area stands: copied without a call (a short
    // piece of known length is a store or two).
    void put(const char* bytes, size_t n) {
        if (static_cast<size_t>(end_ - pos_) >= n) {
            std::memcpy(pos_, bytes, n);
            pos_ += n;
            return;
        }
        put_in_pieces(bytes, n);
    }
    void put(const char* text);

    // Hands what the area holds to the drain or writes it to the file
    // (nothing without either).
    void flush();

    // Room for `n` bytes in one piece where the area stands, or null when
    // what is left of the area is less (the area is not handed on for it, so
    // that a drain gets whole areas). After writing the bytes there,
    // advance(n).
    char* room_for(size_t n) { return static_cast<size_t>(end_ - pos_) >= n ? pos_ : nullptr; }
    void advance(size_t n) { pos_ += n; }

    size_t length() const { return static_cast<size_t>(pos_ - start_); }
    const char* data() const { return start_; }
    bool cut() const { return cut_; }

private:
    bool make_room();
    void put_in_pieces(const char* bytes, size_t n);

    char* start_;
    char* pos_;
    char* end_;
    xml_drain* drain_;
    FILE* file_;
    bool cut_;
};
