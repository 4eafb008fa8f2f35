// page_writer: the page, written in one pass over the log.
//
// As the record reader tells each record, the writer hands its text to the
// survey (log_survey, which learns the summary) and to the chunk writer,
// which turns the records, and the standard output printed after each, into
// the rows' data (chunk_writer.h) in a scratch file. After the last record
// the page is put together: the head, the summary (the verdict, the cause
// with the failing step as script:line, the excerpts, what standard error
// showed, the counts), the controls, the data from the scratch file, the
// meta data of the viewer (the lanes, the items that the summary names, the
// hex dumps' labels) and the viewer itself (report.js), which draws the rows
// that are on screen. Each part of the page is one function: what the page
// shows more is added there, from the record or from what the summary
// carries. What the run adds beside its log (report.h's run_output: the
// failure message, standard output) comes in through the second argument.
#pragma once

#include <cstddef>
#include <cstdio>

#include "report/byte_sink.h"
#include "report/chunk_writer.h"
#include "report/log_survey.h"
#include "report/record_reader.h"
#include "report/report.h"
#include "report/report_summary.h"

class page_writer final : public record_listener {
public:
    // `run` may be null: a log alone. The rows' data goes to `scratch` until
    // write_page() puts it into `page`.
    page_writer(report_summary& summary, const run_output* run, std::FILE* scratch, bool compress);

    // Where the reader writes each record's text.
    byte_sink& record_text() { return tee_; }

    void record_head(const log_record& record) override;
    void record_end(const log_record& record, end_kind how) override;
    void object_listed(const listed_object& object) override { survey_.object_listed(object); }
    void log_complete() override { survey_.log_complete(); }

    // After the last record: the page, whole. False when the scratch file
    // cannot be read back.
    bool write_page(std::FILE* page);

private:
    class file_sink final : public byte_sink {
    public:
        explicit file_sink(std::FILE* file) : file_(file) {}
        void put(const char* bytes, size_t n) override { std::fwrite(bytes, 1, n, file_); }
        using byte_sink::put;

    private:
        std::FILE* file_;
    };

    // The record's text goes to the survey's excerpt and into the rows' data.
    class record_tee final : public byte_sink {
    public:
        explicit record_tee(page_writer& w) : w_(w) {}
        void put(const char* bytes, size_t n) override;
        using byte_sink::put;

    private:
        page_writer& w_;
    };

    void write_printed(unsigned long up_to_record);
    static char kind_of(const log_record& record);
    static void label_of(const log_record& record, const char*& label, size_t& length);

    void write_head();
    void write_summary();
    void write_what_ran();
    void write_cause();
    void write_excerpt(const char* title, const excerpt& text);
    void write_failure_message();
    // What standard error showed, line for line, in a block of class `kind`.
    void write_standard_error(const char* kind, const char* title, const char* bytes, size_t n);
    void write_controls();
    bool copy_data();
    void write_meta();
    void write_tail();
    bool failed() const;
    bool ran_nothing() const;
    bool has_printed() const { return run_ && run_->piece_count > 0; }
    const char* state() const;
    // The place of the failure that standard error named first ("s.xml:40"),
    // when the run gave its failure message.
    bool failure_place(const char*& place, size_t& length) const;

    void put(const char* literal) { out_->put(literal); }
    void put_text(const char* text);
    void put_number(unsigned long long n);
    void put_json_text(const char* text);
    void put_json_item(uint64_t item);

    report_summary& s_;
    const run_output* run_;
    log_survey survey_;
    std::FILE* scratch_;
    file_sink scratch_sink_;
    chunk_writer chunks_;
    record_tee tee_{*this};
    byte_sink* out_ = nullptr;  // the page, while write_page writes it
    size_t next_piece_ = 0;     // the first piece of standard output not yet shown
    size_t printed_offset_ = 0;  // where its bytes begin
};
