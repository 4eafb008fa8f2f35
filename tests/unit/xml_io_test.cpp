// Tests of xml_io: the parser's states and results, the queries, references,
// the writer and escaping, copying a document, and resuming a read that was
// cut at any byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "xml/document_invariants.h"
#include "xml/xml_assert.h"
#include "xml/xml_io.h"

namespace {

// A writable, zero-terminated copy of a text with a document over it.
struct parsed {
    explicit parsed(const std::string& text, size_t room = 0) : area(text.size() + room + 1, 0), doc(area.data(), area.size()) {
        std::memcpy(area.data(), text.data(), text.size());
        result = doc.read();
    }
    std::vector<char> area;
    xml_io doc;
    uint8_t result;
};

std::string write(const xml_io& doc, uint16_t index) {
    char area[4096];
    xml_out out(area, sizeof area);
    doc.write_node(index, out);
    return std::string(out.data(), out.length());
}

std::string entry(const xml_io& doc, uint16_t i) {
    return std::to_string(doc.kind_of(i)) + ":" + doc.text_of(i) + ":" + std::to_string(doc.size_of(i));
}

TEST(XmlRead, ScriptSkeletonGivesElementsAndEmptyTexts) {
    parsed p("<test>\n<steps>\n</steps>\n</test>");
    EXPECT_EQ(p.result, xml_complete);
    ASSERT_EQ(p.doc.count(), 5);
    EXPECT_EQ(entry(p.doc, 0), "0:test:4");
    EXPECT_EQ(entry(p.doc, 1), "3::0");
    EXPECT_EQ(entry(p.doc, 2), "0:steps:1");
    EXPECT_EQ(entry(p.doc, 3), "3::0");
    EXPECT_EQ(entry(p.doc, 4), "3::0");
    EXPECT_EQ(p.doc.parent_of(0), xml_no_parent);
    EXPECT_EQ(p.doc.parent_of(3), 2);
    EXPECT_TRUE(p.doc.is_closed(0));
    EXPECT_EQ(p.doc.first_child(xml_any, xml_none), 0);
}

struct result_case {
    const char* text;
    uint8_t result;
};

class XmlResult : public ::testing::TestWithParam<result_case> {};

TEST_P(XmlResult, Result) {
    parsed p(GetParam().text);
    EXPECT_EQ(p.result, GetParam().result) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, XmlResult,
    ::testing::Values(result_case{"", xml_syntax_error}, result_case{" \r\n\t", xml_syntax_error},
                      result_case{"x<a/>", xml_syntax_error}, result_case{"<a/>", xml_incomplete},
                      result_case{"<a x=\"1\"/>", xml_complete}, result_case{"<a b = \"1\">", xml_syntax_error},
                      result_case{"<a b=1>", xml_syntax_error}, result_case{"<a / >", xml_syntax_error},
                      result_case{"<a></b>", xml_complete}, result_case{"\xEF\xBB\xBF <a></a>", xml_complete},
                      result_case{"<?xml version=\"1.0\"?>\n<a></a>", xml_complete},
                      result_case{"<?xml version=\"1.0\"?> x", xml_syntax_error},
                      result_case{"<?xml version=\"1.0\"?>", xml_syntax_error},
                      result_case{"<?xml version=\"1.0\"?><?pi x?><a/ >", xml_syntax_error},
                      result_case{"<a><![CDATA[x<y]]></a>", xml_complete}, result_case{"<a><!-- c --></a>", xml_complete},
                      result_case{"<a x=\"1", xml_incomplete}, result_case{"<a><b", xml_incomplete},
                      result_case{"<a/", xml_incomplete}, result_case{"<a x=\"1\" /", xml_incomplete}));

TEST(XmlRead, SelfClosedRootNeverOpens) {
    parsed p("<a/>");
    EXPECT_EQ(p.doc.count(), 1);
    EXPECT_TRUE(p.doc.is_closed(0));
    EXPECT_EQ(p.doc.state(), xml_state_content);
}

TEST(XmlRead, AttributeValuesAreDecodedTextIsNot) {
    parsed p("<a b='x\"y' c=\"&lt;&#x41;&#233;&foo;\">&lt;</a>");
    ASSERT_EQ(p.result, xml_complete);
    EXPECT_STREQ(p.doc.attribute(0, "b"), "x\"y");
    EXPECT_STREQ(p.doc.attribute(0, "c"), "<A\xC3\xA9&");
    EXPECT_EQ(p.doc.size_of(4), 21u);  // the length between the quotes before decoding
    uint16_t text = p.doc.first_child(xml_text, 0);
    EXPECT_STREQ(p.doc.text_of(text), "&lt;");
    EXPECT_EQ(p.doc.attribute(0, "d"), nullptr);
}

TEST(XmlRead, CommentBeforeRootTakesTheTopLevel) {
    parsed p("<!-- c --><test><steps></steps></test>");
    EXPECT_EQ(p.doc.kind_of(0), xml_text);
    EXPECT_EQ(p.doc.find_element(xml_none, "test"), xml_none);
}

TEST(XmlRead, CommentAfterDeclarationIsATagName) {
    parsed p("<?xml version=\"1.0\"?><!-- c --><a></a>");
    EXPECT_EQ(p.doc.kind_of(0), xml_element);
    EXPECT_STREQ(p.doc.text_of(0), "!--");
}

TEST(XmlRead, CommentNotClosedAtItsOwnEnd) {
    parsed p("<a><!----></a>");
    EXPECT_EQ(p.result, xml_incomplete);
    EXPECT_EQ(p.doc.state(), xml_state_markup);
}

TEST(XmlRead, CdataBecomesRawText) {
    parsed p("<a><![CDATA[ <b> & ]]></a>");
    // The empty character data before the section comes first.
    uint16_t text = p.doc.next_child(xml_text, 0, p.doc.first_child(xml_text, 0));
    EXPECT_STREQ(p.doc.text_of(text), " <b> & ");
    EXPECT_EQ(write(p.doc, 0), "<a> <b> & </a>");
}

TEST(XmlRead, EndTagNameIsNotCompared) {
    parsed p("<a><b></c></d>");
    EXPECT_EQ(p.result, xml_complete);
    EXPECT_TRUE(p.doc.is_closed(0));
    EXPECT_TRUE(p.doc.is_closed(p.doc.find_element(0, "b")));
}

TEST(XmlRead, ValueCutShortResumesAtTheValueToken) {
    std::string head = "<a x=\"ab";
    parsed p(head, 64);
    EXPECT_EQ(p.result, xml_incomplete);
    EXPECT_EQ(p.doc.state(), xml_state_attribute_value);
    EXPECT_EQ(std::string(p.doc.resume_position()), "\"ab");
    std::strcpy(p.area.data() + head.size(), "c\"></a>");
    EXPECT_EQ(p.doc.read(), xml_complete);
    EXPECT_STREQ(p.doc.attribute(0, "x"), "abc");
}

// Cutting a document at every byte and appending the rest gives the same
// table, with the same stream offsets. A text that is final where it is cut
// is a syntax error when the prolog asks for more there (after a processing
// instruction the text must go on with '<'), so its cuts start at the root;
// a text that goes on may be cut anywhere, the prolog and a byte-order mark
// included: where a token could go on, the read ends as "text ended".
TEST(XmlRead, ResumingAtEveryByteGivesTheSameTable) {
    const struct {
        std::string text;
        bool final_at_cut;
    } cases[] = {
        {"<?xml version=\"1.0\"?>\n<test a='1'>\n <steps>\n  <exe obj=\"o\"><E x=\"&amp;\"/>t&lt;</exe>\n"
         "  <!-- note -->\n  <chk obj=\"p\"><![CDATA[raw]]></chk>\n  <e/>\n </steps>\n</test>\n",
         true},
        {"\xEF\xBB\xBF  <?xml version=\"1.0\"?> <?pi x?>\n<test a='1'>\n <steps>\n  <exe obj=\"o\"><E/>t</exe>\n"
         "  <!-- note --><![CDATA[raw]]>\n </steps>\n</test>\n",
         false},
    };
    for (const auto& c : cases) {
        const std::string& text = c.text;
        parsed whole(text);
        ASSERT_EQ(whole.result, xml_complete);
        for (size_t cut = c.final_at_cut ? text.find("<test") + 1 : 0; cut < text.size(); ++cut) {
            std::vector<char> area(text.size() + 1, 0);
            std::memcpy(area.data(), text.data(), cut);
            xml_io doc(area.data(), area.size());
            doc.set_text_final(c.final_at_cut);
            uint8_t first = doc.read();
            if (first == xml_complete) continue;  // the cut is past the root's end
            ASSERT_EQ(first, xml_incomplete) << "cut at " << cut;
            std::memcpy(area.data() + cut, text.data() + cut, text.size() - cut);
            doc.set_text_final(true);
            ASSERT_EQ(doc.read(), xml_complete) << "cut at " << cut;
            ASSERT_EQ(doc.count(), whole.doc.count()) << "cut at " << cut;
            for (uint16_t i = 0; i < doc.count(); ++i) {
                ASSERT_EQ(entry(doc, i), entry(whole.doc, i)) << "cut at " << cut;
                ASSERT_EQ(doc.offset_of(i), whole.doc.offset_of(i)) << "cut at " << cut;
            }
            EXPECT_EQ(write(doc, 0), write(whole.doc, 0));
        }
    }
}

TEST(XmlQueries, ChildrenAttributesAndFlags) {
    parsed p("<a f1=\"false\" f2=\"False\" f3=\"\"><b/>x<c k=\"v\"><d/></c><b n=\"2\"/></a>");
    uint16_t b = p.doc.find_element(0, "b");
    uint16_t c = p.doc.find_element(0, "c");
    EXPECT_STREQ(p.doc.text_of(p.doc.find_element(0, nullptr)), "b");
    EXPECT_EQ(p.doc.next_child(xml_element, 0, b), c);
    uint16_t b2 = p.doc.next_child(xml_element, 0, c);
    EXPECT_STREQ(p.doc.attribute(b2, "n"), "2");
    EXPECT_EQ(p.doc.next_child(xml_element, 0, b2), xml_none);
    EXPECT_EQ(p.doc.attribute(0, "k"), nullptr);  // attributes of a child are not the element's
    EXPECT_FALSE(p.doc.attribute_flag(0, "f1"));
    EXPECT_TRUE(p.doc.attribute_flag(0, "f2"));
    EXPECT_TRUE(p.doc.attribute_flag(0, "f3"));
    EXPECT_FALSE(p.doc.attribute_flag(0, "absent"));
    EXPECT_EQ(p.doc.first_child(xml_element, b), xml_none);
}

TEST(XmlUnescape, References) {
    struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"a&amp;b", "a&b"},        {"&lt;&gt;&quot;&apos;", "<>\"'"},
        {"&#65;&#x42;&#x43", "AB&#x43"}, {"&#x10000;", "."},
        {"&#x7FF;", "\xDF\xBF"},   {"&#x800;", "\xE0\xA0\x80"},
        {"&AMP;", "&"},            {"& b; c", "& c"},
        {"no ref", "no ref"},      {"&#12ab;", "\x0C"},
    };
    for (const auto& c : cases) {
        char out[64];
        uint32_t n = xml_io::unescape_text(out, c.in);
        EXPECT_EQ(std::string(out, n), c.out) << c.in;
    }
}

