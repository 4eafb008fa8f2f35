// Tests of the result log and the debug entry points on a real engine that
// writes to a scratch file: the objects list (colours, a nameless object,
// escaping), debug records (the two cuts, CDATA splitting, line breaks) and
// the hex dump's lines.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "engine/debug.h"
#include "engine/test_engine.h"

namespace {

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

const char head[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<?xml-stylesheet type=\"text/xsl\" href=\"test.xsl\"?>\n"
    "<test build=\"123030\">\n<steps>\n";

// Everything here needs an engine, and there is one per process: one test
// drives it through all the records and checks the whole log at the end.
TEST(EngineLog, RecordsObjectsAndCuts) {
    std::string path = testing::TempDir() + "engine_log_test.xml";
    static char buffer[200000];
    test_engine* engine = new test_engine(buffer, sizeof buffer, path.c_str());
    ASSERT_EQ(global_engine, engine);

    std::string expected = head;
    std::string exact(7999 - 2, 'e');
    test_debug("%s%s", "<<", exact.c_str());  // exactly 7999 bytes: whole
    expected += "<dbg><![CDATA[<<" + exact + "\n]]></dbg>\n";
    test_debug("%s%s", "<<<", exact.c_str());  // one byte more: cut to 7999
    expected += "<dbg><![CDATA[<<<" + exact.substr(1) + "\n]]></dbg>\n";
    std::string module(3000, 'm');
    module_debug("%s", module.c_str());
    expected += "<dbg><![CDATA[" + module.substr(0, 1999) + "\n]]></dbg>\n";
    test_debug("two\nlines ]]> and ]]]>");
    expected += "<dbg><![CDATA[two\nlines ]]]]><![CDATA[> and ]]]]]><![CDATA[>\n]]></dbg>\n";

    unsigned char bytes[17];
    for (int i = 0; i < 17; ++i) bytes[i] = static_cast<unsigned char>(i * 15);
    test_hexdump(bytes, 17);
    test_hexdump(bytes, 0);  // nothing

    std::string objects;
    for (int i = 0; i < 34; ++i) engine->add_object(("o" + std::to_string(i)).c_str());
    EXPECT_EQ(engine->add_object(nullptr), static_cast<uint16_t>(std::string("<obj color=\"90b090\"/>").size()));
    engine->add_object("a&b\"<");
    engine->finish();
    engine->finish();  // a second finish writes nothing

    std::string log = read_file(path);
    ASSERT_GE(log.size(), expected.size());
    EXPECT_EQ(log.substr(0, expected.size()), expected);

    // The hex dump: two records, 16 bytes then 1, no trailing space, the
    // address of each line's first byte.
    std::string rest = log.substr(expected.size());
    std::regex dump(
        "<dbg><!\\[CDATA\\[([0-9a-f]{8,16}): 00 0f 1e 2d 3c 4b 5a 69 78 87 96 a5 b4 c3 d2 e1\n\\]\\]></dbg>\n"
        "<dbg><!\\[CDATA\\[([0-9a-f]{8,16}): f0\n\\]\\]></dbg>\n"
        "</steps>\n<objects>\n<obj name=\"test-engine\" color=\"ff0000\"/>\n(.*)</objects>\n</test>\n");
    std::smatch match;
    ASSERT_TRUE(std::regex_match(rest, match, dump)) << rest;
    EXPECT_EQ(std::stoull(match[1].str(), nullptr, 16), reinterpret_cast<uintptr_t>(bytes));
    EXPECT_EQ(std::stoull(match[2].str(), nullptr, 16), reinterpret_cast<uintptr_t>(bytes + 16));

    std::string list = match[3].str();
    EXPECT_EQ(list.substr(0, 31), "<obj name=\"o0\" color=\"9090b0\"/>");
    EXPECT_NE(list.find("<obj name=\"o31\" color=\"f0f0f0\"/><obj name=\"o32\" color=\"9090b0\"/>"), std::string::npos);
    EXPECT_NE(list.find("<obj name=\"o33\" color=\"9090f0\"/><obj color=\"90b090\"/>"), std::string::npos);
    EXPECT_NE(list.find("<obj name=\"a&amp;b&quot;&lt;\" color=\"90b0d0\"/>"), std::string::npos);
    std::remove(path.c_str());
}

}  // namespace
