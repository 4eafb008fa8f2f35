// xml_io: the entry table, the resumable in-place parser and the queries.
//
// The parser is a state machine of six scanning states plus "done" (6), named
// xml_state_start to xml_state_done in xml_io.h; the comments below number
// them as state() reports them. Each state consumes one complete token, sets
// `resume_` just past it and picks the next state; when the text ends inside
// a token it stops with result 1 and leaves `resume_` at the token's start, so
// the next read() scans it again from there once more text has been appended.
// "Text ends" always means the zero byte that terminates the text.
//
// Debug builds assert the table's invariants (document_invariants.h) after
// every read and copy; with NDEBUG, as in release builds, the check is not
// even called.
#include "xml/xml_io.h"

#include <cassert>
#include <cstddef>
#include <cstring>

#include "crypto/hex_digit.h"
#include "xml/document_invariants.h"
#include "xml/xml_assert.h"

namespace {

// Character classes of the scanning loops, one table lookup a byte (the way
// pugixml keeps its scans): whitespace, the bytes that end a tag name (the
// zero byte, whitespace, '/' and '>'), those that end an attribute name (the
// zero byte, whitespace and '='), and those that stop the scan of a value
// (the zero byte, both quotes and the '&' of a reference).
constexpr uint8_t class_space = 1;
constexpr uint8_t class_tag_end = 2;
constexpr uint8_t class_name_end = 4;
constexpr uint8_t class_value_stop = 8;
// The straight-line reader's one more: the bytes of a value that stop its
// scan or make it differ from the writer's form of it (the zero byte, both
// quotes, and every byte that escaping changes).
constexpr uint8_t class_value_special = 16;

struct char_classes {
    uint8_t of[256];
    constexpr char_classes() : of() {
        const unsigned char spaces[] = {' ', '\t', '\r', '\n'};
        for (unsigned char c : spaces) of[c] = class_space | class_tag_end | class_name_end;
        of[0] = class_tag_end | class_name_end | class_value_stop | class_value_special;
        of[static_cast<unsigned char>('"')] |= class_value_stop;
        of[static_cast<unsigned char>('\'')] |= class_value_stop;
        of[static_cast<unsigned char>('&')] |= class_value_stop;
        of[static_cast<unsigned char>('/')] |= class_tag_end;
        of[static_cast<unsigned char>('>')] |= class_tag_end;
        of[static_cast<unsigned char>('=')] |= class_name_end;
        const unsigned char escaped[] = {'"', '\'', '&', '\n', '\r', '<', '>'};
        for (unsigned char c : escaped) of[c] |= class_value_special;
    }
};
constexpr char_classes classes;

inline bool in_class(char c, uint8_t which) { return classes.of[static_cast<unsigned char>(c)] & which; }

inline bool is_space(char c) { return in_class(c, class_space); }

inline char* skip_space(char* p) {
    while (is_space(*p)) ++p;
    return p;
}

// The first byte at or after `p` of the class `which` (the zero byte is in
// every class the scans use, so the text's end always stops them).
inline char* scan_to(char* p, uint8_t which) {
    while (!in_class(*p, which)) ++p;
    return p;
}

// The same four bytes a round, for the straight-line reader's names and
// values (a stop byte ends the round where it lies, so nothing past the
// text's end is read).
inline char* scan_fast_to(char* p, uint8_t which) {
    for (;;) {
        if (in_class(p[0], which)) return p;
        if (in_class(p[1], which)) return p + 1;
        if (in_class(p[2], which)) return p + 2;
        if (in_class(p[3], which)) return p + 3;
        p += 4;
    }
}

// The length of the reference at `p` (at its '&') when it is the entity the
// writer writes for the byte it stands for (xml_escapes.h), else 0.
inline size_t written_reference_length(const char* p) {
    static const char* const written[] = {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;", "&#xA;", "&#xD;"};
    for (const char* entity : written) {
        size_t i = 1;
        while (entity[i] && p[i] == entity[i]) ++i;
        if (!entity[i]) return i;
    }
    return 0;
}

// Whether [text, stop) holds a reference that the decoding does not read as
// written (xml_io::undecoded_reference), as the text would be when it ended
// at `stop`.
bool has_undecoded_reference(char* text, char* stop) {
    const char kept = *stop;
    *stop = 0;
    const char* end = nullptr;
    const bool found = xml_io::undecoded_reference(text, end) != nullptr;
    *stop = kept;
    return found;
}

// White space from `p` on, counting its line feeds into `line`: indentation
// is mostly spaces after one line feed.
inline char* skip_space_counting(char* p, uint32_t& line) {
    for (;;) {
        while (*p == ' ') ++p;
        if (*p == '\n') ++line;
        else if (*p != '\t' && *p != '\r') return p;
        ++p;
    }
}

// Position of the first occurrence of `pattern` at or after `p`, or null when
// the text ends first.
inline char* find_text(char* p, const char* pattern) {
    return std::strstr(p, pattern);
}

inline char* text_end(char* p) { return p + std::strlen(p); }

// The first `c` at or after `p`, or null when the text ends first. Names and
// values are short, so a plain loop beats a library call here.
inline char* find_char(char* p, char c) {
    while (*p != c) {
        if (*p == 0) return nullptr;
        ++p;
    }
    return p;
}

}  // namespace

xml_io::xml_io(char* base, size_t capacity)
    : portioned_(false), text_final_(true), straight_(true), notes_(nullptr) {
    reset(base, capacity);
}

void xml_io::reset() {
    resume_ = base_;
    end_ = base_;
    status_ = xml_complete;
    state_ = xml_state_start;
    count_ = 0;
    open_element_ = xml_no_parent;
    table_full_ = false;
    line_ = 1;
    line_pos_ = base_;
    overwritten_line_feeds_ = 0;
    error_ = xml_error::none;
    error_at_ = nullptr;
    origin_ = base_;
    origin_offset_ = 0;
}

void xml_io::reset(char* base, size_t capacity) {
    base_ = base;
    capacity_ = capacity;
    reset();
}

// ---------------------------------------------------------------------------
// Building the table

uint16_t xml_io::add_node(uint8_t kind, uint16_t parent, const char* text, uint16_t length) {
    uint32_t size = 0;
    if (kind != xml_element) size = length == xml_strlen ? static_cast<uint32_t>(std::strlen(text)) : length;
    return add_parsed_at(kind, parent, text, size);
}

// add_node with a length of any width: the parser's values and character data
// may be far longer than a 16-bit length.
uint16_t xml_io::add_parsed_at(uint8_t kind, uint16_t parent, const char* text, uint32_t size) {
    uint32_t position = parent < count_ ? parent + entries_[parent].size + 1 : 0;
    if (position != count_ || count_ >= xml_capacity) return 0;
    xml_entry& entry = entries_[position];
    entry.text = text;
    entry.size = kind == xml_element ? 0 : size;
    entry.parent = parent < count_ ? parent : xml_no_parent;
    entry.kind = kind;
    entry.closed = 0;
    entry.line = 0;
    entry.raw = 0;
    for (uint16_t up = parent; up < count_; up = entries_[up].parent) entries_[up].size++;
    count_++;
    return static_cast<uint16_t>(position);
}

void xml_io::close_element(uint16_t index) {
    if (valid(index)) entries_[index].closed = 1;
}

uint16_t xml_io::parent_of(uint16_t index) const {
    return valid(index) ? entries_[index].parent : xml_no_parent;
}

// ---------------------------------------------------------------------------
// The parser

uint8_t xml_io::read() {
    status_ = xml_complete;
    table_full_ = false;
    error_ = xml_error::none;
    char* p = resume_;
    // Tokens that nearly always follow each other run one after the other
    // without going back through the dispatch, which costs a mispredicted jump
    // a token on varied scripts: character data and the markup after it, and
    // the attributes of a tag, name and value. The states run in the same
    // order either way.
    while (state_ != xml_state_done && status_ == xml_complete) {
        switch (state_) {
            case xml_state_start: scan_start(p); break;
            case xml_state_markup: scan_markup(p); break;
            case xml_state_end_tag: scan_end_tag(p); break;
            case xml_state_attribute_name:
                do {
                    scan_attribute_name(p);
                    if (state_ == xml_state_attribute_value && status_ == xml_complete) scan_attribute_value(p);
                } while (state_ == xml_state_attribute_name && status_ == xml_complete);
                break;
            case xml_state_attribute_value: scan_attribute_value(p); break;
            case xml_state_content:
                if (straight_ && valid(open_element_)) {
                    read_straight(p);
                    if (state_ != xml_state_content) break;
                }
                scan_text(p);
                if (state_ == xml_state_markup && status_ == xml_complete) scan_markup(p);
                break;
            default: syntax_error(p, xml_error::none); break;
        }
    }
    end_ = p;
    settle_open_sizes();
    assert(document_sound(*this));
    return status_;
}

// While a read runs, the elements still open do not count the entries added
// under them one by one: every entry after an open element belongs to its
// subtree, so its size is simply the number of entries after it. An element
// gets its size when it closes, and the ones still open when the read ends.
void xml_io::settle_open_sizes() {
    for (uint16_t open = open_element_; valid(open); open = entries_[open].parent)
        entries_[open].size = count_ - 1u - open;
}

void xml_io::syntax_error(const char* at, xml_error why) {
    status_ = xml_syntax_error;
    error_ = why;
    error_at_ = at;
}

// The text has ended inside a token: result 1, the cursor at the end of the
// available text so that `end_` marks it.
void xml_io::text_ends(char*& p) {
    status_ = xml_incomplete;
    p = text_end(p);
}

// Before a token adds an entry (and before it writes any zero byte into the
// text): is there room in the table? A portioned document ends the read as if
// the text ended here; any other document raises the capacity assertion.
inline bool xml_io::room_for_entry(char*& p) {
    if (count_ < xml_capacity) return true;
    if (!portioned_) {
        settle_open_sizes();  // the assertion's own steps may query this document
        xml_assert("XML read max index.");
    }
    table_full_ = true;
    text_ends(p);
    return false;
}

// Adds a parsed entry under the open element: always at the end of the table
// (see settle_open_sizes), and at the top level only as the first entry.
inline uint16_t xml_io::add_parsed(uint8_t kind, const char* text, uint32_t length) {
    bool top_level = !valid(open_element_);
    if ((top_level && count_ != 0) || count_ >= xml_capacity) return 0;
    uint16_t index = count_++;
    xml_entry& entry = entries_[index];
    entry.text = text;
    entry.size = kind == xml_element ? 0 : length;
    entry.line = kind == xml_element ? line_at(text) : 0;
    entry.parent = top_level ? xml_no_parent : open_element_;
    entry.kind = kind;
    entry.closed = 0;
    entry.raw = 0;
    return index;
}

// The line of position `p`, which lies at or after every position asked for
// before. Line feeds that were overwritten by zero bytes are counted apart.
uint32_t xml_io::line_at(const char* p) {
    uint32_t line = count_lines_to(p);
    if (!line_pos_ || p < line_pos_) return line;
    line_ = line;
    line_pos_ = p;
    overwritten_line_feeds_ = 0;
    return line;
}

uint32_t xml_io::count_lines_to(const char* p) const {
    if (!line_pos_ || p < line_pos_) return line_;
    uint32_t line = line_ + overwritten_line_feeds_;
    for (const char* q = line_pos_; (q = static_cast<const char*>(std::memchr(q, '\n', static_cast<size_t>(p - q)))); ++q)
        ++line;
    return line;
}

// Ends a name or value in place, remembering a line feed it overwrites.
void xml_io::terminate(char* p) {
    if (*p == '\n') ++overwritten_line_feeds_;
    *p = 0;
}

void xml_io::close_open_element() {
    if (valid(open_element_)) entries_[open_element_].size = count_ - 1u - open_element_;
    close_element(open_element_);
    open_element_ = parent_of(open_element_);
    state_ = open_element_ == xml_no_parent ? xml_state_done : xml_state_content;
}

// State 0: optional byte-order mark and whitespace, then the '<' of the first
// markup. Leads to state 1.
void xml_io::scan_start(char*& p) {
    const bool stream_start = offset_of_position(p) == 0;
    if (*p == 0) {
        if (!text_final_) return text_ends(p);
        return syntax_error(p, stream_start ? xml_error::empty_text : xml_error::only_space);
    }
    if (stream_start && static_cast<unsigned char>(p[0]) == 0xEF) {
        const bool mark = static_cast<unsigned char>(p[1]) == 0xBB && static_cast<unsigned char>(p[2]) == 0xBF;
        if (mark) p += 3;
        // Only the start of a byte-order mark so far.
        else if (!text_final_ && (p[1] == 0 || (static_cast<unsigned char>(p[1]) == 0xBB && p[2] == 0)))
            return text_ends(p);
    }
    p = skip_space(p);
    if (*p != '<') {
        if (*p == 0 && !text_final_) {
            // White space so far, and the stream goes on: it is read.
            resume_ = p;
            return text_ends(p);
        }
        return syntax_error(p, *p ? xml_error::text_before_root : xml_error::only_space);
    }
    ++p;
    resume_ = p;
    open_element_ = xml_no_parent;
    state_ = xml_state_markup;
}

// State 1, just after '<': a comment, a CDATA section, processing
// instructions, or a start tag. Leads to 5, or to 3 after a tag name that
// whitespace ends.
void xml_io::scan_markup(char*& p) {
    if (p[0] == '!' && p[1] == '-' && p[2] == '-') {
        char* bang = p;
        p += 3;
        // The first character after "<!--" is not part of the search.
        char* close = *p ? find_text(p + 1, "-->") : nullptr;
        if (!close) return text_ends(p);
        if (notes_ && p[0] == '-' && p[1] == '-' && p[2] == '>') notes_->markup_hides_text(*this, bang, close);
        p = close + 3;
        resume_ = p;
        state_ = xml_state_content;
        return;
    }
    if (p[0] == '!' && std::strncmp(p, "![CDATA[", 8) == 0) {
        char* content = p + 8;
        char* close = *content ? find_text(content + 1, "]]>") : nullptr;
        if (!close) return text_ends(p);
        if (!room_for_entry(p)) return;
        if (notes_ && content[0] == ']' && content[1] == ']' && content[2] == '>')
            notes_->markup_hides_text(*this, p, close);
        *close = 0;
        add_parsed(xml_text, content, static_cast<uint32_t>(close - content));
        p = close + 3;
        resume_ = p;
        state_ = xml_state_content;
        return;
    }
    while (*p == '?') {
        ++p;
        char* close;
        if (std::strncmp(p, "xml ", 4) == 0) {
            close = find_text(p + 4, "?>");
        } else {
            close = *p ? find_text(p + 1, "?>") : nullptr;
        }
        if (!close) return text_ends(p);
        p = skip_space(close + 2);
        if (*p != '<') {
            // The stream may go on with the '<' after more white space.
            if (*p == 0 && !text_final_) return text_ends(p);
            return syntax_error(p, xml_error::after_instruction);
        }
        ++p;
    }
    char* name = p;
    p = scan_to(p, class_tag_end);
    if (*p == 0) return text_ends(p);
    if (*p == '/') {
        if (p[1] == 0) {
            ++p;
            return text_ends(p);
        }
        if (!room_for_entry(p)) return;
        *p++ = 0;
        uint16_t before = count_;
        uint16_t element = add_parsed(xml_element, name, 0);
        if (count_ != before) close_element(element);
        if (*p != '>') return syntax_error(p - 1, xml_error::slash_in_start_tag);
        ++p;
        resume_ = p;
        state_ = xml_state_content;
        return;
    }
    if (!room_for_entry(p)) return;
    bool tag_closed = *p == '>';
    // The element's line is counted before its own terminator is overwritten.
    uint16_t before = count_;
    uint16_t element = add_parsed(xml_element, name, 0);
    // An element that could not be added (a second top-level entry, as after
    // a comment that left a text at the top level) does not become the open
    // element: entries after it would otherwise be added under that text.
    if (count_ != before) open_element_ = element;
    terminate(p++);
    resume_ = p;
    state_ = tag_closed ? xml_state_content : xml_state_attribute_name;
}

// State 2, at the '/' of an end tag: everything up to '>' (the name is not
// compared). Leads to 5, or to 6 when the root element closes.
void xml_io::scan_end_tag(char*& p) {
    char* name_end = p + 1;
    bool same_name = true;
    if (notes_ && valid(open_element_)) {
        // Over the name once, comparing it on the way (no name holds a '>').
        const char* open_name = entries_[open_element_].text;
        while (*open_name && *open_name == *name_end) ++open_name, ++name_end;
        same_name = *open_name == 0;
    }
    char* close = find_char(name_end, '>');
    if (!close) return text_ends(p);
    if (notes_ && (!same_name || name_end != close)) note_end_tag(p, name_end, close, same_name);
    *close = 0;
    p = close + 1;
    resume_ = p;
    close_open_element();
}

// An end tag names the element it closes, and white space may follow the
// name: `name_end` is where the open element's name ended in it, if it began
// the same. Only a mismatch is noted; the tag closes the open element anyway.
void xml_io::note_end_tag(const char* slash, const char* name_end, const char* close, bool same_name) {
    if (!valid(open_element_)) return;
    if (same_name) {
        while (name_end < close && is_space(*name_end)) ++name_end;
        if (name_end == close) return;
    }
    notes_->end_tag_mismatch(*this, open_element_, slash, slash + 1, static_cast<size_t>(close - slash - 1));
}

// State 3, inside a start tag: an attribute name up to '=' or whitespace, or
// the end of the tag. Leads to 4, 5, or 6 when the root closes with "/>".
void xml_io::scan_attribute_name(char*& p) {
    p = skip_space(p);
    if (*p == '>') {
        ++p;
        resume_ = p;
        state_ = xml_state_content;
        return;
    }
    if (*p == '/') {
        if (p[1] == '>') {
            p += 2;
            resume_ = p;
            close_open_element();
            return;
        }
        if (p[1] == 0) return text_ends(p);
        return syntax_error(p, xml_error::slash_in_start_tag);
    }
    char* name = p;
    p = scan_to(p, class_name_end);
    if (*p == 0) return text_ends(p);
    if (!room_for_entry(p)) return;
    terminate(p);
    add_parsed(xml_attr_name, name, static_cast<uint32_t>(p - name));
    ++p;
    resume_ = p;
    state_ = xml_state_attribute_value;
}

// State 4, after an attribute name: a quoted value, decoded in place. Its
// entry keeps the length it had between the quotes. Leads to 3.
void xml_io::scan_attribute_value(char*& p) {
    p = skip_space(p);
    if (*p != '"' && *p != '\'') {
        if (*p == 0) return text_ends(p);
        return syntax_error(p, xml_error::value_without_quote);
    }
    char* value = p + 1;
    // Up to the closing quote, noting whether a reference begins on the way:
    // most values hold none and stay as they are.
    const char quote = *p;
    bool reference = false;
    char* close = value;
    for (;; ++close) {
        close = scan_to(close, class_value_stop);
        if (*close == quote) break;
        if (*close == 0) return text_ends(p);
        reference |= *close == '&';
    }
    if (!room_for_entry(p)) return;
    *close = 0;
    if (reference) {
        if (notes_) note_references(value);
        // Decoding moves the value's bytes, and a line feed may come out of
        // a reference (&#xA;): lines are counted past the value as it stood.
        line_at(close);
        unescape_text(value, value);
    }
    add_parsed(xml_attr_value, value, static_cast<uint32_t>(close - value));
    p = close + 1;
    resume_ = p;
    state_ = xml_state_attribute_name;
}

// State 5, in content: character data (stored raw, possibly empty) up to the
// next '<'. Leads to 2 when '/' follows the '<', otherwise to 1.
void xml_io::scan_text(char*& p) {
    char* start = skip_space(p);
    if (*start == 0) return text_ends(p);
    // Between tags there is mostly nothing but whitespace.
    char* open = *start == '<' ? start : std::strchr(start, '<');
    if (!open) return text_ends(p);
    if (open[1] == 0) {
        p = open + 1;
        return text_ends(p);
    }
    if (!room_for_entry(p)) return;
    *open = 0;
    add_parsed(xml_text, start, static_cast<uint32_t>(open - start));
    p = open + 1;
    resume_ = p;
    state_ = *p == '/' ? xml_state_end_tag : xml_state_markup;
}

// ---------------------------------------------------------------------------
// The straight-line reader

namespace {

// An entry in three stores: the text, the size with the line, and the
// parent with the kind, the closed mark and the raw length, which lie next
// to each other in that order (little-endian, as the assertions say).
static_assert(offsetof(xml_entry, line) == offsetof(xml_entry, size) + 4, "size, line");
static_assert(offsetof(xml_entry, kind) == offsetof(xml_entry, parent) + 2 &&
                  offsetof(xml_entry, closed) == offsetof(xml_entry, parent) + 3 &&
                  offsetof(xml_entry, raw) == offsetof(xml_entry, parent) + 4,
              "parent, kind, closed, raw");
inline void put_entry(xml_entry* entry, const char* text, uint32_t size, uint32_t line, uint16_t parent,
                      uint8_t kind, uint8_t closed, uint32_t raw) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    const uint64_t size_line = size | static_cast<uint64_t>(line) << 32;
    const uint64_t rest = parent | static_cast<uint64_t>(kind) << 16 | static_cast<uint64_t>(closed) << 24 |
                          static_cast<uint64_t>(raw) << 32;
    entry->text = text;
    std::memcpy(&entry->size, &size_line, sizeof size_line);
    std::memcpy(&entry->parent, &rest, sizeof rest);
#else
    *entry = xml_entry{text, size, line, parent, kind, closed, raw};
#endif
}

uint32_t line_feeds_in(const char* from, const char* to) {
    uint32_t feeds = 0;
    for (const char* q = from; (q = static_cast<const char*>(std::memchr(q, '\n', static_cast<size_t>(to - q)))); ++q)
        ++feeds;
    return feeds;
}

}  // namespace

