// script_reader: the failures of reading a script, described for the
// failure message (failure_message.h): a syntax error, a step that the end
// of the file cuts short (also inside a comment or CDATA section), a step
// too large for a portion, a missing <test> or <steps>, an included script
// that is not found; each with the place, the source line and a caret under
// it, and what to write instead.
//
// Places inside the text are found from stream offsets, and the bytes a
// person wrote are read back from the script file (script_source), since the
// reader has written zero bytes into its own copy.
#include "engine/script_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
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

}  // namespace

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

// A script that is not found: the file in its folder whose name it most
// likely misspells (a folder that is not found: none).
std::string script_reader::nearest_file_hint(const char* name) {
    const char* slash = std::strrchr(name, '/');
    const std::string folder = slash ? std::string(name, static_cast<size_t>(slash - name + 1)) : std::string();
    const char* base = slash ? slash + 1 : name;
    DIR* listing = opendir(folder.empty() ? "." : folder.c_str());
    if (!listing) return "";
    std::vector<std::string> entries;
    while (const dirent* entry = readdir(listing)) {
        if (entry->d_name[0] != '.' && entries.size() < 10000) entries.push_back(entry->d_name);
    }
    closedir(listing);
    std::sort(entries.begin(), entries.end());  // the same suggestion whatever order the folder lists them in
    std::vector<const char*> names;
    for (const std::string& e : entries) names.push_back(e.c_str());
    const char* meant = meant_name(base, names.data(), names.size());
    if (!meant) return "";
    return "  did you mean \"" + folder + meant + "\"? It is the file in " +
           (folder.empty() ? std::string("the folder moduletest runs in") : "\"" + folder + "\"") +
           " whose name is nearest\n";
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
