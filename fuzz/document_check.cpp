// Checks of a document for the fuzz targets (see document_check.h).
#include "fuzz/document_check.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "xml/document_invariants.h"
#include "xml/xml_io.h"

// Checks a document in two ways: check_document looks for a broken invariant in its entries, and
// check_queries compares the answers of the query functions with each other and with the entry
// count. Both end here at the first contradiction, and since abort does not return, the checks
// after a failed one never run on its values.
void invariant_broken(const char* what, unsigned index) {
    std::fprintf(stderr, "document invariant broken at entry %u: %s\n", index, what);
    std::abort();
}

void check_document(const xml_io& doc, const char* area, size_t capacity, bool read_whole) {
    unsigned index = 0;
    if (const char* broken = broken_document_invariant(doc, area, capacity, read_whole, index))
        invariant_broken(broken, index);
}

void check_queries(const xml_io& doc) {
    const unsigned count = doc.count();
    const uint8_t kinds[] = {xml_element, xml_attr_name, xml_attr_value, xml_text, xml_any};
    for (unsigned i = 0; i < count; ++i) {
        const uint16_t e = static_cast<uint16_t>(i);
        if (doc.kind_of(e) != xml_element) continue;
        for (uint8_t kind : kinds) {
            // Starting from the element's own index demands that the first child comes after its
            // parent, and each later one after the child before it.
            unsigned previous = i;
            unsigned steps = 0;
            for (uint16_t c = doc.first_child(kind, e); c != xml_none; c = doc.next_child(kind, e, c)) {
                // The range test comes first, so parent_of is not asked about an index past the
                // end.
                if (c >= count || doc.parent_of(c) != i) invariant_broken("a child walk left its element", c);
                if (c <= previous) invariant_broken("a child walk went backwards", c);
                if (kind != xml_any && doc.kind_of(c) != kind) invariant_broken("a child walk gave another kind", c);
                previous = c;
                if (++steps > count) invariant_broken("a child walk does not end", i);
            }
        }
        const char* name = doc.text_of(e);
        uint16_t found = doc.find_element(doc.parent_of(e), name);
        // Siblings may share a name, so an earlier match is right: with two of one name at 3 and
        // 7, asking for 7 may give 3, but never 9.
        if (found == xml_none || found > e || std::strcmp(doc.text_of(found), name) != 0)
            invariant_broken("find_element misses an element by its own name", i);
        uint16_t attr = doc.first_child(xml_attr_name, e);
        // A name without a value entry right after it is skipped.
        if (attr != xml_none && attr + 1u < count && doc.kind_of(static_cast<uint16_t>(attr + 1)) == xml_attr_value &&
            !doc.attribute(e, doc.text_of(attr)))
            invariant_broken("attribute misses the element's first attribute", i);
        doc.attribute_flag(e, "x");
    }
    // The answers are dropped; these calls only have to return. The first index is one past the
    // last entry.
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
