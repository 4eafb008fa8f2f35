// The HTML report: the same view of a run that test.xsl gives a browser, as one
// self-contained HTML file (inline CSS, no script, nothing fetched), for
// browsers that no longer apply XSLT and for pages of CI artefacts.
//
// The report is written from a finished result log: the engine calls it from
// finish, after the log's last byte, however the run ended. The log is read
// twice as a stream, once to learn the summary and the lanes (the objects
// list comes at its end) and once to write the rows, so memory stays fixed
// however long the log is. Any log is accepted: a truncated one, one that is
// not well-formed, records of any length, binary bytes; everything is
// escaped for HTML.
#pragma once

// Reads the log at `log_path` and writes the report to `html_path`. Returns
// false when the log cannot be read, when both name the same file (the log is
// left alone), or when the report cannot be written whole. Call it after the
// log has been flushed (finish does that).
bool write_html_report(const char* log_path, const char* html_path);