TEST(XmlWrite, StepIsWrittenWithoutLayoutAndValuesEscapedAgain) {
    parsed p("<exe obj=\"a\">\n  <Event x=\"1 &lt; 2\"/>\n</exe>");
    EXPECT_EQ(write(p.doc, 0), "<exe obj=\"a\"><Event x=\"1 &lt; 2\"/></exe>");
    parsed q("<e k=\"v\"></e>");
    EXPECT_EQ(write(q.doc, 0), "<e k=\"v\"></e>");
    parsed r("<e k=\"a&#xA;b'&amp;\">t &amp; u</e>");
    EXPECT_EQ(write(r.doc, 0), "<e k=\"a&#xA;b&apos;&amp;\">t &amp; u</e>");
}

TEST(XmlWrite, BuiltDocumentWithAttributesOnlyIsSelfClosed) {
    xml_io doc;
    uint16_t e = doc.add_node(xml_element, xml_none, "obj", xml_strlen);
    doc.add_node(xml_attr_name, e, "name", xml_strlen);
    doc.add_node(xml_attr_value, e, "x\"<\r", xml_strlen);
    doc.add_node(xml_attr_name, e, "", xml_strlen);  // a nameless attribute is not written
    doc.add_node(xml_attr_value, e, "skipped", xml_strlen);
    EXPECT_EQ(write(doc, 0), "<obj name=\"x&quot;&lt;&#xD;\"/>");
    EXPECT_EQ(doc.add_node(xml_element, xml_none, "second", xml_strlen), 0);  // one top-level entry only
    EXPECT_EQ(doc.count(), 5);
}

