// The vocabulary as a person and as an editor read it: `moduletest
// --vocabulary` prints the tables (vocabulary.h) as text, `moduletest
// --schema` writes them as a RELAX NG schema (XML syntax), which xmllint and
// the XML modes of editors validate scripts with as they are written, and
// `moduletest --vocabulary-page` as a Markdown page of tables, the page of
// the documentation (docs/vocabulary.md) that the build writes.
//
// All three follow one order: the steps; then every kind of object, from the
// built-in objects on, each followed by the kinds its steps create, depth
// first, each kind once; then the data language.
//
// The schema cannot know which object a step addresses when the name is given
// at run time (a socket is named by its CreateSocket step), so a step for a
// fixed name (Dns, IRandom, ...) admits that kind's events or calls, and a
// step for any other name admits those of every kind named at run time. It
// is stricter than the run in one way: a boolean is written "true" or
// "false", an integer as digits, a value with a list of meanings as one of
// them (type="hex"), though the program reads any text.
#include <cstdio>
#include <string>
#include <vector>

#include "engine/vocabulary.h"
#include "xml/xml_escapes.h"

namespace {

void collect(const object_vocabulary* kind, std::vector<const object_vocabulary*>& into) {
    for (const object_vocabulary* seen : into)
        if (seen == kind) return;
    into.push_back(kind);
    for (const object_vocabulary* made : kind->creates) collect(made, into);
}

const char* form_name(value_form form) {
    switch (form) {
    case value_form::text: return "text";
    case value_form::boolean: return "boolean";
    case value_form::integer: return "integer";
    case value_form::name: return "name";
    }
    return "text";
}

// An attribute as the element form shows it: its values, or its form.
std::string value_shown(const vocabulary_attribute& a) {
    if (!a.values) return form_name(a.form);
    std::string values = a.values;
    for (char& c : values)
        if (c == ' ') c = '|';
    return values;
}

// The element as a script writes it, each attribute's form as its value.
std::string element_form(const vocabulary_element& e) {
    std::string text = "<" + std::string(e.name);
    for (const vocabulary_attribute& a : e.attributes) text += " " + std::string(a.name) + "=\"" + value_shown(a) + "\"";
    if (e.children.count == 0 && !e.content) return text + "/>";
    text += ">";
    for (const vocabulary_element* c : e.children) text += "<" + std::string(c->name) + "/>";
    if (e.content) text += "content";
    return text + "</" + e.name + ">";
}

constexpr size_t line_width = 100;

// `text` after `indent` spaces, its words wrapped at the line width, the
// lines after the first `more` spaces further in.
void print_wrapped(FILE* out, size_t indent, size_t more, const std::string& text) {
    size_t column = indent, at = 0;
    std::fprintf(out, "%*s", static_cast<int>(indent), "");
    bool first_word = true;
    while (at < text.size()) {
        size_t end = text.find(' ', at);
        if (end == std::string::npos) end = text.size();
        std::string word = text.substr(at, end - at);
        if (!first_word && column + 1 + word.size() > line_width) {
            std::fprintf(out, "\n%*s", static_cast<int>(indent + more), "");
            column = indent + more;
        } else if (!first_word) {
            std::fputc(' ', out);
            ++column;
        }
        std::fputs(word.c_str(), out);
        column += word.size();
        first_word = false;
        at = end + 1;
    }
    std::fputc('\n', out);
}

// `shown`: how the element line shows the element (its form when empty).
void print_element(FILE* out, const char* step, const vocabulary_element& e, const std::string& shown = "") {
    std::fprintf(out, "  %s%s%s\n", step, *step ? " " : "", shown.empty() ? element_form(e).c_str() : shown.c_str());
    print_wrapped(out, 6, 2, e.meaning);
    for (const vocabulary_attribute& a : e.attributes) {
        std::string form = a.values ? std::string(form_name(a.form)) + ": " + value_shown(a) : form_name(a.form);
        if (a.required) form += ", required";
        print_wrapped(out, 6, 2, std::string(a.name) + " (" + form + "): " + a.meaning);
    }
}

// How the objects of a kind are called: their fixed names, or what names them.
std::string names_line(const object_vocabulary& kind) {
    std::string text;
    for (size_t i = 0; i < kind.names.count; ++i) {
        if (i > 0) text += ", ";
        text += kind.names.items[i];
    }
    if (text.empty()) text = std::string("a ") + kind.what + ", named by " + kind.named_by;
    return text;
}

// The operations a kind implements without a check, and what that means.
std::string ignored_line(const object_vocabulary& kind, bool as_code) {
    std::string text;
    for (size_t i = 0; i < kind.ignored.count; ++i) {
        if (i > 0) text += ", ";
        text += as_code ? std::string("`") + kind.ignored.items[i] + "`" : kind.ignored.items[i];
    }
    return text + " (implemented without a check: no step stands for them)";
}

std::string short_name(const object_vocabulary& kind) {
    return kind.names.count > 0 ? names_line(kind) : std::string("a ") + kind.what;
}

// ---------------------------------------------------------------------------
// The page

// Text in a cell of a Markdown table: a '|' would end the cell, and '<', '&',
// '*', '_' and '`' would be read as markup.
std::string cell_text(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '|': out += "\\|"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '&': out += "&amp;"; break;
        case '*': case '_': case '`': case '[': case ']': case '\\': out += '\\'; out += c; break;
        case '\n': out += ' '; break;
        default: out += c;
        }
    }
    return out;
}

