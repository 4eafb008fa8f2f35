// report_summary: what the survey of a log learns for the page (log_survey
// fills it in, page_writer reads it): the verdict and the counts, the error
// record and the step it failed at, and the lanes of the sequence diagram.
//
// The page's head and its lanes come before the rows, but the objects list
// and the error record come at the end of the log; so the log is surveyed
// whole first, and the summary is all that the writing pass carries over.
// Everything in it has a fixed size.
#pragma once

#include <cstddef>
#include <cstring>

#include "report/html_sink.h"
#include "report/kept_text.h"
#include "report/log_scanner.h"
#include "report/record_reader.h"

constexpr size_t max_lanes = 64;      // lanes of their own; further objects share one more
constexpr size_t excerpt_size = 4096;  // HTML kept of the failing step and the last debug record
constexpr char neutral_colour[] = "dddddd";

struct lane {
    kept_text<name_size> name;
    kept_text<7> colour;  // six hexadecimal digits
    bool used = true;     // a step names it; a lane no step uses is drawn narrow
};

// A record as HTML, kept up to excerpt_size bytes.
class excerpt final : public html_sink {
public:
    excerpt() = default;
    excerpt(const excerpt&) = delete;
    // Copies only the bytes in use: one is taken at the end of every record.
    excerpt& operator=(const excerpt& other) {
        std::memcpy(html_, other.html_, other.length_);
        length_ = other.length_;
        cut_ = other.cut_;
        return *this;
    }

    void clear() {
        length_ = 0;
        cut_ = false;
    }
    // Takes a piece whole or not at all, so an entity is never cut; after the
    // first piece that does not fit, takes nothing more.
    void put(const char* bytes, size_t n) override {
        if (cut_) return;
        if (n > excerpt_size - length_) {
            cut_ = true;
            return;
        }
        std::memcpy(html_ + length_, bytes, n);
        length_ += n;
    }
    using html_sink::put;

    const char* html() const { return html_; }
    size_t length() const { return length_; }
    bool cut() const { return cut_; }

private:
    char html_[excerpt_size];
    size_t length_ = 0;
    bool cut_ = false;
};

struct report_summary {
    unsigned long records = 0;   // everything inside the steps element
    unsigned long steps = 0;     // records other than debug records and the error record
    unsigned long debug_records = 0;
    unsigned long objects = 0;   // entries of the objects list besides the engine's own
    unsigned long unlisted = 0;  // lanes of names that the objects list lacks
    bool complete = false;       // the trailer was read

    lane lanes[max_lanes + 1];
    size_t lane_count = 0;     // including the shared lane when there is one
    bool shared_lane = false;  // the last lane collects the objects past max_lanes

    unsigned long error_record = 0;  // record number, 0: none
    kept_text<short_size> cause;     // absent when the error element has none
    kept_text<short_size> file;
    unsigned long failing_record = 0;  // the last step before the error record
    unsigned long failing_step = 0;    // its step number
    unsigned long actual_record = 0;   // a debug record right before the error record
    bool expected_assertion = false;   // the last step was <chk obj="test_watch"><ASSERT/></chk>
    excerpt failing_html;
    excerpt actual_html;

    // Lanes that steps use (the module's too) and the narrow ones.
    size_t used_lanes() const {
        size_t n = 1;
        for (size_t i = 0; i < lane_count; ++i) n += lanes[i].used ? 1 : 0;
        return n;
    }
    size_t idle_lanes() const { return lane_count + 1 - used_lanes(); }

    // The lane of its own of `name`, or -1.
    int find_lane(const char* name) const {
        for (size_t i = 0; i < lane_count; ++i) {
            if (!(shared_lane && i + 1 == lane_count) && lanes[i].name.is(name)) return static_cast<int>(i);
        }
        return -1;
    }
    // The lane of a step's object: its own, the shared one, or none (-1).
    int lane_of(const char* name) const {
        if (name[0] == 0) return -1;
        int i = find_lane(name);
        if (i < 0 && shared_lane) i = static_cast<int>(lane_count) - 1;
        return i;
    }
};
