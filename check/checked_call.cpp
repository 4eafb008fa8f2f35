// The check protocol of the doubles (see checked_call.h).
#include "check/checked_call.h"

#include <cstring>

#include "check/step_event.h"
#include "engine/attribute_forms.h"
#include "engine/bounded.h"
#include "engine/debug.h"
#include "engine/process_end.h"
#include "engine/test.h"
#include "testdata/data_language.h"
#include "xml/xml_io.h"

checked_call::checked_call(const char* object, const object_vocabulary& vocabulary, const char* operation)
    : object_(object), operation_(operation), declared_(declared_call(vocabulary, operation)), element_(xml_none) {
    uint16_t step = global_engine->next_check(object);
    if (step == xml_none) return;
    uint16_t call = global_engine->document().first_child(xml_element, step);
    if (has_tag(call, operation)) element_ = call;
    review_chk_step(step, element_, vocabulary, object, &declared_);
}

call_argument& checked_call::add(const char* name, const char* value) {
    given_ |= 1u << (&declared_attribute(declared_, name) - declared_.attributes.items);
    // Each double's calls have a fixed, small set of arguments.
    if (argument_count_ == max_arguments) test_assert("checked_call: more arguments than a call line holds");
    call_argument& a = arguments_[argument_count_++];
    a = {name, value, false, false};
    return a;
}

void checked_call::text(const char* name, const char* actual) {
    if (found() && !same_text(attribute(name), actual)) differs_ = true;
    add(name, actual ? actual : "");
}

void checked_call::long_text(const char* name, const char* actual) {
    const char* text = actual ? actual : "";
    if (found()) {
        // Read before anything is written: the step stays valid only until
        // the next step is consumed, and none is before the dumps.
        const char* expected = attribute(name);
        if (!same_text(expected, actual)) {
            uint32_t length = static_cast<uint32_t>(std::strlen(text));
            test_hexdump(text, length);
            if (expected) test_hexdump(expected, static_cast<uint32_t>(std::strlen(expected)));
            differs_ = true;
            bytes_.bytes_compared = true;
            bytes_.expected_known = expected != nullptr;
            bytes_.expected = reinterpret_cast<const uint8_t*>(expected);
            bytes_.expected_length = expected ? static_cast<uint32_t>(std::strlen(expected)) : 0;
            bytes_.actual = reinterpret_cast<const uint8_t*>(text);
            bytes_.actual_length = length;
        }
    }
    add(name, text).escaped_in_log = true;
}

void checked_call::flag(const char* name, bool actual) {
    if (found() && global_engine->document().attribute_flag(element_, name) != actual) differs_ = true;
    add(name, actual ? "true" : "false");
}

void checked_call::number(const char* name, uint32_t actual, shown_number shown) {
    if (found() && static_cast<int64_t>(int_attribute(attribute(name))) != static_cast<int64_t>(actual))
        differs_ = true;
    char* digits = numbers_[argument_count_ < max_arguments ? argument_count_ : 0];
    if (shown == shown_number::as_signed) format_into(digits, sizeof numbers_[0], "%i", static_cast<int>(actual));
    else format_into(digits, sizeof numbers_[0], "%u", static_cast<unsigned>(actual));
    add(name, digits);
}

void checked_call::data(const void* actual, uint32_t length) {
    declared_child(declared_, data_element.name);
    bytes_.data_element = true;
    bytes_.bytes_compared = true;
    bytes_.actual = static_cast<const uint8_t*>(actual);
    bytes_.actual_length = length;
    if (!found()) return;
    xml_io& doc = global_engine->document();
    uint16_t data = doc.find_element(element_, data_element.name);
    if (data == xml_none) {
        differs_ = true;
        return;
    }
    uint32_t count = decode_data(doc, data, expected_bytes_);
    bytes_.expected_known = true;
    bytes_.expected = expected_bytes_;
    bytes_.expected_length = count;
    if (count == length && (length == 0 || std::memcmp(expected_bytes_, actual, length) == 0)) return;
    test_hexdump(expected_bytes_, count);
    test_hexdump(actual, length);
    differs_ = true;
}

void checked_call::result(const char* name) { add(name, "").result = true; }

void checked_call::check_complete() const {
    for (size_t i = 0; i < declared_.attributes.count; ++i) {
        if (!(given_ & (1u << i)))
            vocabulary_drift("the call %s on %s does not give its attribute %s", operation_, object_,
                             declared_.attributes.items[i].name);
    }
    for (const vocabulary_element* child : declared_.children) {
        if (child != &data_element || !bytes_.data_element)
            vocabulary_drift("the call %s on %s does not compare its <%s>", operation_, object_, child->name);
    }
}

void checked_call::verify() {
    check_complete();
    if (!found()) fail("check missed");
    if (differs_) fail("check failed");
}

void checked_call::verify_as_miss() {
    check_complete();
    if (!found() || differs_) fail("check missed");
}

const char* checked_call::attribute(const char* name) const {
    const char* declared_name = declared_attribute(declared_, name).name;
    return found() ? global_engine->document().attribute(element_, declared_name) : nullptr;
}

uint32_t checked_call::unsigned_result(const char* name) const { return unsigned_attribute(attribute(name)); }

const char* checked_call::name_for(const char* attribute_name, const char* what) const {
    const char* value = attribute(attribute_name);
    if (!value) fail_nameless(operation_, "for", object_, attribute_name, what);
    return value;
}

void checked_call::fail(const char* cause) {
    actual_call call = bytes_;
    call.cause = cause;
    call.object = object_;
    call.operation = operation_;
    call.arguments = arguments_;
    call.argument_count = argument_count_;
    fail_check(call);
}