// Code in a cell: only a '|' needs escaping there.
std::string cell_code(const std::string& text) {
    std::string out = "`";
    for (char c : text) {
        if (c == '|') out += "\\|";
        else out += c;
    }
    return out + "`";
}

std::string attributes_cell(const vocabulary_element& e) {
    std::string cell;
    for (const vocabulary_attribute& a : e.attributes) {
        std::string form = a.values ? std::string(form_name(a.form)) + ": " + value_shown(a) : form_name(a.form);
        if (a.required) form += ", required";
        if (!cell.empty()) cell += "<br>";
        cell += cell_code(a.name) + " (" + cell_text(form) + "): " + cell_text(a.meaning);
    }
    for (const vocabulary_element* c : e.children) {
        if (!cell.empty()) cell += "<br>";
        cell += cell_code("<" + std::string(c->name) + ">") + " child: " + cell_text(c->meaning);
    }
    return cell.empty() ? "—" : cell;
}

void page_row(FILE* out, const char* step, const vocabulary_element& e, const std::string& shown = "") {
    std::string row = "| ";
    if (step) row += cell_code(step) + " | ";
    row += cell_code(shown.empty() ? element_form(e) : shown) + " | " + attributes_cell(e) + " | " +
           cell_text(e.meaning) + " |\n";
    std::fputs(row.c_str(), out);
}

// ---------------------------------------------------------------------------
// The schema

std::string escaped(const char* text) {
    std::string out;
    for (const char* p = text; *p; ++p) {
        const char* entity = xml_attribute_entity(*p);
        out += entity ? entity : std::string(1, *p);
    }
    return out;
}

class schema_writer {
public:
    schema_writer(FILE* out, const std::vector<const object_vocabulary*>& kinds, const vocabulary_element& data)
        : out_(out), kinds_(kinds), data_(data) {}
    void write();

private:
    void line(int depth, const std::string& text) { std::fprintf(out_, "%*s%s\n", depth * 2, "", text.c_str()); }
    void documentation(int depth, const char* text) {
        line(depth, "<a:documentation>" + escaped(text) + "</a:documentation>");
    }
    void attribute_pattern(int depth, const vocabulary_attribute& a);
    void element(const std::string& define, const vocabulary_element& e, const std::string& prefix);
    void step(const char* name, bool calls);
    static std::string define_of(const object_vocabulary& kind, bool calls, const vocabulary_element& e) {
        return std::string(calls ? "chk." : "exe.") + kind.key + "." + e.name;
    }

