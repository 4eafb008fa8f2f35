// script_reader: what the reader tells a person about a script.
//
// The XML reader's notes on a script (an end tag that names another element,
// a comment or CDATA section that hides part of the script) and what a
// script holds outside its steps, as warnings; the description of a failure
// of reading (a syntax error, a step cut short by the end of the file, a step
// too large for a portion, a missing <test> or <steps>), with the source
// line and a caret under the place; and where the run is in its scripts, for
// every other message (failure_message.h).
//
// Places inside the text are found from stream offsets: the reader keeps the
// offset of every element and of its reading position, and the bytes a person
// wrote are read back from the script file (script_source), since the reader
// has written zero bytes into its own copy.
#include "engine/script_reader.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>
#include <vector>

#include "engine/bounded.h"
#include "engine/debug.h"
#include "engine/message_text.h"
#include "engine/result_log.h"
#include "engine/vocabulary.h"

namespace {

// Whether the unread `rest` of a text is `markup`, or as much of it as the text holds.
bool begins_as(const char* rest, const char* markup) {
    size_t n = std::strlen(markup);
    for (size_t i = 0; i < n; ++i) {
        if (rest[i] == 0) return i > 0;
        if (rest[i] != markup[i]) return false;
    }
    return true;
}

// The steps of `steps` after `step` in `d`, and the first of them.
unsigned steps_after(const xml_io& d, uint16_t steps, uint16_t step, uint16_t& first) {
    unsigned count = 0;
    for (uint16_t s = d.next_child(xml_element, steps, step); s != xml_none; s = d.next_child(xml_element, steps, s)) {
        if (first == xml_none) first = s;
        ++count;
    }
    return count;
}

// Whether the file of `d` may hold more steps than were read.
bool more_in_file(const xml_io& d, uint16_t steps, bool file_done) {
    return !d.is_closed(steps) && d.state() != xml_state_done && (!file_done || d.table_full());
}

}  // namespace

// ---------------------------------------------------------------------------
// Places

script_place script_reader::place_of(uint16_t index) {
    script_place place;
    place.script = file_name;
    if (index >= doc.count()) return place;
    uint16_t element = index;
    while (element < doc.count() && doc.kind_of(element) != xml_element) element = doc.parent_of(element);
    if (element >= doc.count()) return place;
    place.line = doc.line_of(element);
    uint64_t offset = doc.offset_of(index);
    source_line line;
    if (offset == xml_no_offset || !source.line_at(script_file, offset, line, false)) return place;
    if (element != index) {
        // Only elements know their line: count on from the element's.
        uint64_t from = doc.offset_of(element);
        uint32_t feeds = 0;
        if (from == xml_no_offset || from > offset || !source.line_feeds_between(script_file, from, offset, feeds))
            return place;
        place.line += feeds;
    }
    place.column = line.column;
    return place;
}

// The place of a position in the text not yet consumed (the reader's cursor).
script_place script_reader::place_of_position(const char* p) {
    script_place place;
    place.script = file_name;
    place.line = doc.line_of_position(p);
    source_line line;
    if (source.line_at(script_file, doc.offset_of_position(p), line, false)) place.column = line.column;
    return place;
}

// The step (a child of `steps`) that holds `element`, or xml_none when the
// element is no step and lies in none.
uint16_t script_reader::step_holding(uint16_t element) const {
    uint16_t at = element, below = xml_none, step_at = xml_none;
    if (at >= doc.count()) return xml_none;
    while (doc.parent_of(at) < doc.count()) {
        step_at = below;
        below = at;
        at = doc.parent_of(at);
    }
    return step_at;
}

// ---------------------------------------------------------------------------
// Where the run is

std::vector<script_place> script_reader::include_links(unsigned skipped) const {
    std::vector<script_place> links;
    for (const include_context* c = includes; c; c = c->next) {
        if (skipped > 0) {
            --skipped;
            continue;
        }
        script_place at;
        at.script = c->file_name;
        at.line = c->doc.line_of(c->step);
        links.insert(links.begin(), at);
    }
    return links;
}

failure_site script_reader::site() const {
    failure_site at;
    if (step == xml_none && includes) {
        // Loading an included script failed: its `inc` step is the place.
        at.doc = &includes->doc;
        at.step = includes->step;
        at.script = includes->file_name;
        at.includes_skipped = 1;
    } else {
        at.doc = &doc;
        at.step = step;
        at.script = file_name;
    }
    return at;
}

