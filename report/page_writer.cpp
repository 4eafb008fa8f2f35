// page_writer: see page_writer.h. The summary's wording follows test.xsl,
// which renders the same report from the log in a browser, and both take
// their style sheet from report.css (report_style.h); the rows' layout is
// the viewer's (report.js, report_script.h).
#include "report/page_writer.h"

#include <cstring>

#include "report/html_text.h"
#include "report/report_script.h"
#include "report/report_style.h"

page_writer::page_writer(report_summary& summary, const run_output* run, std::FILE* scratch, bool compress)
    : s_(summary), run_(run), survey_(summary), scratch_(scratch), scratch_sink_(scratch), chunks_(scratch_sink_, compress) {
    write_printed(0);
}

// ---------------------------------------------------------------------------
// Rows

void page_writer::record_tee::put(const char* bytes, size_t n) {
    w_.survey_.record_text().put(bytes, n);
    w_.chunks_.text(bytes, n);
}

void page_writer::record_head(const log_record& record) {
    survey_.record_head(record);
    chunks_.begin_item();
}

char page_writer::kind_of(const log_record& record) {
    if (record.tag.is("exe")) return 'e';
    if (record.is_debug) return record.hex_dump ? 'h' : 'd';
    if (record.tag.is("chk")) return 'c';
    if (record.tag.is("inc")) return 'i';
    return 'o';
}

// What a step's box says: its call, an inc step's script, another step's tag,
// the error record's cause.
void page_writer::label_of(const log_record& record, const char*& label, size_t& length) {
    label = "";
    length = 0;
    if (record.is_debug) return;
    if (record.tag.is("exe") || record.tag.is("chk")) {
        if (record.is_error_candidate()) {
            label = record.cause.present() ? record.cause.c_str() : "(no cause given)";
            length = std::strlen(label);
            return;
        }
        label = record.op.c_str();
        length = record.op.length();
    } else if (record.tag.is("inc")) {
        label = record.file.c_str();
        length = record.file.length();
    } else {
        label = record.tag.c_str();
        length = record.tag.length();
    }
}

void page_writer::record_end(const log_record& record, end_kind) {
    const uint64_t item = chunks_.items();
    const char* label;
    size_t label_length;
    label_of(record, label, label_length);
    chunks_.end_item(kind_of(record), record.obj.c_str(), record.is_debug ? 0 : record.obj.length(), label, label_length,
                     record.breaks_off ? "B" : "");
    survey_.record_end(record, item);
    write_printed(record.number);
}

// One row for the standard output printed since the last row of it, up to
// the end of record `up_to_record`.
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
    chunks_.begin_item();
    chunks_.text(run_->printed + from, to - from);
    chunks_.end_item('p');
}

// ---------------------------------------------------------------------------
// The page

bool page_writer::write_page(std::FILE* page) {
    write_printed(static_cast<unsigned long>(-1));
    if (run_ && run_->printed_left_out > 0) {
        char note[96];
        int n = std::snprintf(note, sizeof note, "%llu more bytes of standard output are not in the report",
                              run_->printed_left_out);
        chunks_.begin_item();
        chunks_.text(note, static_cast<size_t>(n));
        chunks_.end_item('q');
    }
    survey_.finish(run_ ? run_->failure : nullptr, run_ ? run_->failure_length : 0);
    if (!s_.complete) {
        chunks_.begin_item();
        chunks_.end_item('z');
    }
    chunks_.finish();

    file_sink sink(page);
    out_ = &sink;
    write_head();
    write_summary();
    write_controls();
    bool ok = copy_data();
    write_meta();
    write_tail();
    out_ = nullptr;
    return ok;
}

// A failure message of the run counts even when the log's error record did
// not come through: the run failed, whatever the log looks like.
bool page_writer::failed() const { return s_.error_record || (run_ && run_->failure_length > 0); }

// A run that ran no script or no step passed nothing.
bool page_writer::ran_nothing() const { return run_ && run_->counted && (run_->scripts == 0 || run_->steps == 0); }

const char* page_writer::state() const {
    return failed() ? "failed" : s_.complete && !ran_nothing() ? "passed" : "incomplete";
}

