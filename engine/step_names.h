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