TEST(XmlWrite, LongValuesAreWrittenWhole) {
    std::string value(70000, 'v');
    parsed p("<a x=\"" + value + "\">" + std::string(5000, 't') + "</a>");
    std::vector<char> area(100000);
    xml_out out(area.data(), area.size());
    p.doc.write_node(0, out);
    EXPECT_FALSE(out.cut());
    EXPECT_EQ(std::string(out.data(), out.length()), "<a x=\"" + value + "\">" + std::string(5000, 't') + "</a>");
}

TEST(XmlOut, AreaWithoutDrainCutsWithDrainKeepsAll) {
    char small[4];
    xml_out cut(small, sizeof small);
    cut.put("abcdef");
    EXPECT_TRUE(cut.cut());
    EXPECT_EQ(std::string(cut.data(), cut.length()), "abcd");

    struct gathering : xml_drain {
        std::string bytes;
        int drains = 0;
        void drain(const char* b, size_t n) override {
            bytes.append(b, n);
            ++drains;
        }
    } sink;
    xml_out drained(small, sizeof small, &sink);
    drained.put("abcdefghij");
    drained.flush();
    EXPECT_FALSE(drained.cut());
    EXPECT_EQ(sink.bytes, "abcdefghij");
    EXPECT_EQ(sink.drains, 3);  // two full areas, then the rest

    FILE* file = std::tmpfile();
    xml_out to_file(small, sizeof small, file);
    to_file.put("abcdefghij");
    to_file.flush();
    EXPECT_FALSE(to_file.cut());
    std::rewind(file);
    char back[16] = {};
    EXPECT_EQ(std::fread(back, 1, sizeof back, file), 10u);
    EXPECT_STREQ(back, "abcdefghij");
    std::fclose(file);

    // A writer that starts after bytes already in the area keeps them.
    char area[8] = {'x', 'y'};
    xml_out after(area, sizeof area, &sink, 2);
    after.put("123456789");
    after.flush();
    EXPECT_EQ(sink.bytes, "abcdefghijxy123456789");
}

