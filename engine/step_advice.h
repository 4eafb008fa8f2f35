// step_advice: what the steps around a failing step say about the mistake,
// for the failure messages (failure_message.h). A step that no call took, or
// a call that met another step, is mostly one of three slips: a step missing
// before, steps out of order, or a step one too many. Which one it is shows
// in the script itself: the step before (a step written twice), the steps
// after (the call stated a little later, an exe step right after a chk step),
// the names the script gives (an object's name in other letter case). The
// advice is lines of a message, each "  ...\n", or "" when the steps say
// nothing more than the message does.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class recorded_call;
class xml_io;
struct read_back_document;

// A step and the steps after it, as the advice reads them: in a document of
// their own read back from the script file (so that where a portion of the
// script ends decides nothing), or in the reader's table when the file
// cannot be read back.
struct step_view {
    const xml_io* doc = nullptr;
    uint16_t step = 0xFFFF;
    int64_t line_shift = 0;  // added to the document's lines
    uint32_t line_of(uint16_t element) const;
};

// The steps of a script from one step on, read from the bytes of the file.
class read_back_steps {
public:
    read_back_steps();
    ~read_back_steps();
    // Reads the steps in `bytes` (the file from the '<' of a step on), the
    // first of which begins on line `line`; false when no whole step is there.
    bool read(const std::string& bytes, uint32_t line);
    step_view view() const { return view_; }

private:
    std::vector<char> area_;
    std::unique_ptr<read_back_document> doc_;
    step_view view_;
};

// How many bytes of the file a message reads back after a step.
constexpr size_t read_back_bytes = 128 * 1024;

// The chk step `here` was reached by the run loop: no call of the module took
// it during the exe step before it. `before` is the step the run reached
// before it, in the same script (null: none).
std::string advice_for_unexpected_check(const step_view& here, const step_view* before);

// The module made `call`, which met the step `here` instead of a chk step
// that states it (a chk step of another object or call, or an exe step).
std::string advice_for_missed_call(const step_view& here, const step_view* before, const recorded_call& call);

// Steps that a script holds before its <steps> (`doc` its first portion,
// `steps` its <steps>): each never runs, which a failure often follows from
// (an object never made by a <start/> placed before <steps>). Lines of a
// message, or "".
std::string steps_before_steps(const xml_io& doc, uint16_t steps);
