// checked_call: the check protocol of a call, written by hand and by name,
// for an object that checks calls with another kind's vocabulary (a live
// run's stand-in for a double, say) or a test of the protocol itself. A
// double declares its calls instead (check/test_double.h); both run the same
// protocol, call_check (check/call_check.h). It takes the next step (the
// expected call), compares each argument of the call with the step's
// attribute or `data` child, and verify() ends the run when the call was not
// expected or an argument differs, with the call as it really happened
// (engine/actual_call.h).
//
//     checked_call call(*this, "Connect");
//     call.text("address", address);
//     call.verify();                      // "check missed" / "check failed"
//
// The arguments are added in the order of the call line. Everything read
// from the step is valid only until the next step is consumed (the next
// checked_call): read the results from `call` before calling back into the
// module.
//
// The call, each argument and each result must be declared in the object's
// vocabulary (engine/vocabulary.h), and a call must compare every argument
// and give every result its declaration names: a difference ends the program
// as an internal error. The step the call consumes is reviewed against the
// declaration (attributes and elements the call never reads, a call the
// object does not have), which warns, or fails under -strict.
#pragma once

#include <cstdint>
#include <memory>

#include "check/call_check.h"
#include "engine/test_object.h"
#include "engine/vocabulary.h"
#include "testdata/decode_data.h"

// How a number argument stands in the call line: as an unsigned decimal, or
// as the signed decimal of the same 32 bits.
enum class shown_number { as_unsigned, as_signed };

class checked_call {
public:
    // Consumes the next step (next_check with `object`, whose calls
    // `vocabulary` declares). The call is expected when that step's first
    // child element is named `operation`.
    checked_call(const char* object, const object_vocabulary& vocabulary, const char* operation);
    // The same for a call on a test object: its name, its class's vocabulary.
    checked_call(const test_object& object, const char* operation)
        : checked_call(object.name, object.vocabulary(), operation) {}
    checked_call(const checked_call&) = delete;
    checked_call& operator=(const checked_call&) = delete;

    bool found() const { return check_.found(); }
    // The expected call's element in the engine's document (xml_none when missed).
    uint16_t element() const { return check_.element(); }

    // Arguments. Each compares only when the call was found, and each becomes
    // an attribute of the call line.
    // A text: equal when both are absent or equal byte for byte (same_text);
    // the line shows an absent text as "".
    void text(const char* name, const char* actual);
    // A text the module built (a response line, say): compared as text(), and
    // on a difference both texts are dumped as bytes (the module's first); the
    // line shows it escaped, cut to fit one record.
    void long_text(const char* name, const char* actual);
    // A boolean attribute: false when absent or "false", true otherwise.
    void flag(const char* name, bool actual);
    // An integer attribute (int_attribute), compared with the value as a number.
    void number(const char* name, uint32_t actual, shown_number shown = shown_number::as_unsigned);
    // The bytes that the call element's `data` child denotes: equal in length
    // and content. On a difference both are dumped (the step's first); a call
    // without a `data` child differs from any bytes.
    void data(const void* actual, uint32_t length);
    // A result that the step gives (such as `ret`): shown empty in the call line.
    void result(const char* name);

    // Ends the check: when the call was not expected, "check missed"; when an
    // argument differs, "check failed". Returns only when the call is accepted.
    void verify();
    // The same for a double whose every difference counts as a miss.
    void verify_as_miss();

    // The text of an attribute of the accepted call, or null.
    const char* attribute(const char* name) const;
    // An integer result of the accepted call read as an unsigned 32-bit
    // number (unsigned_attribute): 0 when absent.
    uint32_t unsigned_result(const char* name) const;
    // The name the accepted call gives a new object in `attribute` (its
    // `ret`). An object without a name could never be reached by a step:
    // without one the run ends with "<Operation> for <object> without
    // <attribute>: the <what> needs a name".
    const char* name_for(const char* attribute, const char* what) const;

private:
    // The index of the declared attribute `name`, marked as given.
    uint32_t given(const char* name);
    // The index of the declared attribute `name`.
    uint32_t index_of(const char* name) const;
    // Every attribute and child the call's declaration names has been given.
    void check_complete() const;

    const char* object_;
    const char* operation_;
    const vocabulary_element& declared_;
    uint32_t given_ = 0;  // a bit for each declared attribute given to the call
    bool data_given_ = false;
    std::unique_ptr<call_argument[]> arguments_;
    std::unique_ptr<char[][call_number_size]> numbers_;
    call_check check_;
    uint8_t expected_bytes_[decoded_data_size];
};
