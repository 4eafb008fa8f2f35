// page_writer: the second pass over a log, which writes the page: the
// summary at the top from the report_summary, then one table row per record
// (the record reader writes the record's own column into the page), then the
// end.
//
// A row is the record's number, the record as the log has it, the module
// under test's lane and one lane per object; a step is a box in its object's
// lane, and exe and chk steps draw an arrow between the module and the
// object. Each part of the page is one function: what the page shows more
// (another column, another line of the summary) is added there, from the
// record or from what the summary carries. What the run adds beside its log
// (report.h's run_output: the failure message, standard output) comes in
// through the writer's second argument.
#pragma once

#include <cstddef>
#include <cstdio>

#include "report/html_sink.h"
#include "report/record_reader.h"
#include "report/report.h"
#include "report/report_summary.h"

class page_writer final : public record_listener {
public:
    // `run` may be null: a log alone.
    page_writer(const report_summary& summary, const run_output* run, std::FILE* page);

    // Where the reader writes each record's HTML: the page.
    html_sink& record_html() { return page_; }

    // The document's head with the style, the summary, the table's head.
    void write_head();
    // The end of the table and of the page.
    void write_tail();

    void record_head(const log_record& record) override;
    void record_end(const log_record& record, end_kind how) override;
    void object_listed(const listed_object&) override {}
    void log_complete() override {}

private:
    class file_sink final : public html_sink {
    public:
        explicit file_sink(std::FILE* file) : file_(file) {}
        void put(const char* bytes, size_t n) override { std::fwrite(bytes, 1, n, file_); }
        using html_sink::put;

    private:
        std::FILE* file_;
    };

    void write_summary();
    void write_what_ran();
    void write_excerpt(const char* title, const excerpt& html);
    void write_failure_message();
    // What standard error showed, line for line, in a block of class `kind`.
    void write_standard_error(const char* kind, const char* title, const char* bytes, size_t n);
    void write_printed(unsigned long up_to_record);
    void write_table_head();
    void write_debug_head(const log_record& record);
    void write_step_head(const log_record& record);
    void write_step_cells(const log_record& record);
    void write_box(const char* kind, const char* colour, const char* label, const char* arrow_head);
    const char* step_kind(const log_record& record) const;
    bool failed() const;
    bool ran_nothing() const;
    bool has_printed() const { return run_ && run_->piece_count > 0; }
    const char* state() const;
    void lifelines(size_t from, size_t to);

    void put(const char* literal) { page_.put(literal); }
    void put_text(const char* text);
    void put_number(unsigned long n);

    const report_summary& s_;
    const run_output* run_;
    file_sink page_;
    size_t next_piece_ = 0;     // the first piece of standard output not yet shown
    size_t printed_offset_ = 0;  // where its bytes begin
};
