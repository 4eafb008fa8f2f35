// Fuzz target: write_node and escape_text.
//
// The input is read as a document. When it is complete and of the kind the
// writer keeps whole (see writes_back_whole), its root is written and read
// again, and the two trees must be the same: the same elements in the same
// places, the same attributes with the same values, and the same character
// data, where the writer joins neighbouring texts into one as the reader would
// see them. The root is also written into an area too small for it, which must
// be filled exactly and marked cut. escape_text on the raw input must give a
// text that unescape_text turns back into the bytes escaped.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/document_check.h"
#include "xml/xml_io.h"

namespace {

xml_io doc;
xml_io reread;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// What the writer does not keep by its rules: an attribute with an empty name
// (written as nothing), an element with an empty name or one the reader would
// take for other markup, and texts that were CDATA sections with a '<' or
// leading white space (written without their markers). A comment before the
// root leaves a text at the top level, which writes as nothing.
bool writes_back_whole(const xml_io& d) {
    if (d.status() != xml_complete || d.count() == 0 || d.kind_of(0) != xml_element) return false;
    for (unsigned i = 0; i < d.count(); ++i) {
        const uint16_t e = static_cast<uint16_t>(i);
        const char* text = d.text_of(e);
        switch (d.kind_of(e)) {
            case xml_element:
                if (!*text || *text == '?' || *text == '!') return false;
                break;
            case xml_attr_name:
                if (!*text) return false;
                break;
            case xml_text:
                if (is_space(*text) || std::strchr(text, '<')) return false;
                break;
            default:
                break;
        }
    }
    return true;
}

// A tree as the reader would see it after writing: texts next to each other
// joined into one.
std::string shape(const xml_io& d, uint16_t element) {
    std::string s = "<";
    s += d.text_of(element);
    for (uint16_t c = d.first_child(xml_attr_name, element); c != xml_none; c = d.next_child(xml_attr_name, element, c)) {
        s += " [";
        s += d.text_of(c);
        s += "]=[";
        s += d.text_of(static_cast<uint16_t>(c + 1));
        s += "]";
    }
    s += ">";
    bool in_text = false;
    for (uint16_t c = d.first_child(xml_any, element); c != xml_none; c = d.next_child(xml_any, element, c)) {
        if (d.kind_of(c) == xml_text) {
            if (!in_text) s += "{";
            in_text = true;
            s += d.text_of(c);
        } else if (d.kind_of(c) == xml_element) {
            if (in_text) s += "}";
            in_text = false;
            s += shape(d, c);
        }
    }
    if (in_text) s += "}";
    return s + "</>";
}

[[noreturn]] void writer_broken(const char* what, const std::string& a, const std::string& b) {
    std::fprintf(stderr, "%s\n  first:  %s\n  second: %s\n", what, a.c_str(), b.c_str());
    std::abort();
}

void check_escape(const char* text, size_t n, uint32_t max_length) {
    std::vector<char> out(6 * static_cast<size_t>(max_length) + 1);
    xml_out sink(out.data(), out.size() - 1);
    uint32_t written = xml_io::escape_text(text, max_length, sink);
    if (written != sink.length() || sink.cut()) writer_broken("escape_text miscounted", "", "");
    out[written] = 0;
    size_t escaped = std::min<size_t>(std::min<size_t>(n, max_length), std::strlen(text));
    std::vector<char> back(written + 1);
    uint32_t length = xml_io::unescape_text(back.data(), out.data());
    if (length != escaped || std::memcmp(back.data(), text, escaped) != 0)
        writer_broken("escape_text does not read back", std::string(text, escaped), std::string(back.data(), length));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    std::vector<char> area(reinterpret_cast<const char*>(data + 1), reinterpret_cast<const char*>(data + size));
    area.push_back(0);
    check_escape(area.data(), area.size() - 1, static_cast<uint32_t>(data[0]) * 3u);

    doc.reset(area.data(), area.size());
    doc.set_portioned(true);
    doc.read();
    if (doc.table_full() || !writes_back_whole(doc)) return 0;

    // Every byte of the text becomes at most six, and each element adds its
    // end tag: the area below always has room.
    std::vector<char> written(8 * area.size() + 16 * static_cast<size_t>(doc.count()) + 64);
    xml_out out(written.data(), written.size());
    doc.write_node(0, out);
    if (out.cut()) writer_broken("the record did not fit", "", "");
    std::string first = shape(doc, 0);

    // Into an area that is too small: filled up to its end, never past it.
    if (out.length() > 1) {
        size_t small = out.length() - 1 - data[0] % out.length();
        std::vector<char> tight(small ? small : 1);
        xml_out cut(tight.data(), small);
        doc.write_node(0, cut);
        if (!cut.cut() || cut.length() != small || std::memcmp(tight.data(), written.data(), small) != 0)
            writer_broken("a cut record differs from the start of the whole one", "", "");
    }

    std::vector<char> again(written.data(), written.data() + out.length());
    again.push_back(0);
    reread.reset(again.data(), again.size());
    reread.set_portioned(true);
    uint8_t result = reread.read();
    std::string second = reread.count() ? shape(reread, 0) : "";
    // A root without any child is written "<name/>", which reads back as an
    // element that never became the open one: the text ends, result 1.
    uint8_t expected = doc.size_of(0) == 0 ? xml_incomplete : xml_complete;
    if (result != expected || first != second)
        writer_broken("the written root reads back as another tree", first, std::string(again.data()));
    return 0;
}