TEST(XmlCopy, SubtreeCarriesPathOpenElementAndRemainder) {
    std::string text = "<test><steps><exe obj=\"a\"><data x=\"1\"/><more y=\"2";
    parsed p(text);
    ASSERT_EQ(p.result, xml_incomplete);
    uint16_t steps = p.doc.find_element(p.doc.find_element(xml_none, "test"), "steps");
    uint16_t exe = p.doc.first_child(xml_element, steps);
    std::vector<char> area(1000, 0);
    xml_io target(area.data(), area.size());
    ASSERT_TRUE(p.doc.copy_subtree(exe, target));
    EXPECT_EQ(target.count(), 12);  // test, steps, exe and its attribute, two empty texts, data and its attribute, more and its name
    EXPECT_EQ(target.state(), p.doc.state());
    EXPECT_STREQ(target.text_of(target.open_element()), "more");
    std::string rest = target.resume_position();
    EXPECT_EQ(rest, "\"2");
    std::strcpy(const_cast<char*>(target.end_position()), "\"/></exe></steps></test>");
    EXPECT_EQ(target.read(), xml_complete);
    EXPECT_EQ(write(target, 0), "<test><steps><exe obj=\"a\"><data x=\"1\"/><more y=\"2\"/></exe></steps></test>");
}

TEST(XmlCopy, TooSmallTargetIsRefused) {
    parsed p("<test><steps><exe obj=\"abcdefgh\"></exe></steps></test>");
    char area[8];
    xml_io target(area, sizeof area);
    EXPECT_FALSE(p.doc.copy_subtree(2, target));
}


// A step nested 1000 deep (as deep as a table holds), cut in its inner part
// and in the part where its elements close: the copy holds every entry under
// the right parent with the right size, and the read goes on in it to the
// same document as the text read whole.
TEST(XmlCopy, DeepSubtreeKeepsParentsAndSizes) {
    const int depth = 1000;  // three entries a level: the element, its text, the empty text before its end tag
    std::string inner, outer;
    for (int i = 0; i < depth; ++i) inner += "<n" + std::to_string(i) + ">t";
    for (int i = depth - 1; i >= 0; --i) outer += "</n" + std::to_string(i) + ">";
    const std::string head = "<test><steps><exe obj=\"x\">";
    const std::string whole = head + inner + outer + "</exe></steps></test>";
    parsed reference(whole);
    ASSERT_EQ(reference.result, xml_complete);
    for (size_t cut : {head.size() + inner.size() / 2, head.size() + inner.size() + outer.size() / 3}) {
        parsed p(whole.substr(0, cut));
        ASSERT_EQ(p.result, xml_incomplete);
        uint16_t steps = p.doc.find_element(p.doc.find_element(xml_none, "test"), "steps");
        uint16_t exe = p.doc.first_child(xml_element, steps);
        std::vector<char> area(whole.size() * 2, 0);
        xml_io target(area.data(), area.size());
        ASSERT_TRUE(p.doc.copy_subtree(exe, target));
        // The path is test, steps, exe without the texts between them.
        const uint16_t moved = exe - 2;
        ASSERT_EQ(target.count(), p.doc.count() - moved);
        for (uint16_t i = exe; i < p.doc.count(); ++i) {
            ASSERT_EQ(target.parent_of(i - moved), i == exe ? 1 : p.doc.parent_of(i) - moved) << "entry " << i;
            ASSERT_EQ(entry(target, i - moved), entry(p.doc, i)) << "entry " << i;
        }
        EXPECT_EQ(target.size_of(0), target.count() - 1u);
        EXPECT_EQ(target.size_of(1), target.count() - 2u);
        std::strcpy(const_cast<char*>(target.end_position()), whole.c_str() + cut);
        ASSERT_EQ(target.read(), xml_complete);
        char area_whole[65536], area_copy[65536];
        xml_out written_whole(area_whole, sizeof area_whole), written_copy(area_copy, sizeof area_copy);
        reference.doc.write_node(exe, written_whole);
        target.write_node(2, written_copy);
        ASSERT_FALSE(written_whole.cut());
        EXPECT_EQ(std::string(area_copy, written_copy.length()), std::string(area_whole, written_whole.length()));
        EXPECT_EQ(target.size_of(2), reference.doc.size_of(exe));
    }
}
// A copy whose texts stop fitting part way is refused, and what it copied
// so far is a sound table all the same (callers take it over either way).
TEST(XmlCopy, CopyRefusedPartWayLeavesASoundTable) {
    parsed p("<test><steps><exe obj=\"abcdefgh\"><a x=\"12345678\"><b/></a></exe></steps></test>");
    uint16_t exe = p.doc.first_child(xml_element, p.doc.find_element(p.doc.find_element(xml_none, "test"), "steps"));
    for (size_t room = 8; room < 120; ++room) {
        std::vector<char> area(room, 0);
        xml_io target(area.data(), area.size());
        bool copied = p.doc.copy_subtree(exe, target);
        unsigned at = 0;
        EXPECT_EQ(broken_document_invariant(target, area.data(), area.size(), false, at), nullptr)
            << "room " << room << ", entry " << at;
        if (copied) break;
    }
}

