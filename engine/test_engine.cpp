// test_engine: the stepper (see test_engine.h). The run loop and next_check
// take one step after another from the script reader, log each step reached
// and hand it on; fail ends the run from wherever it is, with the error
// record, "Error: <cause>" and the failure message.
#include "engine/test_engine.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "engine/debug.h"
#include "engine/message_text.h"
#include "engine/process_end.h"
#include "engine/run_observer.h"
#include "engine/step_filter.h"
#include "engine/step_names.h"
#include "engine/test_object.h"
#include "engine/vocabulary.h"
#include "xml/xml_assert.h"

// Two drivers share one position in the scripts. run() performs the steps it reaches, and while an
// object executes its step, next_check() takes further steps to match the calls a module makes.
// Both move through advance(), which crosses the ends of includes and scripts by itself.
// stop_flag_ makes the next advance() stay where it is, and held_ marks a chk step kept back for a
// call still to come, which is logged late. Running off the last script ends the loop; fail and
// end_here end the process instead, after closing the log through finish().
test* global_engine = nullptr;

// messages_ and reader_ are each given a reference to the other, so whichever is constructed first
// receives an object that does not exist yet: its constructor may keep the reference but must not
// use it.
test_engine::test_engine(char* first_buffer, uint32_t size, const char* log_name, const char* script_as_log,
                         const std::vector<run_observer*>& observers)
    : messages_(*this, reader_), reader_(first_buffer, size, *this, messages_, log_), log_name_(log_name),
      observers_(observers) {
    // The engine pointer, the warning sink and the assert handler are set before the log is
    // opened, so that trouble in the lines below already finds its way to this object.
    global_engine = this;
    set_warning_sink(this);
    set_xml_assert_handler(test_assert);
    if (script_as_log) {
        messages_.description().detail =
            std::string("  the log \"") + log_name_ + "\" is the script \"" + script_as_log +
            "\" of -in: writing the log would destroy the script, so it is not opened\n"
            "  write the log to another file (-out LOG)\n";
        fail("file open failed");
    }
    if (!log_.open(log_name_)) {
        messages_.description().detail =
            std::string("  cannot open the log \"") + log_name_ + "\" for writing: " + std::strerror(errno) + "\n";
        fail("file open failed");
    }
}

void test_engine::add_script(const char* name) {
    // A count equal to max_paths means the table is full: storing one more name would write past
    // its end.
    if (path_count_ == max_paths) {
        test_debug("more than %u script files given; the first one over is \"%s\"", max_paths, name);
        messages_.description().detail = "  more than " + std::to_string(max_paths) +
                                         " scripts after -in; the first one over is \"" + name +
                                         "\"\n  run them in more than one run, or include some from the others "
                                         "(<inc>)\n";
        fail("too many scripts");
    }
    paths_[path_count_++] = name;
}

// Makes the next advance() keep the current step instead of taking another. When next_check() has
// moved onto a step that is not the caller's, this lets the run loop act on that step rather than
// lose it.
void test_engine::stop() { stop_flag_ = true; }

xml_io& test_engine::document() { return reader_.document(); }

// ---------------------------------------------------------------------------
// Stepping

void test_engine::open_next_script() {
    if (next_path_ == path_count_) {
        reader_.close();
        return;
    }
    // Observers hear of a script before it is opened, and by its index before the increment: the
    // first script is 0.
    for (run_observer* observer : observers_) observer->script_started(next_path_);
    reader_.open(paths_[next_path_++]);
}

// Logs the current step and counts it as run. advance() calls it on reaching a step; for a held
// step it waits until a check takes the step or the run fails, so each path must clear held_ first
// to keep the step from being written twice.
void test_engine::write_step() {
    const xml_io& doc = reader_.document();
    const uint16_t step = reader_.current_step();
    ++steps_run_;
    if (xml_name_is(doc.text_of(step), "chk")) ++checks_run_;
    log_.write_step(doc, step);
}

