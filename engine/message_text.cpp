// The pieces of the messages of a run (see message_text.h).
#include "engine/message_text.h"

#include <cctype>
#include <cstring>

#include "crypto/hex_digit.h"
#include "engine/bounded.h"
#include "xml/xml_io.h"

// Builds the pieces of text that messages show: places, names, counts, and explanations of markup
// or references that the reader takes differently than written. The longest path is
// describe_references, which asks xml_io::undecoded_reference for one reference after another, has
// describe_one explain the first and cuts long ones with shown_name. describe_one in turn chooses
// its advice through meant_name, the HTML name tables and utf8_of. No state is kept between calls,
// so their order is free. Pointers handed back, such as the first step tag or the first reference,
// point into the caller's text and live only as long as it does.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string place_text(const script_place& place) {
    if (!place.script || !*place.script) return "moduletest";
    char area[64];
    std::string text = place.script;
    if (place.line) {
        format_into(area, sizeof area, place.column ? ":%u:%u" : ":%u", place.line, place.column);
        text += area;
    }
    return text;
}

std::string shown_name(const char* name, size_t length) {
    // The limit counts bytes of the name alone and the dots come on top: 60 bytes stay whole,
    // while 61 come out as 63.
    constexpr size_t longest = 60;
    if (length <= longest) return std::string(name, length);
    return std::string(name, longest) + "...";
}

std::string shown_name(const char* name) { return shown_name(name, std::strlen(name)); }

std::string step_count(unsigned n) { return std::to_string(n) + (n == 1 ? " step" : " steps"); }

std::string tag_count(unsigned n) {
    return n == 0 ? "no step tag" : std::to_string(n) + (n == 1 ? " step tag" : " step tags");
}

// `*first` is written only when a tag is found, so a caller that reads it after a count of 0 must
// have set it beforehand.
unsigned count_step_tags(const char* from, const char* to, const char** first) {
    unsigned count = 0;
    // Five bytes are the '<', the three letters and the byte after them, so no comparison below
    // reads past `to`. An end tag such as </exe> is not counted, as its '/' stands where the name
    // would begin.
    for (const char* p = from; to - p >= 5; ++p) {
        if (p[0] != '<') continue;
        if (first && std::memcmp(p + 1, "!--", 3) == 0) {
            const char* close = static_cast<const char*>(memmem(p + 4, static_cast<size_t>(to - p - 4), "-->", 3));
            // A comment that is not closed within the range hides everything after it, so the
            // count so far is final.
            if (!close) break;
            // Stops on the '>' of "-->"; the loop's ++p then moves to the byte after the comment.
            p = close + 2;
            continue;
        }
        bool step = std::memcmp(p + 1, "exe", 3) == 0 || std::memcmp(p + 1, "chk", 3) == 0 ||
                    std::memcmp(p + 1, "inc", 3) == 0;
        char after = p[4];
        // The byte after the three letters must end the name: <chk/> and <exe > count, <exec> does
        // not.
        if (!step || !(is_space(after) || after == '>' || after == '/')) continue;
        if (first && count == 0) *first = p;
        ++count;
    }
    return count;
}

const char* markup_read_as_tag(const char* name) {
    if (name[0] != '!') return nullptr;
    if (std::strncmp(name, "!--", 3) == 0) return "a comment";
    if (std::strncmp(name, "![CDATA[", 8) == 0) return "a CDATA section";
    return "a declaration";
}

// Anything that is neither a comment nor a CDATA section gets the declaration advice, even a name
// without '!', so ask markup_read_as_tag first.
const char* markup_advice(const char* name) {
    return std::strncmp(name, "!--", 3) == 0 || std::strncmp(name, "![CDATA[", 8) == 0
               ? "put it inside <test> (after <test>), or remove it"
               : "remove it: a script has no document type declaration";
}

