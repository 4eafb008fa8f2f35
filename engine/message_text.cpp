// The pieces of the messages of a run (see message_text.h).
#include "engine/message_text.h"

#include <cstring>

#include "engine/bounded.h"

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
    constexpr size_t longest = 60;
    if (length <= longest) return std::string(name, length);
    return std::string(name, longest) + "...";
}

std::string shown_name(const char* name) { return shown_name(name, std::strlen(name)); }

std::string step_count(unsigned n) { return std::to_string(n) + (n == 1 ? " step" : " steps"); }

std::string tag_count(unsigned n) {
    return n == 0 ? "no step tag" : std::to_string(n) + (n == 1 ? " step tag" : " step tags");
}

unsigned count_step_tags(const char* from, const char* to, const char** first) {
    unsigned count = 0;
    for (const char* p = from; to - p >= 5; ++p) {
        if (p[0] != '<') continue;
        if (first && std::memcmp(p + 1, "!--", 3) == 0) {
            const char* close = static_cast<const char*>(memmem(p + 4, static_cast<size_t>(to - p - 4), "-->", 3));
            if (!close) break;
            p = close + 2;
            continue;
        }
        bool step = std::memcmp(p + 1, "exe", 3) == 0 || std::memcmp(p + 1, "chk", 3) == 0 ||
                    std::memcmp(p + 1, "inc", 3) == 0;
        char after = p[4];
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

const char* markup_advice(const char* name) {
    return std::strncmp(name, "!--", 3) == 0 || std::strncmp(name, "![CDATA[", 8) == 0
               ? "put it inside <test> (after <test>), or remove it"
               : "remove it: a script has no document type declaration";
}
