// The call that a module really made when a double's check did not accept it
// (or the side event that test_watch did not get). A check hands it to the
// engine as data: the engine writes its call line into the log, keeps a copy
// for the failure message on standard error, and fails. Byte strings that a
// check compared travel with it, the step's and the module's, so that a
// failure message can set them side by side.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class xml_out;

// One attribute of the call line: an argument of the call as the module gave
// it (a number as its decimal text), or a result that the step would have
// given (shown empty).
struct call_argument {
    const char* name;
    const char* value;
    // The log's call line shows this value escaped (a text the module built,
    // such as PutS's), cut to fit the line; every other value stands there as
    // it is. At most one argument of a call is escaped.
    bool escaped_in_log;
    bool result;
};

// Points into the values of the check that hands it over; valid during that call.
struct actual_call {
    const char* cause = "";      // "check missed", "check failed" or "chk failed"
    const char* object = "";     // the double's name (or "test_watch")
    const char* operation = "";  // the call's name (or the side event's)
    const call_argument* arguments = nullptr;
    uint32_t argument_count = 0;
    // The call carries a byte string as a `data` child (<data/> in the call line).
    bool data_element = false;
    // The check compared byte strings: the step's (when it states one) and the module's.
    bool bytes_compared = false;
    bool expected_known = false;
    const uint8_t* expected = nullptr;
    uint32_t expected_length = 0;
    const uint8_t* actual = nullptr;
    uint32_t actual_length = 0;
};

// Writes the call line `<chk obj="…"><Operation argument="…" …/></chk>` as one
// debug record, hands the call to the engine (test::keep_actual_call) and
// fails with its cause.
[[noreturn]] void fail_check(const actual_call& call);

// The engine's own copy of an actual call.
class recorded_call {
public:
    struct argument {
        std::string name;
        std::string value;
        bool result;
    };

    void record(const actual_call& call);
    bool known() const { return known_; }

    const std::string& cause() const { return cause_; }
    const std::string& object() const { return object_; }
    const std::string& operation() const { return operation_; }
    const std::vector<argument>& arguments() const { return arguments_; }
    bool data_element() const { return data_element_; }
    bool bytes_compared() const { return bytes_compared_; }
    bool expected_known() const { return expected_known_; }
    const std::vector<uint8_t>& expected() const { return expected_; }
    const std::vector<uint8_t>& actual() const { return actual_; }

    // The call in the script's own syntax with every value escaped, as
    // standard error shows it: `<chk obj="…"><Operation a="…"/></chk>`, with
    // <data/> for a byte string. What does not fit into `out` is cut there.
    void write_escaped(xml_out& out) const;

private:
    bool known_ = false;
    std::string cause_;
    std::string object_;
    std::string operation_;
    std::vector<argument> arguments_;
    bool data_element_ = false;
    bool bytes_compared_ = false;
    bool expected_known_ = false;
    std::vector<uint8_t> expected_;
    std::vector<uint8_t> actual_;
};