void page_writer::write_head() {
    put("<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>moduletest report: ");
    put(state());
    put("</title>\n<style>\n");
    put(report_style);
    put("</style></head>\n<body class=\"page\">\n");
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
        write_cause();
        if (s_.failing_record) write_excerpt("Failing step", s_.failing_text);
        // The failure message shows the real call, and the bytes behind its
        // <data/>, in place of the last debug record.
        if (run_ && run_->failure_length > 0) write_failure_message();
        else if (s_.actual_record) write_excerpt("Last debug record", s_.actual_text);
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

// "The run failed: CAUSE in script FILE -- error record, failing step
// PLACE (step N)." The place is the one standard error named, when the run
// gave its failure message; the log alone knows the step's number only.
void page_writer::write_cause() {
    put("<p class=\"cause\">The run failed: <b>");
    put_text(s_.cause.present() ? s_.cause.c_str() : "(no cause given)");
    put("</b> in script <code>");
    put_text(s_.file.c_str());
    put("</code> &#8212; <a href=\"#error\">error record</a>");
    if (s_.failing_record) {
        put(", <a href=\"#failing-step\">failing step ");
        const char* place;
        size_t length;
        if (failure_place(place, length)) {
            put("<code class=\"place\">");
            html_text::put_whole(*out_, place, length);
            put("</code> (step ");
            put_number(s_.failing_step);
            put(")");
        } else {
            put_number(s_.failing_step);
        }
        put("</a>");
    }
    put(".</p>\n");
}

// The failure message begins "PLACE: CAUSE": the place is what stands
// before ": CAUSE" on its first line, when it is a script and a line.
bool page_writer::failure_place(const char*& place, size_t& length) const {
    if (!run_ || run_->failure_length == 0 || !s_.cause.present()) return false;
    const char* text = run_->failure;
    const char* line_end = static_cast<const char*>(std::memchr(text, '\n', run_->failure_length));
    size_t line = line_end ? static_cast<size_t>(line_end - text) : run_->failure_length;
    const size_t cause = s_.cause.length();
    for (size_t at = 0; at + 2 + cause <= line; ++at) {
        if (text[at] != ':' || text[at + 1] != ' ' || std::memcmp(text + at + 2, s_.cause.c_str(), cause) != 0)
            continue;
        // "script:line" or "script:line:column": a colon, then digits.
        size_t colon = at;
        while (colon > 0 && text[colon - 1] != ':') --colon;
        if (colon == 0 || colon == at) return false;
        for (size_t i = colon; i < at; ++i)
            if (text[i] < '0' || text[i] > '9') return false;
        place = text;
        length = at;
        return true;
    }
    return false;
}

void page_writer::write_excerpt(const char* title, const excerpt& text) {
    put("<div class=\"excerpt\"><b>");
    put(title);
    put("</b><code>");
    html_text escaper;
    escaper.put(*out_, text.text(), text.length());
    escaper.end(*out_);
    if (text.cut()) put("&#8230;");
    if (text.breaks_off) put(" <span class=\"x\">[the record breaks off here]</span>");
    put("</code></div>\n");
}

// What standard error showed, line for line: the place, the step, the real
// call, the bytes that differ. Monospace; long lines wrap (on a narrow
// window too), short ones keep the carets under what they mark.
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
    text.put(*out_, bytes, n);
    text.end(*out_);
    put("</code></div>\n");
}

// The switches, the search, and the list that the viewer fills. The numbers
// of wide and narrow lanes let the style sheet size the record column.
void page_writer::write_controls() {
    put("<div class=\"controls\">\n"
        "<input type=\"checkbox\" id=\"show-rec\" checked><label for=\"show-rec\">record column</label>\n"
        "<input type=\"checkbox\" id=\"show-dbg\" checked><label for=\"show-dbg\">debug records</label>\n"
        "<input type=\"checkbox\" id=\"show-hex\" checked><label for=\"show-hex\">hex dumps</label>\n");
    if (has_printed())
        put("<input type=\"checkbox\" id=\"show-out\" checked><label for=\"show-out\">standard output</label>\n");
    put("<span class=\"find\"><input type=\"search\" id=\"find\" placeholder=\"find text in the records\" "
        "aria-label=\"find text in the records\"><button type=\"button\" id=\"find-next\">next</button>"
        "<button type=\"button\" id=\"find-previous\">previous</button><span id=\"find-state\"></span></span>\n"
        "<button type=\"button\" id=\"unfold\">unfold all</button>\n</div>\n");
    put("<p class=\"legend\">Each column is a lane: the module under test at the left, then the objects of the run. "
        "exe (solid box): an object acts on the module (arrow towards the module); chk (dashed box): the module calls an "
        "object, as the script expects (arrow towards the object). The record column shows each record as the log has it "
        "on one line: click a row to see it whole. Long runs of steps that passed are folded into one row: click it to "
        "unfold them. The lanes of objects that no step names are narrow; a name or a box cut short shows whole under "
        "the pointer.</p>\n");
    size_t used = s_.used_lanes();
    put("<div id=\"rows\" class=\"rows\" tabindex=\"0\" style=\"--lanes:");
    put_number(used);
    put(";--idle:");
    put_number(s_.lane_count + 1 - used);
    put("\"><noscript><p class=\"note\">This page draws its rows with JavaScript, which is off: the summary above is "
        "all it can show. test.xsl shows the log without it.</p></noscript></div>\n");
}