TEST(XmlCopy, CopyFromIsExact) {
    parsed p("<a x=\"1\"><b/></a>");
    xml_io copy;
    copy.copy_from(p.doc);
    EXPECT_EQ(copy.count(), p.doc.count());
    EXPECT_EQ(write(copy, 0), write(p.doc, 0));
    EXPECT_EQ(copy.text_of(0), p.doc.text_of(0));  // texts are shared
}

TEST(XmlCapacity, PortionedDocumentStopsBeforeTheEntryThatDoesNotFit) {
    std::string text = "<a>";
    for (int i = 0; i < 4000; ++i) text += "<e/>";
    text += "</a>";
    std::vector<char> area(text.size() + 1, 0);
    std::memcpy(area.data(), text.data(), text.size());
    xml_io doc(area.data(), area.size());
    doc.set_portioned(true);
    EXPECT_EQ(doc.read(), xml_incomplete);
    EXPECT_TRUE(doc.table_full());
    EXPECT_EQ(doc.count(), xml_capacity);
    // The rest starts at an untouched token.
    EXPECT_EQ(std::string(doc.resume_position()).substr(0, 4), "e/><");
}

std::string more_entries_than_a_table_holds() {
    std::string text = "<a>";
    for (int i = 0; i < 4000; ++i) text += "<e/>";
    return text;
}

[[noreturn]] void exit_naming(const char* text) {
    std::fprintf(stderr, "installed procedure: %s\n", text);
    std::_Exit(3);
}

// Any other document raises the capacity assertion through the procedure the
// program installed (the engine installs its own), or, without one, prints
// it and aborts.
TEST(XmlCapacityDeathTest, OtherDocumentsAssertThroughTheInstalledProcedure) {
    std::string text = more_entries_than_a_table_holds();
    EXPECT_EXIT(
        {
            set_xml_assert_handler(exit_naming);
            parsed p(text);
        },
        ::testing::ExitedWithCode(3), "installed procedure: XML read max index\\.");
}

TEST(XmlCapacityDeathTest, WithoutAnInstalledProcedureTheReadAborts) {
    std::string text = more_entries_than_a_table_holds();
    EXPECT_EXIT(
        {
            set_xml_assert_handler(nullptr);
            parsed p(text);
        },
        ::testing::KilledBySignal(SIGABRT), "ASSERT: XML read max index\\.");
}

}  // namespace

