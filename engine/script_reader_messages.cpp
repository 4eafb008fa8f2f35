// script_reader: what the reader tells a person about a script that it can
// read on from.
//
// The XML reader's notes on a script (an end tag that names another element,
// a comment or CDATA section that hides part of the script) and what a
// script holds outside its steps or leaves open at its end, as warnings; and
// where the run is in its scripts, for every other message
// (failure_message.h). The failures of reading are described in
// script_reader_failures.cpp.
//
// Places inside the text are found from stream offsets: the reader keeps the
// offset of every element and of its reading position, and the bytes a person
// wrote are read back from the script file (script_source), since the reader
// has written zero bytes into its own copy.
#include "engine/script_reader.h"

#include <cstring>
#include <vector>

#include "engine/bounded.h"
#include "engine/debug.h"
#include "engine/message_text.h"
#include "engine/result_log.h"
#include "engine/vocabulary.h"

namespace {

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

// An attribute value holds a reference that its decoding changes: the value
// as written, the reference, what the reader makes of it and of the value.
void script_reader::reference_not_decoded(const xml_io&, const char* value, const char* amp, const char*) {
    const uint16_t name = static_cast<uint16_t>(doc.count() - 1);
    const uint16_t element = doc.open_element();
    if (doc.kind_of(name) != xml_attr_name || element >= doc.count()) return;
    // One warning a value, given at its first such reference, names the others.
    const reference_words words = describe_references(value, true);
    if (words.first != amp) return;
    std::string decoded(value);
    decoded.resize(xml_io::unescape_text(&decoded[0], decoded.c_str()));
    const std::string text = "<" + shown_name(doc.text_of(element)) + "> has " + shown_name(doc.text_of(name)) +
                             "=\"" + shown_name(value) + "\": " + words.sentence + ", so the value reads \"" +
                             shown_text(decoded.data(), std::strlen(decoded.c_str())) + "\"";
    script_place place = place_of_position(amp);
    const uint16_t holder = step_holding(element);
    messages.warn(warn_unknown_reference, place,
                  holder != xml_none ? doc.offset_of(holder) : doc.offset_of_position(amp), text.c_str(),
                  words.advice.c_str(), false);
}

// The file ends inside a comment or CDATA section, which hides the rest of it.
void script_reader::warn_markup_to_end() {
    const char* rest = doc.resume_position();
    const bool comment = rest[1] != '[';
    const bool empty = comment ? std::strncmp(rest, "!---->", 6) == 0 : std::strncmp(rest, "![CDATA[]]>", 11) == 0;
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
            warn_markup_to_end();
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

// ---------------------------------------------------------------------------
// The end of a script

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
    if (open.empty() || !file_done || doc.table_full()) return;
    if (doc.state() == xml_state_markup) {
        // After </steps> nothing warned yet of a comment or CDATA section that
        // the end of the file cuts (before it, the end of the steps did).
        if (doc.is_closed(steps) && rest_is_hiding_markup()) warn_markup_to_end();
        return;
    }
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