// Reads the ordinary tokens inside the root element one after the other, the
// state being where the code is: the position, the open element, the table's
// end and the line stay in registers, and the parser's state is stored once,
// when it stops, at the start of the first token it does not read so. The
// state machine then scans that token as it always does. The tokens read here
// are character data, start tags whose name ends with a space, '>' or "/>"
// and whose attributes have an '=' right after the name and a quoted value
// right after that, end tags that repeat the open element's name right up to
// their '>', and comments that are not empty. It stops where the text or the
// table ends and before anything else (a CDATA section, a processing
// instruction, an end tag that differs, an empty comment, a name ended by a
// tab or a line break, ...), having written nothing of that token into the
// text or the table; so the state machine makes the same entries, notes,
// errors and stops as when it reads everything itself.
//
// On its way it keeps the place of the last byte at which the text differs
// from the writer's form (white space dropped between tags, a value that
// escaping would write differently, a comment, ...): an element that closes
// with no such place after its '<' gets its raw length (raw_length_of).
void xml_io::read_straight(char*& cursor) {
    char* p = cursor;
    char* token = p;  // the start of the token being read
    // The table and the open element: entries are added at `next`.
    xml_entry* const table = entries_;
    xml_entry* const full = entries_ + xml_capacity;
    xml_entry* next = entries_ + count_;
    uint16_t open = open_element_;
    uint32_t line = count_lines_to(p);
    // The line count's anchor as the state machine leaves it: the name of the
    // last element added, or the end of the last value decoded after it.
    const xml_entry* last_element = nullptr;
    const char* decoded_end = nullptr;
    uint32_t decoded_line = 0;
    // Elements beginning at or after `clean_from` have the writer's form so far.
    const char* clean_from = p;
    uint8_t stop;

    auto close_at = [&](const char* end) {
        xml_entry& element = table[open];
        element.size = static_cast<uint32_t>(next - &element) - 1u;
        element.closed = 1;
        const char* begin = element.text - 1;
        if (begin >= clean_from) element.raw = static_cast<uint32_t>(end - begin);
        open = element.parent;
    };

    for (;;) {
        // Character data up to the next '<', stored raw and without the white
        // space it begins with (state 5).
        token = p;
        char* start = p;
        char* lt = p;
        if (*p != '<') {
            // Inside a step the next tag mostly follows at once; between
            // steps after white space; character data needs a search.
            start = skip_space_counting(p, line);
            if (start != token) clean_from = start;
            lt = start;
            if (*lt != '<') {
                lt = std::strchr(start, '<');
                if (!lt) goto stop_in_content;
                line += line_feeds_in(start, lt);
            }
        }
        if (lt[1] == 0 || next == full) goto stop_in_content;
        *lt = 0;
        put_entry(next++, start, static_cast<uint32_t>(lt - start), 0, open, xml_text, 0, 0);
        p = lt + 1;
        token = p;

        if (*p == '/') {
            // An end tag (state 2): the open element's name and '>'.
            const char* name = table[open].text;
            char* e = p + 1;
            while (*name && *name == *e) ++name, ++e;
            if (*name || *e != '>') goto stop_at_end_tag;
            *e = 0;
            p = e + 1;
            close_at(p);
            if (open == xml_no_parent) goto root_closed;
            continue;
        }

        // Markup (state 1): a comment, or a start tag.
        if (*p == '!') {
            char* body = p + 3;
            if (p[1] != '-' || p[2] != '-' || *body == 0 || (body[0] == '-' && body[1] == '-' && body[2] == '>'))
                goto stop_at_markup;
            char* close = find_text(body + 1, "-->");
            if (!close) goto stop_at_markup;
            line += line_feeds_in(body, close);
            p = close + 3;
            clean_from = p;
            continue;
        }
        if (*p == '?') goto stop_at_markup;
        char* name_end = scan_fast_to(p, class_tag_end);
        const char after_name = *name_end;
        if (name_end == p || next == full ||
            !(after_name == '>' || after_name == ' ' || (after_name == '/' && name_end[1] == '>')))
            goto stop_at_markup;
        *name_end = 0;
        last_element = next;
        if (after_name == '/') {
            const bool clean = p - 1 >= clean_from;
            put_entry(next++, p, 0, line, open, xml_element, 1, clean ? static_cast<uint32_t>(name_end - p) + 3 : 0);
            p = name_end + 2;
            continue;
        }
        put_entry(next, p, 0, line, open, xml_element, 0, 0);
        open = static_cast<uint16_t>(next++ - table);
        p = name_end + 1;
        if (after_name == '>') continue;

        // Attributes (states 3 and 4), the first right after the space that
        // ended the name, each further one after a space of its own.
        for (size_t spaces = 1;; spaces = 0) {
            token = p;
            if (*p == ' ') ++p, ++spaces;
            if (is_space(*p)) {
                clean_from = p;
                p = skip_space_counting(p, line);
            }
            if (*p == '>') {
                if (spaces != 0) clean_from = p;
                ++p;
                break;
            }
            if (*p == '/') {
                if (p[1] != '>') goto stop_in_start_tag;
                if (spaces != 0) clean_from = p;
                p += 2;
                close_at(p);
                if (open == xml_no_parent) goto root_closed;
                break;
            }
            // A name of no bytes the writer leaves out.
            char* attribute_end = scan_fast_to(p, class_name_end);
            if (spaces != 1 || attribute_end == p) clean_from = p;
            if (*attribute_end != '=' || next == full) goto stop_in_start_tag;
            *attribute_end = 0;
            put_entry(next++, p, static_cast<uint32_t>(attribute_end - p), 0, open, xml_attr_name, 0, 0);
            p = attribute_end + 1;

            token = p;
            const char quote = *p;
            if (quote != '"') {
                if (quote != '\'') goto stop_at_value;
                clean_from = p;
            }
            char* value = p + 1;
            char* close = value;
            bool reference = false;
            for (;; ++close) {
                close = scan_fast_to(close, class_value_special);
                if (*close == quote) break;
                if (*close == 0) goto stop_at_value;
                if (*close == '&') {
                    reference = true;
                    // The writer writes the byte of this reference as it stands.
                    if (const size_t length = written_reference_length(close)) {
                        close += length - 1;
                        continue;
                    }
                }
                line += *close == '\n';
                clean_from = close;
            }
            if (next == full) goto stop_at_value;
            // A reference the decoding changes is noted by the state machine.
            if (reference && notes_ && has_undecoded_reference(value, close)) goto stop_at_value;
            *close = 0;
            if (reference) {
                decoded_end = close;
                decoded_line = line;
                unescape_text(value, value);
            }
            // A value decoded from references is written back from its decoded
            // bytes where its raw bytes were (write_raw).
            put_entry(next++, value, static_cast<uint32_t>(close - value), 0, open, xml_attr_value, 0, reference);
            p = close + 1;
        }
    }

    // Where it stops: the state of the token at `token`.
stop_in_content:
    stop = xml_state_content;
    goto stopped;
stop_at_end_tag:
    stop = xml_state_end_tag;
    goto stopped;
stop_at_markup:
    stop = xml_state_markup;
    goto stopped;
stop_in_start_tag:
    stop = xml_state_attribute_name;
    goto stopped;
stop_at_value:
    stop = xml_state_attribute_value;
    goto stopped;
root_closed:
    stop = xml_state_done;
    token = p;

stopped:
    count_ = static_cast<uint16_t>(next - table);
    open_element_ = open;
    if (decoded_end && (!last_element || decoded_end > last_element->text)) {
        line_ = decoded_line;
        line_pos_ = decoded_end;
        overwritten_line_feeds_ = 0;
    } else if (last_element) {
        line_ = last_element->line;
        line_pos_ = last_element->text;
        overwritten_line_feeds_ = 0;
    }
    state_ = stop;
    resume_ = token;
    cursor = token;
}