std::string script_reader::steps_left() const {
    if (step == xml_none || steps == xml_none) return "";
    std::string text;
    // The rest of this script.
    uint16_t first = xml_none;
    unsigned here = steps_after(doc, steps, step, first);
    bool unread = more_in_file(doc, steps, file_done);
    if (here > 0) {
        text += step_count(here) + " after it (the first at line " + std::to_string(doc.line_of(first)) + ")";
        if (unread) text += " and the rest of " + std::string(file_name);
    } else if (unread) {
        text += "the rest of " + std::string(file_name) + " from line " + std::to_string(doc.line_of(step) + 1);
    }
    // The rest of each including script.
    for (const include_context* c = includes; c; c = c->next) {
        uint16_t unused = xml_none;
        unsigned after = steps_after(c->doc, c->steps, c->step, unused);
        if (after == 0 && !more_in_file(c->doc, c->steps, c->file_done)) continue;
        if (!text.empty()) text += ", ";
        text += (after > 0 ? step_count(after) : std::string("the rest")) + " of " + c->file_name +
                " after its <inc> at line " + std::to_string(c->doc.line_of(c->step));
    }
    return text;
}

// ---------------------------------------------------------------------------
// The reader's notes

void script_reader::end_tag_mismatch(const xml_io&, uint16_t element, const char* slash, const char* name,
                                   size_t length) {
    script_place place = place_of_position(slash);
    source_line line;
    // The '<' before the '/'.
    if (source.line_at(script_file, doc.offset_of_position(slash) - 1, line, false)) place.column = line.column;
    std::string open = doc.text_of(element);
    if (std::memchr(name, '<', length)) {
        // No '>' after the name: the reader read on to the next '>', past
        // the start of the next tag.
        size_t bare = 0;
        while (bare < length && !is_space(name[bare]) && name[bare] != '<') ++bare;
        std::string text = "the end tag </" + shown_name(name, bare) +
                           " has no '>': the reader reads on to the next '>', at line " +
                           std::to_string(doc.line_of_position(name + length)) +
                           ", and takes what lies between for its name";
        std::string advice = "end it with '>': write </" + shown_name(open.data(), open.size()) + ">";
        tag_swallowed_at = place.line;
        uint16_t holder = step_holding(element);
        messages.warn(warn_end_tag_mismatch, place, holder != xml_none ? doc.offset_of(holder) : doc.offset_of(element),
                     text.c_str(), advice.c_str(), false);
        return;
    }
    std::string closing = shown_name(name, length);
    while (!closing.empty() && is_space(closing.back())) closing.pop_back();
    std::string text = "the end tag </" + closing + "> closes <" + shown_name(open.data(), open.size()) +
                       ">, which begins at line " + std::to_string(doc.line_of(element));
    // An element inside the one the end tag names was left open.
    std::string advice = "an end tag repeats the name of the element it closes: write </" + open + ">";
    if (tag_swallowed_at)
        advice = "this follows from the end tag without '>' at line " + std::to_string(tag_swallowed_at) +
                 ": the start tag it took for its name is missing, so each end tag after it closes the element "
                 "one level further out";
    for (uint16_t up = doc.parent_of(element); up < doc.count(); up = doc.parent_of(up)) {
        if (std::strlen(doc.text_of(up)) != closing.size() || std::memcmp(doc.text_of(up), name, closing.size()) != 0)
            continue;
        // From an element left open on, every end tag closes the element
        // one level further in: only the first of them points at the mistake.
        if (element_left_open)
            advice = "this follows from the element left open before: each end tag after it closes the element one "
                     "level further in";
        else if (doc.parent_of(element) < doc.count() && std::strcmp(doc.text_of(doc.parent_of(element)), "steps") == 0)
            // A step: whatever came after its own content lies inside it now.
            advice = "the step <" + open + "> (line " + std::to_string(doc.line_of(element)) +
                     ") is not closed: everything from there to here lies inside it and never runs; write </" + open +
                     "> where the step ends";
        else
            advice = "<" + open + "> (line " + std::to_string(doc.line_of(element)) + ") is not closed: write <" +
                     open + "/>, or </" + open + "> before </" + closing + ">";
        element_left_open = true;
        break;
    }
    uint16_t holder = step_holding(element);
    messages.warn(warn_end_tag_mismatch, place, holder != xml_none ? doc.offset_of(holder) : doc.offset_of(element),
                 text.c_str(), advice.c_str(), false);
}

