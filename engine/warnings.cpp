// Warnings: the kinds, the entry points that format a warning and hand it to
// the engine, the -strict switch, and the misspelling helper.
#include "engine/warnings.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/mman.h>

#include "engine/bounded.h"
#include "xml/xml_io.h"

const warning_kind warn_end_tag_mismatch = {"end tag mismatch"};
const warning_kind warn_empty_comment = {"empty comment"};
const warning_kind warn_empty_cdata = {"empty CDATA section"};
const warning_kind warn_comment_not_closed = {"comment not closed"};
const warning_kind warn_cdata_not_closed = {"CDATA section not closed"};
const warning_kind warn_script_not_closed = {"script not closed"};
const warning_kind warn_unknown_reference = {"unknown reference"};
const warning_kind warn_steps_not_reached = {"steps not reached"};
const warning_kind warn_rest_unreadable = {"rest unreadable"};
const warning_kind warn_unknown_argument = {"unknown argument"};
const warning_kind warn_no_script = {"no script"};
const warning_kind warn_no_check = {"no check"};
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
    print_warning(kind, "moduletest", message.data(), message.size());
}

// How many warnings of each kind were given, and where the last one that was
// not printed is. Kinds are few and static; a kind beyond the table is
// printed every time.
struct kind_count {
    const warning_kind* kind;
    unsigned long given;
    char last_place[200];
};
constexpr size_t most_kinds = 64;
kind_count kind_counts[most_kinds];
size_t kinds_counted = 0;
unsigned long total_given = 0;

kind_count* count_of(const warning_kind& kind) {
    for (size_t i = 0; i < kinds_counted; ++i)
        if (kind_counts[i].kind == &kind) return &kind_counts[i];
    if (kinds_counted == most_kinds) return nullptr;
    kind_count& added = kind_counts[kinds_counted++];
    added.kind = &kind;
    added.given = 0;
    added.last_place[0] = 0;
    return &added;
}

// The warnings given, for the reports: whole warnings while they fit into a
// fixed area (a run inside one process may free what it allocated), with
// room after them for the line that counts the ones left out. With every
// warning kept, what does not fit goes to a temporary file, which holds the
// area's bytes too from then on; the reports see the file mapped into memory.
constexpr size_t kept_most = 64 * 1024;
char kept_area[kept_most + 80];
size_t kept_length = 0;
unsigned long warnings_left_out = 0;
bool keep_all = false;
bool summed_up = false;
FILE* spill = nullptr;
size_t spilled = 0;
void* mapped = nullptr;
size_t mapped_length = 0;

void unmap() {
    if (mapped) munmap(mapped, mapped_length);
    mapped = nullptr;
    mapped_length = 0;
}

void keep(const char* message, size_t length) {
    if (!spill && warnings_left_out == 0 && length <= kept_most - kept_length) {
        std::memcpy(kept_area + kept_length, message, length);
        kept_length += length;
        return;
    }
    if (keep_all && !spill && warnings_left_out == 0) {
        spill = std::tmpfile();
        if (spill && std::fwrite(kept_area, 1, kept_length, spill) == kept_length) spilled = kept_length;
        else if (spill) {
            std::fclose(spill);
            spill = nullptr;
        }
    }
    if (spill && std::fwrite(message, 1, length, spill) == length) {
        spilled += length;
        return;
    }
    ++warnings_left_out;
}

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

void print_warning(const warning_kind& kind, const char* place, const char* message, size_t length) {
    ++total_given;
    kind_count* count = count_of(kind);
    if (count && ++count->given > printed_per_kind) copy_into(count->last_place, sizeof count->last_place, place);
    else std::fwrite(message, 1, length, stderr);
    keep(message, length);
}

void keep_every_warning() { keep_all = true; }

unsigned long warnings_given() { return total_given; }

void warnings_at_end(int status) {
    if (summed_up) return;  // once, also when what ends the process ends it again
    summed_up = true;
    for (size_t i = 0; i < kinds_counted; ++i) {
        const kind_count& c = kind_counts[i];
        if (c.given <= printed_per_kind) continue;
        const unsigned long more = c.given - printed_per_kind;
        std::fprintf(stderr, "moduletest: %lu more \"%s\" warning%s not printed (after the first %lu), the last at %s%s\n",
                     more, c.kind->name, more == 1 ? "" : "s", printed_per_kind, c.last_place,
                     keep_all ? "; the reports of the run list every one" : "");
    }
    if (status != 0 || strict || total_given == 0) return;
    std::fprintf(stderr, "moduletest: %lu warning%s; -strict would fail this run\n", total_given,
                 total_given == 1 ? "" : "s");
}

void forget_printed_warnings() {
    kept_length = 0;
    warnings_left_out = 0;
    kinds_counted = 0;
    total_given = 0;
    keep_all = false;
    summed_up = false;
    unmap();
    if (spill) std::fclose(spill);
    spill = nullptr;
    spilled = 0;
}

const char* warnings_printed(size_t& length) {
    if (spill) {
        unmap();
        if (std::fflush(spill) == 0 && spilled > 0) {
            void* at = mmap(nullptr, spilled, PROT_READ, MAP_PRIVATE, fileno(spill), 0);
            if (at != MAP_FAILED) {
                mapped = at;
                mapped_length = spilled;
                length = spilled;
                return static_cast<const char*>(mapped);
            }
        }
        // Unmapped, the reports get what the area holds.
        length = kept_length;
        return kept_area;
    }
    length = kept_length;
    if (warnings_left_out > 0)
        length += format_into(kept_area + kept_length, sizeof kept_area - kept_length,
                              "(%lu more warning%s, not kept)\n", warnings_left_out,
                              warnings_left_out == 1 ? "" : "s");
    return kept_area;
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
