// Reading an `exe` step for a table of events (see event_step.h).
#include "check/event_step.h"

#include <cstring>

#include "engine/attribute_forms.h"
#include "engine/bounded.h"
#include "engine/process_end.h"
#include "engine/test.h"
#include "testdata/data_language.h"
#include "testdata/decode_data.h"
#include "xml/xml_io.h"

// Finds which event a step names, then reads that event's attributes and data from the element
// found. Control starts with matching_event, whose index selects the event and whose element the
// readers take; -1 means no match, though element may still hold an unknown tag's element. The
// readers use the engine's current document, so they must run before another step is consumed.
int matching_event(uint16_t step, const vocabulary_list<vocabulary_element>& events, uint16_t& element) {
    xml_io& doc = global_engine->document();
    element = doc.first_child(xml_element, step);
    if (element == xml_none) return -1;
    const char* tag = doc.text_of(element);
    if (tag == nullptr) return -1;
    for (size_t i = 0; i < events.count; ++i)
        if (std::strcmp(events.items[i].name, tag) == 0) return static_cast<int>(i);
    return -1;
}

const char* text_copy::of(uint16_t element, const char* attribute) {
    const char* text = global_engine->document().attribute(element, attribute);
    if (text == nullptr) return nullptr;
    size_t length = std::strlen(text);
    // The strict comparison leaves room for the zero byte: 255 characters fit in short_, 256 go to
    // the heap. Another call on the same copy may overwrite the earlier text, so each text held at
    // once needs its own text_copy.
    if (length < sizeof short_) {
        std::memcpy(short_, text, length + 1);
        return short_;
    }
    long_.assign(text, length);
    return long_.c_str();
}

bool event_flag(uint16_t element, const char* attribute) {
    return global_engine->document().attribute_flag(element, attribute);
}

uint32_t event_number(uint16_t element, const char* attribute) {
    return unsigned_attribute(global_engine->document().attribute(element, attribute));
}

data_bytes event_data(uint16_t element, uint8_t* area) {
    xml_io& doc = global_engine->document();
    uint16_t data = doc.find_element(element, data_element.name);
    // The false flag tells a missing child from one that decodes to zero bytes.
    if (data == xml_none) return {area, 0, false};
    return {area, decode_data(doc, data, area), true};
}

void fail_nameless(const char* tag, const char* relation, const char* object, const char* attribute,
                   const char* what) {
    char cause[160];
    format_into(cause, sizeof cause, "%s %s %s without %s: the %s needs a name", tag, relation, object, attribute,
                what);
    global_engine->fail(cause);
    end_process(1);  // fail never returns
}
