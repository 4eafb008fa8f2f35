// log_survey: see log_survey.h. Each record's text goes into one excerpt,
// which is kept as the last step's or the last debug record's when the
// record ends; an error record takes the two kept so far as its failing step
// and its actual call. Only the last record can be the error record, which
// finish() settles.
//
// A hex dump is a run of test_hexdump's lines, each 16 bytes on from the one
// before at an address 16 on (the last one may be shorter). A failed check
// that compares byte strings dumps both, then writes the call it got: the
// step's bytes first and the module's after them for a `data` child (the
// call line then shows <data/>), the other way round for a text attribute
// such as PutS's str. A dump of no bytes has no lines, so a lone dump is told
// by the failure message, when the run gave one.
#include "report/log_survey.h"

#include <cstring>
#include <utility>

#include "crypto/hex_digit.h"

namespace {

// Exactly six hexadecimal digits, or the neutral colour.
void take_colour(kept_text<7>& colour, const char* value) {
    bool ok = std::strlen(value) == 6;
    for (size_t i = 0; ok && i < 6; ++i) ok = hex_digit_value(value[i]) != not_hex_digit;
    colour.assign(ok ? value : neutral_colour);
}

// The address and the number of bytes of a hex-dump line ("ADDRESS: hh hh").
bool read_hex_line(const char* text, size_t n, uint64_t& address, unsigned& bytes) {
    size_t i = 0;
    address = 0;
    while (i < n && hex_digit_value(text[i]) != not_hex_digit) address = address << 4 | hex_digit_value(text[i++]);
    if (i == 0 || i > 16 || i + 2 > n || text[i] != ':') return false;
    bytes = static_cast<unsigned>((n - i - 2 + 1) / 3);
    return true;
}

bool has(const char* text, size_t n, const char* what) {
    size_t k = std::strlen(what);
    for (size_t i = 0; i + k <= n; ++i)
        if (std::memcmp(text + i, what, k) == 0) return true;
    return false;
}

}  // namespace

log_survey::log_survey(report_summary& summary)
    : s_(summary),
      excerpts_(new excerpt[3]),
      record_(&excerpts_[0]),
      last_step_(&excerpts_[1]),
      last_debug_(&excerpts_[2]),
      candidates_(new kept_text<name_size>[max_candidates]) {}

log_survey::~log_survey() = default;

void log_survey::record_head(const log_record&) { record_->clear(); }

void log_survey::record_end(const log_record& record, uint64_t item) {
    record_->breaks_off = record.breaks_off;
    s_.records = record.number;
    if (record.is_debug) {
        s_.debug_records++;
    } else if (record.obj.present()) {
        note_name(record.obj);
    }
    if (record.is_error_candidate()) {
        s_.error_record = record.number;
        s_.error_item = item;
        s_.cause = record.cause;
        s_.file = record.error_file;
        s_.failing_record = last_step_record_;
        s_.failing_step = last_step_number_;
        s_.failing_item = last_step_item_;
        s_.failing_text = *last_step_;
        s_.actual_record = last_was_debug_ ? record.number - 1 : 0;
        s_.actual_item = last_was_debug_ ? last_debug_item_ : no_item;
        s_.actual_text = *last_debug_;
        // The dumps belong to the failing check when only they and the
        // actual call came after its step.
        s_.dump_count = 0;
        if (last_was_debug_ && other_debug_ == 1 && dump_count_ <= max_dumps) {
            for (size_t i = 0; i < dump_count_; ++i) s_.dumps[i] = dumps_[i];
            s_.dump_count = dump_count_;
        }
    } else if (record.is_debug) {
        std::swap(record_, last_debug_);
        last_debug_item_ = item;
        if (record.hex_dump) note_hex_line(item);
        else other_debug_++;
    } else {
        last_step_record_ = record.number;
        last_step_number_ = record.step_number;
        last_step_item_ = item;
        std::swap(record_, last_step_);
        last_step_assert_ = record.is("chk", "test_watch", "ASSERT");
        dump_count_ = 0;
        other_debug_ = 0;
        line_item_ = no_item;
    }
    last_was_debug_ = record.is_debug;
}

// A line goes on the dump before it when it follows that dump's last line
// directly, 16 bytes after it.
void log_survey::note_hex_line(uint64_t item) {
    uint64_t address;
    unsigned bytes;
    if (!read_hex_line(last_debug_->text(), last_debug_->length(), address, bytes)) return;
    const bool goes_on = line_item_ != no_item && line_item_ + 1 == item && line_bytes_ == 16 &&
                         address == line_address_ + 16 && dump_count_ > 0;
    if (goes_on) {
        if (dump_count_ <= kept_dumps) dumps_[dump_count_ - 1].last_item = item;
    } else {
        if (dump_count_ < kept_dumps) dumps_[dump_count_] = hex_dump_span{item, item, ""};
        dump_count_++;
    }
    line_item_ = item;
    line_address_ = address;
    line_bytes_ = bytes;
}

void log_survey::object_listed(const listed_object& object) {
    if (!object.name.present() || !object.name.is("test-engine")) s_.objects++;
    if (!object.name.present() || object.name.empty()) return;  // no step can name it
    for (size_t i = 0; i < listed_count_; ++i) {
        if (listed_[i].name.equals(object.name.c_str())) return;  // a later object of the same name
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

void log_survey::note_name(const kept_text<name_size>& name) {
    if (name.empty()) return;
    // Steps name the same objects again and again: the last one found first.
    if (last_found_ < candidate_count_ && candidates_[last_found_].is(name)) return;
    for (size_t i = 0; i < candidate_count_; ++i) {
        if (candidates_[i].is(name)) {
            last_found_ = i;
            return;
        }
    }
    if (candidate_count_ == max_candidates) {
        overflow_ = true;
        candidates_full_ = true;
        return;
    }
    candidates_[candidate_count_++] = name;
}

bool log_survey::named_by_steps(const char* name) const {
    if (candidates_full_) return true;
    for (size_t i = 0; i < candidate_count_; ++i) {
        if (candidates_[i].equals(name)) return true;
    }
    return false;
}

// Two dumps: their order says which is which. One: the failure message says
// which side had no bytes to dump.
void log_survey::label_dumps(const char* failure, size_t failure_length) {
    const bool data_child = s_.actual_text.contains("<data/>");
    if (s_.dump_count == 2) {
        s_.dumps[0].label = data_child ? "expected" : "actual";
        s_.dumps[1].label = data_child ? "actual" : "expected";
    } else if (s_.dump_count == 1) {
        const char* label = "expected or actual: the other has no bytes";
        if (failure && has(failure, failure_length, "(the step states none)")) label = "actual";
        else if (failure && has(failure, failure_length, ": expected 0 bytes,")) label = "actual";
        else if (failure && has(failure, failure_length, ", actual 0 bytes")) label = "expected";
        s_.dumps[0].label = label;
    }
}

void log_survey::finish(const char* failure, size_t failure_length) {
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
        s_.failing_item = s_.error_item = s_.actual_item = no_item;
        s_.dump_count = 0;
        s_.cause.clear();
    }
    label_dumps(failure, failure_length);
    s_.steps = s_.records - s_.debug_records - (s_.error_record ? 1 : 0);
    s_.expected_assertion = s_.error_record == 0 && last_step_assert_ && s_.complete;
}
