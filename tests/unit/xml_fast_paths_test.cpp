// Tests of xml_io's two fast paths: the straight-line reader against the
// state machine, and an element's raw bytes against the writer
// (xml/reader_comparison.h). Which elements get a raw length, then every
// script of the suite and the examples, as they are and changed in ways the
// fast paths must notice, read whole and in portions as the engine reads
// them, with no difference allowed.
#include <gtest/gtest.h>

#include <dirent.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "xml/reader_comparison.h"
#include "xml/xml_io.h"

namespace {

// Reads `text` in pieces of `piece` bytes (0: as much as the area holds)
// into areas of `capacity` bytes as the engine reads a script, comparing the
// two readers after every read and carry-over (reading_pair::read_through).
std::string read_both(const std::string& text, size_t piece, size_t capacity, unsigned& steps,
                      unsigned& raw_steps) {
    reading_pair pair(capacity);
    std::vector<size_t> pieces;
    if (piece != 0) pieces.push_back(piece);
    return pair.read_through(text.data(), text.size(), pieces, steps, raw_steps);
}

std::string read_both(const std::string& text, size_t piece, size_t capacity) {
    unsigned steps = 0, raw = 0;
    return read_both(text, piece, capacity, steps, raw);
}

// The raw length of the element at `path` (names from the root down,
// the first element of each name) after reading `text` whole.
struct raw_case {
    const char* text;
    std::vector<const char*> path;
    bool raw;
};

class XmlRawLength : public ::testing::TestWithParam<raw_case> {};

TEST_P(XmlRawLength, IsTheElementsBytesOnlyInTheWritersForm) {
    const raw_case& c = GetParam();
    const std::string text = c.text;
    reading_pair pair(text.size() + 1);
    pair.append(text.data(), text.size(), true);
    pair.read();
    EXPECT_EQ(pair.difference(), "") << text;
    const xml_io& doc = pair.document();
    uint16_t element = xml_none;
    for (const char* name : c.path) {
        element = doc.find_element(element, name);
        ASSERT_NE(element, xml_none) << text << ": no <" << name << ">";
    }
    const uint64_t begin = doc.offset_of(element);
    uint32_t expected = 0;
    if (c.raw) {
        // The element's bytes: up to its end tag, or to "/>" when it has no
        // content (these cases nest no element of the same name).
        const std::string name = doc.text_of(element);
        const bool content =
            doc.first_child(xml_text, element) != xml_none || doc.first_child(xml_element, element) != xml_none;
        size_t end = content ? text.find("</" + name + ">", begin) + name.size() + 3 : text.find("/>", begin) + 2;
        expected = static_cast<uint32_t>(end - begin);
    }
    EXPECT_EQ(doc.raw_length_of(element), expected) << text;
    // Every entry, not only elements, writes the same with its raw bytes
    // and from the table (a value decoded from references is marked too).
    for (uint16_t i = 0; i < doc.count(); ++i) {
        char a[512], b[512];
        xml_out fast(a, sizeof a), table(b, sizeof b);
        doc.write_node(i, fast);
        doc.write_entries(i, table);
        EXPECT_EQ(std::string(fast.data(), fast.length()), std::string(table.data(), table.length()))
            << text << " entry " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, XmlRawLength,
    ::testing::Values(
        raw_case{"<t><s><exe obj=\"a\"><E n=\"1\"/></exe></s></t>", {"t", "s", "exe"}, true},
        raw_case{"<t>\n <s>\n  <exe obj=\"a\"><E n=\"1\"/></exe>\n </s>\n</t>", {"t", "s", "exe"}, true},
        raw_case{"<t><s><exe obj=\"a\">\n  <E n=\"1\"/>\n</exe></s></t>", {"t", "s", "exe"}, false},
        raw_case{"<t><s><exe obj=\"a\">\n  <E n=\"1\"/>\n</exe></s></t>", {"t", "s", "exe", "E"}, true},
        raw_case{"<t><s><exe obj='a'><E/></exe></s></t>", {"t", "s", "exe"}, false},
        raw_case{"<t><s><exe obj=\"a&amp;b\"><E/></exe></s></t>", {"t", "s", "exe"}, true},
        raw_case{"<t><s><exe obj=\"&lt;&gt;&quot;&apos;&#xA;&#xD;&amp;\"/></s></t>", {"t", "s", "exe"}, true},
        raw_case{"<t><s><exe obj=\"a&#10;b\"><E/></exe></s></t>", {"t", "s", "exe"}, false},
        raw_case{"<t><s><exe obj=\"a&#xa;b\"><E/></exe></s></t>", {"t", "s", "exe"}, false},
        raw_case{"<t><s><exe obj=\"a&amp\"><E/></exe></s></t>", {"t", "s", "exe"}, false},
        raw_case{"<t><s><exe obj=\"a&ampx;\"><E/></exe></s></t>", {"t", "s", "exe"}, false},
        raw_case{"<t><s><exe obj=\"a>b\"><E/></exe></s></t>", {"t", "s", "exe"}, false},
        raw_case{"<t><s><exe obj=\"a'b\"><E/></exe></s></t>", {"t", "s", "exe"}, false},
        raw_case{"<t><s><exe obj=\"a\nb\"><E/></exe></s></t>", {"t", "s", "exe"}, false},
        raw_case{"<t><s><exe obj=\"a\rb\"><E/></exe></s></t>", {"t", "s", "exe"}, false},
        raw_case{"<t><s><exe obj=\"a\tb\"><E/></exe></s></t>", {"t", "s", "exe"}, true},
        raw_case{"<t><s><exe  obj=\"a\"><E/></exe></s></t>", {"t", "s", "exe"}, false},
        raw_case{"<t><s><exe obj=\"a\"  b=\"c\"><E/></exe></s></t>", {"t", "s", "exe"}, false},
        raw_case{"<t><s><exe obj=\"a\"b=\"c\"><E/></exe></s></t>", {"t", "s", "exe"}, false},
        raw_case{"<t><s><exe obj=\"a\" b=\"\"><E/></exe></s></t>", {"t", "s", "exe"}, true},
        raw_case{"<t><s><exe obj=\"a\" ><E/></exe></s></t>", {"t", "s", "exe"}, false},
        raw_case{"<t><s><exe obj=\"a\"><E x=\"1\" /></exe></s></t>", {"t", "s", "exe"}, false},
        raw_case{"<t><s><exe obj=\"a\"/></s></t>", {"t", "s", "exe"}, true},
        raw_case{"<t><s><exe/></s></t>", {"t", "s", "exe"}, true},
        raw_case{"<t><s><exe></exe></s></t>", {"t", "s", "exe"}, true},
        raw_case{"<t><s><exe ></exe></s></t>", {"t", "s", "exe"}, false},
        raw_case{"<t><s><exe =\"a\"></exe></s></t>", {"t", "s", "exe"}, false},
        raw_case{"<t><s><exe obj=\"a\"><!-- c --><E/></exe></s></t>", {"t", "s", "exe"}, false},
        raw_case{"<t><s><exe obj=\"a\"><![CDATA[x]]></exe></s></t>", {"t", "s", "exe"}, false},
        raw_case{"<t><s><exe obj=\"a\"><E/></exe ></s></t>", {"t", "s", "exe"}, false},
        raw_case{"<t><s><exe obj=\"a\"><E/></chk></s></t>", {"t", "s", "exe"}, false},
        raw_case{"<t><s><exe\tobj=\"a\"><E/></exe></s></t>", {"t", "s", "exe"}, false},
        raw_case{"<t><s><exe obj=\"a\"><data>68 69</data></exe></s></t>", {"t", "s", "exe"}, true},
        raw_case{"<t><s><exe obj=\"a\"><data>68 &amp; <></data></exe></s></t>", {"t", "s", "exe"}, false},
        raw_case{"<t><s><exe obj=\"a\"><data>68 \"&amp;' 69 \n</data></exe></s></t>", {"t", "s", "exe"}, true},
        raw_case{"<t><s><exe obj=\"a\"><data>\n 68\n</data></exe></s></t>", {"t", "s", "exe"}, false},
        raw_case{"<t><s><exe obj=\"a\"><S><data>6</data>x<data>7</data></S></exe></s></t>", {"t", "s", "exe"},
                 true},
        raw_case{"<t><s><x:e a.b-c=\"\xC3\xA9\"/></s></t>", {"t", "s", "x:e"}, true}));

// The files of the suite's and the examples' script cases.
std::vector<std::string> project_scripts() {
    std::vector<std::string> files;
    for (const char* folder : {MODULETEST_SOURCE_DIR "/tests/scripts", MODULETEST_SOURCE_DIR "/examples"}) {
        DIR* top = opendir(folder);
        if (!top) continue;
        while (dirent* e = readdir(top)) {
            if (e->d_name[0] == '.') continue;
            std::string case_dir = std::string(folder) + "/" + e->d_name;
            DIR* inner = opendir(case_dir.c_str());
            if (!inner) continue;
            while (dirent* f = readdir(inner)) {
                std::string n = f->d_name;
                if (n.size() > 4 && n.compare(n.size() - 4, 4, ".xml") == 0) files.push_back(case_dir + "/" + n);
            }
            closedir(inner);
        }
        closedir(top);
    }
    return files;
}

std::string file_text(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    std::string text = s.str();
    // The engine refuses a script with a zero byte; the readers never see one.
    return text.substr(0, text.find('\0'));
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) text.replace(at, from.size(), to);
    return text;
}

// The white space between tags taken out: most steps then have their
// written form, and so do many of the elements around them.
std::string without_layout(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '>') {
            out += '>';
            size_t j = i + 1;
            while (j < text.size() && (text[j] == ' ' || text[j] == '\n' || text[j] == '\t' || text[j] == '\r')) ++j;
            if (j < text.size() && text[j] == '<') {
                i = j - 1;
                continue;
            }
            continue;
        }
        out += text[i];
    }
    return out;
}