    FILE* out_;
    const std::vector<const object_vocabulary*>& kinds_;
    const vocabulary_element& data_;
};

void schema_writer::attribute_pattern(int depth, const vocabulary_attribute& a) {
    if (!a.required) line(depth++, "<optional>");
    line(depth, "<attribute name=\"" + std::string(a.name) + "\">");
    documentation(depth + 1, a.meaning);
    if (a.values) {
        line(depth + 1, "<choice>");
        std::string values = a.values;
        for (size_t at = 0; at < values.size();) {
            size_t end = values.find(' ', at);
            if (end == std::string::npos) end = values.size();
            line(depth + 2, "<value type=\"string\">" + escaped(values.substr(at, end - at).c_str()) + "</value>");
            at = end + 1;
        }
        line(depth + 1, "</choice>");
    } else if (a.form == value_form::boolean) {
        line(depth + 1, "<choice><value type=\"string\">true</value><value type=\"string\">false</value></choice>");
    } else if (a.form == value_form::integer) {
        line(depth + 1, "<ref name=\"integer\"/>");
    } else if (a.form == value_form::name) {
        line(depth + 1, "<ref name=\"object-name\"/>");
    } else {
        line(depth + 1, "<text/>");
    }
    line(depth, "</attribute>");
    if (!a.required) line(depth - 1, "</optional>");
}

// A define for `e`; the children it reads are defines of `prefix` + their name.
void schema_writer::element(const std::string& define, const vocabulary_element& e, const std::string& prefix) {
    line(1, "<define name=\"" + define + "\">");
    line(2, "<element name=\"" + std::string(e.name) + "\">");
    documentation(3, e.meaning);
    for (const vocabulary_attribute& a : e.attributes) attribute_pattern(3, a);
    for (const vocabulary_element* c : e.children)
        line(3, "<optional><ref name=\"" + prefix + c->name + "\"/></optional>");
    if (e.content) {
        line(3, "<mixed><zeroOrMore><choice>");
        for (const vocabulary_element* c : *e.content) line(4, "<ref name=\"" + prefix + c->name + "\"/>");
        line(3, "</choice></zeroOrMore></mixed>");
    }
    if (e.attributes.count == 0 && e.children.count == 0 && !e.content) line(3, "<empty/>");
    line(2, "</element>");
    line(1, "</define>");
}

// The exe or chk step: for each kind with fixed names its own events or
// calls, for every other name those of all kinds named at run time.
void schema_writer::step(const char* name, bool calls) {
    const vocabulary_element& declared = calls ? step_chk : step_exe;
    line(1, "<define name=\"" + std::string(name) + "\">");
    line(2, "<element name=\"" + std::string(name) + "\">");
    documentation(3, declared.meaning);
    line(3, "<choice>");
    auto contents = [&](const object_vocabulary& kind, int depth) {
        const vocabulary_list<vocabulary_element>& list = calls ? kind.calls : kind.events;
        for (const vocabulary_element& e : list) line(depth, "<ref name=\"" + define_of(kind, calls, e) + "\"/>");
    };
    for (const object_vocabulary* kind : kinds_) {
        if (kind->names.count == 0 || (kind->factory && !calls)) continue;
        line(4, "<group>");
        line(5, "<attribute name=\"obj\"><choice>");
        for (const char* n : kind->names) line(6, "<value type=\"string\">" + escaped(n) + "</value>");
        line(5, "</choice></attribute>");
        const vocabulary_list<vocabulary_element>& list = calls ? kind->calls : kind->events;
        if (list.count == 0) {
            line(5, "<empty/>");
        } else {
            line(5, "<optional><choice>");
            contents(*kind, 6);
            line(5, "</choice></optional>");
        }
        line(4, "</group>");
    }
    line(4, "<group>");
    line(5, "<attribute name=\"obj\"><ref name=\"name-given-at-run-time\"/></attribute>");
    line(5, "<optional><choice>");
    bool any = false;
    for (const object_vocabulary* kind : kinds_) {
        if (kind->names.count != 0) continue;
        contents(*kind, 6);
        any = any || (calls ? kind->calls.count : kind->events.count) > 0;
    }
    if (!any) line(6, "<notAllowed/>");
    line(5, "</choice></optional>");
    line(4, "</group>");
    line(3, "</choice>");
    line(2, "</element>");
    line(1, "</define>");
}

