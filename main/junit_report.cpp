// The JUnit XML file of a run: what it holds and when it is written (see
// engine/junit_report.h). The layout follows the Ant JUnit format as CI
// servers read it, with every element and attribute that its strictest
// readers require: properties, the testcases, system-out and system-err, and
// on the testsuite name, tests, failures, errors, skipped, time, timestamp
// (UTC, without a zone) and hostname.
#include "main/junit_report.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unistd.h>

#include "crypto/hex_digit.h"
#include "engine/bounded.h"
#include "engine/warnings.h"

namespace {

// Nanoseconds of the monotonic clock, which setting the system's time does not move. The value has
// no meaning as a date: only the difference of two readings is used, and the report's date comes
// from the wall clock in the constructor.
int64_t monotonic_now() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// The length of the UTF-8 sequence that starts at `p` (at most `left`
// bytes), or 0 when the bytes there are no sequence that XML can hold.
size_t utf8_sequence(const unsigned char* p, size_t left) {
    // `need` counts the bytes after the first: for E2 82 AC it is 2 and the result is 3. C0 and C1
    // start nothing, since they could only be overlong forms of ASCII.
    unsigned char c = p[0];
    size_t need;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (c >= 0xC2 && c <= 0xDF) need = 1;
    else if (c >= 0xE0 && c <= 0xEF) {
        need = 2;
        if (c == 0xE0) low = 0xA0;   // no overlong forms
        if (c == 0xED) high = 0x9F;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        need = 3;
        if (c == 0xF0) low = 0x90;
        if (c == 0xF4) high = 0x8F;  // nothing beyond U+10FFFF
    } else return 0;
    // Checked before any later byte is read, so a sequence cut off by the end of the text gives 0
    // instead of a read past it.
    if (left < need + 1) return 0;
    if (p[1] < low || p[1] > high) return 0;
    for (size_t i = 2; i <= need; ++i)
        if (p[i] < 0x80 || p[i] > 0xBF) return 0;
    // U+FFFE and U+FFFF are no XML characters.
    if (c == 0xEF && p[1] == 0xBF && (p[2] == 0xBE || p[2] == 0xBF)) return 0;
    return need + 1;
}

// `format` must hold exactly one conversion, for a double, and the finished attribute must be
// short enough for the 64 bytes.
void append_format(std::string& out, const char* format, double value) {
    char area[64];
    size_t n = format_into(area, sizeof area, format, value);
    out.append(area, n);
}

// The leading space lets attributes follow one another directly; a number needs no escaping.
void append_count(std::string& out, const char* name, size_t value) {
    char area[64];
    size_t n = format_into(area, sizeof area, " %s=\"%zu\"", name, value);
    out.append(area, n);
}

// `value` may hold any text, since it is escaped for use between double quotes; `name` goes out as
// it is and must already be a valid XML name.
void append_attribute(std::string& out, const char* name, const char* value) {
    out += ' ';
    out += name;
    out += "=\"";
    append_xml_escaped(out, value, std::strlen(value), true);
    out += '"';
}

// The place of a file, whether it exists or not: its folder resolved (links,
// "..", ".") and its name; empty when the folder does not exist.
std::string place_of(const char* file) {
    // Only the folder is resolved, because the file itself may not have been written yet. "r.xml"
    // has the folder ".", and "/r.xml" gives an empty one that becomes "/". The latter's result
    // begins with two slashes, which does not matter as both sides of a comparison are built here.
    const char* slash = std::strrchr(file, '/');
    std::string folder = slash ? std::string(file, static_cast<size_t>(slash - file)) : ".";
    if (folder.empty()) folder = "/";
    // With a null buffer realpath allocates the result, which is copied and then freed here.
    char* resolved = realpath(folder.c_str(), nullptr);
    if (!resolved) return std::string();
    std::string place = resolved;
    std::free(resolved);
    return place + "/" + (slash ? slash + 1 : file);
}

void append_property(std::string& out, const char* name, const std::string& value) {
    out += "    <property";
    append_attribute(out, "name", name);
    append_attribute(out, "value", value.c_str());
    out += "/>\n";
}

}  // namespace

// Appends `text` in a form that an XML reader accepts, whatever bytes it holds. Valid UTF-8
// sequences pass whole; a byte that XML cannot carry is spelled out as a visible \xNN, so a 07
// byte becomes the four characters \x07.
void append_xml_escaped(std::string& out, const char* text, size_t length, bool attribute) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    const unsigned char* end = p + length;
    while (p < end) {
        unsigned char c = *p;
        if (c >= 0x80) {
            // When no sequence starts here, only this one byte is spelled out and the scan resumes
            // at the next: E2 followed by "(" gives \xe2(.
            size_t n = utf8_sequence(p, static_cast<size_t>(end - p));
            if (n) {
                out.append(reinterpret_cast<const char*>(p), n);
                p += n;
                continue;
            }
        }
        const char* entity = nullptr;
        switch (c) {
        case '&': entity = "&amp;"; break;
        case '<': entity = "&lt;"; break;
        case '>': entity = "&gt;"; break;
        case '"': entity = attribute ? "&quot;" : nullptr; break;
        // A reader turns a bare carriage return into a newline everywhere, and a newline or tab
        // inside an attribute into a space. Character references keep them, which is why the last
        // two are needed in attributes only.
        case '\r': entity = "&#13;"; break;
        case '\n': entity = attribute ? "&#10;" : nullptr; break;
        case '\t': entity = attribute ? "&#9;" : nullptr; break;
        default: break;
        }
        if (entity) {
            out += entity;
        } else if ((c < 0x20 && c != '\n' && c != '\t') || c >= 0x7F) {
            const char shown[4] = {'\\', 'x', lower_hex_digits[c >> 4], lower_hex_digits[c & 15]};
            out.append(shown, sizeof shown);
        } else {
            out += static_cast<char>(c);
        }
        ++p;
    }
}