// ---------------------------------------------------------------------------
// Queries

// The children of `parent` lie in [first, last] of the table: the whole table
// at the top level, else the parent's subtree. False when there is none.
bool xml_io::child_range(uint16_t parent, uint32_t& first, uint32_t& last) const {
    if (count_ == 0) return false;
    if (parent == xml_none || parent == xml_no_parent) {
        first = 0;
        last = count_ - 1u;
        return true;
    }
    if (!valid(parent)) return false;
    first = parent + 1u;
    last = parent + entries_[parent].size;
    if (last >= count_) last = count_ - 1u;
    return first <= last;
}

uint16_t xml_io::first_child(uint8_t kind, uint16_t parent) const {
    uint32_t first, last;
    return child_range(parent, first, last) ? sibling_of_kind(kind, first, last) : xml_none;
}

uint16_t xml_io::find_element(uint16_t parent, const char* name) const {
    for (uint16_t i = first_child(xml_element, parent); i != xml_none; i = next_child(xml_element, parent, i)) {
        if (!name || std::strcmp(entries_[i].text, name) == 0) return i;
    }
    return xml_none;
}

// One walk over the element's children; a name whose first byte differs is
// passed over without a call.
const char* xml_io::attribute(uint16_t element, const char* name) const {
    uint32_t first, last;
    if (!valid(element) || entries_[element].kind != xml_element || !child_range(element, first, last)) return nullptr;
    for (uint32_t i = first; i <= last; i += entries_[i].kind == xml_element ? entries_[i].size + 1 : 1) {
        const xml_entry& entry = entries_[i];
        if (entry.kind != xml_attr_name || entry.text[0] != name[0] || std::strcmp(entry.text, name) != 0) continue;
        uint32_t value = i + 1;
        return value < count_ && entries_[value].kind == xml_attr_value ? entries_[value].text : nullptr;
    }
    return nullptr;
}

