// report_style: the style sheet of the HTML report, the text of report.css.
//
// The build makes its definition (report_style.cpp in the build folder) from
// report.css, and makes test.xsl from test.xsl.in with the same text, so the
// -html report and test.xsl always share one style sheet.
#pragma once

extern const char report_style[];