junit_report::junit_report(const char* file, const char* suite_name, std::vector<const char*> names,
                           const char* log, const char* html)
    : path(file),
      suite(suite_name && *suite_name ? suite_name : "moduletest"),
      scripts(std::move(names)),
      log_file(log ? log : ""),
      html_file(html ? html : "") {
    // Taken first, so that the suite's time also covers the work before the first script.
    run_start = monotonic_now();
    const std::string place = place_of(file);
    for (const std::string* other : {&log_file, &html_file}) {
        if (!other->empty() && !place.empty() && place == place_of(other->c_str())) {
            std::fprintf(stderr, "moduletest: -junit %s names the same file as %s; no JUnit file is written\n", file,
                         other == &log_file ? "the log" : "-html");
            // From here on `write` returns at once, so the other calls stay valid but leave the
            // log or the HTML report alone.
            writable = false;
            return;
        }
    }
    std::time_t now = std::time(nullptr);
    std::tm utc;
    char area[64];
    if (gmtime_r(&now, &utc) && std::strftime(area, sizeof area, "%Y-%m-%dT%H:%M:%S", &utc)) timestamp = area;
    else timestamp = "1970-01-01T00:00:00";
    // The zeroed array and the size less one keep the name terminated even when it is cut to fit.
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) != 0 || !host[0]) copy_into(host, sizeof host, "localhost");
    hostname = host;
    // A first file exists before any script starts, so a run that dies early still leaves a
    // report. It needs the timestamp and the host name set above.
    write(false, 0);
}

double junit_report::seconds_since(int64_t start) const {
    return static_cast<double>(monotonic_now() - start) / 1e9;
}

// These are running totals, not amounts to add. A script's own steps are a difference of two
// totals: started at 12 and left at 20, it ran 8. The totals must therefore be up to date before
// the next `script_started`.
void junit_report::ran(unsigned long scripts_reached, unsigned long steps, unsigned long checks) {
    scripts_run = scripts_reached;
    steps_run = steps;
    checks_run = checks;
}

// Closes the script before, if there was one, and opens this one. `index` must be a position in
// `scripts`, and the scripts must start in order from 0, because `seconds` and `steps_of` get one
// entry per closed script and are read by script index.
void junit_report::script_started(size_t index) {
    int64_t now = monotonic_now();
    if (current >= 0) {
        seconds.push_back(static_cast<double>(now - current_start) / 1e9);
        steps_of.push_back(steps_run - current_first_step);
    }
    current_first_step = steps_run;
    current = static_cast<long>(index);
    current_start = now;
    // Records this script as unfinished before it runs, so that a crash in it is reported under
    // its name.
    write(false, 0);
}

// The first failure stays; later ones are ignored, so a consequence cannot hide its cause.
void junit_report::failed(const char* cause, const std::string& text) {
    if (failure_known) return;
    failure_known = true;
    failure_cause = cause && *cause ? cause : "failure";
    failure_text = text;
}

// A nonzero status with no failure on record becomes one, for example "exit status 3" with no
// text. A failure already recorded counts even when the status is 0.
void junit_report::finish(int status) {
    if (status != 0 && !failure_known) {
        char area[64];
        format_into(area, sizeof area, "exit status %d", status);
        failed(area, "");
    }
    write(true, status);
}

void junit_report::write_testcase(std::string& out, const char* name, double time, outcome result,
                                  const std::string& skip_reason) const {
    out += "  <testcase";
    append_attribute(out, "name", name);
    append_attribute(out, "classname", suite.c_str());
    append_format(out, " time=\"%.3f\"", time);
    if (result == outcome::passed) {
        out += "/>\n";
        return;
    }
    out += ">\n";
    // Both count as skipped, but an empty script gets its own message, as it was reached.
    if (result == outcome::skipped || result == outcome::empty) {
        out += "    <skipped";
        append_attribute(out, "message", result == outcome::empty ? "the script ran no step" : skip_reason.c_str());
        out += "/>\n";
    } else if (result == outcome::failed) {
        out += "    <failure";
        append_attribute(out, "message", failure_cause.c_str());
        append_attribute(out, "type", failure_cause.c_str());
        out += '>';
        append_xml_escaped(out, failure_text.data(), failure_text.size(), false);
        out += "</failure>\n";
    } else {
        out += "    <error message=\"the run did not end\" type=\"run did not end\">"
               "The run was in this script when this file was last written: it is still running, "
               "or it was killed or crashed.</error>\n";
    }
    out += "  </testcase>\n";
}

