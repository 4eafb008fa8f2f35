// page_writer: see page_writer.h. The page's wording and layout follow
// test.xsl, which renders the same report from the log in a browser, and both
// take their style sheet from report.css (report_style.h).
#include "report/page_writer.h"

#include <cstring>

#include "report/html_text.h"
#include "report/report_style.h"

page_writer::page_writer(const report_summary& summary, const run_output* run, std::FILE* page)
    : s_(summary), run_(run), page_(page) {}

// ---------------------------------------------------------------------------
// Head and tail

// A failure message of the run counts even when the log's error record did
// not come through: the run failed, whatever the log looks like.
bool page_writer::failed() const { return s_.error_record || (run_ && run_->failure_length > 0); }

// A run that ran no script or no step passed nothing.
bool page_writer::ran_nothing() const { return run_ && run_->counted && (run_->scripts == 0 || run_->steps == 0); }

const char* page_writer::state() const {
    return failed() ? "failed" : s_.complete && !ran_nothing() ? "passed" : "incomplete";
}

void page_writer::write_head() {
    put("<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n<title>moduletest report: ");
    put(state());
    put("</title>\n<style>\n");
    put(report_style);
    put("</style></head>\n<body>\n");
    write_summary();
    put("<p class=\"legend\">Each column is a lane: the module under test at the left, then the objects of the run. "
        "exe (solid box): an object acts on the module (arrow towards the module); chk (dashed box): the module calls an "
        "object, as the script expects (arrow towards the object). The record column shows each record as the log has it. "
        "The lanes of objects that no step names are narrow; a name or a box cut short shows whole under the pointer.</p>\n");
    put("<input type=\"checkbox\" id=\"show-rec\" checked><label for=\"show-rec\">record column</label>\n"
        "<input type=\"checkbox\" id=\"show-dbg\" checked><label for=\"show-dbg\">debug records</label>\n"
        "<input type=\"checkbox\" id=\"show-hex\" checked><label for=\"show-hex\">hex dumps</label>\n");
    if (has_printed())
        put("<input type=\"checkbox\" id=\"show-out\" checked><label for=\"show-out\">standard output</label>\n");
    write_table_head();
}

// The verdict, the cause with links to the error record and the failing
// step, the two excerpts, the counts.
void page_writer::write_summary() {
    put("<header class=\"summary ");
    put(state());
    put("\">\n<h1>moduletest report <span class=\"verdict\">");
    put(failed() ? "FAILED" : !s_.complete ? "INCOMPLETE" : ran_nothing() ? "NOTHING RAN" : "PASSED");
    put("</span></h1>\n");
    if (!s_.error_record && failed()) {
        put("<p class=\"cause\">The run failed without writing an error record.</p>\n");
        write_failure_message();
    } else if (s_.error_record) {
        put("<p class=\"cause\">The run failed: <b>");
        put_text(s_.cause.present() ? s_.cause.c_str() : "(no cause given)");
        put("</b> in script <code>");
        put_text(s_.file.c_str());
        put("</code> &#8212; <a href=\"#error\">error record</a>");
        if (s_.failing_record) {
            put(", <a href=\"#failing-step\">failing step ");
            put_number(s_.failing_step);
            put("</a>");
        }
        put(".</p>\n");
        if (s_.failing_record) write_excerpt("Failing step", s_.failing_html);
        // The failure message shows the real call, and the bytes behind its
        // <data/>, in place of the last debug record.
        if (run_ && run_->failure_length > 0) write_failure_message();
        else if (s_.actual_record) write_excerpt("Last debug record", s_.actual_html);
    }
    if (!s_.complete) {
        put("<p class=\"cause\">The log ends without its trailer: the run did not finish (it was cut off, or it is still running).</p>\n");
    } else if (ran_nothing() && !failed()) {
        put(run_->scripts == 0 ? "<p class=\"cause\">No script ran.</p>\n"
                               : "<p class=\"cause\">No step ran: the scripts hold none.</p>\n");
    } else if (!failed()) {
        put(s_.expected_assertion ? "<p class=\"cause\">The run ended at an expected assertion" : "<p class=\"cause\">All steps ran");
        if (run_ && run_->counted) write_what_ran();
        put(".</p>\n");
    }
    // Warnings, which a run that passed shows nowhere else.
    if (run_ && run_->warnings_length > 0)
        write_standard_error("warnings", "Warnings on standard error", run_->warnings, run_->warnings_length);
    put("<p class=\"counts\"><span id=\"step-count\">");
    put_number(s_.steps);
    put("</span> steps, <span id=\"debug-count\">");
    put_number(s_.debug_records);
    put("</span> debug records, <span id=\"object-count\">");
    put_number(s_.objects);
    put("</span> objects in the objects list");
    if (s_.unlisted) {
        put(" and ");
        put_number(s_.unlisted);
        put(" more named only by steps");
    }
    put(".</p>\n</header>\n");
}