bool xml_io::attribute_flag(uint16_t element, const char* name) const {
    const char* value = attribute(element, name);
    return value && std::strcmp(value, "false") != 0;
}

// ---------------------------------------------------------------------------
// Stream offsets

uint64_t xml_io::offset_of(uint16_t index) const {
    if (!valid(index) || !base_) return xml_no_offset;
    const xml_entry& entry = entries_[index];
    const char* text = entry.text;
    if (text < base_ || text >= base_ + capacity_) return xml_no_offset;
    const bool element = entry.kind == xml_element;
    if (text >= origin_) return offset_of_position(text) - (element ? 1 : 0);
    uint64_t offset;
    if (!element || static_cast<size_t>(text - base_) < sizeof offset) return xml_no_offset;
    std::memcpy(&offset, text - sizeof offset, sizeof offset);
    return offset;
}

// ---------------------------------------------------------------------------
// Copies

void xml_io::copy_from(const xml_io& other) {
    base_ = other.base_;
    capacity_ = other.capacity_;
    resume_ = other.resume_;
    end_ = other.end_;
    status_ = other.status_;
    state_ = other.state_;
    count_ = other.count_;
    open_element_ = other.open_element_;
    portioned_ = other.portioned_;
    table_full_ = other.table_full_;
    text_final_ = other.text_final_;
    straight_ = other.straight_;
    error_ = other.error_;
    error_at_ = other.error_at_;
    origin_ = other.origin_;
    origin_offset_ = other.origin_offset_;
    line_ = other.line_;
    line_pos_ = other.line_pos_;
    overwritten_line_feeds_ = other.overwritten_line_feeds_;
    // Entries past `count_` are never read, so only the used part is copied.
    std::memcpy(entries_, other.entries_, sizeof(xml_entry) * count_);
    assert(document_sound(*this));
}

