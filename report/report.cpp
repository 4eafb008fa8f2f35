// report: the result log as one self-contained HTML page, in two passes.
//
// The pieces, each in its own file: byte_reader and log_scanner read the log
// as forgiving, streaming XML; record_reader turns that into records, the
// objects list and the trailer, and writes each record as HTML; log_survey
// (first pass) learns the report_summary from them; page_writer (second
// pass) writes the page from the summary and the records. html_text escapes
// every byte of the log for HTML. Memory is fixed: the reader's lookahead,
// the open elements' names, the lanes and a few bounded excerpts.
#include "report/report.h"

#include <cstdio>
#include <memory>

#include <sys/stat.h>

#include "report/log_survey.h"
#include "report/page_writer.h"
#include "report/record_reader.h"
#include "report/report_summary.h"

namespace {

// The page would overwrite the log it is written from.
bool same_file(const char* a, const char* b) {
    struct stat sa, sb;
    return stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// The first pass: false when the log cannot be read.
bool survey_log(const char* log_path, report_summary& summary) {
    std::unique_ptr<log_survey> survey(new log_survey(summary));
    std::unique_ptr<record_reader> reader(new record_reader(*survey, survey->record_html()));
    if (!reader->read(log_path)) return false;
    survey->finish();
    return true;
}

}  // namespace

bool write_html_report(const char* log_path, const char* html_path, const run_output* run) {
    if (!log_path || !html_path || same_file(log_path, html_path)) return false;
    std::unique_ptr<report_summary> summary(new report_summary());
    if (!survey_log(log_path, *summary)) return false;
    std::FILE* html = std::fopen(html_path, "wb");
    if (!html) return false;
    bool ok;
    {
        page_writer writer(*summary, run, html);
        writer.write_head();
        std::unique_ptr<record_reader> reader(new record_reader(writer, writer.record_html()));
        ok = reader->read(log_path);
        writer.write_tail();
    }
    if (std::fflush(html) != 0 || std::ferror(html)) ok = false;
    if (std::fclose(html) != 0) ok = false;
    return ok;
}
