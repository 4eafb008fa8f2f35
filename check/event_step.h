// event_step: reading an `exe` step for an object's table of events
// (check/test_double.h), the part that is the same for every event. The
// table's template knows at compile time which attributes and children an
// event reads and in which form; these functions read them from the step's
// event element, and find which of the object's events a step names.
#pragma once

#include <cstdint>
#include <string>

#include "engine/vocabulary.h"

// The bytes of a `data` child as a handler or a hook is given them: valid
// during that call. `given` is false when there is no `data` child (then
// there are no bytes).
struct data_bytes {
    const uint8_t* bytes;
    uint32_t length;
    bool given;
};

// The index in `events` of the event that the `exe` step `step` names (its
// first child element's tag), with that element in `element`; -1 when the
// step has no child element or names none of them.
int matching_event(uint16_t step, const vocabulary_list<vocabulary_element>& events, uint16_t& element);

// A copy of a text attribute, which an event's handler is given: the step's
// own text lives only until the next step is consumed, which the module may
// do during the handler. A short text (most are) stays in the copy itself,
// a longer one on the heap while the copy lives (the event's run): nothing
// of it outlives the run of the event.
class text_copy {
public:
    // The attribute's text copied, or null when it is absent.
    const char* of(uint16_t element, const char* attribute);

private:
    char short_[256];
    std::string long_;
};
// A boolean attribute: false when absent or "false".
bool event_flag(uint16_t element, const char* attribute);
// An integer attribute read as an unsigned 32-bit number: 0 when absent.
uint32_t event_number(uint16_t element, const char* attribute);
// The bytes of the element's `data` child, decoded into `area`
// (decoded_data_size bytes).
data_bytes event_data(uint16_t element, uint8_t* area);

// Ends the run for a step that names no object it must create: "<tag>
// <relation> <object> without <attribute>: the <what> needs a name" (a call's
// "for", an event's "on").
[[noreturn]] void fail_nameless(const char* tag, const char* relation, const char* object, const char* attribute,
                                const char* what);