// Writes the whole file. Until the final write, the script being run is
// unfinished (an error); at the final write it has passed, or failed with the
// failure on record. A failure before the first script belongs to the first
// one named, or, when none is, to a testcase for the run itself.
void junit_report::write(bool final, int status) {
    if (!writable) return;
    struct row {
        const char* name;
        double time;
        outcome result;
    };
    std::vector<row> rows;
    // The result of the script that is current, or of the run when none has started.
    const outcome open_end =
        !final ? outcome::unfinished : failure_known ? outcome::failed : outcome::passed;
    const size_t reached = current < 0 ? 0 : static_cast<size_t>(current);
    // A script that ran no step passed nothing.
    auto passed_if_ran = [](unsigned long steps) { return steps > 0 ? outcome::passed : outcome::empty; };
    // With three scripts and the second running, the first has its recorded time and result, the
    // second is unfinished and the third is skipped.
    for (size_t i = 0; i < scripts.size(); ++i) {
        if (current >= 0 && i < reached)
            rows.push_back({scripts[i], i < seconds.size() ? seconds[i] : 0.0,
                            passed_if_ran(i < steps_of.size() ? steps_of[i] : 1)});
        else if (current >= 0 && i == reached)
            rows.push_back({scripts[i], seconds_since(current_start),
                            open_end == outcome::passed ? passed_if_ran(steps_run - current_first_step) : open_end});
        else rows.push_back({scripts[i], 0.0, outcome::skipped});
    }
    // No script has started, so the first row stands for the whole run and takes its time from the
    // run's start.
    if (current < 0 && open_end != outcome::passed) {
        if (rows.empty()) rows.push_back({"(run)", 0.0, open_end});
        rows[0].result = open_end;
        rows[0].time = seconds_since(run_start);
    } else if (rows.empty() && final) {
        // No script: the run passed nothing.
        rows.push_back({"(run)", seconds_since(run_start), outcome::skipped});
    }

    // This default remains when the run ended without failure before any of its named scripts
    // started.
    std::string skip_reason = "not reached";
    const char* where = current >= 0 ? scripts[reached] : nullptr;
    if (scripts.empty()) skip_reason = "no script ran: name the scripts after -in";
    else if (!final) skip_reason = "not reached yet";
    else if (failure_known && where) skip_reason = std::string("not reached: the run failed in ") + where;
    else if (failure_known) skip_reason = "not reached: the run failed before its first script";
    else if (where) skip_reason = std::string("not reached: the run ended in ") + where +
                                  " (an assertion that the script expected)";

    // Counted from the same rows that become testcases, so the totals agree with the elements
    // below them.
    size_t failures = 0, errors = 0, skipped = 0;
    for (const row& r : rows) {
        failures += r.result == outcome::failed;
        errors += r.result == outcome::unfinished;
        skipped += r.result == outcome::skipped || r.result == outcome::empty;
    }

    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuite";
    append_attribute(out, "name", suite.c_str());
    append_count(out, "tests", rows.size());
    append_count(out, "failures", failures);
    append_count(out, "errors", errors);
    append_count(out, "skipped", skipped);
    append_format(out, " time=\"%.3f\"", seconds_since(run_start));
    append_attribute(out, "timestamp", timestamp.c_str());
    append_attribute(out, "hostname", hostname.c_str());
    out += ">\n  <properties>\n";
    if (!log_file.empty()) append_property(out, "log", log_file);
    if (!html_file.empty()) append_property(out, "html-report", html_file);
    if (final) append_property(out, "exit-status", std::to_string(status));
    // What ran: the scripts reached, the steps and the checks among them.
    append_property(out, "scripts-run", std::to_string(scripts_run));
    append_property(out, "steps-run", std::to_string(steps_run));
    append_property(out, "checks-run", std::to_string(checks_run));
    out += "  </properties>\n";
    for (const row& r : rows) write_testcase(out, r.name, r.time, r.result, skip_reason);
    // Standard error's warnings, which a run that passes shows nowhere else.
    size_t warned = 0;
    const char* warnings = warnings_printed(warned);
    out += "  <system-out/>\n";
    if (warned == 0) {
        out += "  <system-err/>\n";
    } else {
        out += "  <system-err>";
        append_xml_escaped(out, warnings, warned, false);
        out += "</system-err>\n";
    }
    out += "</testsuite>\n";

    // Opening truncates the file, so each write replaces the previous report as a whole.
    FILE* f = std::fopen(path.c_str(), "wb");
    bool written = f && std::fwrite(out.data(), 1, out.size(), f) == out.size();
    int error = errno;
    // Buffered bytes may reach the disk only at the close, so a full disk can show up here after
    // fwrite succeeded.
    if (f && std::fclose(f) != 0) written = false;
    if (!written) {
        std::fprintf(stderr, "moduletest: the JUnit file could not be written to %s: %s\n", path.c_str(),
                     std::strerror(error));
        // Later writes are given up, so the message appears once and not again for every script.
        writable = false;
    }
}
