// Tests of the result log and the debug entry points on a real engine that
// writes to a scratch file: the objects list (colours, a nameless object,
// escaping), debug records (the two cuts, CDATA splitting, line breaks), the
// hex dump's lines and the single trailer.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "engine/debug.h"
#include "engine/in_process_run.h"
#include "engine/test_engine.h"

namespace {

const char head[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<?xml-stylesheet type=\"text/xsl\" href=\"test.xsl\"?>\n"
    "<test build=\"123030\">\n<steps>\n";
const char objects_head[] = "</steps>\n<objects>\n<obj name=\"test-engine\" color=\"ff0000\"/>\n";
const char trailer[] = "</objects>\n</test>\n";

// Each test gets an engine of its own, writing to its own scratch log, and
// gives it back at the end (there is one engine at a time in a process).
class EngineLog : public testing::Test {
protected:
    void SetUp() override {
        path = testing::TempDir() + "engine_log_" + testing::UnitTest::GetInstance()->current_test_info()->name() + ".xml";
        const uint32_t size = 200000;
        engine = new test_engine(new char[size], size, path.c_str());
        ASSERT_EQ(global_engine, engine);
    }

    void TearDown() override {
        release_engine(engine);
        std::remove(path.c_str());
    }

    // Finishes the log and splits it at the frame that every log has: the
    // records between the head and the objects list, and the objects after
    // the engine's own.
    void finish_log() {
        engine->finish();
        std::ifstream in(path, std::ios::binary);
        std::stringstream all;
        all << in.rdbuf();
        std::string log = all.str();
        const size_t head_length = sizeof head - 1, objects_length = sizeof objects_head - 1;
        const size_t trailer_length = sizeof trailer - 1;
        ASSERT_EQ(log.compare(0, head_length, head), 0) << log;
        size_t at = log.find(objects_head, head_length);
        ASSERT_NE(at, std::string::npos) << log;
        ASSERT_GE(log.size(), at + objects_length + trailer_length) << log;
        ASSERT_EQ(log.compare(log.size() - trailer_length, trailer_length, trailer), 0) << log;
        records = log.substr(head_length, at - head_length);
        objects = log.substr(at + objects_length, log.size() - trailer_length - at - objects_length);
    }

    std::string path;
    test_engine* engine = nullptr;
    std::string records;
    std::string objects;
};

TEST_F(EngineLog, KeepsATestRecordOf7999BytesWhole) {
    std::string exact(7999 - 2, 'e');
    test_debug("%s%s", "<<", exact.c_str());
    finish_log();
    EXPECT_EQ(records, "<dbg><![CDATA[<<" + exact + "\n]]></dbg>\n");
}

TEST_F(EngineLog, CutsALongerTestRecordTo7999Bytes) {
    std::string exact(7999 - 2, 'e');
    test_debug("%s%s", "<<<", exact.c_str());
    finish_log();
    EXPECT_EQ(records, "<dbg><![CDATA[<<<" + exact.substr(1) + "\n]]></dbg>\n");
}

TEST_F(EngineLog, CutsAModuleRecordTo1999Bytes) {
    std::string module(3000, 'm');
    module_debug("%s", module.c_str());
    finish_log();
    EXPECT_EQ(records, "<dbg><![CDATA[" + module.substr(0, 1999) + "\n]]></dbg>\n");
}

TEST_F(EngineLog, KeepsLineBreaksAndSplitsTheCdataEnd) {
    test_debug("two\nlines ]]> and ]]]>");
    finish_log();
    EXPECT_EQ(records, "<dbg><![CDATA[two\nlines ]]]]><![CDATA[> and ]]]]]><![CDATA[>\n]]></dbg>\n");
}

// Two records, 16 bytes then 1, no trailing space, the address of each
// line's first byte.
TEST_F(EngineLog, DumpsSixteenBytesALineWithTheAddressOfEach) {
    unsigned char bytes[17];
    for (int i = 0; i < 17; ++i) bytes[i] = static_cast<unsigned char>(i * 15);
    test_hexdump(bytes, 17);
    finish_log();
    // Each record: the head, 8 to 16 hexadecimal digits of an address, the bytes, the end.
    const std::string record_head = "<dbg><![CDATA[", record_end = "\n]]></dbg>\n";
    const char* const lines[] = {": 00 0f 1e 2d 3c 4b 5a 69 78 87 96 a5 b4 c3 d2 e1", ": f0"};
    size_t at = 0;
    for (int line = 0; line < 2; ++line) {
        ASSERT_EQ(records.compare(at, record_head.size(), record_head), 0) << records;
        at += record_head.size();
        size_t digits = 0;
        while (at + digits < records.size() && std::isxdigit(static_cast<unsigned char>(records[at + digits])) &&
               !std::isupper(static_cast<unsigned char>(records[at + digits])))
            ++digits;
        ASSERT_TRUE(digits >= 8 && digits <= 16) << records;
        EXPECT_EQ(std::stoull(records.substr(at, digits), nullptr, 16), reinterpret_cast<uintptr_t>(bytes + 16 * line));
        at += digits;
        const std::string rest = std::string(lines[line]) + record_end;
        ASSERT_EQ(records.compare(at, rest.size(), rest), 0) << records;
        at += rest.size();
    }
    EXPECT_EQ(at, records.size()) << records;
}

TEST_F(EngineLog, DumpsNothingOfNoBytes) {
    unsigned char byte = 1;
    test_hexdump(&byte, 0);
    finish_log();
    EXPECT_EQ(records, "");
}

// 32 colours in turn: the 33rd object has the first colour again.
TEST_F(EngineLog, ColoursObjectsInTurn) {
    for (int i = 0; i < 34; ++i) engine->add_object(("o" + std::to_string(i)).c_str());
    finish_log();
    EXPECT_EQ(objects.substr(0, 31), "<obj name=\"o0\" color=\"9090b0\"/>");
    EXPECT_NE(objects.find("<obj name=\"o31\" color=\"f0f0f0\"/><obj name=\"o32\" color=\"9090b0\"/>"), std::string::npos);
    EXPECT_NE(objects.find("<obj name=\"o33\" color=\"9090f0\"/>"), std::string::npos);
}

// add_object gives the length of the object's entry in the list.
TEST_F(EngineLog, ListsANamelessObjectByItsColour) {
    EXPECT_EQ(engine->add_object(nullptr), static_cast<uint16_t>(std::string("<obj color=\"9090b0\"/>").size()));
    finish_log();
    EXPECT_EQ(objects, "<obj color=\"9090b0\"/>");
}

TEST_F(EngineLog, EscapesObjectNames) {
    engine->add_object("a&b\"<");
    finish_log();
    EXPECT_EQ(objects, "<obj name=\"a&amp;b&quot;&lt;\" color=\"9090b0\"/>");
}

// The log ends once: finish_log's frame admits one trailer only.
TEST_F(EngineLog, WritesTheTrailerOnce) {
    engine->add_object("o");
    engine->finish();
    finish_log();
    EXPECT_EQ(records, "");
    EXPECT_EQ(objects, "<obj name=\"o\" color=\"9090b0\"/>");
}

}  // namespace
