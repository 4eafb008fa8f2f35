// log_survey: what the page learns of a log while its rows are written, for
// the report_summary: the counts, whether the run finished, the error record
// with the step it failed at and the debug record before it (their text, as
// excerpts), the hex dumps of the failing check labelled expected and actual,
// and the lanes.
//
// The lanes are the named entries of the objects list (a name listed twice
// has one lane, in the colour of its first entry), then the names that only
// steps use (the built-in objects), in the order the steps first name them.
// A listed object that no step names has a lane that is drawn narrow.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "report/kept_text.h"
#include "report/record_reader.h"
#include "report/report_summary.h"

class log_survey {
public:
    explicit log_survey(report_summary& summary);
    ~log_survey();

    // Where each record's text goes: the excerpt of the record.
    byte_sink& record_text() { return *record_; }

    void record_head(const log_record& record);
    // `item` is the record's place among the page's items.
    void record_end(const log_record& record, uint64_t item);
    void object_listed(const listed_object& object);
    void log_complete();
    // After the read: the lanes, and what the last records decide. The
    // failure message of the run, when there is one, tells which side a lone
    // hex dump shows.
    void finish(const char* failure, size_t failure_length);

private:
    static constexpr size_t max_candidates = 128;  // names met in steps before the objects list
    static constexpr size_t kept_dumps = max_dumps + 1;  // one more tells that there were too many

    void note_name(const kept_text<name_size>& name);
    bool named_by_steps(const char* name) const;
    void note_hex_line(uint64_t item);
    void label_dumps(const char* failure, size_t failure_length);

    report_summary& s_;
    // The excerpts of the record being read, of the last step and of the
    // last debug record: three areas that change places, so that keeping a
    // record's excerpt copies nothing.
    std::unique_ptr<excerpt[]> excerpts_;
    excerpt* record_;
    excerpt* last_step_;
    excerpt* last_debug_;
    unsigned long last_step_record_ = 0;
    unsigned long last_step_number_ = 0;
    uint64_t last_step_item_ = no_item;
    uint64_t last_debug_item_ = no_item;
    bool last_step_assert_ = false;
    bool last_was_debug_ = false;
    // The hex dumps since the last step, and the debug records that are no
    // line of one.
    hex_dump_span dumps_[kept_dumps];
    size_t dump_count_ = 0;
    unsigned long other_debug_ = 0;
    uint64_t line_address_ = 0;
    unsigned line_bytes_ = 0;
    uint64_t line_item_ = no_item;
    lane listed_[max_lanes];
    size_t listed_count_ = 0;
    std::unique_ptr<kept_text<name_size>[]> candidates_;
    size_t candidate_count_ = 0;
    size_t last_found_ = 0;
    bool overflow_ = false;  // more objects than lanes
    bool candidates_full_ = false;  // names in steps were left out: every lane counts as used
};
