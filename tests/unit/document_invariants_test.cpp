// Tests of the document invariants (xml/document_invariants.h) that debug
// builds assert after every read and copy: a sound table passes, over its own
// area or not at all outside it, and a table whose parents or sizes lie is
// caught with the entry where it breaks. The lies come from a document whose
// parent_of and size queries are overridden, the way a broken table would
// answer them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "xml/document_invariants.h"
#include "xml/xml_io.h"

namespace {

struct document {
    explicit document(const std::string& text) : area(text.begin(), text.end()), doc(nullptr, 0) {
        area.push_back(0);
        doc.reset(area.data(), area.size());
        doc.read();
    }
    std::vector<char> area;
    xml_io doc;
};

// A document that, once read, reports one entry's parent wrongly (the parser
// itself asks parent_of too, so the lie starts only after the read).
class wrong_parent : public xml_io {
public:
    wrong_parent(uint16_t entry, uint16_t parent) : entry_(entry), parent_(parent) {}
    void start_lying() { lying_ = true; }
    uint16_t parent_of(uint16_t index) const override {
        return lying_ && index == entry_ ? parent_ : xml_io::parent_of(index);
    }

private:
    uint16_t entry_;
    uint16_t parent_;
    bool lying_ = false;
};

const char text[] = "<a x=\"1\"><b/>t<c><d/></c></a>";

const char* broken(const xml_io& doc, const std::vector<char>& area, unsigned& index, bool whole = true) {
    return broken_document_invariant(doc, area.data(), area.size(), whole, index);
}

TEST(DocumentInvariants, ASoundTablePasses) {
    document d(text);
    unsigned index = 0;
    EXPECT_EQ(broken(d.doc, d.area, index), nullptr);
    EXPECT_TRUE(document_sound(d.doc));
    // Copies keep them too.
    std::vector<char> other(d.area.size() + 64, 0);
    xml_io copy(other.data(), other.size());
    ASSERT_TRUE(d.doc.copy_subtree(d.doc.find_element(0, "c"), copy));
    EXPECT_EQ(broken_document_invariant(copy, other.data(), other.size(), false, index), nullptr);
}

TEST(DocumentInvariants, TextsOutsideTheAreaAreCaught) {
    document d(text);
    std::vector<char> elsewhere(d.area.size(), 0);
    unsigned index = 0;
    EXPECT_STREQ(broken(d.doc, elsewhere, index), "parse position outside the text area");
}

struct lie_case {
    const char* label;
    uint16_t entry;   // whose parent is reported wrongly
    uint16_t parent;  // the parent reported
    const char* expected;
};

void PrintTo(const lie_case& c, std::ostream* os) { *os << c.label; }

class DocumentLies : public ::testing::TestWithParam<lie_case> {};

TEST_P(DocumentLies, AreCaughtAtTheirEntry) {
    const lie_case& c = GetParam();
    std::vector<char> area(text, text + sizeof text);
    wrong_parent doc(c.entry, c.parent);
    doc.reset(area.data(), area.size());
    ASSERT_EQ(doc.read(), xml_complete);
    ASSERT_EQ(doc.count(), 11);
    doc.start_lying();
    unsigned index = 0;
    EXPECT_STREQ(broken(doc, area, index), c.expected);
    EXPECT_EQ(index, c.entry);
}

// Entries: 0 a, 1 x, 2 "1", 3 "", 4 b, 5 "t", 6 c, 7 "", 8 d, 9 "", 10 "".
INSTANTIATE_TEST_SUITE_P(
    Lies, DocumentLies,
    ::testing::Values(lie_case{"a_second_top_level_entry", 4, xml_no_parent, "a second top-level entry"},
                      lie_case{"parent_after_its_child", 5, 8, "parent not before its child"},
                      lie_case{"parent_is_a_text", 6, 5, "parent is no element"},
                      lie_case{"parent_whose_subtree_ends_before", 5, 4, "entry outside its parent's subtree"},
                      lie_case{"an_outer_element_as_parent", 8, 0,
                               "parent is not the innermost element around the entry"},
                      lie_case{"first_entry_with_a_parent", 0, 0, "the first entry has a parent"}),
    [](const ::testing::TestParamInfo<lie_case>& case_info) { return std::string(case_info.param.label); });

}  // namespace
