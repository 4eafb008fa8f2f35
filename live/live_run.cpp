// The live run: the options, the event loop, the steps it performs and
// passes over, the wait for a notification with its timeout report, the
// trace in the result log, the recording and the platforms' notes. What
// belongs to one module is its platform's (live_platform.h).
#include "live/live_run.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/bounded.h"
#include "engine/debug.h"
#include "engine/process_end.h"
#include "engine/run_observer.h"
#include "engine/step_filter.h"
#include "engine/test_engine.h"
#include "live/live_platform.h"
#include "live/session_record.h"
#include "main/command_line.h"
#include "main/options.h"
#include "platform/platform_note.h"
#include "platform/posix_iomux.h"
#include "xml/xml_io.h"

namespace {

struct live_options {
    bool live = false;
    double timeout_seconds = 10;
    const char* timeout_text = nullptr;
    const char* record_file = nullptr;
    const char* first_script = nullptr;
};

std::string hex_preview(const uint8_t* data, uint32_t length) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    uint32_t shown = length < 48 ? length : 48;
    for (uint32_t i = 0; i < shown; ++i) {
        text += ' ';
        text += digits[data[i] >> 4];
        text += digits[data[i] & 15];
    }
    if (shown < length) text += " ...";
    return text;
}

class live_run final : public step_filter, public live_session, public run_observer {
public:
    live_run(test_engine& engine, const live_options& options, std::vector<live_platform*> platforms)
        : engine_(engine), options_(options), platforms_(std::move(platforms)) {}

    // Builds what does not wait for a module's start (the platforms, so that
    // a bad option of theirs ends the run at once) and the recording, and
    // becomes the engine's step filter. Fails the run.
    void open(const command_line& line) {
        current = this;
        set_platform_note_sink(&live_run::note);
        if (!loop_.usable()) fail("-live: the event loop cannot be made (epoll)");
        for (live_platform* platform : platforms_) platform->attach(*this, line);
        if (options_.record_file) {
            std::string why;
            if (!record_.open(options_.record_file, options_.first_script, why)) {
                cause_ = std::string("-record: \"") + options_.record_file + "\" cannot be written: " + why;
                fail(cause_.c_str());
            }
            recording_ = true;
            std::atexit(&live_run::close_record);
            engine_.add_observer(this);
        }
        engine_.set_step_filter(this);
    }

    // step_filter
    bool runs(const xml_io& doc, uint16_t step) override {
        const char* kind = doc.text_of(step);
        bool check = std::strcmp(kind, "chk") == 0;
        if (!check && std::strcmp(kind, "exe") != 0) return true;
        const char* object = doc.attribute(step, "obj");
        if (!object) return true;
        uint16_t call = doc.first_child(xml_element, step);
        const char* tag = call == xml_none ? "" : doc.text_of(call);
        for (live_platform* platform : platforms_)
            if (platform->replaces(doc, step, check, object, tag)) return false;
        return true;
    }

    bool holds(const xml_io& doc, uint16_t step) override {
        const char* object = doc.attribute(step, "obj");
        if (std::strcmp(doc.text_of(step), "chk") != 0 || !object) return false;
        for (live_platform* platform : platforms_)
            if (platform->awaits(object)) return true;
        return false;
    }

    void serve_held(const xml_io& doc, uint16_t step) override {
        // The document may change while the loop runs: keep what the report needs.
        uint16_t call = doc.first_child(xml_element, step);
        std::string awaited = call == xml_none ? "the step" : doc.text_of(call);
        wait_until(awaited, [this] { return !engine_.holds_step(); });
    }

    // live_session
    PosixIoMux& loop() override { return loop_; }

    void trace(const session_step& step, bool in_log) override {
        if (in_log) return;
        std::string line = std::string("live: ") + (step.check ? "chk " : "exe ") + step.object + " " + step.tag;
        for (const session_attribute& a : step.attributes) line += " " + std::string(a.name) + "=\"" + a.value + "\"";
        if (step.has_data) line += ", " + std::to_string(step.length) + " bytes:" + hex_preview(step.data, step.length);
        test_debug("%s", line.c_str());
    }

    void take(const session_step& step, bool in_log) override {
        if (!step.check && !in_log) {
            std::string arrival = step.object + " " + step.tag;
            if (step.has_data) arrival += " (" + std::to_string(step.length) + " bytes)";
            arrived(arrival);
        }
        if (recording_) record_.write(step);
    }

    void arrived(const std::string& what) override {
        if (arrivals_.size() == 4) arrivals_.erase(arrivals_.begin());
        arrivals_.push_back(what);
        arrival_count_++;
    }

    void wait_until(const std::string& awaited, const std::function<bool()>& ready) override {
        arrivals_.clear();
        arrival_count_ = 0;
        int64_t limit_ms = static_cast<int64_t>(options_.timeout_seconds * 1000);
        int64_t deadline = PosixIoMux::now_ms() + limit_ms;
        while (!ready()) {
            int64_t left = deadline - PosixIoMux::now_ms();
            if (left <= 0) timed_out(awaited);
            loop_.serve_one(left > INT32_MAX ? INT32_MAX : static_cast<int>(left));
        }
    }

