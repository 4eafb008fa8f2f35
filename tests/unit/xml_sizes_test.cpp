// Tests of the subtree sizes the reader keeps: whenever a read stops, at any
// byte of the text or because the table is full, every element's size is the
// number of entries of its subtree read so far, as the queries and the
// engine's copies of an unfinished step rely on. The sizes are checked against
// the parent fields, which say the same thing independently.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "xml/xml_io.h"

namespace {

// The number of entries after `element` whose chain of parents reaches it.
uint32_t subtree_by_parents(const xml_io& doc, uint16_t element) {
    uint32_t n = 0;
    for (uint16_t i = static_cast<uint16_t>(element + 1); i < doc.count(); ++i) {
        uint16_t up = doc.parent_of(i);
        while (up != xml_no_parent && up > element) up = doc.parent_of(up);
        if (up == element) ++n;
    }
    return n;
}

void expect_sizes_agree(const xml_io& doc, const std::string& where) {
    for (uint16_t i = 0; i < doc.count(); ++i) {
        if (doc.kind_of(i) != xml_element) continue;
        ASSERT_EQ(doc.size_of(i), subtree_by_parents(doc, i)) << where << ", element " << i << " <" << doc.text_of(i) << ">";
    }
}

TEST(XmlSizes, AgreeWithTheParentsWhereverTheTextIsCut) {
    const std::string text =
        "<test>\n <steps>\n  <exe obj=\"o\"><E x=\"&amp;\"/>t&lt;</exe>\n  <!-- note -->\n"
        "  <chk obj=\"p\"><data><![CDATA[raw]]></data><F a='1' b='2'/></chk>\n  <e/>\n </steps>\n</test>\n";
    for (size_t cut = 1; cut <= text.size(); ++cut) {
        std::vector<char> area(text.size() + 1, 0);
        std::memcpy(area.data(), text.data(), cut);
        xml_io doc(area.data(), area.size());
        uint8_t first = doc.read();
        ASSERT_NE(first, xml_syntax_error) << "cut at " << cut;
        expect_sizes_agree(doc, "cut at " + std::to_string(cut));
        if (first == xml_complete) continue;
        std::memcpy(area.data() + cut, text.data() + cut, text.size() - cut);
        ASSERT_EQ(doc.read(), xml_complete) << "cut at " << cut;
        expect_sizes_agree(doc, "resumed after a cut at " + std::to_string(cut));
    }
}

TEST(XmlSizes, AgreeWithTheParentsWhenTheTableFills) {
    std::string text = "<test><steps>";
    while (text.size() < 40000) text += "<exe obj=\"test_watch\"><E n=\"1\"><F/></E></exe>";
    text += "</steps></test>";
    std::vector<char> area(text.begin(), text.end());
    area.push_back(0);
    xml_io doc(area.data(), area.size());
    doc.set_portioned(true);
    ASSERT_EQ(doc.read(), xml_incomplete);
    ASSERT_TRUE(doc.table_full());
    EXPECT_EQ(doc.count(), xml_capacity);
    expect_sizes_agree(doc, "full table");
    // The root is still open: every entry after it is its own.
    EXPECT_EQ(doc.size_of(0), xml_capacity - 1u);
    EXPECT_FALSE(doc.is_closed(0));
}

}  // namespace
