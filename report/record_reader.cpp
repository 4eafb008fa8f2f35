// record_reader: see record_reader.h. The log's structure is told by depth:
// the root element at 1, `steps` and `objects` at 2, a record or an objects
// entry at 3, a record's children from 4 on.
//
// A step's head is known at its start. A debug record's head says whether
// its text is a hex-dump line, which is known once more than a line's worth
// of text has come, or a child element, or the record's end; its HTML up to
// then (at most that line, escaped) is held back.
#include "report/record_reader.h"

#include <cstdio>
#include <cstring>

#include "crypto/hex_digit.h"
#include "xml/xml_escapes.h"

namespace {

bool is_hex_digit(char c) { return hex_digit_value(c) != not_hex_digit; }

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

record_reader::record_reader(record_listener& listener, html_sink& html)
    : listener_(listener), html_(html), held_(new char[held_size]) {}

record_reader::~record_reader() = default;

bool record_reader::read(const char* path) {
    std::FILE* log = std::fopen(path, "rb");
    if (!log) return false;
    std::unique_ptr<log_scanner> scanner(new log_scanner(log, *this));
    scanner_ = scanner.get();
    scanner->run();
    bool ok = !scanner->read_failed();
    scanner_ = nullptr;
    std::fclose(log);
    return ok;
}

// ---------------------------------------------------------------------------
// Scanner events

void record_reader::element_start(const char* name) {
    unsigned depth = scanner_->depth();
    if (depth == 3 && std::strcmp(scanner_->name_at(2), "steps") == 0) {
        start_record(name);
        return;
    }
    if (depth == 3 && std::strcmp(scanner_->name_at(2), "objects") == 0 && std::strcmp(name, "obj") == 0) {
        in_object_ = true;
        object_.name.clear();
        object_.colour.clear();
        return;
    }
    if (!in_record_ || depth < 4) return;
    if (depth == 4 && !seen_child_) {
        seen_child_ = true;
        record_.op.assign(name);
        if (record_.is_error_candidate()) {
            in_error_child_ = true;
            record_.cause.clear();
            record_.error_file.clear();
        }
        head_known();
    }
    if (depth > 4) in_error_child_ = false;
    end_text();
    out("&lt;");
    out_text(name, std::strlen(name));
    end_text();
}

void record_reader::attribute_start(const char* name) {
    unsigned depth = scanner_->depth();
    value_ = nullptr;
    if (in_object_ && depth == 3) {
        if (std::strcmp(name, "name") == 0) {
            keep(object_.name);
        } else if (std::strcmp(name, "color") == 0) {
            keep(object_.colour);
        }
    } else if (in_record_ && depth == 3) {
        if (std::strcmp(name, "obj") == 0) {
            keep(record_.obj);
        } else if (std::strcmp(name, "file") == 0) {
            keep(record_.file);
        }
    } else if (in_record_ && depth == 4 && in_error_child_) {
        if (std::strcmp(name, "cause") == 0) {
            keep(record_.cause);
        } else if (std::strcmp(name, "file") == 0) {
            keep(record_.error_file);
        }
    }
    if (!shows_markup(depth)) return;
    out(" ");
    out_text(name, std::strlen(name));
    end_text();
    out("=&quot;");
}

void record_reader::attribute_bytes(const char* bytes, size_t n) {
    if (value_) value_->append(bytes, n);
    if (!shows_markup(scanner_->depth())) return;
    // As the log has it: the decoded value escaped again the way the
    // engine's writer escapes values, and that shown as HTML text.
    size_t run = 0;
    for (size_t i = 0; i < n; ++i) {
        const char* entity = xml_attribute_entity(bytes[i]);
        if (!entity) continue;
        out_text(bytes + run, i - run);
        end_text();
        // "&amp;" and the entity's name, in one piece (entities are short).
        char shown[16] = "&amp;";
        size_t k = std::strlen(entity + 1);
        if (k > sizeof shown - 6) k = sizeof shown - 6;
        std::memcpy(shown + 5, entity + 1, k);
        out(shown, 5 + k);
        run = i + 1;
    }
    out_text(bytes + run, n - run);
}

void record_reader::attribute_end() {
    value_ = nullptr;
    if (!shows_markup(scanner_->depth())) return;
    end_text();
    out("&quot;");
}

void record_reader::start_tag_end(bool empty) {
    if (!shows_markup(scanner_->depth())) return;
    end_text();
    out(empty ? "/&gt;" : "&gt;");
}

void record_reader::element_end(end_kind how) {
    unsigned depth = scanner_->depth();
    if (depth == 1 && how == end_kind::end_tag && std::strcmp(scanner_->name_at(1), "test") == 0) listener_.log_complete();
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
    end_text();
    out("&lt;/");
    out_text(scanner_->name_at(depth), std::strlen(scanner_->name_at(depth)));
    end_text();
    out("&gt;");
}

void record_reader::text(const char* bytes, size_t n) {
    if (!in_record_ || n == 0) return;
    if (record_.is_debug) {
        if (scanner_->depth() == 3) {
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
            out_text("\n", 1);
            held_line_feed_ = false;
        }
        if (bytes[n - 1] == '\n') {
            held_line_feed_ = true;
            n--;
        }
    }
    out_text(bytes, n);
}

// ---------------------------------------------------------------------------
// Records

void record_reader::start_record(const char* name) {
    in_record_ = true;
    head_told_ = false;
    held_length_ = 0;
    record_.number++;
    record_.is_debug = std::strcmp(name, "dbg") == 0;
    if (!record_.is_debug) record_.step_number++;
    record_.tag.assign(name);
    record_.obj.clear();
    record_.file.clear();
    record_.op.clear();
    record_.cause.clear();
    record_.error_file.clear();
    record_.hex_dump = false;
    seen_child_ = false;
    in_error_child_ = false;
    debug_prefix_length_ = 0;
    debug_length_ = 0;
    held_line_feed_ = false;
    if (record_.is_debug) return;
    head_known();
    end_text();
    out("&lt;");
    out_text(name, std::strlen(name));
    end_text();
}

void record_reader::end_record(end_kind how) {
    if (!record_.is_debug && how == end_kind::end_tag) {
        end_text();
        out("&lt;/");
        out_text(record_.tag.c_str(), record_.tag.length());
        end_text();
        out("&gt;");
    }
    if (how == end_kind::implied) {
        end_text();
        out(" <span class=\"x\">[the record breaks off here]</span>");
    }
    end_text();
    head_known();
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
    if (held_length_ > 0) html_.put(held_.get(), held_length_);
    held_length_ = 0;
}

// ---------------------------------------------------------------------------
// The record's HTML

void record_reader::out(const char* bytes, size_t n) {
    if (n == 0) return;
    if (!head_told_) {
        if (n <= held_size - held_length_) {
            std::memcpy(held_.get() + held_length_, bytes, n);
            held_length_ += n;
            return;
        }
        head_known();  // more than a hex-dump line can be: the head is decided now
    }
    html_.put(bytes, n);
}

void record_reader::out_text(const char* bytes, size_t n) {
    if (n > 0) text_.put(record_html_, bytes, n);
}

void record_reader::end_text() { text_.end(record_html_); }
