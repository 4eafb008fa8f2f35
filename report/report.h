// The HTML report: the view of a run that test.xsl gives a browser, as one
// self-contained HTML file (inline CSS and script, nothing fetched), for
// browsers that no longer apply XSLT and for pages of CI artefacts, at any
// size of the log.
//
// The report is written from a finished result log: the engine calls it from
// finish, after the log's last byte, however the run ended. The log is read
// once as a stream, so memory stays fixed however long the log is. The page
// carries the summary as HTML and the rows compressed, in chunks, with a
// viewer that draws only the rows on screen, folds long runs of steps that
// passed, opens at the failing step and finds text in any record: a page of
// a million steps opens as fast as one of a thousand. Any log is accepted:
// a truncated one, one that is not well-formed, records of any length,
// binary bytes; every byte shows as text.
//
// What the log does not hold, the run that wrote it may add (run_output): the
// failure message and the warnings that standard error showed, which the
// summary shows, and
// what went to standard output, which the table shows beside the record after
// which it was printed. The report takes these as plain bytes; it knows
// nothing of the engine.
#pragma once

#include <cstddef>

// A piece of standard output: `length` bytes, the next ones of
// run_output::printed, printed after the first `after_record` records of the
// log's steps element had been written (0: before the first).
struct printed_piece {
    unsigned long after_record;
    size_t length;
};

struct run_output {
    // The failure message as standard error showed it (lines, each ending
    // with a line feed), or none.
    const char* failure = nullptr;
    size_t failure_length = 0;
    // The warnings that standard error showed before (lines, each ending
    // with a line feed), or none.
    const char* warnings = nullptr;
    size_t warnings_length = 0;
    // Everything printed, in order, and its pieces in order. Pieces reaching
    // past printed_length are cut there; a piece whose record comes before
    // one already written shows at the next record.
    const char* printed = nullptr;
    size_t printed_length = 0;
    const printed_piece* pieces = nullptr;
    size_t piece_count = 0;
    // Bytes printed after what the run keeps for the report was full.
    unsigned long long printed_left_out = 0;
    // What ran, when the run counted it: the scripts of the command line
    // reached, the steps and the chk steps among them. A run that ran no
    // script or no step is never shown as passed.
    bool counted = false;
    unsigned long scripts = 0;
    unsigned long steps = 0;
    unsigned long checks = 0;
};

struct report_options {
    // Compress the rows' data (where the build has zlib); false stores it
    // as it is, in the same format.
    bool compress = true;
    // Read the records that are in the engine's writer's form straight from
    // the reader's window (the page is the same either way; the tests
    // compare the two).
    bool direct = true;
};

// Reads the log at `log_path` and writes the report to `html_path`, with what
// `run` adds, if anything. Returns false when the log cannot be read, when
// both name the same file (the log is left alone), or when the report cannot
// be written whole. Call it after the log has been flushed (finish does that).
bool write_html_report(const char* log_path, const char* html_path, const run_output* run = nullptr);
bool write_html_report(const char* log_path, const char* html_path, const run_output* run,
                       const report_options& options);
