// html_report_tool: writes the HTML report of a result log, for the report
// tests (the program itself does this through its -html option).
//
//   html_report_tool [--stored] LOG HTML   exit status 0 when the report was written
//
// --stored writes the rows' data as DEFLATE's stored blocks, as a build
// without zlib does, so that the tests see the viewer read that form too.
#include <cstdio>
#include <cstring>

#include "report/report.h"

int main(int argc, char** argv) {
    report_options options;
    if (argc == 4 && std::strcmp(argv[1], "--stored") == 0) {
        options.compress = false;
        ++argv;
        --argc;
    }
    if (argc != 3) {
        std::fprintf(stderr, "usage: html_report_tool [--stored] LOG HTML\n");
        return 2;
    }
    return write_html_report(argv[1], argv[2], nullptr, options) ? 0 : 1;
}