// An entry of a copy, at the end of the table: the copy walks its source in
// document order, so every entry's place is the end. An element's size is
// left at 0 until settle_copied_sizes.
uint16_t xml_io::append_copy(uint8_t kind, uint16_t parent, const char* text, uint32_t size, uint32_t line) {
    if (count_ >= xml_capacity) return xml_none;  // a copy never holds more entries than its source
    const uint16_t index = count_++;
    entries_[index] = xml_entry{text, kind == xml_element ? 0 : size, line, parent < index ? parent : xml_no_parent,
                                kind, 0, 0};
    return index;
}

// The sizes of a copy's elements, in one pass from the end: every entry is
// counted into its parent after everything below it has been counted into it.
void xml_io::settle_copied_sizes() {
    for (uint32_t i = count_; i-- > 1;) {
        const xml_entry& entry = entries_[i];
        if (entry.parent < i) entries_[entry.parent].size += 1u + (entry.kind == xml_element ? entry.size : 0u);
    }
}

bool xml_io::copy_subtree(uint16_t node, xml_io& target, xml_texts texts) const {
    return copy_common(node, target, true, texts);
}

bool xml_io::copy_path(uint16_t node, xml_io& target, xml_texts texts) const {
    return copy_common(node, target, false, texts);
}

bool xml_io::copy_rest(xml_io& target, xml_texts texts) const {
    return count_ == 0 && copy_common(xml_none, target, false, texts);
}

