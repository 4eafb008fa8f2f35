// The check protocol of one call, the part every declared call shares (see
// call_check.h).
#include "check/call_check.h"

#include <cstring>

#include "check/event_step.h"
#include "engine/attribute_forms.h"
#include "engine/bounded.h"
#include "engine/debug.h"
#include "engine/test.h"
#include "testdata/data_language.h"
#include "testdata/decode_data.h"

namespace {

// True when `element` exists and its tag is `tag`, byte for byte.
bool tagged(const xml_io& doc, uint16_t element, const char* tag) {
    // A step without a child element gives xml_none, which must be ruled out before its name is
    // asked for.
    if (element == xml_none) return false;
    const char* name = doc.text_of(element);
    return name != nullptr && std::strcmp(name, tag) == 0;
}

}  // namespace

// Takes the object's next check step from the engine, so one call_check must be made per call. The
// two arrays stay the caller's: they must outlive this object and have room for every argument and
// number added.
call_check::call_check(const char* object, const object_vocabulary& vocabulary, const vocabulary_element& call,
                       call_argument* arguments, char (*numbers)[call_number_size])
    : object_(object), call_(call), arguments_(arguments), numbers_(numbers) {
    uint16_t step = global_engine->next_check(object);
    if (step == xml_none) return;
    xml_io& doc = global_engine->document();
    uint16_t first = doc.first_child(xml_element, step);
    // Set only when the step's first child is this very call. A step for another call is still
    // passed to review_chk_step, and verify then reports the miss.
    if (tagged(doc, first, call.name)) element_ = first;
    review_chk_step(step, element_, vocabulary, object, &call_);
}

call_argument& call_check::add(uint32_t attribute, const char* value) {
    // Arguments are kept in the order they are added, with or without a matching step, so a
    // failure can list the whole call. The returned reference lets the caller set further marks on
    // the entry.
    call_argument& a = arguments_[argument_count_++];
    a = {call_.attributes.items[attribute].name, value, false, false};
    return a;
}

void call_check::text(uint32_t attribute, const char* actual) {
    // The comparison gets the pointer as it came, null included; only the reported value turns
    // null into "". A difference is just noted here, and verify fails later with all arguments
    // known.
    if (found() && !same_text(this->attribute(attribute), actual)) differs_ = true;
    add(attribute, actual ? actual : "");
}

void call_check::long_text(uint32_t attribute, const char* actual) {
    const char* text = actual ? actual : "";
    if (found()) {
        // Read before anything is written: the step stays valid only until
        // the next step is consumed, and none is before the dumps.
        const char* expected = this->attribute(attribute);
        if (!same_text(expected, actual)) {
            uint32_t length = static_cast<uint32_t>(std::strlen(text));
            test_hexdump(text, length);
            if (expected) test_hexdump(expected, static_cast<uint32_t>(std::strlen(expected)));
            differs_ = true;
            bytes_.bytes_compared = true;
            bytes_.expected_known = expected != nullptr;
            // Only pointers are kept, so both texts must stay valid until verify has reported. An
            // attribute that is absent counts as unknown, with length 0.
            bytes_.expected = reinterpret_cast<const uint8_t*>(expected);
            bytes_.expected_length = expected ? static_cast<uint32_t>(std::strlen(expected)) : 0;
            bytes_.actual = reinterpret_cast<const uint8_t*>(text);
            bytes_.actual_length = length;
        }
    }
    add(attribute, text).escaped_in_log = true;
}

void call_check::flag(uint32_t attribute, bool actual) {
    if (found() && global_engine->document().attribute_flag(element_, call_.attributes.items[attribute].name) != actual)
        differs_ = true;
    add(attribute, actual ? "true" : "false");
}

void call_check::number(uint32_t attribute, uint32_t actual, bool shown_signed) {
    // The attribute's 32 bits, whether written as the line shows the value
    // (signed or unsigned) or in hexadecimal: a value of 2^31 or more is
    // matched by the text its call line shows too.
    if (found() && unsigned_attribute(this->attribute(attribute)) != actual) differs_ = true;
    // Each number takes the next row of the caller's array, so its digits outlast this call. The
    // value 4294967295 is shown as -1 when signed.
    char* digits = *numbers_++;
    if (shown_signed) format_into(digits, call_number_size, "%i", static_cast<int>(actual));
    else format_into(digits, call_number_size, "%u", static_cast<unsigned>(actual));
    add(attribute, digits);
}

void call_check::data(const void* actual, uint32_t length, uint8_t* expected_area) {
    // Recorded before looking for a step, so that the report of a missed check has the actual
    // bytes too.
    bytes_.data_element = true;
    bytes_.bytes_compared = true;
    bytes_.actual = static_cast<const uint8_t*>(actual);
    bytes_.actual_length = length;
    if (!found()) return;
    uint16_t data = data_child();
    // A step that names no data is a difference even when the call passed 0 bytes; the expected
    // bytes then stay unknown.
    if (data == xml_none) {
        differs_ = true;
        return;
    }
    // The caller's area must hold all the decoded bytes and last until verify, as the report
    // points into it.
    uint32_t count = decode_data(global_engine->document(), data, expected_area);
    bytes_.expected_known = true;
    bytes_.expected = expected_area;
    bytes_.expected_length = count;
    // Lengths are compared first, so memcmp never reads past the shorter side, and with length 0
    // it is not called at all.
    if (count == length && (length == 0 || std::memcmp(expected_area, actual, length) == 0)) return;
    test_hexdump(expected_area, count);
    test_hexdump(actual, length);
    differs_ = true;
}

// A result has no value to compare yet, so it is listed as empty and marked.
void call_check::result(uint32_t attribute) { add(attribute, "").result = true; }

// Comes after all arguments have been added. A missing step is reported ahead of differences, and
// the flag makes a difference read as a miss.
void call_check::verify(bool differences_are_misses) {
    if (!found()) fail("check missed");
    if (differs_) fail(differences_are_misses ? "check missed" : "check failed");
}

const char* call_check::attribute(uint32_t index) const {
    // Null means either no matching step or a step without this attribute.
    return found() ? global_engine->document().attribute(element_, call_.attributes.items[index].name) : nullptr;
}

uint16_t call_check::data_child() const {
    return found() ? global_engine->document().find_element(element_, data_element.name) : xml_none;
}

const char* call_check::name_for(uint32_t index, const char* what) const {
    const char* value = attribute(index);
    // A missing step looks like a missing name here, so verify has to come first for a miss to be
    // reported as one.
    if (!value) fail_nameless(call_.name, "for", object_, call_.attributes.items[index].name, what);
    return value;
}

void call_check::fail(const char* cause) {
    // Starts from the byte details gathered by long_text and data, then adds what identifies the
    // call.
    actual_call call = bytes_;
    call.cause = cause;
    call.object = object_;
    call.operation = call_.name;
    call.arguments = arguments_;
    call.argument_count = argument_count_;
    fail_check(call);
}
