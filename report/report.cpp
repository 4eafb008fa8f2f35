// report: the result log as one self-contained HTML page, in one pass.
//
// The pieces, each in its own file: byte_reader and log_scanner read the log
// as forgiving, streaming XML; record_reader turns that into records, the
// objects list and the trailer, and writes each record's text as the log has
// it; page_writer hands the records to log_survey, which learns the
// report_summary, and to chunk_writer, which makes them the rows' data
// (compressed by deflate_stream, in base64_sink's form), and at the end puts
// the page together around that data; report.js, the page's viewer, draws
// the rows on screen. html_text shows every byte of the log as text. Memory
// is fixed: the reader's lookahead, the open elements' names, the lanes, a
// few bounded excerpts and the compressor's areas; the rows' data waits in a
// scratch file until the summary before it is written.
#include "report/report.h"

#include <cstdio>
#include <memory>

#include <sys/stat.h>

#include "report/page_writer.h"
#include "report/record_reader.h"
#include "report/report_summary.h"

namespace {

// The page would overwrite the log it is written from.
bool same_file(const char* a, const char* b) {
    struct stat sa, sb;
    return stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

struct closer {
    void operator()(std::FILE* f) const {
        if (f) std::fclose(f);
    }
};
using file_handle = std::unique_ptr<std::FILE, closer>;

}  // namespace

bool write_html_report(const char* log_path, const char* html_path, const run_output* run) {
    return write_html_report(log_path, html_path, run, report_options());
}

bool write_html_report(const char* log_path, const char* html_path, const run_output* run,
                       const report_options& options) {
    if (!log_path || !html_path || same_file(log_path, html_path)) return false;
    file_handle scratch(std::tmpfile());
    if (!scratch) return false;
    std::unique_ptr<report_summary> summary(new report_summary());
    std::unique_ptr<page_writer> writer(new page_writer(*summary, run, scratch.get(), options.compress));
    {
        std::unique_ptr<record_reader> reader(new record_reader(*writer, writer->record_text(), options.direct));
        if (!reader->read(log_path)) return false;
    }
    std::FILE* html = std::fopen(html_path, "wb");
    if (!html) return false;
    bool ok = writer->write_page(html);
    if (std::fflush(html) != 0 || std::ferror(html)) ok = false;
    if (std::fclose(html) != 0) ok = false;
    return ok;
}