bool xml_io::copy_common(uint16_t node, xml_io& target, bool with_subtree, xml_texts texts) const {
    const bool shared = texts == xml_texts::shared;
    if (shared) target.reset(base_, capacity_);
    else target.reset();
    if ((!valid(node) || entries_[node].kind != xml_element) && !(node == xml_none && count_ == 0)) return false;
    char* write = target.base_;
    char* limit = target.base_ + target.capacity_;
    auto copy_text = [&](const char* text, size_t length) -> const char* {
        if (shared) return text;
        if (static_cast<size_t>(limit - write) < length + 1) return nullptr;
        std::memcpy(write, text, length);
        write[length] = 0;
        const char* copy = write;
        write += length + 1;
        return copy;
    };
    // An element's name is copied after its stream offset (see origin_).
    auto copy_name = [&](uint16_t index) -> const char* {
        const char* text = entries_[index].text;
        if (shared) return text;
        uint64_t offset = offset_of(index);
        if (static_cast<size_t>(limit - write) < sizeof offset) return nullptr;
        std::memcpy(write, &offset, sizeof offset);
        write += sizeof offset;
        return copy_text(text, std::strlen(text));
    };

    // The path: ancestors from the top down, then the node itself.
    uint16_t path[xml_capacity];
    uint32_t depth = 0;
    for (uint16_t up = node; valid(up) && depth < xml_capacity; up = entries_[up].parent) path[depth++] = up;
    // Entries are appended in document order and the elements' sizes settled
    // once at the end (settle_copied_sizes), so a copy costs its entries
    // whatever its depth: adding each entry through add_node would count it
    // into every element above it.
    // A copy that fails part way leaves a table as sound as a whole one.
    auto give_up = [&target] {
        target.settle_copied_sizes();
        return false;
    };
    uint16_t parent = xml_no_parent;
    while (depth > 0) {
        const uint16_t index = path[--depth];
        const char* name = copy_name(index);
        if (!name) return give_up();
        parent = target.append_copy(xml_element, parent, name, 0, entries_[index].line);
        target.open_element_ = parent;
    }
    const uint16_t node_copy = parent;

    // The path alone, cut between an attribute's name and its value: the name
    // goes along, so that the value read next has its name before it.
    if (!with_subtree && node == open_element_ && state_ == xml_state_attribute_value && count_ > 0) {
        const xml_entry& name_entry = entries_[count_ - 1];
        if (name_entry.kind == xml_attr_name && name_entry.parent == node) {
            const char* name = copy_text(name_entry.text, name_entry.size);
            if (!name) return give_up();
            target.append_copy(xml_attr_name, node_copy, name, name_entry.size, 0);
        }
    }

    if (with_subtree) {
        // The subtree is contiguous and copied in order, so the copy of entry i
        // sits at node_copy + (i - node).
        uint32_t last = node + entries_[node].size;
        if (last >= count_) last = count_ - 1u;
        for (uint32_t i = node + 1u; i <= last; ++i) {
            const xml_entry& entry = entries_[i];
            uint16_t copy_parent = static_cast<uint16_t>(node_copy + (entry.parent - node));
            const char* text =
                entry.kind == xml_element ? copy_name(static_cast<uint16_t>(i)) : copy_text(entry.text, entry.size);
            if (!text) return give_up();
            uint16_t copy = target.append_copy(entry.kind, copy_parent, text, entry.size, entry.line);
            if (entry.kind == xml_element && i == open_element_) target.open_element_ = copy;
        }
    }
    if (node == open_element_) target.open_element_ = node_copy;
    target.settle_copied_sizes();

    // The unread rest of the text, where the next read continues.
    size_t rest = static_cast<size_t>(end_ - resume_);
    const char* remainder = copy_text(resume_, rest);
    if (!remainder) return false;
    target.resume_ = const_cast<char*>(remainder);  // (shared: resume_ itself)
    target.end_ = target.resume_ + rest;
    // The line count goes on where the unread rest begins.
    target.line_ = count_lines_to(resume_);
    target.line_pos_ = target.resume_;
    target.overwritten_line_feeds_ = 0;
    target.state_ = state_;
    target.status_ = status_;
    // The unread rest moved (or, shared, stayed): the stream offsets go on from it.
    target.origin_ = shared ? origin_ : target.resume_;
    target.origin_offset_ = shared ? origin_offset_ : offset_of_position(resume_);
    assert(document_sound(target));
    return true;
}

