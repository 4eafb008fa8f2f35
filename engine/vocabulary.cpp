// The vocabulary's lookups, the table of the steps, and the warnings about a
// step that its object ignores in part or in full (see vocabulary.h).
//
// A warning says what was found and, from the tables, what the object would
// read instead, with the nearest declared name when the word looks like a
// slip of the keys.
#include "engine/vocabulary.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "crypto/hex_digit.h"
#include "engine/attribute_forms.h"
#include "engine/bounded.h"
#include "engine/message_text.h"
#include "engine/step_names.h"
#include "engine/test.h"
#include "engine/warnings.h"
#include "xml/xml_io.h"

// ---------------------------------------------------------------------------
// The steps

namespace {

const vocabulary_attribute object_attribute[] = {
    {"obj", value_form::name, "the object addressed", nullptr, true},
};
const vocabulary_attribute file_attribute[] = {
    {"file", value_form::text, "the script to run here, relative to the folder moduletest runs in", nullptr, true},
};
const vocabulary_element* const steps_child[] = {&step_steps};
const vocabulary_element* const step_elements[] = {&step_exe, &step_chk, &step_inc, &step_end};
const vocabulary_list<const vocabulary_element*> step_list = listed(step_elements);

}  // namespace

const vocabulary_element step_test = {"test", "the root of a script: its first <steps> holds the steps", {},
                                      listed(steps_child)};
const vocabulary_element step_steps = {"steps", "the steps, run strictly in order; text and comments between them are "
                                                "ignored",
                                       {}, {}, &step_list};
const vocabulary_element step_exe = {"exe",
                                     "makes the object obj act: its first child element names the event or action "
                                     "and carries its arguments",
                                     listed(object_attribute)};
const vocabulary_element step_chk = {"chk",
                                     "the next call the module under test must make on the object obj: its first "
                                     "child element names the call and carries the expected arguments and the "
                                     "results to return",
                                     listed(object_attribute)};
const vocabulary_element step_inc = {"inc", "runs the steps of another script here, then goes on",
                                     listed(file_attribute)};
const vocabulary_element step_end = {"end",
                                     "ends the run here with status 0, as at the end of the last script: no step "
                                     "after it runs, and a call of the module that reaches it is not checked (a "
                                     "recorded session that ended inside a step ends so)"};

// ---------------------------------------------------------------------------
// Lookups

namespace {

// Names are short: compared in line, byte by byte.
bool same_name(const char* a, const char* b) {
    while (*a == *b) {
        if (*a == 0) return true;
        ++a, ++b;
    }
    return false;
}

}  // namespace

const vocabulary_element* find_declared(const vocabulary_list<vocabulary_element>& elements, const char* name) {
    for (const vocabulary_element& e : elements)
        if (same_name(e.name, name)) return &e;
    return nullptr;
}

const vocabulary_element* find_declared(const vocabulary_list<const vocabulary_element*>& elements, const char* name) {
    for (const vocabulary_element* e : elements)
        if (same_name(e->name, name)) return e;
    return nullptr;
}

const vocabulary_element& declared_event(const object_vocabulary& object, const char* name) {
    const vocabulary_element* e = find_declared(object.events, name);
    if (!e) vocabulary_drift("%s acts on the event %s, which its table does not declare", object.key, name);
    return *e;
}

const vocabulary_element& declared_call(const object_vocabulary& object, const char* name) {
    const vocabulary_element* e = find_declared(object.calls, name);
    if (!e) vocabulary_drift("%s checks the call %s, which its table does not declare", object.key, name);
    return *e;
}

const vocabulary_attribute& declared_attribute(const vocabulary_element& element, const char* name) {
    for (size_t i = 0; i < element.attributes.count; ++i) {
        if (same_name(element.attributes.items[i].name, name)) {
            if (i < 16) element.read_marks |= 1u << i;
            return element.attributes.items[i];
        }
    }
    vocabulary_drift("<%s> is read for the attribute %s, which its table does not declare", element.name, name);
}

const vocabulary_element& declared_child(const vocabulary_element& element, const char* name) {
    for (size_t i = 0; i < element.children.count; ++i) {
        if (same_name(element.children.items[i]->name, name)) {
            if (i < 16) element.read_marks |= 1u << (16 + i);
            return *element.children.items[i];
        }
    }
    vocabulary_drift("<%s> is read for the element <%s>, which its table does not declare", element.name, name);
}