// What a comment or CDATA section hides when it runs to `close` (or, with
// none, to the end of the file); `markup` is the '!' after its '<'.
std::string script_reader::hiding_markup_text(const char* markup, const char* close) {
    const bool comment = markup[1] != '[';
    const bool empty = comment ? std::strncmp(markup, "!---->", 6) == 0 : std::strncmp(markup, "![CDATA[]]>", 11) == 0;
    const char* hidden = markup + (empty ? (comment ? 6 : 11) : 1);
    const char* end = close ? close : doc.end_position();
    if (end < hidden) end = hidden;
    std::string what = comment ? "comment" : "CDATA section";
    std::string text;
    uint32_t begins = doc.line_of_position(markup);
    if (empty) {
        text = std::string("the empty ") + what + (comment ? " <!---->" : " <![CDATA[]]>") + " at line " +
               std::to_string(begins) + " is not closed at its own end: ";
        if (close)
            text += std::string("the reader reads on to the next \"") + (comment ? "-->" : "]]>") + "\", at line " +
                    std::to_string(doc.line_of_position(close)) + ", and skips the script up to there";
        else
            text += "it hides the rest of the file";
    } else {
        text = "the " + what + " that begins at line " + std::to_string(begins) +
               " is not closed: it hides the rest of the file";
    }
    return text + " (" + tag_count(count_step_tags(hidden, end)) + " in what it hides)";
}

void script_reader::markup_hides_text(const xml_io&, const char* bang, const char* close) {
    const bool comment = bang[1] != '[';
    script_place place = place_of_position(bang);
    source_line line;
    if (source.line_at(script_file, doc.offset_of_position(bang) - 1, line, false)) place.column = line.column;
    std::string text = hiding_markup_text(bang, close);
    uint16_t holder = step_holding(doc.open_element());
    uint64_t key = holder != xml_none ? doc.offset_of(holder) : doc.offset_of_position(bang);
    messages.warn(comment ? warn_empty_comment : warn_empty_cdata, place, key, text.c_str(),
                 comment ? "write <!-- --> for an empty comment (the reader looks for \"-->\" only after the first "
                           "character), or remove it"
                         : "remove the empty CDATA section, or put at least one character into it",
                 false);
}

// The file has ended with `steps` open after the last complete step. Text
// between steps is ignored as anywhere else, and an end tag cut short loses
// nothing; a comment or CDATA section that is not closed hides the rest of
// the file (a warning); a processing instruction cut short is a syntax
// error; only a step's start tag cut short cuts a step.
void script_reader::end_between_steps() {
    const char* rest = doc.resume_position();
    if (doc.state() == xml_state_content && !(doc.end_position() > rest && doc.end_position()[-1] == '<')) return;
    if (doc.state() != xml_state_markup && doc.state() != xml_state_content) return;
    if (doc.state() == xml_state_markup) {
        if (rest_is_hiding_markup()) {
            const bool comment = rest[1] != '[';
            const bool empty =
                comment ? std::strncmp(rest, "!---->", 6) == 0 : std::strncmp(rest, "![CDATA[]]>", 11) == 0;
            script_place place = place_of_position(rest);
            source_line line;
            if (source.line_at(script_file, doc.offset_of_position(rest) - 1, line, false)) place.column = line.column;
            std::string text = hiding_markup_text(rest, nullptr);
            const warning_kind& kind = empty ? (comment ? warn_empty_comment : warn_empty_cdata)
                                             : (comment ? warn_comment_not_closed : warn_cdata_not_closed);
            const char* advice = empty ? (comment ? "write <!-- --> for an empty comment, or remove it"
                                                  : "remove the empty CDATA section")
                                       : (comment ? "close the comment with -->" : "close the CDATA section with ]]>");
            messages.warn(kind, place, doc.offset_of_position(rest), text.c_str(), advice, false);
            return;
        }
        if (*rest == '?')
            fail_syntax_at(doc.line_of_position(rest), doc.offset_of_position(rest) - 1,
                           "the file ends inside a processing instruction (<?...?>)",
                           "close it with ?>, and go on with a '<' after it");
    }
    test_debug("script \"%s\" ends inside a step: \"%.60s\"", file_name, rest);
    describe_cut_step(xml_none);
    fail("script ends inside a step");
}

