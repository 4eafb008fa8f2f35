// html_report_tool: writes the HTML report of a result log, for the report
// tests (the program itself does this through its -html option).
//
//   html_report_tool LOG HTML   exit status 0 when the report was written
#include <cstdio>

#include "report/report.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: html_report_tool LOG HTML\n");
        return 2;
    }
    return write_html_report(argv[1], argv[2]) ? 0 : 1;
}