// ---------------------------------------------------------------------------
// References

void xml_io::note_references(const char* value) {
    const char* end = nullptr;
    for (const char* at = value; (at = undecoded_reference(at, end)) != nullptr; at = end + 1)
        notes_->reference_not_decoded(*this, value, at, end);
}

const char* xml_io::undecoded_reference(const char* text, const char*& end, bool zero_kept) {
    for (const char* in = std::strchr(text, '&'); in; in = std::strchr(in, '&')) {
        const char* semicolon = std::strchr(in, ';');
        if (!semicolon) return nullptr;  // the rest is copied as it stands
        const char* name = in + 1;
        const size_t length = static_cast<size_t>(semicolon - name);
        bool decoded;
        if (name[0] == '#') {
            uint64_t code = 0;
            const char* d = name + 1;
            const bool hex = *d == 'x';
            if (hex) ++d;
            const char* digits = d;
            for (; d < semicolon; ++d) {
                uint8_t v = hex ? hex_digit_value(*d) : (*d >= '0' && *d <= '9' ? static_cast<uint8_t>(*d - '0') : 16);
                if (v >= (hex ? 16 : 10)) break;
                if (code < 0x110000) code = code * (hex ? 16 : 10) + v;
            }
            decoded = d == semicolon && d > digits && (code != 0 || zero_kept) && code < 0x10000;
        } else {
            decoded = (length == 2 && (std::strncmp(name, "lt", 2) == 0 || std::strncmp(name, "gt", 2) == 0)) ||
                      (length == 3 && std::strncmp(name, "amp", 3) == 0) ||
                      (length == 4 && (std::strncmp(name, "quot", 4) == 0 || std::strncmp(name, "apos", 4) == 0));
        }
        if (!decoded) {
            end = semicolon;
            return in;
        }
        in = semicolon + 1;
    }
    return nullptr;
}

