// record_reader: see record_reader.h. The log's structure is told by depth:
// the root element at 1, `steps` and `objects` at 2, a record or an objects
// entry at 3, a record's children from 4 on.
//
// A step's head is known at its start. A debug record's head says whether
// its text is a hex-dump line, which is known once more than a line's worth
// of text has come, or a child element, or the record's end. The text is
// held back until then, and gathered into pieces after.
#include "report/record_reader.h"

#include <cstdio>
#include <cstring>

#include "crypto/hex_digit.h"
#include "xml/xml_escapes.h"

namespace {

bool is_hex_digit(char c) { return hex_digit_value(c) != not_hex_digit; }

// The bytes of a value that the writer escapes (xml_escapes.h), one flag each.
struct escaped_bytes {
    bool of[256];
    constexpr escaped_bytes() : of() {
        for (int c = 0; c < 256; ++c) of[c] = xml_attribute_entity(static_cast<char>(c)) != nullptr;
    }
};
constexpr escaped_bytes escaped;

// Whether the name of `length` bytes is the literal.
template <size_t n>
bool named(const char* name, size_t length, const char (&literal)[n]) {
    return length == n - 1 && std::memcmp(name, literal, n - 1) == 0;
}

// A debug record made by test_hexdump: "ADDRESS: hh hh ..." with 1 to 16 bytes.
bool is_hex_line(const char* text, size_t n) {
    size_t i = 0;
    while (i < n && is_hex_digit(text[i])) i++;
    if (i == 0 || i > 16 || i + 2 > n || text[i] != ':' || text[i + 1] != ' ') return false;
    i += 2;
    for (unsigned bytes = 0;; ++bytes) {
        if (bytes == 16 || i + 2 > n) return false;
        if (!is_hex_digit(text[i]) || !is_hex_digit(text[i + 1])) return false;
        i += 2;
        if (i == n) return true;
        if (text[i] != ' ') return false;
        i++;
    }
}

}  // namespace

record_reader::record_reader(record_listener& listener, byte_sink& text, bool direct)
    : listener_(listener), text_(text), direct_(direct), held_(new char[held_size]) {}

const char* record_reader::name_at(unsigned level) const {
    if (!direct_depth_) return scanner_->name_at(level);
    return level <= 2 ? scanner_->name_at(level) : level <= direct_depth_ ? direct_names_[level] : "";
}

size_t record_reader::name_length_at(unsigned level) const {
    if (!direct_depth_) return scanner_->name_length_at(level);
    return level <= 2 ? scanner_->name_length_at(level) : level <= direct_depth_ ? direct_lengths_[level] : 0;
}

record_reader::~record_reader() = default;

bool record_reader::read(const char* path) {
    std::FILE* log = std::fopen(path, "rb");
    if (!log) return false;
    std::unique_ptr<log_scanner> scanner(new log_scanner(log, *this));
    scanner_ = scanner.get();
    if (direct_) scanner->set_shortcut(this);
    scanner->run();
    bool ok = !scanner->read_failed();
    scanner_ = nullptr;
    std::fclose(log);
    return ok;
}

// ---------------------------------------------------------------------------
// Scanner events

void record_reader::element_start(const char* name, size_t length) {
    unsigned depth = reading_depth();
    if (depth == 2) {
        in_steps_ = named(name, length, "steps");
        in_objects_ = named(name, length, "objects");
        return;
    }
    if (depth == 3 && in_steps_) {
        start_record(name, length);
        return;
    }
    if (depth == 3 && in_objects_ && named(name, length, "obj")) {
        in_object_ = true;
        object_.name.clear();
        object_.colour.clear();
        return;
    }
    if (!in_record_ || depth < 4) return;
    if (depth == 4 && !seen_child_) {
        seen_child_ = true;
        record_.op.start();
        record_.op.append(name, length);
        if (record_.is_error_candidate()) {
            in_error_child_ = true;
            record_.cause.clear();
            record_.error_file.clear();
        }
        head_known();
    }
    if (depth > 4) in_error_child_ = false;
    out("<");
    out(name, length);
}

void record_reader::attribute_start(const char* name, size_t length) {
    unsigned depth = reading_depth();
    value_ = nullptr;
    if (in_object_ && depth == 3) {
        if (named(name, length, "name")) {
            keep(object_.name);
        } else if (named(name, length, "color")) {
            keep(object_.colour);
        }
    } else if (in_record_ && depth == 3) {
        if (named(name, length, "obj")) {
            keep(record_.obj);
        } else if (named(name, length, "file")) {
            keep(record_.file);
        }
    } else if (in_record_ && depth == 4 && in_error_child_) {
        if (named(name, length, "cause")) {
            keep(record_.cause);
        } else if (named(name, length, "file")) {
            keep(record_.error_file);
        }
    }
    if (!shows_markup(depth)) return;
    out(" ");
    out(name, length);
    out("=\"");
}