// The step that begins at stream offset `from`, as the file has it: its
// first line, cut when long. The table cannot show a step that the end of
// the file cut: a value or a tag name cut short is not in it.
std::string script_reader::step_as_written(uint64_t from) {
    constexpr size_t most = 160;
    std::string bytes;
    if (from == xml_no_offset || !source.bytes_at(script_file, from, most + 1, bytes)) return "";
    size_t end = 0;
    while (end < bytes.size() && end < most && bytes[end] != '\n' && bytes[end] != '\r') ++end;
    bool more = false;
    for (size_t i = end; i < bytes.size() && !more; ++i) more = !is_space(bytes[i]);
    // Not in the middle of a character.
    while (more && end > 0 && (static_cast<unsigned char>(bytes[end]) & 0xC0) == 0x80) --end;
    std::string shown;
    for (size_t i = 0; i < end; ++i) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        shown += c < 0x20 ? ' ' : static_cast<char>(c);
    }
    return "  step: " + shown + (more ? " ..." : "") + "\n";
}

// The file has ended inside a step: `cut`, or, when the end came in the name
// of its start tag, a step that the table does not hold yet (xml_none). Says
// what the end of the file cut and what is probably missing, with a caret
// under the place where it begins, and shows the step as the file has it.
void script_reader::describe_cut_step(uint16_t cut) {
    failure_description& failure = messages.description();
    const char* rest = doc.resume_position();
    const char* end = doc.end_position();
    const uint16_t open = doc.open_element();
    const std::string open_name =
        open < doc.count() ? shown_name(doc.text_of(open), std::strlen(doc.text_of(open))) : "";
    uint64_t at = doc.offset_of_position(rest);  // the byte the caret goes under
    uint32_t at_line = doc.line_of_position(rest);
    std::string what, advice;
    switch (doc.state()) {
        case xml_state_attribute_value: {
            std::string name;
            for (uint16_t a = doc.first_child(xml_attr_name, open); a != xml_none;
                 a = doc.next_child(xml_attr_name, open, a))
                name = shown_name(doc.text_of(a), std::strlen(doc.text_of(a)));
            const char* quote = rest;
            while (quote < end && is_space(*quote)) ++quote;
            if (quote < end && (*quote == '"' || *quote == '\'')) {
                what = "the file ends inside the value of " + name + " in <" + open_name +
                       ">, which begins here: its closing quote is probably missing";
                advice = std::string("close the value with ") + *quote;
                at = doc.offset_of_position(quote);
                at_line = doc.line_of_position(quote);
            } else {
                what = "the file ends after " + name + "= in <" + open_name + ">, before the value";
                advice = "write " + name + "=\"value\"";
                at -= 1;  // the '='
            }
            break;
        }
        case xml_state_attribute_name:
            what = "the file ends inside the start tag <" + open_name +
                   "> that begins here: its '>' is probably missing";
            advice = "end the start tag with '>', or with '/>' for an element without content";
            at = doc.offset_of(open);
            at_line = doc.line_of(open);
            break;
        case xml_state_end_tag:
            what = "the file ends inside the end tag that begins here: its '>' is probably missing";
            advice = "end it with '>'";
            at -= 1;  // the '<' before the '/'
            break;
        case xml_state_markup: {
            size_t n = 0;
            while (rest + n < end && !is_space(rest[n]) && rest[n] != '/' && rest[n] != '>') ++n;
            if (*rest == '?') {
                what = "the file ends inside the processing instruction (<?...?>) that begins here";
                advice = "close it with ?>";
            } else {
                what = "the file ends inside the tag <" + shown_name(rest, n) + " that begins here";
                advice = "end the start tag with '>', or with '/>' for an element without content";
            }
            at -= 1;  // the '<'
            break;
        }
        default:
            if (end > rest && end[-1] == '<') {
                what = "the file ends with a '<' that begins no tag";
                advice = "remove it, or complete the step";
                at = doc.offset_of_position(end) - 1;
                at_line = doc.line_of_position(end);
            } else {
                // In the content of the step: the end tags of the elements still open.
                std::string elements, end_tags;
                unsigned open_count = 0;
                for (uint16_t e = open; e < doc.count() && cut != xml_none; e = doc.parent_of(e)) {
                    std::string name = shown_name(doc.text_of(e), std::strlen(doc.text_of(e)));
                    std::string one = std::string(e == cut ? "the step " : "") + "<" + name + "> (line " +
                                      std::to_string(doc.line_of(e)) + ")";
                    elements = open_count == 0 ? one : elements + (e == cut ? " and of " : ", of ") + one;
                    end_tags += "</" + name + ">";
                    ++open_count;
                    if (e == cut) break;
                }
                what = std::string("the file ends before the end tag") + (open_count == 1 ? "" : "s") + " of " +
                       elements;
                advice = "end it with " + end_tags + ", or remove the step";
                at = xml_no_offset;
                at_line = cut != xml_none ? doc.line_of(cut) : at_line;
            }
            break;
    }
    failure.placed = true;
    failure.place.script = file_name;
    failure.place.line = at_line;
    failure.place.column = 0;
    failure.detail = "  " + what + "\n";
    if (at != xml_no_offset) failure.detail += caret_lines(at_line, at, failure.place.column);
    failure.detail += "  " + advice + "\n";
    // Without the step in the table, the '<' of its start tag is the place.
    uint64_t step_start = cut != xml_none ? doc.offset_of(cut) : at;
    failure.detail += step_as_written(step_start);
    failure.shows_step = false;
}

