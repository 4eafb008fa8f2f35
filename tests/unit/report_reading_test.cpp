// Unit tests of the report's reading pieces, each against its own contract:
// log_scanner's forgiving rules (what it tells for broken markup, how it
// decodes references), html_text's escaping of any byte (also a UTF-8
// sequence split over two calls), and kept_text's cut. The page as a whole
// is tested in html_report_test.cpp and tests/report/.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "report/html_text.h"
#include "report/kept_text.h"
#include "report/log_scanner.h"

namespace {

// ---- log_scanner ----------------------------------------------------------

// Writes every event as a short token: <name, @attribute=value, > or />
// at a start tag's end, "text", and </name:how> at an element's end.
class event_trace final : public log_events {
public:
    std::string trace;
    const log_scanner* scanner = nullptr;

    void element_start(const char* name, size_t length) override {
        last_was_text = false;
        EXPECT_EQ(length, std::strlen(name));
        trace += "<" + std::string(name) + " ";
    }
    void attribute_start(const char* name, size_t length) override {
        last_was_text = false;
        EXPECT_EQ(length, std::strlen(name));
        trace += "@" + std::string(name) + "=";
    }
    void attribute_bytes(const char* bytes, size_t n) override { trace.append(bytes, n); }
    void attribute_end() override { trace += " "; }
    void start_tag_end(bool empty) override {
        last_was_text = false;
        trace += empty ? "/> " : "> ";
    }
    void element_end(end_kind how) override {
        last_was_text = false;
        const char* kinds[] = {"end", "self", "implied"};
        trace += "</" + std::string(scanner->name_at(scanner->depth())) + ":" + kinds[static_cast<int>(how)] + "> ";
    }
    // Text comes in pieces, wherever the scanner's window ends: pieces that
    // follow each other are one text of the trace.
    void text(const char* bytes, size_t n) override {
        if (trace.size() >= 2 && trace.compare(trace.size() - 2, 2, "\" ") == 0 && last_was_text) {
            trace.erase(trace.size() - 2);
            trace += std::string(bytes, n) + "\" ";
        } else {
            trace += "\"" + std::string(bytes, n) + "\" ";
        }
        last_was_text = true;
    }
    bool last_was_text = false;
};

std::string scan(const std::string& log) {
    std::FILE* file = std::tmpfile();
    EXPECT_NE(file, nullptr);
    std::fwrite(log.data(), 1, log.size(), file);
    std::rewind(file);
    event_trace events;
    log_scanner scanner(file, events);
    events.scanner = &scanner;
    scanner.run();
    std::fclose(file);
    return events.trace;
}

struct scan_case {
    const char* name;
    std::string log;
    std::string trace;
};

class LogScanner : public testing::TestWithParam<scan_case> {};

TEST_P(LogScanner, TellsWhatTheRulesSay) { EXPECT_EQ(scan(GetParam().log), GetParam().trace); }

const scan_case scan_cases[] = {
    {"elements_and_attributes", "<a x=\"1\" y='2'>t</a>", "<a @x=1 @y=2 > \"t\" </a:end> "},
    {"empty_element", "<a><b/></a>", "<a > <b /> </b:self> </a:end> "},
    {"unquoted_and_valueless_attributes", "<a x=1 y/>", "<a @x=1 @y= /> </a:self> "},
    // An end tag closes the innermost open element of its name, and those inside it.
    {"end_tag_closes_inner_elements", "<a><b><c>t</a>", "<a > <b > <c > \"t\" </c:implied> </b:implied> </a:end> "},
    {"end_tag_that_matches_nothing_is_text", "<a></x></a>", "<a > \"</x>\" </a:end> "},
    {"end_of_file_closes_all", "<a><b x=\"1", "<a > <b @x=1 > </b:implied> </a:implied> "},
    {"start_tag_cut_by_a_tag", "<a <b>", "<a > <b > </b:implied> </a:implied> "},
    {"lone_angle_bracket_is_text", "<a>1 < 2</a>", "<a > \"1 < 2\" </a:end> "},
    {"cdata_comment_and_declarations", "<?xml v?><!DOCTYPE x><a><!-- <b> --><![CDATA[<c>&amp;]]></a>",
     "<a > \"<c>&amp;\" </a:end> "},
    {"cdata_without_end", "<a><![CDATA[x]]", "<a > \"x]]\" </a:implied> "},
    // References in values: the named five and character references decoded
    // to UTF-8; what is no reference stays as it stands.
    {"named_references", "<a v=\"&lt;&gt;&amp;&quot;&apos;\"/>", "<a @v=<>&\"' /> </a:self> "},
    {"character_references", "<a v=\"&#65;&#x42;&#xe9;&#x20AC;&#x1F600;\"/>",
     "<a @v=AB\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80 /> </a:self> "},
    {"references_that_stay", "<a v=\"&#0;&#xD800;&#x110000;&#;&#x;&bogus;&amp\"/>",
     "<a @v=&#0;&#xD800;&#x110000;&#;&#x;&bogus;&amp /> </a:self> "},
    {"references_in_text_stay", "<a>&lt;</a>", "<a > \"&lt;\" </a:end> "},
    {"long_name_is_cut", "<" + std::string(300, 'n') + "/>",
     "<" + std::string(252, 'n') + "... /> </" + std::string(252, 'n') + "...:self> "},
};

INSTANTIATE_TEST_SUITE_P(Rules, LogScanner, testing::ValuesIn(scan_cases),
                         [](const testing::TestParamInfo<scan_case>& param) { return std::string(param.param.name); });

// The scanner reads the log a window of 256 KiB at a time: markup across
// the end of a window reads as it does anywhere else.
TEST(LogScanner, MarkupAcrossTheWindowsEndReadsTheSame) {
    const std::string markup =
        "<dbg><![CDATA[a]]]]><![CDATA[>b]]></dbg><e n=\"v &amp; w\" u=x/ k='1'/><!-- c --></e><f>t</x></f>";
    const std::string alone = scan("<r>" + markup + "</r>");
    const size_t window = 256 * 1024;
    for (size_t before = window - markup.size() - 8; before < window; ++before) {
        const std::string padding(before - 3, 'p');
        std::string trace = scan("<r>" + padding + markup + "</r>");
        const std::string text = "\"" + padding + "\" ";
        ASSERT_EQ(trace.compare(5, text.size(), text), 0) << "the text before, at " << before;
        trace.erase(5, text.size());
        ASSERT_EQ(trace, alone) << "the markup at " << before;
    }
}

// Deeper than the scanner keeps names, any end tag closes the innermost
// element; the levels above still match by name.
TEST(LogScanner, DeepNestingKeepsTheOuterNames) {
    const unsigned elements = named_levels + 10;      // <d> at depths 2 to elements + 1
    const unsigned unnamed = elements + 1 - named_levels;  // the depths past named_levels
    std::string log = "<root>";
    for (unsigned i = 0; i < elements; ++i) log += "<d>";
    for (unsigned i = 0; i < unnamed; ++i) log += "</x>";
    for (unsigned i = unnamed; i < elements; ++i) log += "</d>";
    log += "</root>";
    std::string trace = scan(log);
    EXPECT_NE(trace.find("</root:end> "), std::string::npos);
    EXPECT_EQ(trace.find("implied"), std::string::npos);
    EXPECT_EQ(trace.find('"'), std::string::npos) << "an end tag was taken as text";
}

// ---- html_text ------------------------------------------------------------

class collected final : public byte_sink {
public:
    std::string html;
    void put(const char* bytes, size_t n) override { html.append(bytes, n); }
    using byte_sink::put;
};

struct text_case {
    const char* name;
    std::vector<std::string> pieces;  // handed to put() one by one, then end()
    std::string html;
};

class HtmlText : public testing::TestWithParam<text_case> {};

TEST_P(HtmlText, ShowsEveryByte) {
    collected out;
    html_text text;
    for (const std::string& piece : GetParam().pieces) text.put(out, piece.data(), piece.size());
    text.end(out);
    EXPECT_EQ(out.html, GetParam().html);
}

std::string x(const char* hex) { return "<span class=\"x\">\\x" + std::string(hex) + "</span>"; }

const text_case text_cases[] = {
    {"markup_characters", {"a<b>&\"c'"}, "a&lt;b&gt;&amp;&quot;c'"},
    {"white_space_stays", {"\t\r\n "}, "\t\r\n "},
    {"control_bytes", {std::string("\x01\x1f\x7f\0", 4)}, x("01") + x("1f") + x("7f") + x("00")},
    {"utf8_stays", {"\xc3\xbc\xe2\x82\xac\xf0\x9f\x98\x80"}, "\xc3\xbc\xe2\x82\xac\xf0\x9f\x98\x80"},
    {"sequence_split_over_two_calls", {"a\xe2\x82", "\xac" "b"}, "a\xe2\x82\xac" "b"},
    {"sequence_left_unfinished", {"a\xe2\x82"}, "a" + x("e2") + x("82")},
    {"sequence_broken_by_a_byte", {"\xe2(\xc3"}, x("e2") + "(" + x("c3")},
    {"overlong_forms", {"\xc0\x80\xe0\x80\x80"}, x("c0") + x("80") + x("e0") + x("80") + x("80")},
    {"surrogate", {"\xed\xa0\x80"}, x("ed") + x("a0") + x("80")},
    {"past_the_last_code_point", {"\xf4\x90\x80\x80"}, x("f4") + x("90") + x("80") + x("80")},
    {"lone_continuation_and_ff", {"\x80\xff"}, x("80") + x("ff")},
};

INSTANTIATE_TEST_SUITE_P(Bytes, HtmlText, testing::ValuesIn(text_cases),
                         [](const testing::TestParamInfo<text_case>& param) { return std::string(param.param.name); });

// ---- kept_text ------------------------------------------------------------

TEST(KeptText, CutTextEndsInDotsAndStaysCut) {
    kept_text<8> t;
    EXPECT_FALSE(t.present());
    t.start();
    EXPECT_TRUE(t.present());
    EXPECT_TRUE(t.empty());
    t.append("abcde", 5);
    EXPECT_STREQ(t.c_str(), "abcde");
    t.append("fghij", 5);
    EXPECT_STREQ(t.c_str(), "abcd...");
    t.append("k", 1);
    EXPECT_STREQ(t.c_str(), "abcd...");
    t.assign("1234567");
    EXPECT_STREQ(t.c_str(), "1234567");
    t.clear();
    EXPECT_FALSE(t.present());
    EXPECT_STREQ(t.c_str(), "");
}

}  // namespace
