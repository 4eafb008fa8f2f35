// failure_message: what a run tells a person on standard error. It prints the
// warnings (each kind once per step; under -strict the first one is the
// failure instead) and composes the message of a failure: the place where it
// happened (script:line, or script:line:column for a place inside the text),
// the chain of includes that led there, the cause, the lines that explain it,
// the step and the call involved. The message is kept as a string
// (shown()) for whatever reports the run.
//
// The code that finds a failure describes it (failure_description) before it
// calls fail; the engine composes the message from that description, the
// place where the run is (failure_site) and the call of a failed check. What
// it needs to know of the scripts it asks a script_trail, which the script
// reader is, so that this room depends on no other.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/step_advice.h"
#include "engine/warnings.h"

class recorded_call;
class test;
class xml_io;

// What a failure says besides its cause, set by the code that finds it.
struct failure_description {
    // The failure has a place of its own (a syntax error, a step cut short),
    // not the step reached; with `shows_step` the step is shown as well.
    bool placed = false;
    script_place place;
    bool shows_step = false;
    // Lines that explain the failure, each "  ...\n".
    std::string detail;
};

// Where the run is when it fails: the step reached in its document, or, when
// an included script could not be loaded, the inc step that names it (then
// the innermost include of the chain is that step's, `includes_skipped` 1).
struct failure_site {
    const xml_io* doc = nullptr;
    uint16_t step = 0xFFFF;
    const char* script = "";
    unsigned includes_skipped = 0;
};

// The scripts a run is in, as the messages need them.
class script_trail {
public:
    // The current script's name (the pointer the places of its messages hold).
    virtual const char* current_script() const = 0;
    // The inc steps that led to the current script, the outermost first, the
    // `skipped` innermost ones left out; empty when the script is no include.
    virtual std::vector<script_place> include_links(unsigned skipped) const = 0;
    // Up to `most` bytes of the current script's file from stream offset
    // `offset` on, as they stand there; false when they cannot be read back.
    virtual bool script_bytes(uint64_t offset, size_t most, std::string& out) = 0;
    // What the current script holds before its <steps> that never runs:
    // lines of a message (step_advice.h), or "".
    virtual const std::string& steps_outside() const = 0;

protected:
    ~script_trail() = default;
};

class failure_message {
public:
    // Ends the run through `engine`'s fail when a warning is a failure (-strict).
    failure_message(test& engine, script_trail& trail) : engine_(engine), trail_(trail) {}
    failure_message(const failure_message&) = delete;
    failure_message& operator=(const failure_message&) = delete;

    // The description of the failure about to happen.
    failure_description& description() { return description_; }

    // Warnings. Prints one unless one of its kind was printed for the same
    // step (the step at stream offset `step_key`; xml_no_offset: no step),
    // or, under -strict, ends the run with it (`about_step`: the failure
    // shows the step too). While the reader reads, the failure waits until
    // the read is done (reading_done).
    void warn(const warning_kind& kind, const script_place& place, uint64_t step_key, const char* text,
              const char* advice, bool about_step);
    void reading_begins() { reading_ = true; }
    // The kind of a warning that became the failure during the read, or null.
    const warning_kind* reading_done() {
        reading_ = false;
        return pending_failure_;
    }

    // Notes of the run that later messages refer to: the step reached last,
    // the exe step that ran last, and how the last script ended.
    void step_reached(const char* script, bool script_changed, uint32_t line, uint64_t offset) {
        if (script_changed) last_step_script_ = script;
        before_line_ = last_step_line_;
        before_offset_ = script_changed ? xml_no_step_offset : last_step_offset_;
        last_step_line_ = line;
        last_step_offset_ = offset;
    }
    void exe_step_runs(const char* script, bool script_changed, uint32_t line) {
        if (script_changed) last_exe_script_ = script;
        last_exe_line_ = line;
    }
    // A script ended with these elements still open ("" when none was).
    void script_ended_open(const std::string& text) { unclosed_at_end_ = text; }

    // Descriptions of the failures of the run loop.
    // An `exe` step without obj: which attributes it has instead.
    void describe_missing_obj(const xml_io& doc, uint16_t step);
    // An `exe` step names no object that exists: the name most likely meant,
    // and the names there are.
    void describe_unknown_object(const char* name);
    // The engine reached a step other than `exe` or `inc`: a `chk` step that
    // no call of the module took, or a step of no kind.
    void describe_unexpected_step(const xml_io& doc, uint16_t step);

    // Composes the message of a failure with `cause` at `site`, and keeps it.
    const std::string& compose(const char* cause, const failure_site& site, const recorded_call& call);
    // The message of a run that ends without a failure of the engine (a
    // module stopped it), with the first line of its last debug record.
    std::string stopped(const char* cause, const failure_site& site, const recorded_call& call,
                        const char* last_debug, size_t last_debug_length) const;
    // The message composed, "" while the run has not failed.
    const std::string& shown() const { return shown_; }
    void set_shown(const std::string& text) { shown_ = text; }

    // "main.xml:12 -> inner.xml:7": `links`, then `last`. A deep chain shows
    // its first and last links only.
    static std::string include_chain(const std::vector<script_place>& links, const script_place& last);

private:
    std::string composed(const char* cause, const failure_site& site, const recorded_call& call) const;
    // The step `step` of `doc` with the steps after it, read back from the
    // file where it can be (`storage` holds what was read), and the step
    // reached before it; false when there is none in the same script.
    step_view view_of(const xml_io& doc, uint16_t step, read_back_steps& storage) const;
    bool view_before(read_back_steps& storage, step_view& before) const;

    test& engine_;
    script_trail& trail_;
    failure_description description_;
    std::string shown_;

    // The kind and step of the last warning of each kind: a kind is printed
    // once per step.
    struct printed_warning {
        const warning_kind* kind;
        std::string script;
        uint64_t step_key;  // the step's stream offset
    };
    std::vector<printed_warning> printed_;
    const warning_kind* pending_failure_ = nullptr;
    bool reading_ = false;

    std::string last_step_script_;
    uint32_t last_step_line_ = 0;
    // Where the step reached last and the one before it begin in their
    // file, the latter only when both lie in the same script.
    static constexpr uint64_t xml_no_step_offset = ~uint64_t(0);
    uint64_t last_step_offset_ = xml_no_step_offset;
    uint64_t before_offset_ = xml_no_step_offset;
    uint32_t before_line_ = 0;
    std::string unclosed_at_end_;
    std::string last_exe_script_;
    uint32_t last_exe_line_ = 0;
};