// Whether reading stopped in a comment or CDATA section (or in as much of
// its opening as the text holds).
bool script_reader::rest_is_hiding_markup() const {
    const char* rest = doc.resume_position();
    return doc.state() == xml_state_markup && (begins_as(rest, "!--") || begins_as(rest, "![CDATA["));
}

// The file has ended inside a step, in a comment or CDATA section of it.
void script_reader::fail_in_hiding_markup(const char* markup) {
    failure_description& failure = messages.description();
    const bool comment = markup[1] != '[';
    failure.placed = true;
    failure.place = place_of_position(markup);
    source_line line;
    if (source.line_at(script_file, doc.offset_of_position(markup) - 1, line, false))
        failure.place.column = line.column;
    failure.detail = std::string("  the step <") + doc.text_of(step) + "> of line " +
                     std::to_string(doc.line_of(step)) + " has no end: " + hiding_markup_text(markup, nullptr) + "\n";
    failure.shows_step = true;
    test_debug("script \"%s\" ends inside a %s in the step <%s>", file_name, comment ? "comment" : "CDATA section",
               doc.text_of(step));
    fail(comment ? "script ends inside a comment" : "script ends inside a CDATA section");
}

// An included script that is not found: when it lies beside the including
// script instead, the path was meant from there, but an inc file is found
// from the folder moduletest runs in.
std::string script_reader::include_path_hint(const char* name, const char* including) {
    const char* slash = std::strrchr(including, '/');
    if (name[0] == '/' || !slash) return "";
    std::string beside = std::string(including, static_cast<size_t>(slash - including + 1)) + name;
    if (access(beside.c_str(), F_OK) != 0) return "";
    return "  an inc file is found from the folder moduletest runs in, not from the including script's folder: from "
           "here it is \"" + beside + "\"\n";
}

// A step, or the part of a script before <steps>, does not fit into one
// portion: the debug record just written says which (its first line, without
// the script's name, which the place gives); the step is shown as the file
// has it, since the table holds only what fitted.
void script_reader::fail_too_large() {
    failure_description& failure = messages.description();
    size_t n = 0;
    while (n < log.last_debug_length() && log.last_debug()[n] != '\n') ++n;
    std::string said(log.last_debug(), n);
    const std::string prefix = std::string("script \"") + file_name + "\": ";
    if (said.compare(0, prefix.size(), prefix) == 0) said.erase(0, prefix.size());
    failure.detail = "  " + said +
                     "\n  each element, attribute name, attribute value and piece of text is one entry: " +
                     (step < doc.count() ? "split the step into smaller ones\n" : "make it smaller\n");
    if (step < doc.count()) {
        failure.placed = true;
        failure.place.script = file_name;
        failure.place.line = doc.line_of(step);
        failure.place.column = 0;
        failure.detail += step_as_written(doc.offset_of(step));
        failure.shows_step = false;
    }
    fail("step too large");
}