namespace {

TEST(XmlLines, ElementsKnowTheirLineAlsoAfterACopy) {
    std::string text = "<test>\n<steps\n>\n<exe\nobj=\"a\"\n><x/></exe>\n\n<chk obj=\"b\">";
    parsed p(text, 200);
    uint16_t steps = p.doc.find_element(0, "steps");
    uint16_t exe = p.doc.first_child(xml_element, steps);
    uint16_t chk = p.doc.next_child(xml_element, steps, exe);
    EXPECT_EQ(p.doc.line_of(0), 1u);
    EXPECT_EQ(p.doc.line_of(steps), 2u);
    EXPECT_EQ(p.doc.line_of(exe), 4u);
    EXPECT_EQ(p.doc.line_of(p.doc.find_element(exe, "x")), 6u);
    EXPECT_EQ(p.doc.line_of(chk), 8u);

    std::vector<char> area(1000, 0);
    xml_io target(area.data(), area.size());
    ASSERT_TRUE(p.doc.copy_subtree(chk, target));
    std::strcpy(const_cast<char*>(target.end_position()), "\n<more/>\n</chk>");
    EXPECT_EQ(target.read(), xml_incomplete);
    uint16_t copy = target.first_child(xml_element, target.find_element(0, "steps"));
    EXPECT_EQ(target.line_of(copy), 8u);
    EXPECT_EQ(target.line_of(target.find_element(copy, "more")), 9u);
}

// A value is decoded in place, which moves its bytes and may make a line
// feed out of a reference: the lines after it are those of the text as it
// was written.
TEST(XmlLines, DecodedValuesDoNotMoveTheLinesAfterThem) {
    for (const char* value : {"a&#xA;b", "&#10;&#10;", "&amp;\nx", "&lt;\n&#xA;\n"}) {
        const std::string text = std::string("<a v=\"") + value + "\">\n<b/>\n<c w=\"&amp;\"/><d/></a>";
        const uint32_t feeds_in_value = static_cast<uint32_t>(std::count(value, value + std::strlen(value), '\n'));
        parsed p(text);
        ASSERT_EQ(p.result, xml_complete) << value;
        EXPECT_EQ(p.doc.line_of(p.doc.find_element(0, "b")), 2u + feeds_in_value) << value;
        EXPECT_EQ(p.doc.line_of(p.doc.find_element(0, "d")), 3u + feeds_in_value) << value;
        EXPECT_EQ(p.doc.line_of_position(p.doc.end_position()), 3u + feeds_in_value) << value;
    }
}

}  // namespace

namespace {

// A full table is rebuilt over the same text: nothing is copied, and reading
// goes on where the full table stopped it.
TEST(XmlCopy, SharedCopyGoesOnReadingTheSameText) {
    std::string text = "<test><steps>";
    for (int i = 0; i < 1500; ++i) text += "<e n=\"" + std::to_string(i) + "\"/>";
    text += "</steps></test>";
    std::vector<char> area(text.size() + 1, 0);
    std::memcpy(area.data(), text.data(), text.size());
    xml_io doc(area.data(), area.size());
    doc.set_portioned(true);
    ASSERT_EQ(doc.read(), xml_incomplete);
    ASSERT_TRUE(doc.table_full());
    uint16_t steps = doc.find_element(0, "steps");
    const char* resume = doc.resume_position();

    xml_io target;
    ASSERT_TRUE(doc.copy_path(steps, target, xml_texts::shared));
    EXPECT_EQ(target.base(), doc.base());
    EXPECT_EQ(target.resume_position(), resume);
    EXPECT_EQ(target.text_of(1), doc.text_of(steps));  // the same text, not a copy
    EXPECT_EQ(target.count(), 2);
    target.set_portioned(true);
    EXPECT_EQ(target.read(), xml_complete);
    // The first element read after the cut continues the numbering.
    uint16_t first = target.first_child(xml_element, 1);
    int n = std::atoi(target.attribute(first, "n"));
    EXPECT_GT(n, 0);
    int count = 0;
    for (uint16_t e = first; e != xml_none; e = target.next_child(xml_element, 1, e)) {
        EXPECT_EQ(std::atoi(target.attribute(e, "n")), n + count);
        ++count;
    }
    EXPECT_EQ(n + count, 1500);
}

}  // namespace

