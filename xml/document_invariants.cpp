// The invariants of a document (see document_invariants.h), checked in one
// pass over the table in document order.
#include "xml/document_invariants.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "xml/xml_io.h"

namespace {

// The bound is inclusive: with a capacity of 100, offset 100 still passes and 101 does not.
bool inside(const char* p, const char* area, size_t capacity) { return p >= area && p <= area + capacity; }

}  // namespace

// The order of the checks matters: each entry's range and parent are verified before later lines
// use them as an index. index is set ahead of each group of checks, so an early return leaves it
// at the offending value or entry.
const char* broken_document_invariant(const xml_io& doc, const char* area, size_t capacity, bool read_whole,
                                      unsigned& index) {
    const unsigned count = doc.count();
    index = count;
    if (count > xml_capacity) return "more entries than the table holds";
    // For this check and the next one index carries the state or status value, not an entry
    // number.
    index = doc.state();
    if (doc.state() > xml_state_done) return "parser state out of range";
    index = doc.status();
    if (doc.status() > xml_syntax_error) return "read result out of range";
    index = count;
    if (!inside(doc.resume_position(), area, capacity) || !inside(doc.end_position(), area, capacity) ||
        doc.resume_position() > doc.end_position())
        return "parse position outside the text area";
    const unsigned open = doc.open_element();
    index = open;
    if (open != xml_no_parent && doc.state() != xml_state_start) {
        // Must come before the lookups below, which narrow open to 16 bits and use it as an entry
        // index.
        if (open >= count) return "open element out of range";
        if (doc.kind_of(static_cast<uint16_t>(open)) != xml_element) return "the open element is no element";
        if (doc.is_closed(static_cast<uint16_t>(open))) return "the open element is closed";
    }

    // The elements whose subtree the walk is in, outermost first, and
    // whether each is closed or lies inside a closed one.
    uint16_t path[xml_capacity];
    bool closed[xml_capacity];
    // An entry is pushed at most once, and count was checked against xml_capacity, so depth cannot
    // outgrow the two arrays.
    unsigned depth = 0;
    for (unsigned i = 0; i < count; ++i) {
        index = i;
        const uint16_t e = static_cast<uint16_t>(i);
        const uint8_t kind = doc.kind_of(e);
        const char* text = doc.text_of(e);
        const unsigned parent = doc.parent_of(e);
        if (kind > xml_text) return "kind out of range";
        if (!text) return "entry without text";
        if (!inside(text, area, capacity)) return "text outside the text area";
        while (depth > 0 && path[depth - 1] + doc.size_of(path[depth - 1]) < i) --depth;
        // path now holds just the elements whose subtree reaches entry i. An element at 1 with
        // size 2 covers entries 2 and 3, so it is dropped when i is 4.
        if (i == 0) {
            if (parent != xml_no_parent) return "the first entry has a parent";
        } else {
            if (parent == xml_no_parent) return "a second top-level entry";
            // Parents pointing strictly backwards rule out cycles and ensure that the parent
            // itself has already passed these checks.
            if (parent >= i) return "parent not before its child";
            const uint16_t p = static_cast<uint16_t>(parent);
            if (doc.kind_of(p) != xml_element) return "parent is no element";
            if (i > parent + doc.size_of(p)) return "entry outside its parent's subtree";
            // Every element the entry lies in counts it in its size, and its
            // parent is the innermost of them: a size larger than its subtree
            // takes in a later entry whose parent lies outside it.
            if (depth == 0 || path[depth - 1] != parent) return "parent is not the innermost element around the entry";
        }
        const size_t length = std::strlen(text);
        if (kind == xml_element) {
            // size_of an element counts its descendants, so last is the final entry of its
            // subtree: entry 2 with size 3 ends at 5, and a childless element ends at itself.
            const unsigned last = i + doc.size_of(e);
            if (last >= count) return "element subtree runs past the table";
            if (i > 0 && last > parent + doc.size_of(static_cast<uint16_t>(parent)))
                return "element subtree runs past its parent's";
            // For i above 0 the top of path was just shown to be the parent, so its mark already
            // covers all outer elements.
            const bool within_closed = depth > 0 && closed[depth - 1];
            if (read_whole && within_closed && !doc.is_closed(e)) return "an open element inside a closed one";
            path[depth] = e;
            closed[depth] = within_closed || doc.is_closed(e);
            ++depth;
        } else if (kind == xml_attr_value) {
            // The value was decoded in place: never longer than it stood.
            if (length > doc.size_of(e)) return "attribute value longer than its size";
            // The i == 0 test comes first because the other two look at entry i - 1.
            if (i == 0 || doc.kind_of(static_cast<uint16_t>(i - 1)) != xml_attr_name ||
                doc.parent_of(static_cast<uint16_t>(i - 1)) != parent)
                return "attribute value without its name before it";
        } else {
            if (length != doc.size_of(e)) return "text size differs from its length";
            // A name that is the last entry is accepted without a value, since there is no
            // following entry to compare.
            if (kind == xml_attr_name && i + 1 < count &&
                (doc.kind_of(static_cast<uint16_t>(i + 1)) != xml_attr_value ||
                 doc.parent_of(static_cast<uint16_t>(i + 1)) != parent))
                return "attribute name without its value after it";
        }
        if (!inside(text + length, area, capacity)) return "text runs past the text area";
    }
    return nullptr;
}

bool document_sound(const xml_io& doc) {
    unsigned index = 0;
    // read_whole is false because a document carried over by a copy may hold open elements inside
    // closed ones; that one check is therefore skipped here.
    const char* broken = broken_document_invariant(doc, doc.base(), doc.capacity(), false, index);
    if (broken) std::fprintf(stderr, "document invariant broken at entry %u: %s\n", index, broken);
    return broken == nullptr;
}
