// Fuzz target: the HTML report over arbitrary logs.
//
// write_html_report accepts any log (truncated, not well-formed, records of
// any length, binary bytes) and anything that a run adds beside it
// (run_output). An input is a log, and after the first "\n--run--\n" what the
// run adds: a failure message, then (after the next one) the bytes printed on
// standard output, then (after the next one) their pieces, four bytes each
// (the record it followed and its length, both 16 bits, low byte first; the
// bytes left over say how much more was printed than kept). The log is
// written as a file in a work folder of this process and turned into a
// report; the report must be written, and none of the markup of the log or
// of what the run adds may reach it unescaped: the page's only scripts are
// its own, the rows' data (base64 and kind letters), the viewer's meta data
// (JSON with no '<' in it) and the viewer itself, as the build made it. The
// page is written twice, with the records that are in the engine's writer's
// form read directly and with every byte through the scanner, and the two
// must be the same.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "report/report.h"
#include "report/report_script.h"

namespace {

std::string folder;
std::string log_path;
std::string html_path;

void remove_work_folder() {
    unlink(log_path.c_str());
    unlink(html_path.c_str());
    rmdir(folder.c_str());
}

[[noreturn]] void report_broken(const char* what) {
    std::fprintf(stderr, "html report: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char name[] = "/tmp/moduletest-fuzz-html-XXXXXX";
    if (!mkdtemp(name)) {
        std::perror("work folder");
        std::abort();
    }
    folder = name;
    log_path = folder + "/out.xml";
    html_path = folder + "/report.html";
    std::atexit(remove_work_folder);
    return 0;
}

// The part of [from, end) before the next separator; `from` moves past it.
std::string take_part(const char*& from, const char* end) {
    static const char separator[] = "\n--run--\n";
    const size_t n = sizeof separator - 1;
    const char* at = from;
    while (at + n <= end && std::memcmp(at, separator, n) != 0) ++at;
    if (at + n > end) at = end;
    std::string part(from, at);
    from = at == end ? end : at + n;
    return part;
}

// Each script element of the page, in order: the data chunks (each a data
// element and a kinds element), the meta data, the viewer.
void check_scripts(const char* page) {
    static const char data_start[] = "<script type=\"text/x-mt\" data-s=\"";
    static const char kinds_start[] = "<script type=\"text/x-mt-k\">";
    static const char meta_start[] = "<script type=\"application/json\" id=\"mt-meta\">";
    static const char viewer_start[] = "<script>\n";
    enum { chunks, meta, viewer, after } expected = chunks;
    for (const char* p = page; (p = strcasestr(p, "<script"));) {
        const char* end = strcasestr(p, "</script>");
        if (!end) report_broken("a script element that does not end");
        if (std::strncmp(p, data_start, sizeof data_start - 1) == 0 && expected == chunks) {
            const char* q = p + sizeof data_start - 1;
            while (*q >= '0' && *q <= '9') ++q;
            if (q[0] != '"' || q[1] != '>') report_broken("a data chunk's head");
            for (q += 2; q < end; ++q)
                if (!std::isalnum(static_cast<unsigned char>(*q)) && *q != '+' && *q != '/' && *q != '=')
                    report_broken("a data chunk that is not base64");
            p = end + 9;
            if (std::strncmp(p, kinds_start, sizeof kinds_start - 1) != 0) report_broken("a data chunk without its kinds");
            end = std::strstr(p, "</script>");
            for (q = p + sizeof kinds_start - 1; q < end; ++q)
                if (!std::strchr("ecioEdhpqz", *q) || *q == 0) report_broken("a kind that is none");
        } else if (std::strncmp(p, meta_start, sizeof meta_start - 1) == 0 && expected <= meta) {
            if (std::memchr(p + sizeof meta_start - 1, '<', static_cast<size_t>(end - p) - (sizeof meta_start - 1)))
                report_broken("a '<' in the meta data");
            expected = viewer;
        } else if (std::strncmp(p, viewer_start, sizeof viewer_start - 1) == 0 && expected == viewer) {
            const size_t length = std::strlen(report_script);
            if (static_cast<size_t>(end - p) != sizeof viewer_start - 1 + length ||
                std::memcmp(p + sizeof viewer_start - 1, report_script, length) != 0)
                report_broken("a viewer that is not the report's own");
            expected = after;
        } else {
            report_broken("the report holds a script of the log's");
        }
        p = end + 9;
    }
    if (expected != after) report_broken("the report lacks its meta data or its viewer");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* from = reinterpret_cast<const char*>(data);
    const char* end = from + size;
    const std::string log_bytes = take_part(from, end);
    const bool with_run = log_bytes.size() < size;  // a separator came
    const std::string failure = take_part(from, end);
    const std::string printed = take_part(from, end);
    const std::string piece_bytes(from, end);
    std::vector<printed_piece> pieces;
    for (size_t i = 0; i + 4 <= piece_bytes.size(); i += 4) {
        const unsigned char* b = reinterpret_cast<const unsigned char*>(piece_bytes.data() + i);
        pieces.push_back({static_cast<unsigned long>(b[0] | b[1] << 8), static_cast<size_t>(b[2] | b[3] << 8)});
    }
    run_output run;
    run.failure = failure.data();
    run.failure_length = failure.size();
    run.printed = printed.data();
    run.printed_length = printed.size();
    run.pieces = pieces.data();
    run.piece_count = pieces.size();
    run.printed_left_out = (piece_bytes.size() % 4) * 1000;

    FILE* log = std::fopen(log_path.c_str(), "wb");
    if (!log || std::fwrite(log_bytes.data(), 1, log_bytes.size(), log) != log_bytes.size() || std::fclose(log) != 0)
        report_broken("cannot write the log");
    // The page, with the records of the writer's form read directly, and
    // every byte through the scanner: the same page.
    std::vector<char> pages[2];
    for (int direct = 0; direct < 2; ++direct) {
        report_options options;
        options.direct = direct == 1;
        if (!write_html_report(log_path.c_str(), html_path.c_str(), with_run ? &run : nullptr, options))
            report_broken("no report for a readable log");
        FILE* html = std::fopen(html_path.c_str(), "rb");
        if (!html) report_broken("the report is missing");
        char chunk[65536];
        for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, html)) > 0;) pages[direct].insert(pages[direct].end(), chunk, chunk + n);
        std::fclose(html);
    }
    if (pages[0] != pages[1]) report_broken("records read directly give another page than the scanner's");
    pages[1].push_back(0);
    check_scripts(pages[1].data());
    return 0;
}