// A script of the command line has run to its end: one that states no check,
// with its includes, passes whatever its module does.
void test_engine::script_done() {
    // With no script left open there is nothing to sum up, as when the command line gave none.
    if (!reader_.has_steps()) return;
    const unsigned long steps = script_steps_, checks = script_checks_;
    // Reset before any return below, so that the next script counts from 0. Steps of included
    // scripts are in the counts: three exe steps, one inc step and an included chk step give 5
    // steps and 1 check, hence no warning.
    script_steps_ = script_checks_ = 0;
    if (checks > 0) return;
    script_place place;
    place.script = reader_.script_name();
    place.line = reader_.steps_line();
    if (steps == 0) {
        warn_at(warn_no_check, place, "put the steps into <steps>: exe steps that make the module act, chk steps for "
                "the calls it must make",
                "%s holds no step: the run of it checks nothing", place.script);
        return;
    }
    warn_at(warn_no_check, place,
            "state what the module must do: a chk step for each call it makes, with the arguments it must give",
            "%s states no check: none of its %lu step%s (with its includes) is a chk step, so it passes whatever the "
            "module does",
            place.script, steps, steps == 1 ? "" : "s");
}

// Moves to the next step that is to run and logs it. reached_by_run tells the run loop from a
// call's check: only the run loop may have a chk step held or a finished script summed up.
void test_engine::advance(bool reached_by_run) {
    if (stop_flag_) {
        // The flag serves once. The current step was logged when it was reached, so it is not
        // written again, except for a held one. For that, the trace is: the run loop reaches the
        // chk step and sets held_ and stop_flag_; serve_held lets a call in; next_check() comes
        // here, logs the step and finds it still current.
        stop_flag_ = false;
        reader_.stand_on_a_step();
        if (held_) {
            held_ = false;
            write_step();
        }
        return;
    }
    for (;;) {
        if (!reader_.next_step()) {
            if (reader_.including()) {
                // The end of an include is not the end of the script: the loop goes on with the
                // step after the inc step.
                reader_.end_include();
                continue;
            }
            // A call after the last step fails the run: only the run loop sums a script up.
            if (reached_by_run) script_done();
            open_next_script();
            // No steps after the move means that the scripts are used up. A script that merely ran
            // out of steps leads round the loop again to the one after it.
            if (!reader_.has_steps()) return;
            continue;
        }
        const xml_io& doc = reader_.document();
        const uint16_t step = reader_.current_step();
        // Counted before the filter is asked, so a script whose chk steps are all passed over in
        // this run is still not reported as stating no check.
        ++script_steps_;
        if (xml_name_is(doc.text_of(step), "chk")) ++script_checks_;
        if (filter_) {
            if (!filter_->runs(doc, step)) continue;
            if (reached_by_run && filter_->holds(doc, step)) {
                held_ = true;
                // Set together with held_, so that the advance() of the check that takes this step
                // does not walk past it.
                stop_flag_ = true;
                return;
            }
        }
        // Where the step reached last is, for messages (noted here, at every
        // step, so that it is done in line).
        const uint32_t generation = reader_.script_generation();
        // A generation other than the one noted last tells messages_ that the script has changed
        // since the step before, even where the name is the same.
        messages_.step_reached(reader_.script_name(), generation != step_generation_, doc.line_of(step),
                               doc.offset_of(step));
        step_generation_ = generation;
        write_step();
        return;
    }
}

