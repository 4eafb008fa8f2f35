// report_summary: what the survey of a log learns for the page (log_survey
// fills it in while the page writer writes the rows, and the writer reads it
// after the last record): the verdict and the counts, the error record and
// the step it failed at with the hex dumps between, and the lanes of the
// sequence diagram. The objects list and the error record come at the end of
// the log; the page's summary and the lanes that its viewer draws come after
// the rows' data. Everything in it has a fixed size.
#pragma once

#include <cstddef>
#include <cstring>

#include <cstdint>

#include "report/byte_sink.h"
#include "report/kept_text.h"
#include "report/log_scanner.h"
#include "report/record_reader.h"

constexpr size_t max_lanes = 64;      // lanes of their own; further objects share one more
constexpr size_t excerpt_size = 4096;  // bytes kept of the failing step and the last debug record
constexpr char neutral_colour[] = "dddddd";

struct lane {
    kept_text<name_size> name;
    kept_text<7> colour;  // six hexadecimal digits
    bool used = true;     // a step names it; a lane no step uses is drawn narrow
};

// A record's text, kept up to excerpt_size bytes.
class excerpt final : public byte_sink {
public:
    excerpt() = default;
    excerpt(const excerpt&) = delete;
    // Copies only the bytes in use: one is taken at the end of every record.
    excerpt& operator=(const excerpt& other) {
        std::memcpy(text_, other.text_, other.length_);
        length_ = other.length_;
        cut_ = other.cut_;
        breaks_off = other.breaks_off;
        return *this;
    }

    void clear() {
        length_ = 0;
        cut_ = false;
        breaks_off = false;
    }
    // Takes what fits; after that, nothing more.
    void put(const char* bytes, size_t n) override {
        if (cut_) return;
        size_t k = n < excerpt_size - length_ ? n : excerpt_size - length_;
        std::memcpy(text_ + length_, bytes, k);
        length_ += k;
        cut_ = k < n;
    }
    using byte_sink::put;

    const char* text() const { return text_; }
    size_t length() const { return length_; }
    bool cut() const { return cut_; }
    bool contains(const char* what) const {
        size_t n = std::strlen(what);
        for (size_t i = 0; i + n <= length_; ++i)
            if (std::memcmp(text_ + i, what, n) == 0) return true;
        return false;
    }

    bool breaks_off = false;  // the record broke off (the log ended in it)

private:
    char text_[excerpt_size];
    size_t length_ = 0;
    bool cut_ = false;
};

// A hex dump of the failing check: consecutive lines of test_hexdump, as items.
struct hex_dump_span {
    uint64_t first_item = 0;
    uint64_t last_item = 0;
    const char* label = "";  // "expected", "actual", or what can be said of it
};
constexpr size_t max_dumps = 2;  // a check dumps its two byte strings at most
constexpr uint64_t no_item = ~uint64_t(0);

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
    excerpt failing_text;
    excerpt actual_text;
    // The same records as items of the page, and the hex dumps between the
    // failing step and the actual call.
    uint64_t failing_item = no_item;
    uint64_t error_item = no_item;
    uint64_t actual_item = no_item;
    hex_dump_span dumps[max_dumps];
    size_t dump_count = 0;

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
            if (!(shared_lane && i + 1 == lane_count) && lanes[i].name.equals(name)) return static_cast<int>(i);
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
