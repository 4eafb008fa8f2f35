// log_survey: the first pass over a log, which learns the report_summary:
// the counts, whether the run finished, the error record with the step it
// failed at and the debug record before it (as HTML excerpts), and the lanes.
//
// The lanes are the named entries of the objects list (a name listed twice
// has one lane, in the colour of its first entry), then the names that only
// steps use (the built-in objects), in the order the steps first name them.
// A listed object that no step names has a lane that is drawn narrow.
#pragma once

#include <cstddef>
#include <memory>

#include "report/kept_text.h"
#include "report/record_reader.h"
#include "report/report_summary.h"

class log_survey final : public record_listener {
public:
    explicit log_survey(report_summary& summary);
    ~log_survey();

    // Where the reader writes each record's HTML: the excerpt of the record.
    html_sink& record_html() { return record_excerpt_; }
    // After the read: the lanes, and what the last records decide.
    void finish();

    void record_head(const log_record& record) override;
    void record_end(const log_record& record, end_kind how) override;
    void object_listed(const listed_object& object) override;
    void log_complete() override;

private:
    static constexpr size_t max_candidates = 128;  // names met in steps before the objects list

    void note_name(const char* name);
    bool named_by_steps(const char* name) const;

    report_summary& s_;
    excerpt record_excerpt_;
    excerpt last_step_html_;
    excerpt last_debug_html_;
    unsigned long last_step_record_ = 0;
    unsigned long last_step_number_ = 0;
    bool last_step_assert_ = false;
    bool last_was_debug_ = false;
    lane listed_[max_lanes];
    size_t listed_count_ = 0;
    std::unique_ptr<kept_text<name_size>[]> candidates_;
    size_t candidate_count_ = 0;
    bool overflow_ = false;  // more objects than lanes
    bool candidates_full_ = false;  // names in steps were left out: every lane counts as used
};