void schema_writer::write() {
    std::fprintf(out_,
                 "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                 "<!-- The scripts of moduletest: the steps, the events and calls of every kind of object, and the\n"
                 "     data language. Written by the program from the vocabulary it declares (moduletest with\n"
                 "     the option schema); do not edit. A step for an object named at run time (a socket, a\n"
                 "     connection, a request) admits the events or calls of every such kind. -->\n");
    line(0, "<grammar xmlns=\"http://relaxng.org/ns/structure/1.0\" "
            "xmlns:a=\"http://relaxng.org/ns/compatibility/annotations/1.0\" "
            "datatypeLibrary=\"http://www.w3.org/2001/XMLSchema-datatypes\">");
    line(1, "<start><ref name=\"test\"/></start>");

    line(1, "<define name=\"test\">");
    line(2, "<element name=\"test\">");
    documentation(3, step_test.meaning);
    line(3, "<mixed><ref name=\"steps\"/></mixed>");
    line(2, "</element>");
    line(1, "</define>");
    line(1, "<define name=\"steps\">");
    line(2, "<element name=\"steps\">");
    documentation(3, step_steps.meaning);
    line(3, "<mixed><zeroOrMore><choice><ref name=\"exe\"/><ref name=\"chk\"/><ref name=\"inc\"/><ref "
            "name=\"end\"/></choice></zeroOrMore></mixed>");
    line(2, "</element>");
    line(1, "</define>");
    step("exe", false);
    step("chk", true);
    line(1, "<define name=\"inc\">");
    line(2, "<element name=\"inc\">");
    documentation(3, step_inc.meaning);
    for (const vocabulary_attribute& a : step_inc.attributes) {
        line(3, "<attribute name=\"" + std::string(a.name) + "\">");
        documentation(4, a.meaning);
        line(4, "<data type=\"string\"><param name=\"minLength\">1</param></data>");
        line(3, "</attribute>");
    }
    line(3, "<empty/>");
    line(2, "</element>");
    line(1, "</define>");
    line(1, "<define name=\"end\">");
    line(2, "<element name=\"end\">");
    documentation(3, step_end.meaning);
    line(3, "<empty/>");
    line(2, "</element>");
    line(1, "</define>");

    for (const object_vocabulary* kind : kinds_) {
        for (const vocabulary_element& e : kind->events) element(define_of(*kind, false, e), e, "data.");
        for (const vocabulary_element& e : kind->calls) element(define_of(*kind, true, e), e, "data.");
    }
    element("data.data", data_, "data.");
    for (const vocabulary_element* e : *data_.content) element("data." + std::string(e->name), *e, "data.");

    // The names of objects and the integer form.
    line(1, "<define name=\"object-name\">");
    line(2, "<data type=\"string\"><param name=\"minLength\">1</param><param name=\"maxLength\">32</param></data>");
    line(1, "</define>");
    line(1, "<define name=\"name-given-at-run-time\">");
    line(2, "<data type=\"string\">");
    line(3, "<param name=\"minLength\">1</param><param name=\"maxLength\">32</param>");
    line(3, "<except><choice>");
    for (const object_vocabulary* kind : kinds_)
        for (const char* n : kind->names) line(4, "<value type=\"string\">" + escaped(n) + "</value>");
    line(3, "</choice></except>");
    line(2, "</data>");
    line(1, "</define>");
    line(1, "<define name=\"integer\">");
    line(2, "<data type=\"string\"><param name=\"pattern\">[+\\-]?(0[xX][0-9a-fA-F]+|[0-9]+)</param></data>");
    line(1, "</define>");
    line(0, "</grammar>");
}

}  // namespace

