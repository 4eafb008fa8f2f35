// Warnings: the kinds, the entry points that format a warning and hand it to
// the engine, the -strict switch, and the misspelling helper.
#include "engine/warnings.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/bounded.h"
#include "xml/xml_io.h"

const warning_kind warn_end_tag_mismatch = {"end tag mismatch"};
const warning_kind warn_empty_comment = {"empty comment"};
const warning_kind warn_empty_cdata = {"empty CDATA section"};
const warning_kind warn_comment_not_closed = {"comment not closed"};
const warning_kind warn_cdata_not_closed = {"CDATA section not closed"};
const warning_kind warn_script_not_closed = {"script not closed"};
const warning_kind warn_steps_not_reached = {"steps not reached"};
const warning_kind warn_unknown_argument = {"unknown argument"};
const warning_kind warn_no_script = {"no script"};
const warning_kind warn_unknown_event = {"unknown event"};
const warning_kind warn_unknown_call = {"unknown call"};
const warning_kind warn_unread_attribute = {"unread attribute"};
const warning_kind warn_unread_element = {"unread element"};
const warning_kind warn_unknown_data = {"unknown data element"};
const warning_kind warn_unknown_value = {"unknown value"};
const warning_kind warn_unread_content = {"unread content"};

namespace {

warning_sink* installed_sink = nullptr;
bool strict = false;

// A warning's text: what was found. Names in it are cut long before the area ends.
constexpr size_t text_area_size = 2048;

void hand_over(const warning_kind& kind, const script_place& place, uint16_t element, const char* advice,
               const char* format, va_list args) {
    char text[text_area_size];
    format_into_v(text, sizeof text, format, args);
    if (installed_sink) {
        installed_sink->warning(kind, place, element, text, advice ? advice : "");
        return;
    }
    std::string message = std::string("moduletest: warning: ") + text + "\n";
    if (advice && *advice) message += std::string("  ") + advice + "\n";
    print_warning(message.data(), message.size());
}

// The warnings printed, for the reports: whole warnings while they fit, in a
// fixed area (a run inside one process may free what it allocated), with
// room after them for the line that counts the ones left out.
constexpr size_t kept_most = 64 * 1024;
char kept_warnings[kept_most + 80];
size_t kept_length = 0;
unsigned long warnings_left_out = 0;

}  // namespace

void warn_element(const warning_kind& kind, uint16_t element, const char* advice, const char* format, ...) {
    va_list args;
    va_start(args, format);
    hand_over(kind, script_place(), element, advice, format, args);
    va_end(args);
}

void warn_at(const warning_kind& kind, const script_place& place, const char* advice, const char* format, ...) {
    va_list args;
    va_start(args, format);
    hand_over(kind, place, xml_none, advice, format, args);
    va_end(args);
}

void warn_run_ends_early() {
    if (installed_sink) installed_sink->run_ends_early();
}

void set_warning_sink(warning_sink* sink) { installed_sink = sink; }

void print_warning(const char* message, size_t length) {
    std::fwrite(message, 1, length, stderr);
    if (length <= kept_most - kept_length && warnings_left_out == 0) {
        std::memcpy(kept_warnings + kept_length, message, length);
        kept_length += length;
    } else {
        ++warnings_left_out;
    }
}

void forget_printed_warnings() {
    kept_length = 0;
    warnings_left_out = 0;
}

const char* warnings_printed(size_t& length) {
    length = kept_length;
    if (warnings_left_out > 0)
        length += format_into(kept_warnings + kept_length, sizeof kept_warnings - kept_length,
                              "(%lu more warning%s on standard error)\n", warnings_left_out,
                              warnings_left_out == 1 ? "" : "s");
    return kept_warnings;
}

void set_strict(bool on) { strict = on; }

bool strict_run() { return strict; }

namespace {

constexpr size_t longest_compared = 64;

// Edit distance with adjacent transpositions counted as one edit.
size_t edit_distance(const char* a, size_t n, const char* b, size_t m) {
    size_t rows[3][longest_compared + 1];
    size_t* before = rows[0];
    size_t* previous = rows[1];
    size_t* current = rows[2];
    for (size_t j = 0; j <= m; ++j) previous[j] = j;
    for (size_t i = 1; i <= n; ++i) {
        current[0] = i;
        for (size_t j = 1; j <= m; ++j) {
            size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            size_t best = previous[j - 1] + cost;
            if (previous[j] + 1 < best) best = previous[j] + 1;
            if (current[j - 1] + 1 < best) best = current[j - 1] + 1;
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1] && before[j - 2] + 1 < best)
                best = before[j - 2] + 1;
            current[j] = best;
        }
        size_t* oldest = before;
        before = previous;
        previous = current;
        current = oldest;
    }
    return previous[m];
}

}  // namespace

const char* nearest_name(const char* word, const char* const* names, size_t count) {
    size_t n = std::strlen(word);
    if (n == 0 || n > longest_compared) return nullptr;
    const char* best = nullptr;
    size_t best_distance = 0;
    for (size_t i = 0; i < count; ++i) {
        size_t m = std::strlen(names[i]);
        if (m > longest_compared) continue;
        size_t d = edit_distance(word, n, names[i], m);
        size_t longer = n > m ? n : m;
        // Near enough to be a slip of the keys, not merely another short name.
        if (d == 0 || d > longer / 3) continue;
        if (!best || d < best_distance) {
            best = names[i];
            best_distance = d;
        }
    }
    return best;
}

namespace {

bool same_but_case(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) return false;
    return *a == *b;
}

}  // namespace

const char* meant_name(const char* word, const char* const* names, size_t count) {
    for (size_t i = 0; i < count; ++i)
        if (same_but_case(word, names[i])) return names[i];
    return nearest_name(word, names, count);
}
