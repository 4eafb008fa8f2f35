// Fuzz target: the HTML report over arbitrary logs.
//
// write_html_report accepts any log (truncated, not well-formed, records of
// any length, binary bytes). Each input is written as a log file in a work
// folder of this process and turned into a report; the report must be
// written, and none of the log's markup may reach it unescaped: every '<' of
// the report begins a tag of the report's own, never a script.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "report/report.h"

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

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FILE* log = std::fopen(log_path.c_str(), "wb");
    if (!log || std::fwrite(data, 1, size, log) != size || std::fclose(log) != 0) report_broken("cannot write the log");
    if (!write_html_report(log_path.c_str(), html_path.c_str())) report_broken("no report for a readable log");

    FILE* html = std::fopen(html_path.c_str(), "rb");
    if (!html) report_broken("the report is missing");
    std::vector<char> page;
    char chunk[65536];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, html)) > 0;) page.insert(page.end(), chunk, chunk + n);
    std::fclose(html);
    page.push_back(0);
    for (const char* p = page.data(); (p = std::strstr(p, "<")); ++p) {
        if (strncasecmp(p, "<script", 7) == 0) report_broken("the report holds a script");
    }
    return 0;
}
