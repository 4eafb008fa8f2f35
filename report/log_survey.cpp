// log_survey: see log_survey.h. Each record's HTML goes into one excerpt,
// which is kept as the last step's or the last debug record's when the
// record ends; an error record takes the two kept so far as its failing step
// and its actual call. Only the last record can be the error record, which
// finish() settles.
#include "report/log_survey.h"

#include <cstring>

#include "crypto/hex_digit.h"

namespace {

// Exactly six hexadecimal digits, or the neutral colour.
void take_colour(kept_text<7>& colour, const char* value) {
    bool ok = std::strlen(value) == 6;
    for (size_t i = 0; ok && i < 6; ++i) ok = hex_digit_value(value[i]) != not_hex_digit;
    colour.assign(ok ? value : neutral_colour);
}

}  // namespace

log_survey::log_survey(report_summary& summary) : s_(summary), candidates_(new kept_text<name_size>[max_candidates]) {}

log_survey::~log_survey() = default;

void log_survey::record_head(const log_record&) { record_excerpt_.clear(); }

void log_survey::record_end(const log_record& record, end_kind) {
    s_.records = record.number;
    if (record.is_debug) {
        s_.debug_records++;
    } else if (record.obj.present()) {
        note_name(record.obj.c_str());
    }
    if (record.is_error_candidate()) {
        s_.error_record = record.number;
        s_.cause = record.cause;
        s_.file = record.error_file;
        s_.failing_record = last_step_record_;
        s_.failing_step = last_step_number_;
        s_.failing_html = last_step_html_;
        s_.actual_record = last_was_debug_ ? record.number - 1 : 0;
        s_.actual_html = last_debug_html_;
    } else if (record.is_debug) {
        last_debug_html_ = record_excerpt_;
    } else {
        last_step_record_ = record.number;
        last_step_number_ = record.step_number;
        last_step_html_ = record_excerpt_;
        last_step_assert_ = record.is("chk", "test_watch", "ASSERT");
    }
    last_was_debug_ = record.is_debug;
}

void log_survey::object_listed(const listed_object& object) {
    if (!object.name.present() || !object.name.is("test-engine")) s_.objects++;
    if (!object.name.present() || object.name.empty()) return;  // no step can name it
    for (size_t i = 0; i < listed_count_; ++i) {
        if (listed_[i].name.is(object.name.c_str())) return;  // a later object of the same name
    }
    if (listed_count_ == max_lanes) {
        overflow_ = true;
        return;
    }
    lane& l = listed_[listed_count_++];
    l.name.assign(object.name.c_str());
    take_colour(l.colour, object.colour.c_str());
}

void log_survey::log_complete() { s_.complete = true; }

void log_survey::note_name(const char* name) {
    if (name[0] == 0) return;
    for (size_t i = 0; i < candidate_count_; ++i) {
        if (candidates_[i].is(name)) return;
    }
    if (candidate_count_ == max_candidates) {
        overflow_ = true;
        candidates_full_ = true;
        return;
    }
    candidates_[candidate_count_++].assign(name);
}

bool log_survey::named_by_steps(const char* name) const {
    if (candidates_full_) return true;
    for (size_t i = 0; i < candidate_count_; ++i) {
        if (candidates_[i].is(name)) return true;
    }
    return false;
}

void log_survey::finish() {
    for (size_t i = 0; i < listed_count_; ++i) {
        lane& l = s_.lanes[s_.lane_count++];
        l = listed_[i];
        l.used = named_by_steps(l.name.c_str());
    }
    for (size_t i = 0; i < candidate_count_; ++i) {
        if (s_.find_lane(candidates_[i].c_str()) >= 0) continue;
        if (s_.lane_count == max_lanes) {
            overflow_ = true;
            break;
        }
        lane& l = s_.lanes[s_.lane_count++];
        l.name.assign(candidates_[i].c_str());
        l.colour.assign(neutral_colour);
        s_.unlisted++;
    }
    if (overflow_) {
        lane& l = s_.lanes[s_.lane_count++];
        l.name.assign("other objects");
        l.colour.assign(neutral_colour);
        s_.shared_lane = true;
    }
    if (s_.error_record != s_.records) s_.error_record = 0;  // only the last record is the error record
    if (s_.error_record == 0) {
        s_.failing_record = 0;
        s_.actual_record = 0;
        s_.cause.clear();
    }
    s_.steps = s_.records - s_.debug_records - (s_.error_record ? 1 : 0);
    s_.expected_assertion = s_.error_record == 0 && last_step_assert_ && s_.complete;
}
