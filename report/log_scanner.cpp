// log_scanner: see log_scanner.h. One function per kind of markup, each
// consuming it whole from the byte reader; text and values come out in
// pieces of the reader's window, so a record of any length passes through
// fixed buffers.
//
// References are decoded the way any XML reader decodes them: the five
// named entities, and decimal and hexadecimal character references to UTF-8.
// The script parser (xml_io::unescape_text) keeps its own, older rules for
// the rest, which a script's values depend on; the log's writer only ever
// writes the entities of xml_escapes.h, which both read alike. A reference
// that is not understood stays as it stands.
#include "report/log_scanner.h"

#include <cctype>
#include <cstdint>
#include <cstring>

#include "crypto/hex_digit.h"

namespace {

bool is_space(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The bytes that end a run of a quoted value: its quote, a reference's '&'
// and a '<', which the log never has in a value.
struct value_stops {
    bool double_quoted[256];
    bool single_quoted[256];
    constexpr value_stops() : double_quoted(), single_quoted() {
        double_quoted[static_cast<unsigned char>('"')] = single_quoted[static_cast<unsigned char>('\'')] = true;
        double_quoted[static_cast<unsigned char>('&')] = single_quoted[static_cast<unsigned char>('&')] = true;
        double_quoted[static_cast<unsigned char>('<')] = single_quoted[static_cast<unsigned char>('<')] = true;
    }
};
constexpr value_stops value_stop;

bool is_name_byte(int c) { return c >= 0 && log_name_byte.of[c]; }

// Encodes a code point as UTF-8 into `out` (4 bytes); 0 for one XML cannot hold.
size_t put_utf8(uint32_t cp, char* out) {
    if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    if (cp < 0x80) {
        out[0] = static_cast<char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = static_cast<char>(0xC0 | (cp >> 6));
        out[1] = static_cast<char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (cp >> 12));
        out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (cp >> 18));
    out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (cp & 0x3F));
    return 4;
}

}  // namespace

log_scanner::log_scanner(std::FILE* file, log_events& events)
    : in_(file), events_(events), names_(new char[named_levels][name_size]) {}

void log_scanner::run() {
    for (;;) {
        int c = in_.peek();
        if (c < 0) break;
        if (c == '<') {
            if (shortcut_ && depth_ == 2) {
                size_t n;
                const unsigned char* p = in_.window(n, shortcut_window);
                if (size_t used = shortcut_->element_at(p, n)) {
                    in_.advance(used);
                    continue;
                }
            }
            markup();
        } else {
            char_data();
        }
    }
    while (depth_ > 0) pop(end_kind::implied);
}

// '<' at the current position: a CDATA section, a comment, a processing
// instruction or declaration, an end tag, a start tag, or plain text.
void log_scanner::markup() {
    if (in_.looking_at("<![CDATA[")) {
        in_.skip(9);
        cdata();
    } else if (in_.looking_at("<!--")) {
        in_.skip(4);
        skip_past("-->");
    } else if (in_.peek(1) == '?' || in_.peek(1) == '!') {
        skip_past(">");
    } else if (in_.peek(1) == '/') {
        end_tag();
    } else if (is_name_byte(in_.peek(1))) {
        start_tag();
    } else {
        in_.get();
        events_.text("<", 1);
    }
}

// Character data up to the next '<' or the end of the file, a window at a time.
void log_scanner::char_data() {
    for (;;) {
        size_t n;
        const unsigned char* p = in_.window(n);
        if (n == 0) return;
        const void* lt = std::memchr(p, '<', n);
        size_t k = lt ? static_cast<size_t>(static_cast<const unsigned char*>(lt) - p) : n;
        if (k > 0) events_.text(reinterpret_cast<const char*>(p), k);
        in_.advance(k);
        if (lt) return;
    }
}