namespace {

// The names of HTML that a script most likely means, with their code points:
// Latin-1 from U+00A0 on, in order, and a few punctuation marks.
const char* const latin1_names[96] = {
    "nbsp",   "iexcl",  "cent",   "pound",  "curren", "yen",    "brvbar", "sect",   "uml",    "copy",   "ordf",
    "laquo",  "not",    "shy",    "reg",    "macr",   "deg",    "plusmn", "sup2",   "sup3",   "acute",  "micro",
    "para",   "middot", "cedil",  "sup1",   "ordm",   "raquo",  "frac14", "frac12", "frac34", "iquest", "Agrave",
    "Aacute", "Acirc",  "Atilde", "Auml",   "Aring",  "AElig",  "Ccedil", "Egrave", "Eacute", "Ecirc",  "Euml",
    "Igrave", "Iacute", "Icirc",  "Iuml",   "ETH",    "Ntilde", "Ograve", "Oacute", "Ocirc",  "Otilde", "Ouml",
    "times",  "Oslash", "Ugrave", "Uacute", "Ucirc",  "Uuml",   "Yacute", "THORN",  "szlig",  "agrave", "aacute",
    "acirc",  "atilde", "auml",   "aring",  "aelig",  "ccedil", "egrave", "eacute", "ecirc",  "euml",   "igrave",
    "iacute", "icirc",  "iuml",   "eth",    "ntilde", "ograve", "oacute", "ocirc",  "otilde", "ouml",   "divide",
    "oslash", "ugrave", "uacute", "ucirc",  "uuml",   "yacute", "thorn",  "yuml"};
const struct {
    const char* name;
    unsigned code;
} other_names[] = {{"euro", 0x20AC},  {"hellip", 0x2026}, {"mdash", 0x2014}, {"ndash", 0x2013},
                   {"lsquo", 0x2018}, {"rsquo", 0x2019},  {"ldquo", 0x201C}, {"rdquo", 0x201D},
                   {"bull", 0x2022},  {"trade", 0x2122}};

// The code point of an HTML name, or 0.
unsigned html_code_point(const std::string& name) {
    // The position gives the code, so the order of the table must not change: "eacute" is entry
    // 73, and 0xA0 + 73 is 0xE9. The comparison respects case, which keeps "Eacute" (0xC9) apart.
    for (unsigned i = 0; i < 96; ++i)
        if (name == latin1_names[i]) return 0xA0 + i;
    for (const auto& other : other_names)
        if (name == other.name) return other.code;
    return 0;
}

// Handles two-byte and three-byte forms only, which covers the tables' codes from 0xA0 to 0x2122.
// For example 0xE9 gives C3 A9, and 0x20AC gives E2 82 AC. A code below 0x80 or above 0xFFFF would
// come out as wrong bytes.
std::string utf8_of(unsigned code) {
    std::string bytes;
    if (code < 0x800) {
        bytes += static_cast<char>(0xC0 | (code >> 6));
    } else {
        bytes += static_cast<char>(0xE0 | (code >> 12));
        bytes += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    }
    bytes += static_cast<char>(0x80 | (code & 0x3F));
    return bytes;
}

}  // namespace

