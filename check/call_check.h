// call_check: the check protocol of one call a module makes on a double, the
// part that is the same for every call. The declared calls of
// check/test_double.h run it: the template that a declaration makes knows at
// compile time which attributes the call compares and in which form, and
// hands each argument here by its attribute's index in the call's vocabulary
// row, so that no name is looked up in a table during a run.
//
// The constructor takes the next step for the object (next_check) and
// matches its first child element with the call; each argument is compared
// in the order of the call line; verify() ends the run with "check missed"
// or "check failed" and the call as it really happened (engine/actual_call.h:
// the log's call line, standard error's copy, the byte strings compared).
// Everything read from the step is valid only until the next step is
// consumed.
#pragma once

#include <cstdint>

#include "engine/actual_call.h"
#include "engine/vocabulary.h"
#include "xml/xml_io.h"

// Room for one number of a call line: "-2147483648" and its zero byte.
constexpr uint32_t call_number_size = 12;

class call_check {
public:
    // `arguments` holds a place for every attribute of `call`, `numbers` one
    // for every number argument: the declaration sizes both.
    call_check(const char* object, const object_vocabulary& vocabulary, const vocabulary_element& call,
               call_argument* arguments, char (*numbers)[call_number_size]);
    call_check(const call_check&) = delete;
    call_check& operator=(const call_check&) = delete;

    bool found() const { return element_ != xml_none; }
    // The expected call's element in the engine's document (xml_none when missed).
    uint16_t element() const { return element_; }

    // Arguments, by the index of their attribute in the call's row. Each
    // compares only when the call was found, and each becomes an attribute
    // of the call line.
    // A text: equal when both are absent or equal byte for byte; the line
    // shows an absent text as "".
    void text(uint32_t attribute, const char* actual);
    // A text the module built (a response line): compared as text(); on a
    // difference both are dumped as bytes (the module's first), and the line
    // shows it escaped, cut to fit one record.
    void long_text(uint32_t attribute, const char* actual);
    // A boolean: false when absent or "false", true otherwise.
    void flag(uint32_t attribute, bool actual);
    // An integer, compared as a 32-bit number with the attribute read as one
    // (unsigned_attribute: "-1" and "4294967295" are the same); the line
    // shows it as an unsigned decimal, or as the signed decimal of the same
    // 32 bits.
    void number(uint32_t attribute, uint32_t actual, bool shown_signed);
    // The bytes the call element's `data` child denotes, decoded into
    // `expected_area` (decoded_data_size bytes): equal in length and content.
    // On a difference both are dumped (the step's first); a call without a
    // `data` child differs from any bytes.
    void data(const void* actual, uint32_t length, uint8_t* expected_area);
    // A result that the step gives: shown empty in the call line.
    void result(uint32_t attribute);

    // Ends the check: when the call was not expected, "check missed"; when an
    // argument differs, "check failed" (or "check missed", for a double whose
    // every difference counts as a miss). Returns only when it is accepted.
    void verify(bool differences_are_misses);

    // The text of an attribute of the accepted call, or null.
    const char* attribute(uint32_t index) const;
    // The `data` child of the accepted call, or xml_none.
    uint16_t data_child() const;
    // The name that the accepted call gives a new object in its attribute
    // `index`: without one the run ends with "<Call> for <object> without
    // <attribute>: the <what> needs a name".
    const char* name_for(uint32_t index, const char* what) const;

private:
    call_argument& add(uint32_t attribute, const char* value);
    [[noreturn]] void fail(const char* cause);

    const char* object_;
    const vocabulary_element& call_;
    uint16_t element_ = xml_none;
    bool differs_ = false;
    call_argument* arguments_;
    uint32_t argument_count_ = 0;
    char (*numbers_)[call_number_size];
    actual_call bytes_;  // the byte strings compared, when any
};