// ": 2 scripts, 40 steps, 25 checks".
void page_writer::write_what_ran() {
    const struct {
        unsigned long n;
        const char* one;
        const char* many;
    } counts[] = {{run_->scripts, " script", " scripts"}, {run_->steps, " step", " steps"},
                  {run_->checks, " check", " checks"}};
    put(": ");
    for (size_t i = 0; i < 3; ++i) {
        if (i > 0) put(", ");
        put_number(counts[i].n);
        put(counts[i].n == 1 ? counts[i].one : counts[i].many);
    }
}

void page_writer::write_excerpt(const char* title, const excerpt& html) {
    put("<div class=\"excerpt\"><b>");
    put(title);
    put("</b><code>");
    page_.put(html.html(), html.length());
    if (html.cut()) put("&#8230;");
    put("</code></div>\n");
}

// What standard error showed, line for line: the place, the step, the real
// call, the bytes that differ. Monospace and never wrapped, so that the
// carets stay under what they mark.
void page_writer::write_failure_message() {
    write_standard_error("failure", "Standard error", run_->failure, run_->failure_length);
}

void page_writer::write_standard_error(const char* kind, const char* title, const char* bytes, size_t n) {
    put("<div class=\"excerpt ");
    put(kind);
    put("\"><b>");
    put(title);
    put("</b><code>");
    html_text text;
    if (n > 0 && bytes[n - 1] == '\n') --n;
    text.put(page_, bytes, n);
    text.end(page_);
    put("</code></div>\n");
}

// The table's head: the lanes, each name in a box of the lane's width (cut
// short there, whole in its title). The numbers of wide and narrow lanes let
// the style sheet give the record column what the lanes leave of the window.
void page_writer::write_table_head() {
    put("<table class=\"seq\" style=\"--lanes:");
    put_number(s_.used_lanes());
    put(";--idle:");
    put_number(s_.idle_lanes());
    put("\">\n<thead><tr><th class=\"n\">#</th><th class=\"r\">record</th><th class=\"lane m\">module under test</th>");
    for (size_t i = 0; i < s_.lane_count; ++i) {
        put(s_.lanes[i].used ? "<th class=\"lane\" style=\"background:#" : "<th class=\"lane idle\" style=\"background:#");
        put(s_.lanes[i].colour.c_str());
        put("\" title=\"");
        put_text(s_.lanes[i].name.c_str());
        put("\"><div>");
        put_text(s_.lanes[i].name.c_str());
        put("</div></th>");
    }
    put("</tr></thead>\n<tbody>\n");
    write_printed(0);
}

void page_writer::write_tail() {
    write_printed(static_cast<unsigned long>(-1));
    if (run_ && run_->printed_left_out > 0) {
        put("<tr class=\"out\"><td class=\"n\"></td><td class=\"r\"><div>");
        put_number(static_cast<unsigned long>(run_->printed_left_out));
        put(" more bytes of standard output are not in the report</div></td><td class=\"l m\"></td>");
        lifelines(0, s_.lane_count);
        put("</tr>\n");
    }
    if (!s_.complete) {
        put("<tr class=\"end\"><td class=\"n\"></td><td colspan=\"");
        put_number(s_.lane_count + 2);
        put("\">The log ends here.</td></tr>\n");
    }
    put("</tbody></table>\n</body></html>\n");
}

// ---------------------------------------------------------------------------
// Rows

void page_writer::record_head(const log_record& record) {
    if (record.is_debug) {
        write_debug_head(record);
    } else {
        write_step_head(record);
    }
}

void page_writer::record_end(const log_record& record, end_kind) {
    put("</div></td>");
    if (record.is_debug) {
        put("<td class=\"l m\"></td>");
        lifelines(0, s_.lane_count);
    } else {
        write_step_cells(record);
    }
    put("</tr>\n");
    write_printed(record.number);
}

// One row for the standard output printed since the last row of it, up to
// the end of record `up_to_record`: the text in the record column, its mark
// in the module's lane.
void page_writer::write_printed(unsigned long up_to_record) {
    if (!has_printed()) return;
    size_t end = next_piece_;
    while (end < run_->piece_count && run_->pieces[end].after_record <= up_to_record) ++end;
    if (end == next_piece_) return;
    size_t from = printed_offset_ < run_->printed_length ? printed_offset_ : run_->printed_length;
    size_t to = from;
    for (; next_piece_ < end; ++next_piece_) {
        size_t n = run_->pieces[next_piece_].length;
        to = n < run_->printed_length - to ? to + n : run_->printed_length;
    }
    printed_offset_ = to;
    if (to > from && run_->printed[to - 1] == '\n') --to;  // the row ends the last line
    put("<tr class=\"out\"><td class=\"n\"></td><td class=\"r\"><div>");
    html_text text;
    text.put(page_, run_->printed + from, to - from);
    text.end(page_);
    put("</div></td><td class=\"l m\"><span class=\"print\" title=\"printed on standard output\">stdout</span></td>");
    lifelines(0, s_.lane_count);
    put("</tr>\n");
}

