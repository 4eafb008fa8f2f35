// The shared steps of the check protocol for the client-side doubles: see
// script_call.h.
#include "doubles/script_call.h"

#include <cstring>

#include "engine/test.h"
#include "xml/xml_io.h"

// Steps and elements travel as uint16_t handles with xml_none for absence, and has_tag answers
// false for xml_none, so a caller may test a lookup's result directly. A step whose tag differs is
// still consumed, because next_check runs before the comparison.
uint16_t expected_call(const char* object, const char* operation) {
    uint16_t step = global_engine->next_check(object);
    if (step == xml_none) return xml_none;
    uint16_t call = global_engine->document().first_child(xml_element, step);
    return has_tag(call, operation) ? call : xml_none;
}

uint16_t event_element(uint16_t step) {
    return global_engine->document().first_child(xml_element, step);
}

bool has_tag(uint16_t element, const char* tag) {
    if (element == xml_none) return false;
    const char* name = global_engine->document().text_of(element);
    return name != nullptr && std::strcmp(name, tag) == 0;
}