// `test` or `steps` is missing: which, and what stands in its place.
void script_reader::describe_missing_steps() {
    failure_description& failure = messages.description();
    static const char* const root_names[] = {"test"};
    static const char* const steps_names[] = {"steps"};
    uint16_t first = doc.first_child(xml_any, xml_none);
    std::string text;
    if (first == xml_none) {
        text = "the file holds no element";
    } else if (doc.kind_of(first) != xml_element) {
        text = "a comment or text before the root element takes the root's place: put <test> first (only "
               "<?xml ...?> may come before it)";
    } else if (std::strcmp(doc.text_of(first), "test") != 0) {
        text = "the root element is <" + shown_name(doc.text_of(first), std::strlen(doc.text_of(first))) +
               "> (line " + std::to_string(doc.line_of(first)) + "), not <test>";
        if (const char* what = markup_read_as_tag(doc.text_of(first)))
            text += std::string(": ") + what + " right after <?xml ...?> is read as a start tag, which takes the " +
                    "root's place; " + markup_advice(doc.text_of(first));
        else if (nearest_name(doc.text_of(first), root_names, 1))
            text += ": did you mean <test>?";
    } else {
        text = "<test> (line " + std::to_string(doc.line_of(first)) + ") holds no <steps> element";
        uint16_t child = doc.first_child(xml_element, first);
        if (child != xml_none) {
            text += "; its first element is <" + shown_name(doc.text_of(child), std::strlen(doc.text_of(child))) +
                    "> (line " + std::to_string(doc.line_of(child)) + ")";
            if (nearest_name(doc.text_of(child), steps_names, 1)) text += ": did you mean <steps>?";
        }
    }
    const char* rest = doc.resume_position();
    if (file_done && doc.state() == xml_state_markup && rest[0] == '!' && rest[1] != '[')
        text += "; the file ends inside a comment that begins at line " + std::to_string(doc.line_of_position(rest));
    failure.detail = "  " + text + "\n";
}

// ---------------------------------------------------------------------------
// Syntax errors

// Inside a start tag: which one, and the signs of a '>' or a closing quote
// left out before the place where reading failed, which is often lines later.
std::string script_reader::start_tag_hint(uint32_t error_line) const {
    uint16_t tag = doc.open_element();
    const bool in_start_tag = doc.state() == xml_state_attribute_name || doc.state() == xml_state_attribute_value;
    if (tag >= doc.count() || !in_start_tag) return "";
    const char* name = doc.text_of(tag);
    if (const char* what = markup_read_as_tag(name))
        return std::string(what) + " right after <?xml ...?> is read as a start tag: \"<" +
               shown_name(name, std::strlen(name)) + "\" at line " + std::to_string(doc.line_of(tag)) +
               " begins the tag <" + shown_name(name, std::strlen(name)) +
               ">, and what follows is read as its attributes";
    std::string hint = "in the start tag <" + shown_name(name, std::strlen(name)) + "> that begins at line " +
                       std::to_string(doc.line_of(tag));
    for (uint16_t a = doc.first_child(xml_attr_name, tag); a != xml_none; a = doc.next_child(xml_attr_name, tag, a)) {
        const char* attribute = doc.text_of(a);
        std::string shown = shown_name(attribute, std::strlen(attribute));
        if (std::strncmp(attribute, "<!--", 4) == 0)
            return hint + ": a comment cannot stand inside a tag, so \"<!--\" is read as an attribute's name (unless "
                          "the '>' that ends <" + shown_name(name, std::strlen(name)) + " ...> is missing before it)";
        if (attribute[0] == '<')
            return hint + ": \"" + shown + "\" is read as an attribute's name, so the '>' that ends <" +
                   shown_name(name, std::strlen(name)) + " ...> is probably missing before it";
        const char* value = doc.kind_of(a + 1) == xml_attr_value ? doc.text_of(a + 1) : nullptr;
        if (value && std::strchr(value, '\n'))
            return hint + ": the value of " + shown +
                   " runs over a line break, so its closing quote is probably missing";
    }
    // On the line of the error, the tag is plain to see.
    return doc.line_of(tag) == error_line ? "" : hint;
}

// The line `line_number` as written, with a caret under the byte at
// `offset` (tabs kept, so that the caret lines up however wide a tab is
// shown); `column` becomes the byte's column. Empty when the file cannot be
// read back.
std::string script_reader::caret_lines(uint32_t line_number, uint64_t offset, uint32_t& column) {
    source_line line;
    if (!source.line_at(script_file, offset, line, true)) return "";
    column = line.column;
    std::string number = std::to_string(line_number);
    std::string under;
    for (size_t i = 0; i < line.caret && i < line.text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(line.text[i]);
        if ((c & 0xC0) == 0x80) continue;
        under += c == '\t' ? '\t' : ' ';
    }
    return "  " + number + " | " + line.text + "\n  " + std::string(number.size(), ' ') + " | " + under + "^\n";
}