namespace {

// Why a read stopped, and the byte where: the reason and the offset of the
// byte in the text.
struct error_case {
    const char* text;
    xml_error reason;
    size_t at;
};

class XmlErrorReason : public ::testing::TestWithParam<error_case> {};

TEST_P(XmlErrorReason, NamesTheByte) {
    const error_case& c = GetParam();
    parsed p(c.text);
    ASSERT_EQ(p.result, xml_syntax_error) << c.text;
    EXPECT_EQ(p.doc.error_reason(), c.reason) << c.text;
    EXPECT_EQ(static_cast<size_t>(p.doc.error_position() - p.area.data()), c.at) << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, XmlErrorReason,
    ::testing::Values(error_case{"", xml_error::empty_text, 0}, error_case{" \n\t", xml_error::only_space, 3},
                      error_case{"  x<a/>", xml_error::text_before_root, 2},
                      error_case{"<?xml version=\"1.0\"?> x<a/>", xml_error::after_instruction, 22},
                      error_case{"<?xml version=\"1.0\"?>", xml_error::after_instruction, 21},
                      error_case{"<a><b/ ></a>", xml_error::slash_in_start_tag, 5},
                      error_case{"<a x=\"1\" / >", xml_error::slash_in_start_tag, 9},
                      error_case{"<a b = \"1\">", xml_error::value_without_quote, 5},
                      error_case{"<a b=1>", xml_error::value_without_quote, 5}));

// What the reader notes on its way.
struct note_recorder : xml_notes {
    std::vector<std::string> notes;
    void end_tag_mismatch(const xml_io& doc, uint16_t element, const char* slash, const char* name,
                          size_t length) override {
        notes.push_back("</" + std::string(name, length) + "> closes <" + doc.text_of(element) + "> at " +
                        std::to_string(doc.offset_of_position(slash) - 1));
    }
    void markup_hides_text(const xml_io& doc, const char* bang, const char* close) override {
        notes.push_back(std::string(bang[1] == '-' ? "comment" : "cdata") + " from " +
                        std::to_string(doc.offset_of_position(bang) - 1) + " to " +
                        std::to_string(doc.offset_of_position(close)));
    }
    void reference_not_decoded(const xml_io& doc, const char* value, const char* amp, const char* end) override {
        notes.push_back(std::string(amp, static_cast<size_t>(end - amp + 1)) + " in " +
                        doc.text_of(static_cast<uint16_t>(doc.count() - 1)) + "=\"" + value + "\" of <" +
                        doc.text_of(doc.open_element()) + "> at " + std::to_string(doc.offset_of_position(amp)));
    }
};

struct note_case {
    const char* text;
    std::vector<std::string> notes;
};

class XmlNotes : public ::testing::TestWithParam<note_case> {};

TEST_P(XmlNotes, AreGivenWhileTheTextReadsOn) {
    const note_case& c = GetParam();
    // The straight-line reader and the state machine alone note the same.
    for (bool straight : {true, false}) {
        std::string text = c.text;
        std::vector<char> area(text.begin(), text.end());
        area.push_back(0);
        xml_io doc(area.data(), area.size());
        doc.set_straight_reading(straight);
        note_recorder recorder;
        doc.set_notes(&recorder);
        EXPECT_NE(doc.read(), xml_syntax_error) << c.text;
        EXPECT_EQ(recorder.notes, c.notes) << c.text << (straight ? " (straight)" : " (state machine)");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, XmlNotes,
    ::testing::Values(note_case{"<a><b></b></a >", {}}, note_case{"<a>x</a\n>", {}},
                      note_case{"<exe>x</chk>", {"</chk> closes <exe> at 6"}},
                      note_case{"<a><b></c></d>", {"</c> closes <b> at 6", "</d> closes <a> at 10"}},
                      note_case{"<a><ab></a></ab>", {"</a> closes <ab> at 7", "</ab> closes <a> at 11"}},
                      note_case{"<a></></a>", {"</> closes <a> at 3"}},
                      note_case{"<a><!-- x --><!-- --></a>", {}},
                      note_case{"<a><!----><b/>--></a>", {"comment from 3 to 14"}},
                      note_case{"<a><![CDATA[]]><b/>]]></a>", {"cdata from 3 to 19"}},
                      // References that the decoding of a value does not read as written.
                      note_case{"<a><b u=\"caf&eacute;\" v='&lt;&#233;&#x41;&amp;'/></a>",
                                {"&eacute; in u=\"caf&eacute;\" of <b> at 12"}},
                      note_case{"<a x=\"&#0;&#x1F600;&#12a;&#;&#X41;&AMP;\"/>",
                                {"&#0; in x=\"&#0;&#x1F600;&#12a;&#;&#X41;&AMP;\" of <a> at 6",
                                 "&#x1F600; in x=\"&#0;&#x1F600;&#12a;&#;&#X41;&AMP;\" of <a> at 10",
                                 "&#12a; in x=\"&#0;&#x1F600;&#12a;&#;&#X41;&AMP;\" of <a> at 19",
                                 "&#; in x=\"&#0;&#x1F600;&#12a;&#;&#X41;&AMP;\" of <a> at 25",
                                 "&#X41; in x=\"&#0;&#x1F600;&#12a;&#;&#X41;&AMP;\" of <a> at 28",
                                 "&AMP; in x=\"&#0;&#x1F600;&#12a;&#;&#X41;&AMP;\" of <a> at 34"}},
                      // A '&' of its own up to the next ';' is read as a reference; without one it stays.
                      note_case{"<a x='a & b; c' y='a & b'>&eacute;</a>", {"& b; in x=\"a & b; c\" of <a> at 8"}}));

TEST(XmlUnescape, UndecodedReferencesAreFoundAsTheDecodingFindsThem) {
    struct {
        const char* text;
        const char* found;  // the reference, or null
    } cases[] = {
        {"a&amp;b&lt;&gt;&quot;&apos;&#65;&#x42;&#xFFFF;", nullptr},
        {"no reference", nullptr},
        {"& alone", nullptr},
        {"caf&eacute;", "&eacute;"},
        {"&#65;&#x10000;", "&#x10000;"},
        {"&#0;", "&#0;"},
        {"&#x;", "&#x;"},
        {"&#12ab;", "&#12ab;"},
        {"a&b&lt;", "&b&lt;"},  // from a '&' to the next ';', as the decoding reads it
    };
    for (const auto& c : cases) {
        const char* end = nullptr;
        const char* at = xml_io::undecoded_reference(c.text, end);
        if (!c.found) {
            EXPECT_EQ(at, nullptr) << c.text;
            continue;
        }
        ASSERT_NE(at, nullptr) << c.text;
        EXPECT_EQ(std::string(at, static_cast<size_t>(end - at + 1)), c.found) << c.text;
    }
}

// Stream offsets: an element's is the offset of its '<' in the text it was
// read from, also after it was copied into another area with the rest of
// the text, and positions read there go on from it.
TEST(XmlOffsets, ElementsKeepThemAcrossCopies) {
    const std::string text = "<test>\n <steps>\n  <exe obj=\"a\"><x/></exe>\n  <chk obj=\"b\"><y z=\"1\"/>";
    parsed p(text, 100);
    ASSERT_EQ(p.result, xml_incomplete);
    uint16_t steps = p.doc.find_element(0, "steps");
    uint16_t exe = p.doc.first_child(xml_element, steps);
    uint16_t chk = p.doc.next_child(xml_element, steps, exe);
    EXPECT_EQ(p.doc.offset_of(0), 0u);
    EXPECT_EQ(p.doc.offset_of(steps), text.find("<steps>"));
    EXPECT_EQ(p.doc.offset_of(chk), text.find("<chk"));
    EXPECT_EQ(p.doc.offset_of(chk + 1), text.find("obj=\"b\""));  // an attribute's name
    EXPECT_EQ(p.doc.offset_of_position(p.doc.resume_position()), text.size());
    xml_io built;
    built.add_node(xml_element, xml_none, "e", xml_strlen);
    EXPECT_EQ(built.offset_of(0), xml_no_offset);

    for (xml_texts texts : {xml_texts::copied, xml_texts::shared}) {
        std::vector<char> area(1000, 0);
        xml_io target(area.data(), area.size());
        ASSERT_TRUE(p.doc.copy_subtree(chk, target, texts));
        std::string more = "\n<w/></chk>";
        std::memcpy(const_cast<char*>(target.end_position()), more.c_str(), more.size() + 1);
        target.read();
        uint16_t copy = target.first_child(xml_element, target.find_element(0, "steps"));
        EXPECT_EQ(target.offset_of(0), 0u);
        EXPECT_EQ(target.offset_of(copy), text.find("<chk"));
        EXPECT_EQ(target.offset_of(target.find_element(copy, "y")), text.find("<y"));
        EXPECT_EQ(target.offset_of(target.find_element(copy, "w")), text.size() + 1);

        // Copied once more, the offsets stay.
        std::vector<char> second_area(1000, 0);
        xml_io second(second_area.data(), second_area.size());
        ASSERT_TRUE(target.copy_path(copy, second));
        EXPECT_EQ(second.offset_of(second.first_child(xml_element, second.find_element(0, "steps"))),
                  text.find("<chk"));
    }
}

// A text that ends before the root's start tag leaves nothing to keep but
// the unread rest, which copy_rest carries over with the parse position.
TEST(XmlCopy, RestOfAPrologGoesOn) {
    const std::string head = "<?xml version=\"1.0\"?>\n<?pi";
    std::vector<char> area(head.size() + 1, 0);
    std::memcpy(area.data(), head.data(), head.size());
    xml_io doc(area.data(), area.size());
    doc.set_text_final(false);
    ASSERT_EQ(doc.read(), xml_incomplete);
    ASSERT_EQ(doc.count(), 0);
    std::vector<char> other(200, 0);
    xml_io target(other.data(), other.size());
    ASSERT_TRUE(doc.copy_rest(target));
    EXPECT_EQ(std::string(target.resume_position()), head.substr(1));  // from the first instruction on
    std::strcpy(const_cast<char*>(target.end_position()), " x?>\n<test/>");
    EXPECT_EQ(target.read(), xml_incomplete);  // <test/> closes, the root never opened
    EXPECT_STREQ(target.text_of(0), "test");
    EXPECT_EQ(target.offset_of(0), head.size() + 5);
    EXPECT_EQ(target.line_of(0), 3u);
}

}  // namespace
