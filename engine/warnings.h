// Warnings: mistakes in a script or on the command line that a run can go
// past, but that a person almost certainly did not mean. Each goes to
// standard error as
//
//     script.xml:12:5: warning: <what was found, naming the text involved>
//       <what to do>
//
// and each kind is printed once per step. With -strict every warning is a
// failure instead: the run ends there with status 1 and an error record whose
// cause is the kind's name, and standard error shows the same text under the
// failure's location. The engine receives the warnings (warning_sink); the
// doubles and the reader raise them through the functions below.
#pragma once

#include <cstddef>
#include <cstdint>

// A kind of warning. `name` is the cause of the failure under -strict, so it
// is short and says what was wrong ("end tag mismatch").
struct warning_kind {
    const char* name;
};

// The kinds that the engine and the reader raise.
extern const warning_kind warn_end_tag_mismatch;    // "end tag mismatch"
extern const warning_kind warn_empty_comment;       // "empty comment"
extern const warning_kind warn_empty_cdata;         // "empty CDATA section"
extern const warning_kind warn_comment_not_closed;  // "comment not closed"
extern const warning_kind warn_cdata_not_closed;    // "CDATA section not closed"
extern const warning_kind warn_script_not_closed;   // "script not closed"
extern const warning_kind warn_unknown_reference;   // "unknown reference"
extern const warning_kind warn_steps_not_reached;   // "steps not reached"
extern const warning_kind warn_rest_unreadable;     // "rest unreadable"
extern const warning_kind warn_unknown_argument;    // "unknown argument"
extern const warning_kind warn_no_script;           // "no script"
extern const warning_kind warn_no_check;            // "no check"
// The kinds of the vocabulary (engine/vocabulary.h): a step that its object
// ignores in part or in full.
extern const warning_kind warn_unknown_event;       // "unknown event"
extern const warning_kind warn_unknown_call;        // "unknown call"
extern const warning_kind warn_unread_attribute;    // "unread attribute"
extern const warning_kind warn_unread_element;      // "unread element"
extern const warning_kind warn_unknown_data;        // "unknown data element"
extern const warning_kind warn_unknown_value;       // "unknown value"
extern const warning_kind warn_unread_content;      // "unread content"

// Where a warning points. Without a script it is about the command line or
// the run as a whole. A line or column of 0 is not known.
struct script_place {
    const char* script = nullptr;
    uint32_t line = 0;
    uint32_t column = 0;
};

// A warning about `element` of the current script's document (the engine's
// document()): the step being run, or anything inside it. The warning points
// at the element, and it is printed once per kind for the step that holds it.
// `advice` says what to do; the format gives what was found.
void warn_element(const warning_kind& kind, uint16_t element, const char* advice, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

// A warning about a place outside the steps: the command line, the run as a
// whole (a place without a script), or a place that the caller found itself.
void warn_at(const warning_kind& kind, const script_place& place, const char* advice, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

// An expected assertion is ending the run before its last step: warns about
// the steps, the rest of the including scripts and the scripts that never run.
void warn_run_ends_early();

// Receives the warnings; the engine is the one while it exists. Without one
// a warning is printed with what it says, without a place.
class warning_sink {
public:
    // `element` is xml_none for a warning given with a place.
    virtual void warning(const warning_kind& kind, const script_place& place, uint16_t element, const char* text,
                         const char* advice) = 0;
    virtual void run_ends_early() = 0;

protected:
    ~warning_sink() = default;
};
void set_warning_sink(warning_sink* sink);

// Prints a warning's whole message on standard error and keeps a copy for
// the reports of the run (the JUnit file, the HTML report). Of each kind the
// first `printed_per_kind` are printed; the rest are counted, with the place
// of the last (`place`, as a message shows it), and the end of the run says
// how many there were (warnings_at_end). The reports get every one: the
// first 64 KiB are kept in memory, and with keep_every_warning the rest go
// to a temporary file instead of being counted only.
constexpr unsigned long printed_per_kind = 10;
void print_warning(const warning_kind& kind, const char* place, const char* message, size_t length);
// Every warning kept so far, with a last line that counts those left out
// when not all could be kept. The text stays valid until the next call.
const char* warnings_printed(size_t& length);
// The reports of the run list every warning (called by the reports' makers).
void keep_every_warning();
// The number of warnings given so far (printed or counted).
unsigned long warnings_given();
// The end of the run on standard error: for each kind with warnings that were
// counted instead of printed, one line that says how many and where the last
// was; then, for a run that passed (status 0) with warnings and without
// -strict, one line that counts them and says that -strict would fail it.
void warnings_at_end(int status);
// Forgets them (for runs inside one process: engine/in_process_run.h).
void forget_printed_warnings();

// -strict: every warning is a failure.
void set_strict(bool strict);
bool strict_run();

// The name among `names` that `word` most likely misspells (the smallest
// edit distance, and small against the word's length), or null.
const char* nearest_name(const char* word, const char* const* names, size_t count);
// The name among `names` that `word` is most likely meant to be: the same
// name in other letter case (names are compared exactly), else the nearest
// name; null when none is near.
const char* meant_name(const char* word, const char* const* names, size_t count);
