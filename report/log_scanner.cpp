// log_scanner: see log_scanner.h. One function per kind of markup, each
// consuming it whole from the byte reader; text comes out in chunks of up
// to 4 KiB, so a record of any length passes through fixed buffers.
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

bool is_name_byte(int c) {
    return c > 0 && !is_space(c) && c != '/' && c != '>' && c != '<' && c != '=' && c != '"' && c != '\'';
}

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

// Character data up to the next '<' or the end of the file, in pieces.
void log_scanner::char_data() {
    char chunk[4096];
    size_t n = 0;
    int c;
    while ((c = in_.peek()) >= 0 && c != '<') {
        chunk[n++] = static_cast<char>(in_.get());
        if (n == sizeof chunk) {
            events_.text(chunk, n);
            n = 0;
        }
    }
    if (n > 0) events_.text(chunk, n);
}

// The content of a CDATA section, after "<![CDATA[", up to and past "]]>".
void log_scanner::cdata() {
    char chunk[4096];
    size_t n = 0;
    while (in_.peek() >= 0 && !in_.looking_at("]]>")) {
        chunk[n++] = static_cast<char>(in_.get());
        if (n == sizeof chunk) {
            events_.text(chunk, n);
            n = 0;
        }
    }
    if (n > 0) events_.text(chunk, n);
    in_.skip(3);
}

void log_scanner::skip_past(const char* end) {
    while (in_.peek() >= 0 && !in_.looking_at(end)) in_.get();
    in_.skip(std::strlen(end));
}

void log_scanner::skip_spaces() {
    while (is_space(in_.peek())) in_.get();
}

// A name of any length; keeps name_size - 1 bytes, a cut one ending in "...".
void log_scanner::read_name(char* area) {
    size_t n = 0;
    bool cut = false;
    while (is_name_byte(in_.peek())) {
        int c = in_.get();
        if (n < name_size - 4) {
            area[n++] = static_cast<char>(c);
        } else {
            cut = true;
        }
    }
    if (cut) {
        std::memcpy(area + n, "...", 3);
        n += 3;
    }
    area[n] = 0;
}

// "<name", attributes, then ">" or "/>". A start tag cut by '<' or the end
// of the file counts as ended there.
void log_scanner::start_tag() {
    in_.get();
    char name[name_size];
    read_name(name);
    push(name);
    events_.element_start(name);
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
        read_name(attribute);
        events_.attribute_start(attribute);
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
// log never has one unescaped there.
void log_scanner::attribute_value(int quote) {
    char chunk[4096];
    size_t n = 0;
    for (;;) {
        int c = in_.peek();
        if (c < 0 || c == '<') break;
        if (quote != 0 && c == quote) {
            in_.get();
            break;
        }
        if (quote == 0 && (is_space(c) || c == '>' || (c == '/' && in_.peek(1) == '>'))) break;
        in_.get();
        if (c == '&') {
            n += reference(chunk + n);
        } else {
            chunk[n++] = static_cast<char>(c);
        }
        if (n > sizeof chunk - 16) {
            events_.attribute_bytes(chunk, n);
            n = 0;
        }
    }
    if (n > 0) events_.attribute_bytes(chunk, n);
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
    read_name(name);
    int c;
    while ((c = in_.peek()) >= 0 && c != '>' && c != '<') in_.get();
    if (c == '>') in_.get();
    if (depth_ > named_levels) {
        pop(end_kind::end_tag);  // names this deep are not kept: take it as matching
        return;
    }
    for (unsigned level = depth_; level >= 1; --level) {
        if (std::strcmp(names_[level - 1], name) == 0) {
            while (depth_ > level) pop(end_kind::implied);
            pop(end_kind::end_tag);
            return;
        }
    }
    events_.text("</", 2);
    events_.text(name, std::strlen(name));
    events_.text(">", 1);
}

// read_name keeps every name within name_size bytes, its zero byte included.
void log_scanner::push(const char* name) {
    depth_++;
    if (depth_ <= named_levels) std::memcpy(names_[depth_ - 1], name, std::strlen(name) + 1);
}

void log_scanner::pop(end_kind how) {
    events_.element_end(how);
    depth_--;
}
