// Checks of a document's invariants for the fuzz targets (see document_check.h).
#include "fuzz/document_check.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "xml/xml_io.h"

void invariant_broken(const char* what, unsigned index) {
    std::fprintf(stderr, "document invariant broken at entry %u: %s\n", index, what);
    std::abort();
}

namespace {

bool inside(const char* p, const char* area, size_t capacity) { return p >= area && p <= area + capacity; }

// Whether `ancestor` is `index` or one of its ancestors.
bool descends_from(const xml_io& doc, unsigned index, unsigned ancestor) {
    for (unsigned up = index; up < doc.count(); up = doc.parent_of(static_cast<uint16_t>(up)))
        if (up == ancestor) return true;
    return false;
}

}  // namespace

void check_document(const xml_io& doc, const char* area, size_t capacity, bool read_whole) {
    const unsigned count = doc.count();
    if (count > xml_capacity) invariant_broken("more entries than the table holds", count);
    if (doc.state() > xml_state_done) invariant_broken("parser state out of range", doc.state());
    if (doc.status() > 2) invariant_broken("read result out of range", doc.status());
    if (!inside(doc.resume_position(), area, capacity) || !inside(doc.end_position(), area, capacity) ||
        doc.resume_position() > doc.end_position())
        invariant_broken("parse position outside the text area", count);
    unsigned open = doc.open_element();
    if (open != xml_no_parent && doc.state() != xml_state_start) {
        if (open >= count) invariant_broken("open element out of range", open);
        if (doc.kind_of(static_cast<uint16_t>(open)) != xml_element) invariant_broken("the open element is no element", open);
        if (doc.is_closed(static_cast<uint16_t>(open))) invariant_broken("the open element is closed", open);
    }

    for (unsigned i = 0; i < count; ++i) {
        const uint16_t e = static_cast<uint16_t>(i);
        const uint8_t kind = doc.kind_of(e);
        const char* text = doc.text_of(e);
        const unsigned parent = doc.parent_of(e);
        if (kind > xml_text) invariant_broken("kind out of range", i);
        if (!text) invariant_broken("entry without text", i);
        if (!inside(text, area, capacity)) invariant_broken("text outside the text area", i);
        if (i == 0) {
            if (parent != xml_no_parent) invariant_broken("the first entry has a parent", i);
        } else {
            if (parent == xml_no_parent) invariant_broken("a second top-level entry", i);
            if (parent >= i) invariant_broken("parent not before its child", i);
            if (doc.kind_of(static_cast<uint16_t>(parent)) != xml_element) invariant_broken("parent is no element", i);
            if (i > parent + doc.size_of(static_cast<uint16_t>(parent)))
                invariant_broken("entry outside its parent's subtree", i);
        }
        const size_t length = std::strlen(text);
        if (kind == xml_element) {
            const unsigned last = i + doc.size_of(e);
            if (last >= count) invariant_broken("element subtree runs past the table", i);
            if (last + 1 < count && descends_from(doc, last + 1, i))
                invariant_broken("element size smaller than its subtree", i);
            if (read_whole && doc.is_closed(e)) {
                for (unsigned j = i + 1; j <= last; ++j)
                    if (doc.kind_of(static_cast<uint16_t>(j)) == xml_element && !doc.is_closed(static_cast<uint16_t>(j)))
                        invariant_broken("an open element inside a closed one", j);
            }
        } else if (kind == xml_attr_value) {
            // The value was decoded in place: never longer than it stood.
            if (length > doc.size_of(e)) invariant_broken("attribute value longer than its size", i);
            if (i == 0 || doc.kind_of(static_cast<uint16_t>(i - 1)) != xml_attr_name ||
                doc.parent_of(static_cast<uint16_t>(i - 1)) != parent)
                invariant_broken("attribute value without its name before it", i);
        } else {
            if (length != doc.size_of(e)) invariant_broken("text size differs from its length", i);
            if (kind == xml_attr_name && i + 1 < count &&
                (doc.kind_of(static_cast<uint16_t>(i + 1)) != xml_attr_value ||
                 doc.parent_of(static_cast<uint16_t>(i + 1)) != parent))
                invariant_broken("attribute name without its value after it", i);
        }
        if (!inside(text + length, area, capacity)) invariant_broken("text runs past the text area", i);
    }
}

void check_queries(const xml_io& doc) {
    const unsigned count = doc.count();
    const uint8_t kinds[] = {xml_element, xml_attr_name, xml_attr_value, xml_text, xml_any};
    for (unsigned i = 0; i < count; ++i) {
        const uint16_t e = static_cast<uint16_t>(i);
        if (doc.kind_of(e) != xml_element) continue;
        for (uint8_t kind : kinds) {
            unsigned previous = i;
            unsigned steps = 0;
            for (uint16_t c = doc.first_child(kind, e); c != xml_none; c = doc.next_child(kind, e, c)) {
                if (c >= count || doc.parent_of(c) != i) invariant_broken("a child walk left its element", c);
                if (c <= previous) invariant_broken("a child walk went backwards", c);
                if (kind != xml_any && doc.kind_of(c) != kind) invariant_broken("a child walk gave another kind", c);
                previous = c;
                if (++steps > count) invariant_broken("a child walk does not end", i);
            }
        }
        const char* name = doc.text_of(e);
        uint16_t found = doc.find_element(doc.parent_of(e), name);
        if (found == xml_none || found > e || std::strcmp(doc.text_of(found), name) != 0)
            invariant_broken("find_element misses an element by its own name", i);
        uint16_t attr = doc.first_child(xml_attr_name, e);
        if (attr != xml_none && attr + 1u < count && doc.kind_of(static_cast<uint16_t>(attr + 1)) == xml_attr_value &&
            !doc.attribute(e, doc.text_of(attr)))
            invariant_broken("attribute misses the element's first attribute", i);
        doc.attribute_flag(e, "x");
    }
    const uint16_t odd[] = {static_cast<uint16_t>(count), xml_no_parent, xml_none, 4094, 0};
    for (uint16_t index : odd) {
        doc.first_child(xml_any, index);
        doc.next_child(xml_any, index, index);
        doc.next_child(xml_any, xml_none, index);
        doc.find_element(index, nullptr);
        doc.attribute(index, "obj");
        doc.text_of(index);
        doc.size_of(index);
    }
}
