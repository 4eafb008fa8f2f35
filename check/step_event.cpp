// Reading the event of an `exe` step through the object's vocabulary (see
// step_event.h).
#include "check/step_event.h"

#include <cstring>

#include "engine/attribute_forms.h"
#include "engine/bounded.h"
#include "engine/process_end.h"
#include "engine/test.h"
#include "testdata/data_language.h"
#include "xml/xml_io.h"

// Holds the first child element of a step and reads it by names that the object's vocabulary must
// declare. A successful is() stores the matching declaration in event_, and the attribute and data
// readers look their names up there, so is() has to match before any of them runs. A step without
// a child element matches no event.
step_event::step_event(const test_object& object, uint16_t step)
    : object_(object), element_(global_engine->document().first_child(xml_element, step)) {}

// The name is looked up before the tags are compared, so an undeclared event is reported even when
// the step carries a different one. A failed comparison leaves an earlier match in event_.
bool step_event::is(const char* event) {
    const vocabulary_element& declared = declared_event(object_.vocabulary(), event);
    if (!has_tag(element_, event)) return false;
    event_ = &declared;
    return true;
}

const vocabulary_attribute& step_event::declared(const char* attribute) const {
    if (!event_) vocabulary_drift("%s reads the attribute %s of an event it has not matched", object_.vocabulary().key, attribute);
    return declared_attribute(*event_, attribute);
}

const char* step_event::text(const char* attribute) const {
    return global_engine->document().attribute(element_, declared(attribute).name);
}

bool step_event::flag(const char* attribute) const {
    return global_engine->document().attribute_flag(element_, declared(attribute).name);
}

uint32_t step_event::unsigned_number(const char* attribute) const { return unsigned_attribute(text(attribute)); }

// The child's declaration is checked first, so xml_none means a declared child that this step
// leaves out.
uint16_t step_event::data() const {
    if (!event_) vocabulary_drift("%s reads the <data> of an event it has not matched", object_.vocabulary().key);
    return global_engine->document().find_element(element_, declared_child(*event_, data_element.name).name);
}

const char* step_event::name_for(const char* attribute, const char* what) const {
    const char* value = text(attribute);
    if (!value) fail_nameless(event_->name, "on", object_.name, attribute, what);
    return value;
}

// The comparison is case-sensitive: "connect" does not match "Connect".
bool has_tag(uint16_t element, const char* tag) {
    if (element == xml_none) return false;
    const char* name = global_engine->document().text_of(element);
    return name != nullptr && std::strcmp(name, tag) == 0;
}
