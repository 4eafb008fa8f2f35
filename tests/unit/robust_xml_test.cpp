// Findings of the XML reader's fuzz target (fuzz/fuzz_xml_read.cpp), kept as
// regression tests: the documents below once broke the table's invariants.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "xml/xml_io.h"

namespace {

// Every entry after the first has an element before it as its parent.
void expect_parents_are_elements(const xml_io& doc) {
    for (unsigned i = 1; i < doc.count(); ++i) {
        uint16_t parent = doc.parent_of(static_cast<uint16_t>(i));
        ASSERT_LT(parent, i) << "entry " << i;
        EXPECT_EQ(doc.kind_of(parent), xml_element) << "entry " << i;
    }
}

}  // namespace

// A comment before the root leaves an empty text at the top level, and the
// root cannot be added. Nothing after it may be added under that text: once
// it was, and an element `test` inside a wrapper was then found at the top
// level and its steps were run.
TEST(RobustXml, NothingIsAddedUnderTheTextBeforeARoot) {
    std::string text = "<!-- c --><wrapper><test><steps><exe obj=\"a\"/></steps></test></wrapper>";
    std::vector<char> area(text.begin(), text.end());
    area.push_back(0);
    xml_io doc(area.data(), area.size());
    doc.read();
    expect_parents_are_elements(doc);
    EXPECT_EQ(doc.count(), 1u);
    EXPECT_EQ(doc.kind_of(0), xml_text);
    EXPECT_EQ(doc.size_of(0), 0u);
    EXPECT_EQ(doc.find_element(xml_none, "test"), xml_none);
}

// A portion that ends between an attribute's name and its value, carried over
// with the path alone (as the engine does with `steps` between two steps):
// the name goes along, so the value read next is the attribute's.
TEST(RobustXml, PathCutBeforeAnAttributeValueKeepsTheName) {
    std::vector<char> first(256, 0), second(256, 0);
    std::strcpy(first.data(), "<test><steps note=");
    xml_io doc(first.data(), first.size());
    doc.set_portioned(true);
    ASSERT_EQ(doc.read(), xml_incomplete);
    ASSERT_EQ(doc.state(), xml_state_attribute_value);
    uint16_t steps = doc.find_element(doc.find_element(xml_none, "test"), "steps");
    ASSERT_EQ(doc.open_element(), steps);

    xml_io copy(second.data(), second.size());
    copy.set_portioned(true);
    ASSERT_TRUE(doc.copy_path(steps, copy));
    std::strcpy(const_cast<char*>(copy.end_position()), "\"long\"><exe obj=\"a\"/></steps></test>");
    EXPECT_EQ(copy.read(), xml_complete);
    expect_parents_are_elements(copy);
    uint16_t copied_steps = copy.find_element(copy.find_element(xml_none, "test"), "steps");
    EXPECT_STREQ(copy.attribute(copied_steps, "note"), "long");
    uint16_t value = static_cast<uint16_t>(copy.first_child(xml_attr_value, copied_steps));
    ASSERT_NE(value, xml_none);
    EXPECT_EQ(copy.kind_of(static_cast<uint16_t>(value - 1)), xml_attr_name);
}