void test_engine::run() {
    open_next_script();
    advance(true);
    // One reference serves the whole run, across scripts and includes, so the reader must go on
    // giving the same document object. Names and indexes in it do not last: tag and step are
    // fetched anew on each turn.
    xml_io& doc = reader_.document();
    for (uint16_t step = reader_.current_step(); step != xml_none; step = reader_.current_step()) {
        const char* tag = doc.text_of(step);
        // Asked before the tag is looked at: a held step is a chk step, which would otherwise end
        // in "exe expected" below.
        if (held_) {
            filter_->serve_held(doc, step);
        } else if (xml_name_is(tag, "exe")) {
            const char* obj = step_object_name(doc, step);
            if (!obj) {
                messages_.describe_missing_obj(doc, step);
                fail("obj missing");
            }
            test_object* object = find_object(obj);
            if (!object) {
                messages_.describe_unknown_object(obj);
                fail("obj not found");
            }
            // Mistakes that the object would pass over are warned about before it acts.
            if (!step_holds_only_obj(doc, step)) review_exe_step(step, object->vocabulary(), object->name);
            // The calls of the module belong to this step.
            const uint32_t generation = reader_.script_generation();
            messages_.exe_step_runs(reader_.script_name(), generation != exe_generation_, doc.line_of(step));
            exe_generation_ = generation;
            // The object may take further steps through next_check() while it executes, which
            // makes step and tag stale. Nothing after this call may use them; the loop reads
            // current_step() again after advance().
            object->execute(step);
        } else if (xml_name_is(tag, "inc")) {
            reader_.include(step);
        } else if (xml_name_is(tag, "end")) {
            end_here(nullptr);
        } else {
            const char* obj = doc.attribute(step, "obj");
            // A call no object has is warned about before the step fails.
            test_object* object = obj && std::strcmp(tag, "chk") == 0 ? find_object(obj) : nullptr;
            if (object) review_chk_step(step, xml_none, object->vocabulary(), object->name, nullptr);
            test_debug("exe expected, ev=%s, obj=%s.", tag, obj ? obj : "");
            messages_.describe_unexpected_step(doc, step);
            fail("exe expected");
        }
        advance(true);
    }
    run_returned_ = true;
}

// Takes one step whether or not it fits. On xml_none the step reached stays current and is already
// logged, so the caller can keep it with stop() or fail on it. An inc step is entered and the
// search goes on inside: if the included script begins with a chk step for the same object, that
// step's index is returned.
uint16_t test_engine::next_check(const char* name) {
    advance();
    const uint16_t step = reader_.current_step();
    if (step == xml_none) return xml_none;
    const xml_io& doc = reader_.document();
    const char* tag = doc.text_of(step);
    if (xml_name_is(tag, "chk")) {
        const char* obj = step_object_name(doc, step);
        return obj && std::strcmp(obj, name) == 0 ? step : xml_none;
    }
    if (xml_name_is(tag, "inc")) {
        reader_.include(step);
        return next_check(name);
    }
    if (xml_name_is(tag, "end")) end_here(name);
    return xml_none;
}

// ---------------------------------------------------------------------------
// The log and the end of the run

uint16_t test_engine::add_object(const char* name) { return log_.add_object(name); }

void test_engine::debug_text(const char* text, uint32_t length) { log_.write_debug(text, length); }

void test_engine::keep_actual_call(const actual_call& call) { failed_call_.record(call); }

void test_engine::finish() {
    // Observers are told only when log_.finish() returns true; on false they hear nothing.
    if (!log_.finish()) return;
    for (run_observer* observer : observers_) observer->log_finished();
}

void test_engine::fail(const char* cause) {
    if (failing_) end_process(1);  // a failure while failing: the first one is already on record
    if (reading_rest_ && !strict_run()) {
        // The run has ended at an expected assertion: what cannot be read of
        // the rest is warned about, and the run ends as the assertion ends it.
        reading_rest_ = false;
        // A copy, because it is edited into a warning. A text beginning "a.xml:12: " gives the
        // place "a.xml:12" and has "warning: " put in after the first ": ". The note on what ended
        // the run then goes at the end of the first line, which is searched for after that
        // insertion has moved it.
        std::string shown = messages_.compose(cause ? cause : "", reader_.site(), failed_call_);
        const size_t head = shown.find(": ");
        const std::string where = head == std::string::npos ? "moduletest" : shown.substr(0, head);
        if (head != std::string::npos) shown.insert(head + 2, "warning: ");
        const size_t line_end = shown.find('\n');
        if (line_end != std::string::npos)
            shown.insert(line_end, ended_at_end_step_ ? " (in what follows <end/>, which ended the run)"
                                                      : " (in what follows the expected assertion, which ended the run)");
        messages_.set_shown("");
        print_warning(warn_rest_unreadable, where.c_str(), shown.data(), shown.size());
        finish();
        end_process(0);
    }
    // Set before anything is written, so that a failure in the lines below ends the process at
    // once instead of coming round again.
    failing_ = true;
    if (held_) {
        // The step the filter held belongs in the log before the error.
        held_ = false;
        write_step();
    }
    log_.write_error(cause, reader_.script_name());
    std::printf("Error: %s\n", cause ? cause : "");
    const std::string& shown = messages_.compose(cause ? cause : "", reader_.site(), failed_call_);
    std::fputs(shown.c_str(), stderr);
    for (run_observer* observer : observers_) observer->run_failed(cause, shown);
    finish();
    end_process(1);
}