void record_reader::attribute_bytes(const char* bytes, size_t n) {
    if (value_) value_->append(bytes, n);
    if (!shows_markup(reading_depth())) return;
    // As the log has it: the decoded value escaped again the way the
    // engine's writer escapes values.
    size_t run = 0;
    for (size_t i = 0; i < n; ++i) {
        if (!escaped.of[static_cast<unsigned char>(bytes[i])]) continue;
        out(bytes + run, i - run);
        out(xml_attribute_entity(bytes[i]));
        run = i + 1;
    }
    out(bytes + run, n - run);
}

void record_reader::attribute_end() {
    value_ = nullptr;
    if (!shows_markup(reading_depth())) return;
    out("\"");
}

void record_reader::start_tag_end(bool empty) {
    if (!shows_markup(reading_depth())) return;
    out(empty ? "/>" : ">");
}

void record_reader::element_end(end_kind how) {
    unsigned depth = reading_depth();
    if (depth == 1 && how == end_kind::end_tag && named(name_at(1), name_length_at(1), "test"))
        listener_.log_complete();
    if (depth == 2) in_steps_ = in_objects_ = false;
    if (in_object_ && depth == 3) {
        in_object_ = false;
        listener_.object_listed(object_);
        return;
    }
    if (!in_record_) return;
    if (depth == 4) in_error_child_ = false;
    if (depth == 3) {
        end_record(how);
        return;
    }
    if (how != end_kind::end_tag) return;
    out("</");
    out(name_at(depth), name_length_at(depth));
    out(">");
}

void record_reader::text(const char* bytes, size_t n) {
    if (!in_record_ || n == 0) return;
    if (record_.is_debug) {
        if (reading_depth() == 3) {
            size_t room = sizeof debug_prefix_ - debug_prefix_length_;
            size_t k = n < room ? n : room;
            std::memcpy(debug_prefix_ + debug_prefix_length_, bytes, k);
            debug_prefix_length_ += k;
            debug_length_ += n;
            if (debug_length_ > max_hex_line) head_known();
        }
        // The record's own line feed at the end is not shown: hold back a
        // final line feed until more text follows.
        if (held_line_feed_) {
            out("\n", 1);
            held_line_feed_ = false;
        }
        if (bytes[n - 1] == '\n') {
            held_line_feed_ = true;
            n--;
        }
    }
    out(bytes, n);
}

// ---------------------------------------------------------------------------
// Records

void record_reader::start_record(const char* name, size_t length) {
    in_record_ = true;
    head_told_ = false;
    held_length_ = 0;
    record_.number++;
    record_.is_debug = named(name, length, "dbg");
    if (!record_.is_debug) record_.step_number++;
    record_.tag.start();
    record_.tag.append(name, length);
    record_.obj.clear();
    record_.file.clear();
    record_.op.clear();
    record_.cause.clear();
    record_.error_file.clear();
    record_.hex_dump = false;
    record_.breaks_off = false;
    seen_child_ = false;
    in_error_child_ = false;
    debug_prefix_length_ = 0;
    debug_length_ = 0;
    held_line_feed_ = false;
    if (record_.is_debug) return;
    head_known();
    out("<");
    out(name, length);
}

void record_reader::end_record(end_kind how) {
    if (!record_.is_debug && how == end_kind::end_tag) {
        out("</");
        out(record_.tag.c_str(), record_.tag.length());
        out(">");
    }
    record_.breaks_off = how == end_kind::implied;
    head_known();
    flush_text();
    in_record_ = false;
    listener_.record_end(record_, how);
}

// Tells the head once, then passes on what was held back.
void record_reader::head_known() {
    if (head_told_ || !in_record_) return;
    head_told_ = true;
    if (record_.is_debug) {
        bool hex = debug_length_ <= max_hex_line;
        if (hex) {
            size_t n = debug_prefix_length_;
            if (n > 0 && debug_prefix_[n - 1] == '\n') n--;
            hex = is_hex_line(debug_prefix_, n);
        }
        record_.hex_dump = hex;
    }
    listener_.record_head(record_);
}

void record_reader::flush_text() {
    if (held_length_ > 0) text_.put(held_.get(), held_length_);
    held_length_ = 0;
}

// ---------------------------------------------------------------------------
// The record's text

// The record's text is gathered, and handed on in pieces of held_size: most
// records go on whole, in one piece, when they end.
void record_reader::out_long(const char* bytes, size_t n) {
    head_known();  // more than a hex-dump line can be: the head is decided now
    flush_text();
    if (n <= held_size) {
        std::memcpy(held_.get(), bytes, n);
        held_length_ = n;
    } else {
        text_.put(bytes, n);
    }
}
