// record_reader, the records read directly: a record of the steps element in
// the form the engine's writer gives it is read from the scanner's window in
// one pass, and its events are told to the record reader's own handlers just
// as the scanner would tell them, so the records, their text and everything
// after them come out the same whichever way a record was read.
//
// The form: `<name` and attributes ` name="value"` with one space before
// each, then "/>" or ">" and content, the content character data (no '<')
// and elements of the same form, each closed by an end tag of its own name;
// a value holds no '<' and no reference but the seven the writer writes
// ("&amp;", "&lt;", "&gt;", "&quot;", "&apos;", "&#xA;", "&#xD;"); names are
// short enough to be kept whole. A debug record is `<dbg><![CDATA[` text
// `]]></dbg>` with no "]]>" in the text. Anything else (a comment, a CDATA
// section in a step, other white space, a record that the window does not
// hold whole, a tag left open) leaves the record to the scanner: the
// shortcut never reads a byte otherwise than the scanner does.
#include <cstring>

#include "report/log_scanner.h"
#include "report/record_reader.h"

namespace {

enum token_type : unsigned char {
    tok_start,           // an element's name
    tok_attribute,       // an attribute's name
    tok_value,           // bytes of its value as they stand
    tok_entity,          // a reference of the writer's, decoded to the one byte at `bytes`
    tok_attribute_end,
    tok_tag_end,         // '>'
    tok_tag_end_empty,   // "/>", and the element ends
    tok_text,            // character data, or a debug record's text
    tok_end,             // an end tag
};

struct token {
    token_type type;
    const char* bytes;
    size_t n;
};

constexpr size_t most_tokens = 256;

// The bytes that end a run of a value: its quote, a reference, a '<'.
struct value_stops {
    bool of[256];
    constexpr value_stops() : of() {
        of[static_cast<unsigned char>('"')] = of[static_cast<unsigned char>('&')] = of[static_cast<unsigned char>('<')] = true;
    }
};
constexpr value_stops value_stop;

// The writer's references, each with the byte it stands for.
struct written_reference {
    const char* text;
    size_t n;
    char byte;
};
const written_reference references[] = {
    {"&amp;", 5, '&'}, {"&lt;", 4, '<'}, {"&gt;", 4, '>'}, {"&quot;", 6, '"'},
    {"&apos;", 6, '\''}, {"&#xA;", 5, '\n'}, {"&#xD;", 5, '\r'},
};

// Reads one element of the writer's form from `p` (at its '<'), up to `n`
// bytes, into tokens; the bytes it took, or 0 when the element is not of
// that form or not whole within the bytes.
class element_form {
public:
    element_form(const unsigned char* p, size_t n) : p_(p), n_(n) {}

    size_t read(unsigned most_depth) {
        size_t i = 0;
        unsigned depth = 0;
        const unsigned char* open_names[64];
        size_t open_lengths[64];
        if (most_depth > 64) most_depth = 64;
        for (;;) {
            // A start tag at i. "<!" and "<?" begin other markup (a comment, a
            // CDATA section, a declaration, a processing instruction).
            if (i + 1 >= n_ || p_[i] != '<' || p_[i + 1] == '!' || p_[i + 1] == '?') return 0;
            size_t name = i + 1, name_end = name_run(name);
            if (name_end == name || name_end - name > name_size - 4) return 0;
            if (depth == most_depth || !add(tok_start, name, name_end - name)) return 0;
            open_names[depth] = p_ + name;
            open_lengths[depth] = name_end - name;
            depth++;
            i = name_end;
            bool empty = false;
            for (;;) {
                if (i >= n_) return 0;
                if (p_[i] == '>') {
                    if (!add(tok_tag_end, i, 0)) return 0;
                    ++i;
                    break;
                }
                if (p_[i] == '/') {
                    if (i + 1 >= n_ || p_[i + 1] != '>' || !add(tok_tag_end_empty, i, 0)) return 0;
                    i += 2;
                    empty = true;
                    break;
                }
                if (p_[i] != ' ') return 0;
                size_t attribute_name = i + 1, attribute_name_end = name_run(attribute_name);
                if (attribute_name_end == attribute_name || attribute_name_end - attribute_name > name_size - 4) return 0;
                if (attribute_name_end + 1 >= n_ || p_[attribute_name_end] != '=' || p_[attribute_name_end + 1] != '"')
                    return 0;
                if (!add(tok_attribute, attribute_name, attribute_name_end - attribute_name)) return 0;
                i = attribute_name_end + 2;
                if (!read_value(i) || !add(tok_attribute_end, i, 0)) return 0;
                ++i;  // the closing quote
            }
            if (empty) {
                depth--;
                if (depth == 0) return i;
                // Content of the element around it goes on.
            } else if (depth == 1 && is_debug_record()) {
                return read_debug_text(i);
            }
            // Content: character data up to the next tag; end tags close.
            for (;;) {
                size_t from = i;
                while (i < n_ && p_[i] != '<') ++i;
                if (i >= n_) return 0;
                if (i > from && !add(tok_text, from, i - from)) return 0;
                if (i + 1 >= n_) return 0;
                if (p_[i + 1] != '/') {
                    if (!log_name_byte.of[p_[i + 1]]) return 0;  // "<!", "<?", a '<' the scanner takes as text
                    break;                                        // a child's start tag
                }
                const size_t length = open_lengths[depth - 1];
                if (i + 2 + length >= n_ || std::memcmp(p_ + i + 2, open_names[depth - 1], length) != 0 ||
                    p_[i + 2 + length] != '>')
                    return 0;
                if (!add(tok_end, i + 2, length)) return 0;
                i += 3 + length;
                if (--depth == 0) return i;
            }
        }
    }

