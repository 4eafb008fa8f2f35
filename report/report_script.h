// report_script: the viewer of the HTML report, the text of report.js.
//
// The build makes its definition (report_script.cpp in the build folder)
// from report.js, the way it makes report_style from report.css.
#pragma once

extern const char report_script[];