bool page_writer::copy_data() {
    if (std::fflush(scratch_) != 0 || std::fseek(scratch_, 0, SEEK_SET) != 0) return false;
    char area[65536];
    size_t n;
    while ((n = std::fread(area, 1, sizeof area, scratch_)) > 0) out_->put(area, n);
    return !std::ferror(scratch_);
}

// The viewer's meta data: how the data is laid out, the lanes, the items
// that the summary names and the labels of the failing check's hex dumps.
void page_writer::write_meta() {
    put("<script type=\"application/json\" id=\"mt-meta\">{\"items\":");
    put_number(chunks_.items());
    put(",\"chunk\":");
    put_number(chunk_items);
    put(chunks_.compressing() ? ",\"stored\":false" : ",\"stored\":true");
    put(",\"state\":\"");
    put(state());
    put("\",\"complete\":");
    put(s_.complete ? "true" : "false");
    put(",\"failing\":");
    put_json_item(s_.failing_item);
    put(",\"error\":");
    put_json_item(s_.error_item);
    put(",\"actual\":");
    put_json_item(s_.actual_item);
    put(",\"dumps\":[");
    for (size_t i = 0; i < s_.dump_count; ++i) {
        if (i > 0) put(",");
        put("[");
        put_number(s_.dumps[i].first_item);
        put(",");
        put_number(s_.dumps[i].last_item);
        put(",\"");
        put_json_text(s_.dumps[i].label);
        put("\"]");
    }
    put("],\"shared\":");
    put(s_.shared_lane ? "true" : "false");
    put(",\"lanes\":[");
    for (size_t i = 0; i < s_.lane_count; ++i) {
        if (i > 0) put(",");
        put("[\"");
        put_json_text(s_.lanes[i].name.c_str());
        put("\",\"");
        put(s_.lanes[i].colour.c_str());
        put(s_.lanes[i].used ? "\",1]" : "\",0]");
    }
    put("]}</script>\n");
}

void page_writer::write_tail() {
    put("<script>\n");
    put(report_script);
    put("</script>\n</body></html>\n");
}

// ---------------------------------------------------------------------------
// Texts of the page's own

void page_writer::put_text(const char* text) { html_text::put_whole(*out_, text); }

void page_writer::put_number(unsigned long long n) {
    char digits[24];  // the 20 digits of the largest 64-bit number, and room to spare
    size_t length = 0;
    do {
        digits[sizeof digits - 1 - length++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n > 0);
    out_->put(digits + sizeof digits - length, length);
}

void page_writer::put_json_item(uint64_t item) {
    if (item == no_item) put("-1");
    else put_number(item);
}

// A text of the log inside a JSON string inside a script element: marked
// like the rows' fields (bytes that do not show as themselves as 0x01 and two
// digits), then every character that JSON or the element cannot hold as it is
// written as \uXXXX.
void page_writer::put_json_text(const char* text) {
    class json_escape final : public byte_sink {
    public:
        explicit json_escape(byte_sink& out) : out_(out) {}
        void put(const char* bytes, size_t n) override {
            size_t run = 0;
            for (size_t i = 0; i < n; ++i) {
                unsigned char c = static_cast<unsigned char>(bytes[i]);
                if (c >= 0x20 && c != '"' && c != '\\' && c != '<' && c != '>' && c != '&') continue;
                out_.put(bytes + run, i - run);
                char escaped[7] = {'\\', 'u', '0', '0', "0123456789abcdef"[c >> 4], "0123456789abcdef"[c & 0x0F], 0};
                out_.put(escaped, 6);
                run = i + 1;
            }
            out_.put(bytes + run, n - run);
        }
        using byte_sink::put;

    private:
        byte_sink& out_;
    } escape(*out_);
    shown_text marks(shown_as::marks);
    marks.put(escape, text, std::strlen(text));
    marks.end(escape);
}
