// step_event: the other direction of the check protocol. An `exe` step
// addressed to an object carries an event (its first child element), which
// the object reads through its vocabulary before it calls the module:
//
//     step_event event(*this, step);
//     if (event.is("Connect")) client->Connect(event.text("uri"));
//
// is() names only events the vocabulary declares, and the readers only what
// the matched event declares: anything else ends the program as an internal
// error. The engine has reviewed the step against the same declaration
// before execute() runs (engine/vocabulary.h).
#pragma once

#include <cstdint>

#include "check/event_step.h"
#include "engine/test_object.h"
#include "engine/vocabulary.h"

class step_event {
public:
    step_event(const test_object& object, uint16_t step);

    // Whether the step's event is `event`; the readers below then read it.
    bool is(const char* event);
    uint16_t element() const { return element_; }

    const char* text(const char* attribute) const;
    // A boolean attribute: false when absent or "false".
    bool flag(const char* attribute) const;
    // An integer attribute read as an unsigned 32-bit number (unsigned_attribute).
    uint32_t unsigned_number(const char* attribute) const;
    // The event's `data` child, or xml_none.
    uint16_t data() const;
    // The name the event gives a new object in `attribute`; without one the
    // run ends with "<Event> on <object> without <attribute>: the <what>
    // needs a name".
    const char* name_for(const char* attribute, const char* what) const;

private:
    const vocabulary_attribute& declared(const char* attribute) const;

    const test_object& object_;
    uint16_t element_;
    const vocabulary_element* event_ = nullptr;  // after is() matched
};

// True when `element` exists and its tag is `tag`, byte for byte.
bool has_tag(uint16_t element, const char* tag);