void vocabulary_drift(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    format_into_v(text, sizeof text, format, args);
    va_end(args);
    std::fprintf(stderr, "moduletest: internal error: %s\n", text);
    std::abort();
}

// ---------------------------------------------------------------------------
// Warnings

namespace {

xml_io& script() { return global_engine->document(); }

// "a", "a and b", "a, b and c".
template <typename List, typename Name>
std::string listing(const List& list, Name name_of) {
    std::string text;
    size_t i = 0;
    for (const auto& item : list) {
        if (i > 0) text += i + 1 == list.count ? " and " : ", ";
        text += name_of(item);
        ++i;
    }
    return text;
}

std::string attribute_names(const vocabulary_element& e) {
    return listing(e.attributes, [](const vocabulary_attribute& a) { return std::string(a.name); });
}

std::string element_names(const vocabulary_list<const vocabulary_element*>& list) {
    return listing(list, [](const vocabulary_element* e) { return std::string("<") + e->name + ">"; });
}

std::string element_names(const vocabulary_list<vocabulary_element>& list) {
    return listing(list, [](const vocabulary_element& e) { return std::string(e.name); });
}

// ": did you mean X?" when `word` looks like a slip for one of `names`: the
// same name in other letter case (names are compared exactly), or a near one.
std::string suggestion(const char* word, const std::vector<const char*>& names, bool as_tag) {
    const char* meant = meant_name(word, names.data(), names.size());
    if (!meant) return "";
    return as_tag ? std::string(": did you mean <") + meant + ">?" : std::string(": did you mean ") + meant + "?";
}

std::vector<const char*> names_of(const vocabulary_list<vocabulary_attribute>& list) {
    std::vector<const char*> names;
    for (const vocabulary_attribute& a : list) names.push_back(a.name);
    return names;
}

std::vector<const char*> names_of(const vocabulary_list<vocabulary_element>& list) {
    std::vector<const char*> names;
    for (const vocabulary_element& e : list) names.push_back(e.name);
    return names;
}

std::vector<const char*> names_of(const vocabulary_list<const vocabulary_element*>& list) {
    std::vector<const char*> names;
    for (const vocabulary_element* e : list) names.push_back(e->name);
    return names;
}

// The object as a message names it: "the socket sock1".
std::string named(const object_vocabulary& object, const char* name) {
    return std::string("the ") + object.what + " " + name;
}

// The index of `name` in a table, or -1.
int index_in(const vocabulary_list<vocabulary_attribute>& list, const char* name) {
    for (size_t i = 0; i < list.count; ++i)
        if (same_name(list.items[i].name, name)) return static_cast<int>(i);
    return -1;
}

int index_in(const vocabulary_list<const vocabulary_element*>& list, const char* name) {
    for (size_t i = 0; i < list.count; ++i)
        if (same_name(list.items[i]->name, name)) return static_cast<int>(i);
    return -1;
}

// Calls `each` with every direct child entry of `element` (attribute names
// and values, texts, elements) in document order: one walk over the table.
template <typename Each>
void for_each_child(const xml_io& doc, uint16_t element, Each each) {
    uint32_t last = static_cast<uint32_t>(element) + doc.size_of(element);
    if (last >= doc.count()) last = doc.count() - 1u;
    for (uint32_t i = element + 1u; i <= last; i += doc.kind_of(static_cast<uint16_t>(i)) == xml_element ? doc.size_of(static_cast<uint16_t>(i)) + 1 : 1)
        each(static_cast<uint16_t>(i));
}

// What a warning says it is about ("the event <Connect> of
// WebsocketClientUser", "<data>"): its text is made only for a warning, since
// every step is reviewed and almost none is warned about.
struct subject {
    const char* kind;    // "the event", "the call" or null
    const char* tag;
    const char* object;  // with kind: "of" or "on" it
    std::string text() const {
        std::string t = std::string(kind ? kind : "") + (kind ? " <" : "<") + tag + ">";
        if (object) t += std::string(std::strcmp(kind, "the call") == 0 ? " on " : " of ") + object;
        return t;
    }
};

void review_value(uint16_t a, const vocabulary_attribute& declared, const subject& about);
void review_content_form(uint16_t element, uint16_t content, const vocabulary_element& declared,
                         const subject& about);

// The words of a text, without the white space around them; empty when it
// is all white space. Its first line only, cut when long.
std::string words_in(const char* text) {
    while (*text == ' ' || *text == '\t' || *text == '\r' || *text == '\n') ++text;
    size_t n = std::strcspn(text, "\r\n");
    while (n > 0 && (text[n - 1] == ' ' || text[n - 1] == '\t')) --n;
    if (n > 40) return std::string(text, 40) + "...";
    return std::string(text, n) + (text[n] && text[n + std::strspn(text + n, " \t\r\n")] ? "..." : "");
}

bool all_space(const char* t) {
    while (*t == ' ' || *t == '\t' || *t == '\r' || *t == '\n') ++t;
    return *t == 0;
}

// Character data `text` in `holder`, an element that reads none (a step, an
// event, a call): bytes are stated in a data element, anything else is no
// part of a step. The warning points at the holder, whose place is known in
// every portion of a script.
void review_text(uint16_t holder, uint16_t text, const vocabulary_element& declared, const subject& about) {
    std::string advice = "remove it, or make it a comment";
    const bool a_step = find_declared(step_list, declared.name) == &declared;
    if (!a_step && declared.attributes.count > 0)
        advice = "it reads " + attribute_names(declared) + ": write values as name=\"value\", or remove the text";
    for (const vocabulary_element* child : declared.children)
        if (same_name(child->name, "data")) advice = "state bytes in a data element: <data type=\"hex\">...</data>";
    warn_element(warn_unread_content, holder, advice.c_str(), "%s holds the text \"%s\", which is never read",
                 about.text().c_str(), words_in(script().text_of(text)).c_str());
}

// Text read in hex form: a run of digits of odd length ends in a digit that
// pairs with none and stands for no byte ("48 6 65" gives two bytes). The
// '0' of a "0x" prefix is such a digit too, on purpose: "0x48" reads 0x48.
void review_hex_digits(uint16_t holder, const char* text, const subject& about) {
    for (const char* p = text; *p;) {
        if (hex_digit_value(*p) == not_hex_digit) {
            ++p;
            continue;
        }
        const char* run = p;
        while (hex_digit_value(*p) != not_hex_digit) ++p;
        const size_t length = static_cast<size_t>(p - run);
        if (length % 2 == 0 || (length == 1 && *run == '0' && (*p == 'x' || *p == 'X'))) continue;
        const std::string digits(run, length > 16 ? 16 : length);
        const char* advice = "hex form reads pairs of digits: write two digits for every byte (0c for 12)";
        if (length == 1)
            warn_element(warn_unknown_value, holder, advice,
                         "%s in hex form holds the lone digit \"%s\", which pairs with none and stands for no byte",
                         about.text().c_str(), digits.c_str());
        else
            warn_element(warn_unknown_value, holder, advice,
                         "%s in hex form holds \"%s%s\", whose last digit pairs with none and stands for no byte",
                         about.text().c_str(), digits.c_str(), length > 16 ? "..." : "");
        return;
    }
}

// Character data `text` read in text form, whose references are decoded: one
// that the decoding does not read as written.
void review_references(uint16_t text, const subject& about) {
    const char* raw = script().text_of(text);
    if (!std::strchr(raw, '&')) return;
    const reference_words words = describe_references(raw, false);
    if (!words.first) return;
    // The decoded text from a little before the first reference on.
    std::string before(raw, static_cast<size_t>(words.first - raw));
    const size_t at = xml_io::unescape_text(&before[0], before.c_str());
    std::string decoded(raw);
    const size_t length = xml_io::unescape_text(&decoded[0], decoded.c_str());
    const size_t from = at > 20 ? at - 20 : 0;
    const std::string shown = (from > 0 ? "..." : "") + shown_text(decoded.data() + from, length - from);
    warn_element(warn_unknown_reference, text, words.advice.c_str(), "the text of %s in text form: %s, so it reads \"%s\"",
                 about.text().c_str(), words.sentence.c_str(), shown.c_str());
}

// An attribute of `declared`'s element: unknown, or the second of its name
// (`seen` holds a bit for each declared one met so far).
void review_attribute(uint16_t a, const vocabulary_element& declared, const subject& about, uint32_t& seen) {
    const char* name = script().text_of(a);
    int i = index_in(declared.attributes, name);
    if (i < 0) {
        std::string advice = declared.attributes.count == 0
                                 ? "it reads no attributes: remove it"
                                 : "it reads " + attribute_names(declared) +
                                       suggestion(name, names_of(declared.attributes), false);
        warn_element(warn_unread_attribute, a, advice.c_str(), "%s never reads the attribute %s", about.text().c_str(),
                     name);
    } else if (seen & (1u << i)) {
        warn_element(warn_unread_attribute, a, "remove one of the two",
                     "%s has the attribute %s twice: only the first is read", about.text().c_str(), name);
    } else {
        seen |= 1u << i;
        review_value(a, declared.attributes.items[i], about);
    }
}

// Whether `value` is one of the space-separated words of `values`.
bool among(const char* value, const char* values) {
    size_t n = std::strlen(value);
    for (const char* w = values; *w;) {
        size_t m = std::strcspn(w, " ");
        if (m == n && n > 0 && std::strncmp(w, value, n) == 0) return true;
        w += m;
        while (*w == ' ') ++w;
    }
    return false;
}

// "neither hex nor text" (for more words "none of a, b and c"), and the
// words as a list for suggestions.
std::string words_of(const char* values, std::vector<std::string>& words) {
    std::string text;
    for (const char* w = values; *w;) {
        size_t m = std::strcspn(w, " ");
        words.emplace_back(w, m);
        w += m;
        while (*w == ' ') ++w;
    }
    if (words.size() == 2) return "neither " + words[0] + " nor " + words[1];
    for (size_t i = 0; i < words.size(); ++i)
        text += (i == 0 ? "none of " : i + 1 == words.size() ? " and " : ", ") + words[i];
    return text;
}

// A value that is read other than it looks: a boolean other than true or
// false (true), an integer with more than a number in it (the number only),
// or a value that is none of those the attribute declares (data's type: hex
// or text).
void review_value(uint16_t a, const vocabulary_attribute& declared, const subject& about) {
    xml_io& doc = script();
    if (doc.kind_of(static_cast<uint16_t>(a + 1)) != xml_attr_value) return;
    const char* value = doc.text_of(static_cast<uint16_t>(a + 1));
    if (declared.form == value_form::boolean) {
        if (std::strcmp(value, "true") == 0 || std::strcmp(value, "false") == 0) return;
        warn_element(warn_unknown_value, a, "write true or false",
                     "%s has %s=\"%.60s\", which is read as true: only false (or no %s) is false",
                     about.text().c_str(), declared.name, value, declared.name);
        return;
    }
    if (declared.form == value_form::integer) {
        bool digits = false;
        const char* rest = integer_rest(value, digits);
        while (*rest == ' ' || *rest == '\t' || *rest == '\r' || *rest == '\n') ++rest;
        if (digits && *rest == 0) return;
        const char* advice = "write a number: decimal, hexadecimal after 0x, or octal after a leading 0";
        if (!digits)
            warn_element(warn_unknown_value, a, advice, "%s has %s=\"%.60s\", which holds no number and is read as 0",
                         about.text().c_str(), declared.name, value);
        else
            warn_element(warn_unknown_value, a, advice,
                         "%s has %s=\"%.60s\": reading stops at \"%.20s\", so only \"%.*s\" is read",
                         about.text().c_str(), declared.name, value, integer_rest(value, digits),
                         static_cast<int>(integer_rest(value, digits) - value), value);
        return;
    }
    if (!declared.values) return;
    if (among(value, declared.values)) return;
    std::vector<std::string> words;
    std::string listed_words = words_of(declared.values, words);
    std::vector<const char*> names;
    for (const std::string& w : words) names.push_back(w.c_str());
    const char* meant = meant_name(value, names.data(), names.size());
    std::string advice = std::string(meant ? "did you mean " + std::string(meant) + "? " : "") + declared.name + ": " +
                         declared.meaning;
    warn_element(warn_unknown_value, a, advice.c_str(), "%s has %s=\"%.60s\", which is %s",
                 about.text().c_str(), declared.name, value, listed_words.c_str());
}

// `element`'s attributes and child elements against what `declared` reads,
// and so on down: the first child of each declared name is read, of the data
// language's content every element.
void review_element(uint16_t element, const vocabulary_element& declared, const subject& about) {
    xml_io& doc = script();
    uint32_t attributes_seen = 0, children_seen = 0;
    uint16_t content = xml_none;  // the first piece of content: text other than white space, or an element
    // The data language reads an element's own text in hex form when its type is "hex".
    const char* type = declared.content ? doc.attribute(element, "type") : nullptr;
    const bool reads_hex = type && std::strcmp(type, "hex") == 0;
    // Text form decodes the references of its text: an element whose content
    // is read only in a form it names (data), in text form only when it names
    // that one and has no inline bytes.
    const char* inline_value = declared.inline_bytes ? doc.attribute(element, declared.inline_bytes) : nullptr;
    const bool reads_text = declared.content && !reads_hex && !(inline_value && *inline_value) &&
                            (!declared.content_form || (type && std::strcmp(type, "text") == 0));
    for_each_child(doc, element, [&](uint16_t c) {
        uint8_t kind = doc.kind_of(c);
        if (kind == xml_attr_name) {
            review_attribute(c, declared, about, attributes_seen);
            return;
        }
        if (kind == xml_text && !all_space(doc.text_of(c))) {
            if (!declared.content) review_text(element, c, declared, about);
            else if (reads_hex) review_hex_digits(element, doc.text_of(c), about);
            else if (reads_text) review_references(c, about);
            if (content == xml_none) content = c;
        }
        if (kind != xml_element) return;
        if (content == xml_none) content = c;
        const char* name = doc.text_of(c);
        if (declared.content) {
            int i = index_in(*declared.content, name);
            if (i >= 0) {
                const vocabulary_element& d = *declared.content->items[i];
                review_element(c, d, subject{nullptr, d.name, nullptr});
                return;
            }
            std::string advice = "its elements are " + element_names(*declared.content) +
                                 suggestion(name, names_of(*declared.content), true);
            warn_element(warn_unknown_data, c, advice.c_str(),
                         "the data language has no element <%s>: it stands for no bytes, and nothing in it is read",
                         name);
            return;
        }
        int i = index_in(declared.children, name);
        if (i < 0) {
            std::string advice = declared.children.count == 0
                                     ? std::string("it reads no elements: remove it")
                                     : "it reads " + element_names(declared.children) +
                                           suggestion(name, names_of(declared.children), true);
            warn_element(warn_unread_element, c, advice.c_str(), "%s never reads the element <%s>",
                         about.text().c_str(), name);
        } else if (children_seen & (1u << i)) {
            warn_element(warn_unread_element, c, "state it in the first one",
                         "%s reads only its first <%s>: this one is never read", about.text().c_str(), name);
        } else {
            children_seen |= 1u << i;
            const vocabulary_element& d = *declared.children.items[i];
            review_element(c, d, subject{nullptr, d.name, nullptr});
        }
    });
    if (declared.content_form && content != xml_none) review_content_form(element, content, declared, about);
    if (declared.review) declared.review(doc, element);
}

// Content that is read only in a form its element names (data with type hex
// or text), in an element that names none.
void review_content_form(uint16_t element, uint16_t content, const vocabulary_element& declared,
                         const subject& about) {
    xml_io& doc = script();
    const vocabulary_attribute& form = declared_attribute(declared, declared.content_form);
    const char* inline_value = declared.inline_bytes ? doc.attribute(element, declared.inline_bytes) : nullptr;
    if (inline_value && *inline_value) {
        std::string advice = std::string("remove the content, or the attribute ") + declared.inline_bytes;
        warn_element(warn_unread_content, content, advice.c_str(),
                     "%s has inline bytes (%s=\"...\"), so its content is never read", about.text().c_str(),
                     declared.inline_bytes);
        return;
    }
    // A value that is none of the form's is warned about as such (review_value).
    if (doc.attribute(element, form.name)) return;
    std::vector<std::string> words;
    words_of(form.values, words);
    std::string advice = "write " + std::string(form.name) + "=\"" + words[0] + "\"";
    for (size_t i = 1; i < words.size(); ++i) advice += " or " + std::string(form.name) + "=\"" + words[i] + "\"";
    warn_element(warn_unread_content, content, advice.c_str(),
                 "%s has no %s, so its content is never read: it stands for no bytes", about.text().c_str(),
                 form.name);
}

// A step's own attributes. Returns its first element (xml_none: none) and
// sets `more` when it has another after it.
uint16_t review_step(uint16_t step, const vocabulary_element& declared, bool& more) {
    xml_io& doc = script();
    uint32_t last = static_cast<uint32_t>(step) + doc.size_of(step);
    if (last >= doc.count()) last = doc.count() - 1u;
    uint32_t i = step + 1u;
    // The usual step: its one attribute first, the one it declares (obj or file).
    if (declared.attributes.count == 1 && i + 1 <= last && doc.kind_of(static_cast<uint16_t>(i)) == xml_attr_name &&
        same_name(doc.text_of(static_cast<uint16_t>(i)), declared.attributes.items[0].name))
        i += 2;
    uint32_t seen = i > step + 1u ? 1u : 0u;
    const subject about{nullptr, declared.name, nullptr};
    uint16_t first = xml_none;
    more = false;
    for (; i <= last; i += doc.kind_of(static_cast<uint16_t>(i)) == xml_element ? doc.size_of(static_cast<uint16_t>(i)) + 1 : 1) {
        uint16_t c = static_cast<uint16_t>(i);
        uint8_t kind = doc.kind_of(c);
        if (kind == xml_attr_name) review_attribute(c, declared, about, seen);
        if (kind == xml_text && !all_space(doc.text_of(c))) review_text(step, c, declared, about);
        if (kind != xml_element) continue;
        if (first != xml_none) more = true;
        else first = c;
    }
    return first;
}

// The elements of a step besides `used`, the one it is about (its event or call).
void review_rest_of_step(uint16_t step, uint16_t used, const char* what) {
    xml_io& doc = script();
    for (uint16_t c = doc.first_child(xml_element, step); c != xml_none; c = doc.next_child(xml_element, step, c)) {
        if (c == used) continue;
        const char* tag = doc.text_of(c);
        if (find_declared(step_list, tag)) {
            // A step inside a step: the end tag of the outer one is missing.
            std::string advice = std::string("the step's end tag is missing, or it closed an element inside the "
                                             "step: end the step with </") +
                                 doc.text_of(step) + "> after its <" + doc.text_of(used) + ">";
            warn_element(warn_unread_element, c, advice.c_str(),
                         "the step <%s> lies inside the step <%s> of line %u, so it never runs", tag,
                         doc.text_of(step), static_cast<unsigned>(doc.line_of(step)));
            continue;
        }
        warn_element(warn_unread_element, c, "write one per step", "the step's %s is <%s>, so <%s> is never read",
                     what, doc.text_of(used), tag);
    }
}

}  // namespace

