// step_names: what the engine reads of every step, found without a general
// string compare or search where scripts give it in the usual form.
#pragma once

#include "xml/xml_io.h"

// The value of the `obj` attribute of the element at `step` (null when it
// has none), exactly as attribute(step, "obj") gives it. Steps name their
// object first, so the entry after the step is looked at before any search.
inline const char* step_object_name(const xml_io& doc, uint16_t step) {
    uint16_t first = static_cast<uint16_t>(step + 1);
    if (doc.kind_of(step) == xml_element && doc.size_of(step) != 0 && doc.kind_of(first) == xml_attr_name &&
        xml_name_is(doc.text_of(first), "obj")) {
        // The first child is the first attribute name: attribute() stops at it too.
        uint16_t value = static_cast<uint16_t>(first + 1);
        return doc.kind_of(value) == xml_attr_value ? doc.text_of(value) : nullptr;
    }
    return doc.attribute(step, "obj");
}

// Whether the step at `step` holds nothing but its `obj` attribute, as most
// exe steps do (<exe obj="name"/>): the vocabulary's review then has nothing
// to look at, and the run loop does not even call it.
inline bool step_holds_only_obj(const xml_io& doc, uint16_t step) {
    return doc.size_of(step) == 2 && doc.kind_of(static_cast<uint16_t>(step + 1)) == xml_attr_name &&
           xml_name_is(doc.text_of(static_cast<uint16_t>(step + 1)), "obj");
}