void script_reader::fail_syntax(const char* at, const char* reason, const char* advice) {
    fail_syntax_at(doc.line_of_position(at), doc.offset_of_position(at), reason, advice);
}

void script_reader::fail_syntax_at(uint32_t line_number, uint64_t offset, const char* reason, const char* advice) {
    failure_description& failure = messages.description();
    failure.placed = true;
    failure.place.script = file_name;
    failure.place.line = line_number;
    failure.place.column = 0;
    failure.detail = std::string("  ") + reason + "\n";
    std::string hint = start_tag_hint(line_number);
    if (!hint.empty()) failure.detail += "  " + hint + "\n";
    failure.detail += caret_lines(line_number, offset, failure.place.column);
    uint16_t tag = doc.open_element();
    const bool in_start_tag = doc.state() == xml_state_attribute_name || doc.state() == xml_state_attribute_value;
    if (in_start_tag && tag < doc.count() && markup_read_as_tag(doc.text_of(tag)))
        advice = markup_advice(doc.text_of(tag));
    for (uint16_t a = in_start_tag && tag < doc.count() ? doc.first_child(xml_attr_name, tag) : xml_none; a != xml_none;
         a = doc.next_child(xml_attr_name, tag, a))
        if (std::strncmp(doc.text_of(a), "<!--", 4) == 0) advice = "put the comment before or after the tag";
    if (advice && *advice) failure.detail += std::string("  ") + advice + "\n";
    failure.shows_step = false;
    fail("XML read error");
}

// Reading stopped at a syntax error: where, why, and what to write instead.
void script_reader::report_syntax_error() {
    const char* at = doc.error_position();
    if (!at) at = doc.end_position();
    switch (doc.error_reason()) {
        case xml_error::empty_text:
            if (script_is_log)
                fail_syntax(at, "the script is this run's own log, which the run emptied when it opened the log",
                            "write the log to another file (-out LOG), or include another script");
            if (read_error) {
                std::string reason = std::string("the file cannot be read: ") + std::strerror(read_error);
                fail_syntax(at, reason.c_str(), "name a script file");
            }
            fail_syntax(at, "the file is empty", "a script is <test><steps> ... </steps></test>");
        case xml_error::only_space:
            fail_syntax(at, "the file holds nothing but white space", "a script is <test><steps> ... </steps></test>");
        case xml_error::text_before_root:
            fail_syntax(at, "text before the first '<'",
                        "a script begins with <test>, or with <?xml ...?> before it: remove what comes first");
        case xml_error::after_instruction:
            if (*at == 0)
                fail_syntax(at, "the file ends after a processing instruction (<?...?>)",
                            "go on with the script's elements after it");
            fail_syntax(at, "after a processing instruction (<?...?>) only white space and '<' may follow",
                        "remove what comes between \"?>\" and the next '<'");
        case xml_error::slash_in_start_tag:
            fail_syntax(at, "'/' in a start tag is not followed by '>'",
                        "write <name/> or <name attribute=\"value\"/> for an element without content");
        case xml_error::value_without_quote: {
            source_line line;
            bool space_before = *at == '=' &&
                                source.line_at(script_file, doc.offset_of_position(at), line, true) && line.caret > 0 &&
                                is_space(line.text[line.caret - 1]);
            if (space_before)
                fail_syntax(at, "white space between an attribute name and '='",
                            "write name=\"value\", with no white space before the '='");
            char found[80];
            unsigned char c = static_cast<unsigned char>(*at);
            if (c >= 0x21 && c < 0x7F) format_into(found, sizeof found, "'%c'", *at);
            else format_into(found, sizeof found, "the byte 0x%02x", c);
            std::string reason = std::string("an attribute value must begin with a quote (\" or '), not with ") + found;
            fail_syntax(at, reason.c_str(), "write name=\"value\" or name='value'");
        }
        case xml_error::none:
            break;
    }
    fail_syntax(at, "the reader cannot go on here", nullptr);
}

// ---------------------------------------------------------------------------
// Failures