// Changes to the scripts that the fast paths must notice (and that still
// read the same way with both readers, whatever they make of them).
struct variant {
    const char* name;
    std::string (*change)(const std::string&);
};

const variant variants[] = {
    {"as_written", [](const std::string& t) { return t; }},
    {"crlf", [](const std::string& t) { return replaced(t, "\n", "\r\n"); }},
    {"tabs", [](const std::string& t) { return replaced(t, "    ", "\t"); }},
    {"single_quotes", [](const std::string& t) { return replaced(t, "\"", "'"); }},
    {"tags_on_lines", [](const std::string& t) { return replaced(t, "><", ">\n<"); }},
    {"space_before_slash", [](const std::string& t) { return replaced(t, "/>", " />"); }},
    {"space_after_equals", [](const std::string& t) { return replaced(t, "=\"", "= \""); }},
    {"names_ended_oddly",
     [](const std::string& t) { return replaced(replaced(t, "<exe ", "<exe\n "), "<chk ", "<chk  "); }},
    {"end_tag_with_space", [](const std::string& t) { return replaced(t, "</exe>", "</exe >"); }},
    {"end_tag_mismatch", [](const std::string& t) { return replaced(t, "</chk>", "</exe>"); }},
    {"comments", [](const std::string& t) { return replaced(t, "><", "><!-- x --><"); }},
    {"empty_comments", [](const std::string& t) { return replaced(t, "><", "><!----><"); }},
    {"references", [](const std::string& t) { return replaced(t, "\">", "&amp;&#xA;&#10;\">"); }},
    {"without_layout", without_layout},
};

