// The XML writer: turns an entry and its subtree back into text, and escapes
// attribute values. Character data is written as it stood in the script (the
// parser never decodes it); attribute values, which the parser decodes, are
// escaped again with the entities of xml_escapes.h. No line breaks or
// indentation are added.
#include <cstring>

#include "xml/xml_escapes.h"
#include "xml/xml_io.h"

void xml_out::put_in_pieces(const char* bytes, size_t n) {
    while (n > 0) {
        if (pos_ == end_ && !make_room()) return;
        size_t room = static_cast<size_t>(end_ - pos_);
        size_t chunk = n < room ? n : room;
        std::memcpy(pos_, bytes, chunk);
        pos_ += chunk;
        bytes += chunk;
        n -= chunk;
    }
}

// Copies up to the zero byte in one pass: the names written here are short,
// and measuring them first would read them twice.
void xml_out::put(const char* text) {
    for (;;) {
        // The position is kept in a local: a byte stored through it could
        // otherwise be the position itself, and it would be reloaded a byte.
        char* pos = pos_;
        while (*text && pos != end_) *pos++ = *text++;
        pos_ = pos;
        if (*text == 0 || !make_room()) return;
    }
}

void xml_out::flush() {
    if (pos_ == start_) return;
    if (drain_) drain_->drain(start_, length());
    else if (file_) std::fwrite(start_, 1, length(), file_);
    else return;
    pos_ = start_;
}

// The area is full: hand it on, or note that bytes are dropped.
bool xml_out::make_room() {
    if ((drain_ || file_) && end_ != start_) {
        flush();
        return true;
    }
    cut_ = true;
    return false;
}

namespace {

// The bytes that stop the run of bytes copied unchanged: the zero byte and
// every byte that has an entity (one table lookup a byte on the common path).
struct escape_stops {
    bool of[256];
    constexpr escape_stops() : of() {
        for (int c = 0; c < 256; ++c) of[c] = c == 0 || xml_attribute_entity(static_cast<char>(c)) != nullptr;
    }
};
constexpr escape_stops stops;

}  // namespace

uint32_t xml_io::escape_text(const char* text, uint32_t max_length, xml_out& out) {
    uint32_t written = 0;
    const char* run = text;  // start of the bytes copied unchanged
    const char* p = text;
    for (uint32_t i = 0; i < max_length; ++i, ++p) {
        if (!stops.of[static_cast<unsigned char>(*p)]) continue;
        if (*p == 0) break;
        const char* replacement = xml_attribute_entity(*p);
        out.put(run, static_cast<size_t>(p - run));
        written += static_cast<uint32_t>(p - run);
        size_t n = std::strlen(replacement);
        out.put(replacement, n);
        written += static_cast<uint32_t>(n);
        run = p + 1;
    }
    out.put(run, static_cast<size_t>(p - run));
    written += static_cast<uint32_t>(p - run);
    return written;
}