// The steps of a script are done: what <test> holds besides its first
// <steps>, and step tags after </test>, never ran. One warning a script, about
// the first of them.
void script_reader::review_outside_steps() {
    const uint16_t root = doc.parent_of(steps);
    if (root >= doc.count()) return;
    const std::string steps_line = std::to_string(doc.line_of(steps));
    uint16_t first = xml_none;
    unsigned more = 0;
    for (uint16_t c = doc.first_child(xml_element, root); c != xml_none; c = doc.next_child(xml_element, root, c)) {
        if (c == steps) continue;
        if (first == xml_none) first = c;
        else ++more;
    }
    if (first != xml_none) {
        const char* name = doc.text_of(first);
        const std::string shown = "<" + shown_name(name, std::strlen(name)) + "> at line " +
                                  std::to_string(doc.line_of(first));
        const bool a_step = std::strcmp(name, "exe") == 0 || std::strcmp(name, "chk") == 0 ||
                            std::strcmp(name, "inc") == 0;
        std::string text, advice;
        if (std::strcmp(name, "steps") == 0) {
            text = "<test> runs only its first <steps>, at line " + steps_line + ": the " + shown + " never runs";
            advice = "put all the steps into one <steps>";
        } else if (a_step) {
            text = "the step " + shown + " lies outside <steps> (line " + steps_line + "), so it never runs";
            advice = "move it into <steps>";
        } else {
            text = "<test> reads only its <steps> (line " + steps_line + "): " + shown + " is never read";
            advice = "remove it, or make it a comment";
        }
        if (more > 0)
            text += " (" + std::to_string(more) + " more element" + (more == 1 ? "" : "s") +
                    " of <test> outside <steps> too)";
        messages.warn(warn_unread_element, place_of(first), doc.offset_of(first), text.c_str(), advice.c_str(), false);
    }
    if (doc.state() != xml_state_done) return;
    // The reader stops at </test>: what the portion holds after it is never read.
    const char* rest = doc.resume_position();
    const char* tag = nullptr;
    unsigned count = count_step_tags(rest, rest + std::strlen(rest), &tag);
    if (count == 0) return;
    script_place place = place_of_position(tag);
    std::string text = count == 1 ? "after </test> the file holds a step tag, at line " + std::to_string(place.line) +
                                        ": the reader stops at </test>, so it never runs"
                                  : "after </test> the file holds " + tag_count(count) + ", the first at line " +
                                        std::to_string(place.line) + ": the reader stops at </test>, so they never run";
    messages.warn(warn_unread_element, place, doc.offset_of_position(tag), text.c_str(),
                 "move the steps into <steps>, before </steps></test>", false);
}

// A script ends (its steps are done): when elements are still open, a later
// call after the last step is reported with them.
void script_reader::note_script_end() {
    if (steps == xml_none) return;  // no script is loaded: none ends
    review_outside_steps();
    messages.script_ended_open("");
    if (doc.state() == xml_state_done) return;
    std::string open;
    for (uint16_t e = doc.open_element(); e < doc.count(); e = doc.parent_of(e)) {
        if (!open.empty()) open += ", in ";
        open += "<" + shown_name(doc.text_of(e), std::strlen(doc.text_of(e))) + "> (line " +
                std::to_string(doc.line_of(e)) + ")";
    }
    if (!open.empty()) messages.script_ended_open(std::string(file_name) + " ends with " + open + " still open");
    review_unclosed_end(open);
}

// The file has ended (all of it read) with elements still open: nothing is
// lost that the run could know of, but a file cut short looks just so, and
// the steps it lost would go unnoticed. A comment or CDATA section cut by the
// end was warned about already, a step cut short failed, and after an end
// tag that closed an element further in the warning about that tag says why
// the outer ones stay open.
void script_reader::review_unclosed_end(const std::string& open) {
    if (open.empty() || !file_done || doc.table_full() || doc.state() == xml_state_markup) return;
    if (element_left_open || tag_swallowed_at) return;
    const uint16_t innermost = doc.open_element();
    if (innermost >= doc.count()) return;
    std::string closing;
    for (uint16_t e = innermost; e < doc.count(); e = doc.parent_of(e))
        closing += "</" + shown_name(doc.text_of(e), std::strlen(doc.text_of(e))) + ">";
    const std::string text =
        "the file ends with " + open + " still open, as a script cut short does: steps lost from its end go unnoticed";
    const std::string advice = "end the script with " + closing;
    messages.warn(warn_script_not_closed, place_of(innermost), doc.offset_of(innermost), text.c_str(), advice.c_str(),
                 false);
}