    const token* tokens() const { return tokens_; }
    size_t count() const { return count_; }

private:
    size_t name_run(size_t i) const {
        while (i < n_ && log_name_byte.of[p_[i]]) ++i;
        return i;
    }

    bool add(token_type type, size_t at, size_t n) {
        if (count_ == most_tokens) return false;
        tokens_[count_++] = token{type, reinterpret_cast<const char*>(p_ + at), n};
        return true;
    }

    // A value from i, up to its closing quote (where i is left), in runs and
    // references.
    bool read_value(size_t& i) {
        for (;;) {
            size_t from = i;
            while (i < n_ && !value_stop.of[p_[i]]) ++i;
            if (i >= n_ || p_[i] == '<') return false;
            if (i > from && !add(tok_value, from, i - from)) return false;
            if (p_[i] == '"') return true;
            const written_reference* found = nullptr;
            for (const written_reference& r : references)
                if (i + r.n <= n_ && std::memcmp(p_ + i, r.text, r.n) == 0) found = &r;
            if (!found || count_ == most_tokens) return false;
            tokens_[count_++] = token{tok_entity, &found->byte, 1};
            i += found->n;
        }
    }

    bool is_debug_record() const {
        return count_ == 2 && tokens_[0].n == 3 && std::memcmp(tokens_[0].bytes, "dbg", 3) == 0 && tokens_[1].type == tok_tag_end;
    }

    // After "<dbg>": "<![CDATA[", the text, "]]></dbg>".
    size_t read_debug_text(size_t i) {
        static const char open[] = "<![CDATA[", close[] = "]]></dbg>";
        if (i + sizeof open - 1 > n_ || std::memcmp(p_ + i, open, sizeof open - 1) != 0) return 0;
        i += sizeof open - 1;
        const size_t from = i;
        // The first "]]>" must be the one before "</dbg>".
        for (;; ++i) {
            const void* bracket = std::memchr(p_ + i, ']', n_ - i);
            if (!bracket) return 0;
            i = static_cast<size_t>(static_cast<const unsigned char*>(bracket) - p_);
            if (i + sizeof close - 1 > n_) return 0;
            if (p_[i + 1] == ']' && p_[i + 2] == '>') break;
        }
        if (std::memcmp(p_ + i, close, sizeof close - 1) != 0) return 0;
        if (i > from && !add(tok_text, from, i - from)) return 0;
        if (!add(tok_end, i + 5, 3)) return 0;
        return i + sizeof close - 1;
    }

    const unsigned char* p_;
    size_t n_;
    token tokens_[most_tokens];
    size_t count_ = 0;
};

}  // namespace

size_t record_reader::element_at(const unsigned char* bytes, size_t n) {
    if (!in_steps_ || in_record_) return 0;
    element_form form(bytes, n);
    size_t used = form.read(direct_levels);
    if (used == 0) return 0;
    // The events of the scanner, with the depth and the names of the record.
    direct_depth_ = 2;
    for (size_t t = 0; t < form.count(); ++t) {
        const token& k = form.tokens()[t];
        switch (k.type) {
            case tok_start:
                direct_depth_++;
                direct_names_[direct_depth_] = k.bytes;
                direct_lengths_[direct_depth_] = k.n;
                element_start(k.bytes, k.n);
                break;
            // The handlers take a name by its length (the scanner's names end
            // with a zero byte too, these do not).
            case tok_attribute: attribute_start(k.bytes, k.n); break;
            case tok_value:
            case tok_entity: attribute_bytes(k.bytes, k.n); break;
            case tok_attribute_end: record_reader::attribute_end(); break;
            case tok_tag_end: start_tag_end(false); break;
            case tok_tag_end_empty:
                start_tag_end(true);
                element_end(end_kind::self_closed);
                direct_depth_--;
                break;
            case tok_text: record_reader::text(k.bytes, k.n); break;
            case tok_end:
                element_end(end_kind::end_tag);
                direct_depth_--;
                break;
        }
    }
    direct_depth_ = 0;
    // The line feed after the record, which the scanner would pass on as
    // character data outside any record.
    if (used < n && bytes[used] == '\n') used++;
    return used;
}