// An element with its raw length: its bytes in the text, copied at once, and
// then every zero byte the reader wrote into them given back the byte it
// replaced. Those zero bytes lie where the table says: at the end of every
// name, value and character data (the text before the element ends at its
// '<'), and at the last byte of every element with an end tag. In the
// writer's form nothing lies between them, so
//   - a text ends at the '<' of the next tag,
//   - an attribute's name at its '=', its value at its closing '"' (its
//     size is its length between the quotes; a value decoded from
//     references is escaped again over those bytes, which gives them back,
//     since its references are those the writer writes),
//   - an element's name at the space before its first attribute, or at the
//     '>' before its first text (one byte before that child), or at the '/'
//     of "<name/>" when it has no child,
//   - an element's last byte is the '>' of its end tag or of "/>".
// Where what is left of the writer's area is too small, the bytes are made
// up in an area of this function's and put from there, which hands the
// writer's area on whole; false for an element too large for that.
namespace {

// The element's raw bytes copied to `to`, with what the reader overwrote
// given back (see above).
void restore_raw(const xml_entry& element, char* to) {
    const char* begin = element.text - 1;
    std::memcpy(to, begin, element.raw);
    to[0] = '<';  // the end of the text before it
    static constexpr char after[4] = {0, '=', '"', '<'};  // by kind: attribute name, value, text
    const xml_entry* const end = &element + element.size + 1;
    for (const xml_entry* entry = &element; entry != end; ++entry) {
        char* at = to + (entry->text - begin);
        if (entry->kind != xml_element) {
            at[entry->size] = after[entry->kind];
            if (entry->raw != 0) {
                // A value decoded from references: escaped again, it fills
                // exactly the bytes it had between its quotes.
                xml_out value(at, entry->size);
                xml_io::escape_text(entry->text, entry->size, value);
            }
            continue;
        }
        char* last = at + entry->raw - 2;
        *last = '>';
        if (entry->size == 0) last[-1] = '/';
        else to[entry[1].text - begin - 1] = entry[1].kind == xml_attr_name ? ' ' : '>';
    }
}

// The record made up in an area of its own and put from there, apart from
// the usual case so that the usual case needs no such area on its stack.
__attribute__((noinline)) bool put_raw_apart(const xml_entry& element, xml_out& out) {
    char local[4096];
    if (element.raw > sizeof local) return false;
    restore_raw(element, local);
    out.put(local, element.raw);
    return true;
}

}  // namespace

bool xml_io::write_raw(uint16_t index, xml_out& out) const {
    const xml_entry& element = entries_[index];
    char* to = out.room_for(element.raw);
    if (!to) return put_raw_apart(element, out);
    restore_raw(element, to);
    out.advance(element.raw);
    return true;
}

void xml_io::write_entries(uint16_t index, xml_out& out) const {
    if (!valid(index)) return;
    const xml_entry& entry = entries_[index];
    switch (entry.kind) {
        case xml_element: {
            out.put('<');
            out.put(entry.text);
            if (entry.size == 0) {
                out.put("/>", 2);
                return;
            }
            uint32_t last = index + entry.size;
            if (last >= count_) last = count_ - 1u;
            auto next = [&](uint32_t i) { return i + (entries_[i].kind == xml_element ? entries_[i].size + 1 : 1); };
            bool content = false;
            for (uint32_t i = index + 1u; i <= last; i = next(i)) {
                const xml_entry& child = entries_[i];
                if (child.kind == xml_attr_name) {
                    // The usual attribute, a name and then its value, is written
                    // here; anything else as the entry stands.
                    if (child.size != 0 && i + 1 < count_ && entries_[i + 1].kind == xml_attr_value) {
                        out.put(' ');
                        out.put(child.text);
                        out.put("=\"", 2);
                        escape_text(entries_[i + 1].text, entries_[i + 1].size, out);
                        out.put('"');
                    } else {
                        write_node(static_cast<uint16_t>(i), out);
                    }
                } else if (child.kind == xml_element || child.kind == xml_text) {
                    content = true;
                }
            }
            if (!content) {
                out.put("/>", 2);
                return;
            }
            out.put('>');
            for (uint32_t i = index + 1u; i <= last; i = next(i)) {
                const xml_entry& child = entries_[i];
                if (child.kind == xml_text) out.put(child.text, child.size);
                else if (child.kind == xml_element) write_node(static_cast<uint16_t>(i), out);
            }
            out.put("</", 2);
            out.put(entry.text);
            out.put('>');
            return;
        }
        case xml_attr_name:
            if (entry.size == 0) return;
            out.put(' ');
            out.put(entry.text);
            out.put('=');
            write_node(static_cast<uint16_t>(index + 1), out);
            return;
        case xml_attr_value:
            out.put('"');
            escape_text(entry.text, entry.size, out);
            out.put('"');
            return;
        case xml_text:
            out.put(entry.text, entry.size);
            return;
        default:
            return;
    }
}