namespace {

// What the reader makes of the reference [amp, end] and what to write instead.
void describe_one(const char* amp, const char* end, bool in_value, std::string& what, std::string& advice) {
    static const char* const xml_names[] = {"lt", "gt", "amp", "quot", "apos"};
    static const char numbers[] = "its number in decimal or hexadecimal (&#233; or &#xE9; for \xC3\xA9)";
    const char* const ends = in_value ? ", which ends the value there" : "";
    const std::string name(amp + 1, static_cast<size_t>(end - amp - 1));
    if (name.empty() || name[0] != '#') {
        what = "is none the reader knows: it keeps the '&' and drops the name and the ';'";
        // A name that does not begin with a letter, or that holds white space, '&' or '<', was
        // most likely no reference at all: in "a & b; c" the text up to the ';' is " b". The later
        // branches therefore see only plausible names, and a near miss of an XML name is tried
        // before the HTML tables.
        const bool a_word = !name.empty() && std::isalpha(static_cast<unsigned char>(name[0])) &&
                            name.find_first_of(" \t\r\n&<") == std::string::npos;
        if (!a_word) {
            advice = "write &amp; for a '&' of its own: the reader reads a '&' up to the next ';' as a reference";
        } else if (const char* meant = meant_name(name.c_str(), xml_names, 5)) {
            advice = std::string("did you mean &") + meant + ";? The reader knows &lt; &gt; &amp; &quot; &apos;, and " +
                     numbers;
        } else if (unsigned code = html_code_point(name)) {
            char number[16];
            format_into(number, sizeof number, "&#%u;", code);
            advice = "&" + name + "; is a name of HTML, not of XML: write the character itself (" + utf8_of(code) +
                     ") or its number, " + number;
        } else {
            advice = std::string("the reader knows &lt; &gt; &amp; &quot; &apos;, and ") + numbers +
                     ": write the character itself or its number, and &amp; for a '&' of its own";
        }
        return;
    }
    // A number: digits up to the ';' (hexadecimal after a small x), a zero byte for none.
    const bool hex = name.size() > 1 && name[1] == 'x';
    const unsigned base = hex ? 16 : 10;
    const size_t first = hex ? 2 : 1;
    size_t i = first;
    unsigned long long code = 0;
    // Digits are consumed to the end, but the value stops growing once it reaches 0x110000, so a
    // long run cannot overflow or wrap round to 0 and be taken for a zero byte. For "#12ab" the
    // loop stops at 'a', whose value 10 is not below the base, and "ab" is reported as the dropped
    // rest.
    for (uint8_t digit; i < name.size() && (digit = hex_digit_value(name[i])) < base; ++i)
        if (code < 0x110000) code = code * base + digit;
    if (i < name.size()) {
        what = std::string("has more than ") + (i == first ? "a number" : "its number") + " before the ';': the reader reads " +
               (i == first ? std::string("no digit, which stands for a zero byte") + ends : std::string("the digits")) +
               ", up to \"" + shown_name(name.c_str() + i, name.size() - i) + "\", and drops the rest";
        advice = std::string("write ") + numbers + (name[1] == 'X' ? ", with a small x" : "");
    } else if (i == first) {
        what = std::string("holds no number, and so stands for a zero byte") + ends;
        advice = std::string("write ") + numbers;
    } else if (code == 0) {
        what = std::string("stands for a zero byte") + ends;
        advice = "a value holds no zero byte: state such bytes in a data element's content (<data type=\"hex\">00</data>)";
    } else {
        // The value is not tested here: this branch relies on undecoded_reference passing only
        // references the reader does not decode, so a complete number other than zero is taken to
        // be too large.
        what = "is a character beyond U+FFFF, which the reader reads as '.'";
        advice = "write the character itself: its UTF-8 bytes stay as they are";
    }
}

}  // namespace

reference_words describe_references(const char* text, bool in_value) {
    reference_words words;
    const char* end = nullptr;
    words.first = xml_io::undecoded_reference(text, end, !in_value);
    if (!words.first) return words;
    words.first_end = end;
    std::string what;
    describe_one(words.first, end, in_value, what, words.advice);
    words.sentence = "the reference " + shown_name(words.first, static_cast<size_t>(end - words.first + 1)) + " " + what;
    std::string others;
    unsigned more = 0;
    // Each search resumes just after the previous ';'. All further references are counted but only
    // three are named: with five in the text, the first is explained, three are listed and ", ..."
    // stands for the last.
    for (const char* at = end + 1, *next_end = nullptr;
         (at = xml_io::undecoded_reference(at, next_end, !in_value)) != nullptr; at = next_end + 1) {
        if (++more <= 3) others += (more > 1 ? ", " : "") + shown_name(at, static_cast<size_t>(next_end - at + 1));
    }
    if (more > 3) others += ", ...";
    if (more > 0)
        words.sentence += " (and " + std::to_string(more) + " more reference" + (more == 1 ? " is" : "s are") +
                          " not read as written: " + others + ")";
    return words;
}

std::string shown_text(const char* text, size_t length) {
    constexpr size_t longest = 60;
    std::string shown;
    // The limit counts bytes of the input, not of the result, so 60 control bytes give 240
    // characters. Going by `length` rather than a final zero byte lets zero bytes show as \x00.
    for (size_t i = 0; i < length && i < longest; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        // The unsigned type matters: with a signed char, bytes from 0x80 on would be negative and
        // escaped here. As it is they pass unchanged, so UTF-8 text stays readable.
        if (c < 0x20 || c == 0x7F) {
            char escaped[8];
            format_into(escaped, sizeof escaped, "\\x%02x", c);
            shown += escaped;
        } else {
            shown += static_cast<char>(c);
        }
    }
    if (length > longest) shown += "...";
    return shown;
}
