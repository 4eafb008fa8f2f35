// bench_report_page: writes the -html report of a log, as the program does
// after a run with -html, for bench_report, which times it against the run.
//
//   bench_report_page LOG PAGE   exit status 0 when the page was written
#include <cstdio>

#include "report/report.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_report_page LOG PAGE\n");
        return 2;
    }
    return write_html_report(argv[1], argv[2]) ? 0 : 1;
}