void review_exe_step(uint16_t step, const object_vocabulary& object, const char* name) {
    xml_io& doc = script();
    // The step that names no event, as many do: its obj and nothing else.
    if (step_holds_only_obj(doc, step)) return;
    bool more = false;
    uint16_t event = review_step(step, step_exe, more);
    if (event == xml_none) return;
    const char* tag = doc.text_of(event);
    if (const vocabulary_element* d = find_declared(object.events, tag)) {
        review_element(event, *d, subject{"the event", d->name, name});
        if (more) review_rest_of_step(step, event, "event");
        return;
    }
    std::string advice;
    if (find_declared(object.calls, tag))
        advice = "<" + std::string(tag) + "> is one of its calls: write it as a chk step";
    else if (object.events.count > 0)
        advice = "its events are " + element_names(object.events) + suggestion(tag, names_of(object.events), true);
    else if (object.calls.count > 0)
        advice = "it has no events, and an exe step for it does nothing; its calls are " +
                 element_names(object.calls) + suggestion(tag, names_of(object.calls), true);
    else
        advice = "it has no events";
    warn_element(warn_unknown_event, event, advice.c_str(), "%s has no event <%s>: the step does nothing",
                 named(object, name).c_str(), tag);
    if (more) review_rest_of_step(step, event, "event");
}

void review_chk_step(uint16_t step, uint16_t call, const object_vocabulary& object, const char* name,
                     const vocabulary_element* operation) {
    xml_io& doc = script();
    bool more = false;
    uint16_t first = review_step(step, step_chk, more);
    if (call != xml_none) {
        review_element(call, *operation, subject{"the call", operation->name, name});
        if (more) review_rest_of_step(step, call, "call");
        return;
    }
    if (first == xml_none) return;
    const char* tag = doc.text_of(first);
    if (find_declared(object.calls, tag)) return;
    std::string advice;
    if (find_declared(object.events, tag))
        advice = "<" + std::string(tag) + "> is one of its events: write it as an exe step";
    else if (object.calls.count > 0)
        advice = "its calls are " + element_names(object.calls) + suggestion(tag, names_of(object.calls), true);
    else
        advice = "the module makes no calls on it";
    warn_element(warn_unknown_call, first, advice.c_str(), "%s has no call <%s>", named(object, name).c_str(), tag);
}

void review_inc_step(uint16_t step) { review_element(step, step_inc, subject{nullptr, step_inc.name, nullptr}); }

void review_end_step(uint16_t step) { review_element(step, step_end, subject{nullptr, step_end.name, nullptr}); }
