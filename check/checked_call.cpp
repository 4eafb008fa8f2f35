// The check protocol by name (see checked_call.h), on call_check.
#include "check/checked_call.h"

#include "engine/attribute_forms.h"
#include "testdata/data_language.h"

// Turns the names a hand-written call uses into attribute indexes and passes each comparison on to
// call_check, which consumes the step and compares. A call is constructed, given its arguments and
// results, verified, and only then read for results. The bits in given_ and the data_given_ flag
// record what was supplied, so that verifying can reject a call that leaves out part of its
// declaration. Members initialise in declaration order: declared_ sizes both arrays, and check_
// receives pointers into them, so it must stay after them.
checked_call::checked_call(const char* object, const object_vocabulary& vocabulary, const char* operation)
    : object_(object),
      operation_(operation),
      declared_(declared_call(vocabulary, operation)),
      arguments_(new call_argument[declared_.attributes.count + 1]),
      numbers_(new char[declared_.attributes.count + 1][call_number_size]),
      check_(object, vocabulary, declared_, arguments_.get(), numbers_.get()) {}

uint32_t checked_call::index_of(const char* name) const {
    // Subtracting the row's start from the found item's address gives its index: the third
    // attribute gives 2. This needs declared_attribute to return a reference into the row itself,
    // not a copy.
    return static_cast<uint32_t>(&declared_attribute(declared_, name) - declared_.attributes.items);
}

uint32_t checked_call::given(const char* name) {
    uint32_t index = index_of(name);
    // The declaration holds a place for each of its attributes, once.
    if (given_ & (1u << index))
        vocabulary_drift("the call %s on %s gives its attribute %s twice", operation_, object_, name);
    // Index 2 sets bit value 4. The mask has 32 bits, so a row must not exceed 32 attributes.
    given_ |= 1u << index;
    return index;
}

void checked_call::text(const char* name, const char* actual) { check_.text(given(name), actual); }

void checked_call::long_text(const char* name, const char* actual) { check_.long_text(given(name), actual); }

void checked_call::flag(const char* name, bool actual) { check_.flag(given(name), actual); }

void checked_call::number(const char* name, uint32_t actual, shown_number shown) {
    check_.number(given(name), actual, shown == shown_number::as_signed);
}

void checked_call::data(const void* actual, uint32_t length) {
    declared_child(declared_, data_element.name);
    if (data_given_) vocabulary_drift("the call %s on %s compares its <data> twice", operation_, object_);
    data_given_ = true;
    check_.data(actual, length, expected_bytes_);
}

void checked_call::result(const char* name) { check_.result(given(name)); }

void checked_call::check_complete() const {
    for (size_t i = 0; i < declared_.attributes.count; ++i) {
        if (!(given_ & (1u << i)))
            vocabulary_drift("the call %s on %s does not give its attribute %s", operation_, object_,
                             declared_.attributes.items[i].name);
    }
    for (const vocabulary_element* child : declared_.children) {
        // Children are matched by address, so only the shared data_element can count as compared.
        if (child != &data_element || !data_given_)
            vocabulary_drift("the call %s on %s does not compare its <%s>", operation_, object_, child->name);
    }
}

void checked_call::verify() {
    // Completeness comes first, so an incomplete call is reported even when the step would be a
    // miss.
    check_complete();
    check_.verify(false);
}

void checked_call::verify_as_miss() {
    check_complete();
    check_.verify(true);
}

const char* checked_call::attribute(const char* name) const { return check_.attribute(index_of(name)); }

uint32_t checked_call::unsigned_result(const char* name) const { return unsigned_attribute(attribute(name)); }

const char* checked_call::name_for(const char* attribute_name, const char* what) const {
    return check_.name_for(index_of(attribute_name), what);
}