uint32_t xml_io::unescape_text(char* out, const char* in) {
    char* o = out;
    while (*in) {
        if (*in != '&') {
            *o++ = *in++;
            continue;
        }
        const char* semicolon = std::strchr(in, ';');
        if (!semicolon) {
            // No reference can end: the rest is copied as it stands.
            while (*in) *o++ = *in++;
            break;
        }
        const char* name = in + 1;
        size_t length = static_cast<size_t>(semicolon - name);
        if (name[0] == '#') {
            uint64_t code = 0;
            const char* d = name + 1;
            if (*d == 'x') {
                for (++d; d < semicolon; ++d) {
                    uint8_t v = hex_digit_value(*d);
                    if (v == not_hex_digit) break;
                    if (code < 0x110000) code = code * 16 + v;
                }
            } else {
                for (; d < semicolon && *d >= '0' && *d <= '9'; ++d) {
                    if (code < 0x110000) code = code * 10 + static_cast<uint64_t>(*d - '0');
                }
            }
            if (code < 0x80) {
                *o++ = static_cast<char>(code);
            } else if (code < 0x800) {
                *o++ = static_cast<char>(0xC0 | (code >> 6));
                *o++ = static_cast<char>(0x80 | (code & 0x3F));
            } else if (code < 0x10000) {
                *o++ = static_cast<char>(0xE0 | (code >> 12));
                *o++ = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
                *o++ = static_cast<char>(0x80 | (code & 0x3F));
            } else {
                *o++ = '.';
            }
        } else if (length == 2 && std::strncmp(name, "lt", 2) == 0) {
            *o++ = '<';
        } else if (length == 2 && std::strncmp(name, "gt", 2) == 0) {
            *o++ = '>';
        } else if (length == 3 && std::strncmp(name, "amp", 3) == 0) {
            *o++ = '&';
        } else if (length == 4 && std::strncmp(name, "quot", 4) == 0) {
            *o++ = '"';
        } else if (length == 4 && std::strncmp(name, "apos", 4) == 0) {
            *o++ = '\'';
        } else {
            *o++ = '&';
        }
        in = semicolon + 1;
    }
    *o = 0;
    return static_cast<uint32_t>(o - out);
}