    void fail(const char* cause) override {
        engine_.fail(cause);
        end_process(1);  // fail never returns
    }

    // run_observer: why the run ended, for the end of the recording.
    void script_started(size_t) override {}
    void run_failed(const char* cause, const std::string&) override { end_cause_ = cause ? cause : "the run failed"; }
    void log_finished() override {}

private:
    // Ends the run (through fail) naming the step waited for and what came.
    void timed_out(const std::string& awaited) {
        char seconds[32];
        format_into(seconds, sizeof seconds, "%g", options_.timeout_seconds);
        std::string cause = "timeout: no " + awaited + " within " + seconds + " s; ";
        if (arrival_count_ == 0) {
            cause += "nothing arrived meanwhile";
        } else {
            cause += std::to_string(arrival_count_) + " event" + (arrival_count_ == 1 ? "" : "s") + " arrived meanwhile";
            cause += arrival_count_ > arrivals_.size() ? ", the last: " : ": ";
            for (size_t i = 0; i < arrivals_.size(); ++i) cause += (i ? ", " : "") + arrivals_[i];
        }
        // A platform whose module was not started has nothing to add.
        for (const live_platform* platform : platforms_) {
            std::string waiting = platform->outstanding();
            if (!waiting.empty()) cause += "; " + waiting;
        }
        cause_ = cause;
        fail(cause_.c_str());
    }

    static void note(platform_note_kind kind, const char* text) {
        test_debug("live: %s", text);
        if (kind == platform_note_kind::failure) std::fprintf(stderr, "moduletest -live: %s\n", text);
    }

    // A run that ended inside a step ends its recording there (session_record.h).
    static void close_record() {
        if (!current) return;
        if (current->engine_.run_returned()) {
            current->record_.close();
            return;
        }
        const char* ended_by = current->engine_.ended_by();
        const std::string why = !current->end_cause_.empty() ? current->end_cause_
                                : ended_by                    ? std::string(ended_by)
                                : current->engine_.failed()   ? std::string("the run failed")
                                                              : std::string("the run ended");
        current->record_.close(why.c_str());
    }

    static live_run* current;

    test_engine& engine_;
    live_options options_;
    std::vector<live_platform*> platforms_;
    PosixIoMux loop_;
    session_record record_;
    bool recording_ = false;
    std::vector<std::string> arrivals_;
    size_t arrival_count_ = 0;
    std::string cause_;
    std::string end_cause_;
};

live_run* live_run::current = nullptr;

}  // namespace

void set_up_live_run(const command_line& line, test_engine& engine, const char* first_script,
                     live_platform_maker platforms) {
    live_options options;
    options.live = line.given(option_live);
    options.first_script = first_script;
    // The values in the order of the command line: the first one that cannot
    // be used ends the run.
    std::vector<std::pair<option_use, int>> values;
    for (int id : {option_timeout, option_tls_ca, option_record})
        for (const option_use& use : line.uses(id)) values.push_back({use, id});
    std::sort(values.begin(), values.end(), [](const std::pair<option_use, int>& a, const std::pair<option_use, int>& b) {
        return a.first.at < b.first.at;
    });
    for (const auto& given : values) {
        const char* value = line.argument(given.first.value);
        if (given.second == option_timeout) {
            options.timeout_text = value;
            char* end = nullptr;
            double seconds = value ? std::strtod(value, &end) : 0;
            if (!value || *end != 0 || !std::isfinite(seconds) || seconds <= 0 || seconds > 1e6)
                engine.fail("-timeout needs a number of seconds above 0 (at most 1000000), such as 10 or 0.5");
            options.timeout_seconds = seconds;
        } else {
            bool record = given.second == option_record;
            if (!value)
                engine.fail(record ? "-record needs the name of the script to write"
                                   : "-tls-ca needs a file of PEM certificates");
            // -tls-ca's file is the client's platform's (client_live_platform.cpp).
            if (record) options.record_file = value;
        }
    }
    if (!options.live) {
        if (options.record_file) engine.fail("-record records live runs only: add -live");
        // Any other option of live runs, the platforms' own among them: the
        // first one given.
        size_t count = 0;
        const option_row* rows = moduletest_options(true, count);
        int first = -1;
        for (size_t r = 0; r < count; ++r) {
            if (rows[r].group != option_group::live || rows[r].id == option_live) continue;
            for (const option_use& use : line.uses(rows[r].id))
                if (first < 0 || use.at < first) first = use.at;
        }
        if (first >= 0) {
            static std::string cause;
            cause = std::string(line.argument(first)) + " is for live runs only: add -live";
            engine.fail(cause.c_str());
        }
        return;
    }
    // Lives to the end of the process, like every object of a run.
    live_run* run = new live_run(engine, options, platforms());
    run->open(line);
}