// The content of a CDATA section, after "<![CDATA[", up to and past "]]>".
void log_scanner::cdata() {
    for (;;) {
        size_t n;
        const unsigned char* p = in_.window(n, 3);
        if (n == 0) return;
        // Up to the first ']' that begins "]]>" within the window. A ']'
        // among its last two bytes begins the next window, which then holds
        // the two bytes after it, unless the file ends first.
        size_t k = 0;
        bool closed = false;
        for (;;) {
            const void* bracket = std::memchr(p + k, ']', n - k);
            if (!bracket) {
                k = n;
                break;
            }
            size_t at = static_cast<size_t>(static_cast<const unsigned char*>(bracket) - p);
            if (at + 3 > n) {
                k = at > 0 ? at : n;  // at 0: the file ends in bytes that are no "]]>"
                break;
            }
            if (p[at + 1] == ']' && p[at + 2] == '>') {
                k = at;
                closed = true;
                break;
            }
            k = at + 1;
        }
        if (k > 0) events_.text(reinterpret_cast<const char*>(p), k);
        in_.advance(k);
        if (closed) {
            in_.advance(3);
            return;
        }
    }
}

// Past the next `end` (two or three bytes), or to the end of the file.
void log_scanner::skip_past(const char* end) {
    const size_t length = std::strlen(end);
    for (;;) {
        size_t n;
        const unsigned char* p = in_.window(n, length);
        if (n < length) {
            in_.advance(n);
            return;
        }
        const void* first = std::memchr(p, static_cast<unsigned char>(end[0]), n - length + 1);
        if (!first) {
            in_.advance(n - length + 1);
            continue;
        }
        size_t at = static_cast<size_t>(static_cast<const unsigned char*>(first) - p);
        if (std::memcmp(p + at, end, length) == 0) {
            in_.advance(at + length);
            return;
        }
        in_.advance(at + 1);
    }
}

void log_scanner::skip_spaces() {
    size_t available;
    const unsigned char* next = in_.window(available);
    if (available > 0 && !is_space(next[0])) return;  // mostly
    for (;;) {
        size_t n;
        const unsigned char* p = in_.window(n);
        size_t k = 0;
        while (k < n && is_space(p[k])) ++k;
        in_.advance(k);
        if (k < n || n == 0) return;
    }
}

// A name of any length; keeps name_size - 1 bytes, a cut one ending in "...".
// Its length as kept.
size_t log_scanner::read_name(char* area) {
    size_t kept = 0;
    bool cut = false;
    for (;;) {
        size_t n;
        const unsigned char* p = in_.window(n);
        size_t k = 0;
        while (k < n && log_name_byte.of[p[k]]) ++k;
        size_t room = name_size - 4 - kept;
        size_t take = k < room ? k : room;
        std::memcpy(area + kept, p, take);
        kept += take;
        if (take < k) cut = true;
        in_.advance(k);
        if (k < n || n == 0) break;
    }
    if (cut) {
        std::memcpy(area + kept, "...", 3);
        kept += 3;
    }
    area[kept] = 0;
    return kept;
}

// "<name", attributes, then ">" or "/>". A start tag cut by '<' or the end
// of the file counts as ended there.
void log_scanner::start_tag() {
    in_.get();
    char name[name_size];
    size_t length = read_name(name);
    push(name, length);
    events_.element_start(name, length);
    for (;;) {
        skip_spaces();
        int c = in_.peek();
        if (c < 0 || c == '<') {
            events_.start_tag_end(false);
            return;
        }
        if (c == '>') {
            in_.get();
            events_.start_tag_end(false);
            return;
        }
        if (c == '/') {
            in_.get();
            if (in_.peek() == '>') {
                in_.get();
                events_.start_tag_end(true);
                pop(end_kind::self_closed);
                return;
            }
            continue;
        }
        if (!is_name_byte(c)) {
            in_.get();  // a stray '=' or quote
            continue;
        }
        char attribute[name_size];
        size_t attribute_length = read_name(attribute);
        events_.attribute_start(attribute, attribute_length);
        skip_spaces();
        if (in_.peek() == '=') {
            in_.get();
            skip_spaces();
            int quote = in_.peek();
            if (quote == '"' || quote == '\'') {
                in_.get();
                attribute_value(quote);
            } else {
                attribute_value(0);
            }
        }
        events_.attribute_end();
    }
}

