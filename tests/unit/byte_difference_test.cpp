// Tests of the byte lines of a failure message (engine/byte_difference.h):
// the lengths, the offset of the first difference, the window that shows it
// with every differing byte marked, the text form where the bytes read as
// text, the first bytes of each string when they do not fit the window, and
// the call's bytes alone when the step stated none. Each case is the whole
// text, byte for byte, as standard error shows it.
#include <gtest/gtest.h>

#include <string>

#include "engine/actual_call.h"
#include "engine/byte_difference.h"

namespace {

// Feeds pairs of byte strings to byte_difference and compares the text it returns with the exact
// lines wanted. Each case of the table runs through one parameterised test, which calls the form
// that takes pointers and lengths. A separate test fills a recorded_call and shows that the form
// taking a record gives the same text, or nothing when no bytes were compared.
struct difference_case {
    const char* label;
    // False stands for a step that states no bytes. That differs from a stated empty string: the
    // first gives a listing of the call's bytes alone, the second a comparison in which expected
    // reads (none).
    bool expected_known;
    // Held as std::string with its own length, so a case can contain zero bytes; such literals
    // must be built with an explicit count, or they would end at the first zero.
    std::string expected;
    std::string actual;
    const char* lines;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// struct. A failure then names the case by its label; the suite gives no name generator, so the
// test names themselves carry only an index.
void PrintTo(const difference_case& c, std::ostream* os) { *os << c.label; }

class ByteDifference : public ::testing::TestWithParam<difference_case> {};

// The pointer borrows the string's storage and holds only while that string lives unchanged; here
// the strings belong to the test parameter, which outlives the call.
const uint8_t* bytes_of(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

TEST_P(ByteDifference, ShowsTheBytesAsStandardErrorDoes) {
    const difference_case& c = GetParam();
    // Lengths go in beside the pointers, so zero bytes count as data and strings of unequal length
    // can be compared.
    EXPECT_EQ(byte_difference(c.expected_known, bytes_of(c.expected), c.expected.size(), bytes_of(c.actual),
                              c.actual.size()),
              c.lines);
}

// Builds long inputs whose offsets are easy to work out: "ab" taken 20 times fills offsets 0 to
// 39, so the byte appended after it stands at offset 40.
std::string repeated(const char* piece, size_t times) {
    std::string s;
    while (times-- > 0) s += piece;
    return s;
}

// The window holds at most 16 bytes and starts 8 before the first difference where it can. In
// long_text the difference is at 13, so it covers 5 to 20; in short_text it is at 1, so the window
// starts at 0; in near_the_end it is at 40 of 41 bytes, so the window moves back to 25 to 40.
// Bytes past the end of the shorter string count as differing. The grouped dump stops after 32
// bytes with "...". Marks under the text follow the escaped width: \x81 takes four columns.
INSTANTIATE_TEST_SUITE_P(
    Cases, ByteDifference,
    ::testing::Values(
        difference_case{"same_bytes", true, "Hello", "Hello", ""},
        difference_case{"both_empty", true, "", "", ""},
        difference_case{"short_text", true, "Hallo!", "Hello",
                        "  bytes differ at offset 1: expected 6 bytes, actual 5 bytes\n"
                        "  offsets 0 to 5, the differing bytes marked:\n"
                        "    expected  48 61 6c 6c 6f 21\n"
                        "    actual    48 65 6c 6c 6f\n"
                        "                 ^^          ^^\n"
                        "    expected  \"Hallo!\"\n"
                        "                ^   ^\n"
                        "    actual    \"Hello\"\n"
                        "                ^\n"},
        // 16 bytes and a longer answer: the first bytes of each, then the window.
        difference_case{"long_text", true, "GET / HTTP/1.0\r\n", "GET / HTTP/1.1\r\nHost: 10.0.0.1\r\n\r\n",
                        "  bytes differ at offset 13: expected 16 bytes, actual 34 bytes\n"
                        "    expected  47455420 2f204854 54502f31 2e300d0a\n"
                        "    actual    47455420 2f204854 54502f31 2e310d0a 486f7374 3a203130 2e302e30 2e310d0a ...\n"
                        "  offsets 5 to 20, the differing bytes marked:\n"
                        "    expected  20 48 54 54 50 2f 31 2e 30 0d 0a\n"
                        "    actual    20 48 54 54 50 2f 31 2e 31 0d 0a 48 6f 73 74 3a\n"
                        "                                      ^^       ^^ ^^ ^^ ^^ ^^\n"
                        "    expected  \" HTTP/1.0\\r\\n\"\n"
                        "                       ^\n"
                        "    actual    \" HTTP/1.1\\r\\nHost:\"\n"
                        "                       ^    ^^^^^\n"},
        // Binary bytes: no text lines.
        difference_case{"binary", true, std::string("\x00\x01\x02\x03", 4), std::string("\x00\x01\xff\x03", 4),
                        "  bytes differ at offset 2: expected 4 bytes, actual 4 bytes\n"
                        "  offsets 0 to 3, the differing bytes marked:\n"
                        "    expected  00 01 02 03\n"
                        "    actual    00 01 ff 03\n"
                        "                    ^^\n"},
        // Half of the bytes read as text: the others shown as \xNN, quote and backslash escaped.
        difference_case{"mixed", true, std::string("\x81\x03\"a\\", 5), std::string("\x81\x03\"b\\", 5),
                        "  bytes differ at offset 3: expected 5 bytes, actual 5 bytes\n"
                        "  offsets 0 to 4, the differing bytes marked:\n"
                        "    expected  81 03 22 61 5c\n"
                        "    actual    81 03 22 62 5c\n"
                        "                       ^^\n"
                        "    expected  \"\\x81\\x03\\\"a\\\\\"\n"
                        "                         ^\n"
                        "    actual    \"\\x81\\x03\\\"b\\\\\"\n"
                        "                         ^\n"},
        difference_case{"expected_empty", true, "", "abc",
                        "  bytes differ at offset 0: expected 0 bytes, actual 3 bytes\n"
                        "  offsets 0 to 2, the differing bytes marked:\n"
                        "    expected  (none)\n"
                        "    actual    61 62 63\n"
                        "              ^^ ^^ ^^\n"
                        "    expected  \"\"\n"
                        "    actual    \"abc\"\n"
                        "               ^^^\n"},
        // A difference near the end of long strings: the window ends with them.
        difference_case{"near_the_end", true, repeated("ab", 20) + "c", repeated("ab", 20) + "d",
                        "  bytes differ at offset 40: expected 41 bytes, actual 41 bytes\n"
                        "    expected  61626162 61626162 61626162 61626162 61626162 61626162 61626162 61626162 ...\n"
                        "    actual    61626162 61626162 61626162 61626162 61626162 61626162 61626162 61626162 ...\n"
                        "  offsets 25 to 40, the differing bytes marked:\n"
                        "    expected  62 61 62 61 62 61 62 61 62 61 62 61 62 61 62 63\n"
                        "    actual    62 61 62 61 62 61 62 61 62 61 62 61 62 61 62 64\n"
                        "                                                           ^^\n"
                        "    expected  \"babababababababc\"\n"
                        "                              ^\n"
                        "    actual    \"babababababababd\"\n"
                        "                              ^\n"},
        difference_case{"step_states_none", false, "", "GET / HTTP/1.1\r\nHost: 10.0.0.1\r\n\r\n",
                        "  bytes of the call: 34 (the step states none)\n"
                        "    actual    47455420 2f204854 54502f31 2e310d0a 486f7374 3a203130 2e302e30 2e310d0a ...\n"
                        "    text      \"GET / HTTP/1.1\\r\\nHost: 10.0.0.1\\r\\n\" ...\n"},
        difference_case{"step_states_none_binary", false, "", std::string("\x88\x80\x01\x02", 4),
                        "  bytes of the call: 4 (the step states none)\n"
                        "    actual    88800102\n"},
        difference_case{"step_states_none_no_bytes", false, "", "", "  bytes of the call: 0 (the step states none)\n"}));

// Records one call twice, first without compared bytes and then with them, to show that the text
// depends on what the latest record says was compared.
TEST(ByteDifference, OfARecordedCall) {
    const uint8_t expected[] = {1, 2, 3};
    const uint8_t sent[] = {1, 2, 4};
    actual_call call;
    call.cause = "check failed";
    call.object = "s1";
    call.operation = "Send";
    // A call can have a data element and still have no bytes compared; the empty result below
    // shows that this flag alone produces no lines.
    call.data_element = true;
    recorded_call recorded;
    recorded.record(call);
    EXPECT_EQ(byte_difference(recorded), "") << "no bytes compared";

    // From here the call carries both strings. The pointers refer to the local arrays above, which
    // stay alive to the end of the test.
    call.bytes_compared = true;
    call.expected_known = true;
    call.expected = expected;
    call.expected_length = sizeof expected;
    call.actual = sent;
    call.actual_length = sizeof sent;
    recorded.record(call);
    // Both forms must agree, so the table above also covers the text made from a record. The two
    // strings differ at offset 2, 3 against 4.
    EXPECT_EQ(byte_difference(recorded), byte_difference(true, expected, 3, sent, 3));
    // Without this line the comparison above would also pass if both forms returned nothing.
    EXPECT_NE(byte_difference(recorded), "");

    // A record that never received a call must be accepted and give no text.
    EXPECT_EQ(byte_difference(recorded_call()), "") << "no call";
}

}  // namespace