std::string test_engine::stopped_text(const char* cause) const {
    return messages_.stopped(cause, reader_.site(), failed_call_, log_.last_debug(), log_.last_debug_length());
}

void test_engine::end_stopped_by_module() {
    // After a failure, or once the log is finished, the end has been reported and no second
    // message is printed.
    if (!failing_ && !log_.finished()) {
        messages_.set_shown(stopped_text("exit status 1"));
        std::fputs(messages_.shown().c_str(), stderr);
    }
    finish();
}

// ---------------------------------------------------------------------------
// Warnings

void test_engine::warning(const warning_kind& kind, const script_place& given, uint16_t element, const char* text,
                          const char* advice) {
    // Without an element the caller's place is used. With one, the place comes from the reader,
    // and the key is the offset of the step holding the element, so warnings about two attributes
    // of one step carry the same key.
    if (element == xml_none) {
        messages_.warn(kind, given, xml_no_offset, text, advice, false);
        return;
    }
    uint16_t holder = reader_.step_holding(element);
    uint64_t key = reader_.document().offset_of(holder != xml_none ? holder : element);
    messages_.warn(kind, reader_.place_of(element), key, text, advice, true);
}

void test_engine::run_ends_early() { end_early(false); }

void test_engine::end_early(bool at_end_step) {
    ended_by_ = at_end_step ? "<end/>" : "an expected assertion";
    if (reader_.current_step() == xml_none || !reader_.has_steps()) return;
    // Must be set before warn_steps_left(), which words its warning by it.
    ended_at_end_step_ = at_end_step;
    warn_steps_left();
    // What the rest of the scripts holds is warned about as at every script's end.
    reading_rest_ = true;
    // reading_rest_ is true just around this call: a fail() from inside it becomes a warning and
    // status 0, unless the run is strict.
    reader_.read_rest();
    reading_rest_ = false;
}

// Ends the process with status 0. The run loop passes null; next_check() passes the name of the
// object whose call met the end step.
void test_engine::end_here(const char* caller) {
    const xml_io& doc = reader_.document();
    const uint16_t step = reader_.current_step();
    if (doc.size_of(step) != 0) review_end_step(step);
    if (caller) {
        // Not a warning: the script says so. But no call passes unseen.
        const std::string where = place_text(reader_.place_of(step));
        std::fprintf(stderr, "%s: the run ends at <end/>, which the call on %s reached: the call is not checked\n",
                     where.c_str(), caller);
    }
    end_early(true);
    finish();
    end_process(0);
}

void test_engine::warn_steps_left() {
    const uint16_t step = reader_.current_step();
    if (step == xml_none || !reader_.has_steps()) return;
    std::string text = reader_.steps_left();
    // The scripts not started.
    if (next_path_ < path_count_) {
        // next_path_ is already past the running script, so it is the first one not started. With
        // 5 scripts and next_path_ 2, the names at 2, 3 and 4 are joined as "the scripts c, d and
        // e".
        if (!text.empty()) text += ", ";
        text += path_count_ - next_path_ == 1 ? "the script " : "the scripts ";
        for (uint16_t i = next_path_; i < path_count_; ++i) {
            if (i > next_path_) text += i + 1 == path_count_ ? " and " : ", ";
            text += paths_[i];
        }
    }
    if (text.empty()) return;
    if (ended_at_end_step_) {
        text = "<end/> ends the run here, so these never run: " + text;
        messages_.warn(warn_steps_not_reached, reader_.place_of(step), reader_.document().offset_of(step),
                       text.c_str(), "steps after <end/> never run: remove them, or move <end/> after them", true);
        return;
    }
    text = "the expected assertion ends the run here, so these never run: " + text;
    messages_.warn(warn_steps_not_reached, reader_.place_of(step), reader_.document().offset_of(step), text.c_str(),
                   "steps after an expected assertion never run: make <chk obj=\"test_watch\"><ASSERT/></chk> the "
                   "last step, and put what follows it into a script of its own",
                   true);
}