// An attribute value up to its closing quote (0: unquoted, up to a space
// or the tag's end), with references decoded. A '<' ends any value: the
// log never has one unescaped there. Runs of plain bytes go on as they stand
// in the reader's window.
void log_scanner::attribute_value(int quote) {
    for (;;) {
        size_t n;
        const unsigned char* p = in_.window(n, 2);
        if (n == 0) return;
        size_t k = 0;
        if (quote != 0) {
            const bool* stops = quote == '"' ? value_stop.double_quoted : value_stop.single_quoted;
            while (k < n && !stops[p[k]]) ++k;
        } else {
            while (k < n && !is_space(p[k]) && p[k] != '>' && p[k] != '&' && p[k] != '<' &&
                   !(p[k] == '/' && (k + 1 == n || p[k + 1] == '>')))
                ++k;
        }
        if (k > 0) events_.attribute_bytes(reinterpret_cast<const char*>(p), k);
        in_.advance(k);
        if (k < n) {
            int c = p[k];
            if (c == '&') {
                in_.get();
                char decoded[16];
                size_t m = reference(decoded);
                events_.attribute_bytes(decoded, m);
                continue;
            }
            if (quote != 0 && c == quote) in_.get();
            if (quote == 0 && c == '/' && k + 1 == n) {
                // A '/' at the window's end: whether "/>" follows is read next.
                if (in_.peek(1) != '>') {
                    in_.get();
                    events_.attribute_bytes("/", 1);
                    continue;
                }
            }
            return;
        }
    }
}

// After '&': a character or entity reference, decoded into `out` (at most
// 12 bytes); one that is not understood stays as it stands.
size_t log_scanner::reference(char* out) {
    char ref[10];
    size_t n = 0;
    while (n < sizeof ref && (std::isalnum(in_.peek()) || in_.peek() == '#')) ref[n++] = static_cast<char>(in_.get());
    if (in_.peek() == ';') {
        uint32_t cp = 0;
        bool known = true;
        if (n == 3 && std::memcmp(ref, "amp", 3) == 0) {
            cp = '&';
        } else if (n == 2 && std::memcmp(ref, "lt", 2) == 0) {
            cp = '<';
        } else if (n == 2 && std::memcmp(ref, "gt", 2) == 0) {
            cp = '>';
        } else if (n == 4 && std::memcmp(ref, "quot", 4) == 0) {
            cp = '"';
        } else if (n == 4 && std::memcmp(ref, "apos", 4) == 0) {
            cp = '\'';
        } else if (n >= 2 && ref[0] == '#') {
            bool hex = ref[1] == 'x' || ref[1] == 'X';
            unsigned base = hex ? 16 : 10;
            size_t i = hex ? 2 : 1;
            known = i < n;
            for (; i < n && known; ++i) {
                unsigned d = hex_digit_value(ref[i]);
                if (d >= base) known = false;
                cp = cp * base + d;
                if (cp > 0x10FFFF) known = false;
            }
        } else {
            known = false;
        }
        size_t k = known ? put_utf8(cp, out) : 0;
        if (k > 0) {
            in_.get();
            return k;
        }
    }
    out[0] = '&';
    std::memcpy(out + 1, ref, n);
    return n + 1;
}

// "</name>": closes the innermost open element of that name.
void log_scanner::end_tag() {
    in_.skip(2);
    char name[name_size];
    size_t length = read_name(name);
    int c;
    while ((c = in_.peek()) >= 0 && c != '>' && c != '<') in_.get();
    if (c == '>') in_.get();
    if (depth_ > named_levels) {
        pop(end_kind::end_tag);  // names this deep are not kept: take it as matching
        return;
    }
    for (unsigned level = depth_; level >= 1; --level) {
        if (name_lengths_[level - 1] == length && std::memcmp(names_[level - 1], name, length) == 0) {
            while (depth_ > level) pop(end_kind::implied);
            pop(end_kind::end_tag);
            return;
        }
    }
    events_.text("</", 2);
    events_.text(name, length);
    events_.text(">", 1);
}

// read_name keeps every name within name_size bytes, its zero byte included.
void log_scanner::push(const char* name, size_t length) {
    depth_++;
    if (depth_ <= named_levels) {
        std::memcpy(names_[depth_ - 1], name, length + 1);
        name_lengths_[depth_ - 1] = length;
    }
}

void log_scanner::pop(end_kind how) {
    events_.element_end(how);
    depth_--;
}