std::vector<const object_vocabulary*> vocabulary_kinds(const std::vector<const object_vocabulary*>& roots) {
    std::vector<const object_vocabulary*> kinds;
    for (const object_vocabulary* root : roots) collect(root, kinds);
    return kinds;
}

std::string vocabulary_conflict(const std::vector<const object_vocabulary*>& kinds) {
    for (size_t a = 0; a < kinds.size(); ++a) {
        const object_vocabulary& one = *kinds[a];
        for (size_t b = a + 1; b < kinds.size(); ++b) {
            const object_vocabulary& other = *kinds[b];
            if (std::string(one.key) == other.key) return "two kinds of object are both called " + std::string(one.key);
            for (const char* name : one.names)
                for (const char* other_name : other.names)
                    if (std::string(name) == other_name)
                        return std::string("the kinds ") + one.key + " and " + other.key +
                               " both declare the object name " + name + ": a run could hold only one of them";
        }
        for (size_t i = 0; i < one.names.count; ++i)
            for (size_t j = i + 1; j < one.names.count; ++j)
                if (std::string(one.names.items[i]) == one.names.items[j])
                    return std::string(one.key) + " declares the object name " + one.names.items[i] + " twice";
        std::vector<std::string> tags;
        for (const auto* list : {&one.events, &one.calls})
            for (const vocabulary_element& e : *list) tags.push_back(e.name);
        for (size_t i = 0; i < tags.size(); ++i)
            for (size_t j = i + 1; j < tags.size(); ++j)
                if (tags[i] == tags[j])
                    return std::string(one.key) + " has two events or calls named " + tags[i] +
                           ": a step could not say which it means";
    }
    return "";
}

void print_vocabulary(FILE* out, const std::vector<const object_vocabulary*>& kinds, const vocabulary_element& data) {
    print_wrapped(out, 0, 0,
                  "The vocabulary of moduletest's scripts: the steps, the events (exe) and calls (chk) of every kind "
                  "of object, with the attributes and elements each reads, and the data language. Attribute forms: "
                  "text (compared byte for byte; absent matches only no text), boolean (false when absent or "
                  "\"false\", true otherwise), integer (decimal, hexadecimal after 0x, octal after a leading 0; 0 "
                  "when absent), name (an object's name, at most 32 bytes). Of each child element only the first "
                  "is read.");
    std::fputc('\n', out);
    std::fprintf(out, "Steps\n");
    print_element(out, "", step_test, "<test><steps>...</steps></test>");
    print_element(out, "", step_steps, "<steps>exe, chk, inc and end steps</steps>");
    print_element(out, "", step_exe, "<exe obj=\"name\"><Event .../></exe>");
    print_element(out, "", step_chk, "<chk obj=\"name\"><Call .../></chk>");
    print_element(out, "", step_inc);
    print_element(out, "", step_end);
    for (const object_vocabulary* kind : kinds) {
        std::fprintf(out, "\n%s (%s)\n", names_line(*kind).c_str(), kind->key);
        print_wrapped(out, 2, 2, kind->meaning);
        if (kind->creates.count > 0) {
            std::string made;
            for (size_t i = 0; i < kind->creates.count; ++i)
                made += std::string(i > 0 ? ", " : "") + short_name(*kind->creates.items[i]);
            print_wrapped(out, 2, 2, "creates: " + made);
        }
        if (kind->factory)
            print_wrapped(out, 2, 2, "no object has this name: chk steps only (an exe step for it fails with obj not found)");
        else if (kind->events.count == 0)
            std::fprintf(out, "  exe steps for it do nothing\n");
        for (const vocabulary_element& e : kind->events) print_element(out, "exe", e);
        for (const vocabulary_element& e : kind->calls) print_element(out, "chk", e);
        if (kind->ignored.count > 0) print_wrapped(out, 2, 2, "ignored: " + ignored_line(*kind, false));
    }
    std::fprintf(out, "\nThe data language\n");
    print_element(out, "", data);
    for (const vocabulary_element* e : *data.content) print_element(out, "", *e);
}