void page_writer::lifelines(size_t from, size_t to) {
    for (size_t i = from; i < to; ++i) put("<td class=\"l\"></td>");
}

void page_writer::write_debug_head(const log_record& record) {
    bool actual = record.number == s_.actual_record;
    put("<tr class=\"dbg");
    if (record.hex_dump) put(" hex");
    if (actual) put(" actual\" id=\"actual");
    put("\"><td class=\"n\"></td><td class=\"r\"><div>");
}

const char* page_writer::step_kind(const log_record& record) const {
    if (record.number == s_.error_record) return "error";
    if (record.tag.is("exe")) return "exe";
    if (record.tag.is("chk")) return "chk";
    if (record.tag.is("inc")) return "inc";
    return "other";
}

// The row's start: its number, then the record column, which follows.
void page_writer::write_step_head(const log_record& record) {
    bool error = record.number == s_.error_record;
    bool failing = record.number == s_.failing_record;
    put("<tr class=\"step ");
    put(step_kind(record));
    if (failing) put(" failing");
    put("\" id=\"");
    if (error) {
        put("error");
    } else if (failing) {
        put("failing-step");
    } else {
        put("s");
        put_number(record.step_number);
    }
    put("\"><td class=\"n\">");
    if (error) {
        put("&#10006;");
    } else {
        if (failing) put("&#10006; ");
        put_number(record.step_number);
    }
    put("</td><td class=\"r\"><div>");
}

// The row's end, after the record column: the module's lane and the
// objects' lanes, the step's box in its object's lane. exe and chk steps
// draw an arrow between the module and the object.
void page_writer::write_step_cells(const log_record& record) {
    const char* kind = step_kind(record);
    bool error = std::strcmp(kind, "error") == 0;
    int target = s_.lane_of(record.obj.c_str());
    bool exe = std::strcmp(kind, "exe") == 0;
    bool arrow = target >= 0 && (exe || std::strcmp(kind, "chk") == 0);
    const char* label = error                             ? s_.cause.c_str()
                        : std::strcmp(kind, "inc") == 0   ? record.file.c_str()
                        : std::strcmp(kind, "other") == 0 ? record.tag.c_str()
                                                          : record.op.c_str();
    const char* colour = target >= 0 ? s_.lanes[target].colour.c_str() : neutral_colour;
    if (target < 0) {
        put("<td class=\"l m\">");
        write_box(kind, colour, label, nullptr);
        put("</td>");
        lifelines(0, s_.lane_count);
    } else if (!arrow) {
        put("<td class=\"l m\"></td>");
        lifelines(0, static_cast<size_t>(target));
        put("<td class=\"l\">");
        write_box(kind, colour, label, nullptr);
        put("</td>");
        lifelines(static_cast<size_t>(target) + 1, s_.lane_count);
    } else {
        put(exe ? "<td class=\"l m a0\"><span class=\"ah\">&#9664;</span></td>" : "<td class=\"l m a0\"></td>");
        for (int i = 0; i < target; ++i) put("<td class=\"l a\"></td>");
        put("<td class=\"l a1\">");
        write_box(kind, colour, label, exe ? nullptr : "<span class=\"ah\">&#9654;</span>");
        put("</td>");
        lifelines(static_cast<size_t>(target) + 1, s_.lane_count);
    }
}

void page_writer::write_box(const char* kind, const char* colour, const char* label, const char* arrow_head) {
    if (arrow_head) put(arrow_head);
    put("<span class=\"box ");
    put(kind);
    put("\" style=\"background:#");
    put(colour);
    put("\" title=\"");
    put(kind);
    put(" ");
    put_text(label);
    put("\"><i>");
    put(kind);
    put("</i>");
    put_text(label);
    put("</span>");
}

// ---------------------------------------------------------------------------
// Texts of the page's own

void page_writer::put_text(const char* text) { html_text::put_whole(page_, text); }

void page_writer::put_number(unsigned long n) {
    char digits[24];  // the 20 digits of the largest unsigned long, and room to spare
    size_t length = 0;
    do {
        digits[sizeof digits - 1 - length++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n > 0);
    page_.put(digits + sizeof digits - length, length);
}