class XmlFastPaths : public ::testing::TestWithParam<variant> {};

TEST_P(XmlFastPaths, ProjectScriptsReadTheSameWholeAndInPortions) {
    const std::vector<std::string> files = project_scripts();
    ASSERT_GT(files.size(), 100u);
    const bool as_written = std::strcmp(GetParam().name, "as_written") == 0;
    unsigned steps = 0, raw_steps = 0;
    for (const std::string& file : files) {
        const std::string text = GetParam().change(file_text(file));
        // Whole, as a small script is read, and in pieces of a few sizes into
        // small areas. Pieces of one byte stop every token at every byte;
        // the changed scripts are cut more coarsely.
        std::string difference = read_both(text, 0, text.size() + 1, steps, raw_steps);
        ASSERT_EQ(difference, "") << file << ", whole";
        for (size_t piece : {as_written ? size_t(1) : size_t(5), size_t(61), size_t(500)}) {
            difference = read_both(text, piece, 2048);
            ASSERT_EQ(difference, "") << file << ", pieces of " << piece;
        }
    }
    if (!as_written) return;
    std::printf("steps of the project's scripts in their written form: %u of %u\n", raw_steps, steps);
    // Most steps are written on one line without white space inside.
    EXPECT_GT(raw_steps * 2, steps);
}

INSTANTIATE_TEST_SUITE_P(Variants, XmlFastPaths, ::testing::ValuesIn(variants),
                         [](const ::testing::TestParamInfo<variant>& case_info) { return std::string(case_info.param.name); });

// A long script of the kind people write: a table fills many times, and
// portions end anywhere.
TEST(XmlFastPathsLong, LongScriptReadsTheSameInPortions) {
    std::string text = "<?xml version=\"1.0\"?>\n<test>\n  <steps>\n";
    for (unsigned n = 0; text.size() < 400000; ++n) {
        char line[200];
        if (n % 50 == 0) std::snprintf(line, sizeof line, "    <!-- step %u -->\n", n);
        else if (n % 10 == 5)
            std::snprintf(line, sizeof line, "    <exe obj=\"client1\"><WebsocketRecv text=\"msg %u &amp; more\"/></exe>\n", n);
        else if (n % 7 == 3)
            std::snprintf(line, sizeof line,
                          "    <chk obj=\"s\">\n      <Send>\n        <data>\n          48 65 %02x\n        </data>\n"
                          "      </Send>\n    </chk>\n",
                          n & 0xFF);
        else std::snprintf(line, sizeof line, "    <exe obj=\"test_watch\"><E n=\"%u\"/></exe>\n", n);
        text += line;
    }
    text += "  </steps>\n</test>\n";
    unsigned steps = 0, raw = 0;
    EXPECT_EQ(read_both(text, 200000, 200000, steps, raw), "");
    EXPECT_GT(raw, steps / 2);
    for (size_t piece : {997, 4096, 65536}) EXPECT_EQ(read_both(text, piece, 20000), "") << piece;
}

}  // namespace