void write_schema(FILE* out, const std::vector<const object_vocabulary*>& kinds, const vocabulary_element& data) {
    schema_writer(out, kinds, data).write();
}

void write_vocabulary_page(FILE* out, const std::vector<const object_vocabulary*>& kinds,
                           const vocabulary_element& data) {
    std::fputs("# The script vocabulary\n\n"
               "<!-- Written by `moduletest --vocabulary-page` from what the program's objects declare: do not "
               "edit. `cmake --build build --target vocabulary_page` writes it again, and the suite's test "
               "vocabulary/page holds it to the program. -->\n\n"
               "Every step of a script, every event (`exe`) and call (`chk`) of every kind of object that a "
               "script of `moduletest` can reach, with the attributes and child elements each reads, and the "
               "data language of byte strings, as the program declares them (`moduletest --vocabulary` prints "
               "the same as text). Attribute forms: text (compared byte for byte; absent matches only no text), "
               "boolean (false when absent or \"false\", true otherwise), integer (decimal, hexadecimal after "
               "0x, octal after a leading 0; 0 when absent), name (an object's name, at most 32 bytes). Of each "
               "child element only the first is read.\n\n"
               "## Steps\n\n"
               "| Element | Attributes | Meaning |\n|---|---|---|\n",
               out);
    page_row(out, nullptr, step_test, "<test><steps>...</steps></test>");
    page_row(out, nullptr, step_steps, "<steps>exe, chk, inc and end steps</steps>");
    page_row(out, nullptr, step_exe, "<exe obj=\"name\"><Event .../></exe>");
    page_row(out, nullptr, step_chk, "<chk obj=\"name\"><Call .../></chk>");
    page_row(out, nullptr, step_inc);
    page_row(out, nullptr, step_end);
    for (const object_vocabulary* kind : kinds) {
        std::string heading = "\n## " + cell_text(names_line(*kind)) + " (" + cell_code(kind->key) + ")\n\n";
        std::fputs(heading.c_str(), out);
        std::string about = cell_text(kind->meaning) + ".";
        if (!about.empty() && about[0] >= 'a' && about[0] <= 'z') about[0] = static_cast<char>(about[0] - 'a' + 'A');
        if (kind->creates.count > 0) {
            about += " Creates ";
            for (size_t i = 0; i < kind->creates.count; ++i)
                about += std::string(i > 0 ? ", " : "") + cell_text(short_name(*kind->creates.items[i]));
            about += ".";
        }
        if (kind->factory)
            about += " No object has this name: `chk` steps only (an `exe` step for it fails with obj not found).";
        else if (kind->events.count == 0)
            about += " `exe` steps for it do nothing.";
        if (kind->ignored.count > 0) about += " Ignored: " + ignored_line(*kind, true) + ".";
        std::fputs((about + "\n\n").c_str(), out);
        if (kind->events.count == 0 && kind->calls.count == 0) continue;
        std::fputs("| Step | Element | Attributes and children | Meaning |\n|---|---|---|---|\n", out);
        for (const vocabulary_element& e : kind->events) page_row(out, "exe", e);
        for (const vocabulary_element& e : kind->calls) page_row(out, "chk", e);
    }
    std::fputs("\n## The data language\n\n| Element | Attributes and children | Meaning |\n|---|---|---|\n", out);
    page_row(out, nullptr, data);
    for (const vocabulary_element* e : *data.content) page_row(out, nullptr, *e);
}
