// The frame codec's own contract: the three length forms, masked and
// unmasked, the RFC 6455 section 5.7 examples, the close frame and its
// 255/256-character boundary, and the decoding of received headers including
// a 64-bit length read as unsigned.
//
// This program supplies its own GetRandom (the codec's masking key) instead of
// the random double's: each call takes the next value of `random_values`.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "interfaces/random.h"
#include "websocket/websocket_frame.h"

namespace {
// The front is the next key to be handed out. Tests fill this before they encode, and a key that
// an unmasked frame does not draw stays here until SetUp clears it.
std::deque<uint32_t> random_values;
int random_calls = 0;
}  // namespace

// The call is counted before the queue is looked at, so random_calls also shows draws made from an
// empty queue. Those return 0, a key that leaves the payload unchanged under XOR.
uint32_t GetRandom() {
    ++random_calls;
    if (random_values.empty()) return 0;
    uint32_t value = random_values.front();
    random_values.pop_front();
    return value;
}

namespace {

using bytes = std::vector<uint8_t>;

// Valid only when the payload really lies in the buffer behind the header. After a null payload
// with a length such as 65536 the range would run far past the 270-byte buffer, so those cases
// compare header_bytes instead.
bytes sent_bytes(const WebsocketFrame& frame) {
    return bytes(frame.frameBuffer, frame.frameBuffer + frame.headerLength + frame.payloadLengthLow);
}

bytes header_bytes(const WebsocketFrame& frame) {
    return bytes(frame.frameBuffer, frame.frameBuffer + frame.headerLength);
}

bytes text_bytes(const std::string& s) { return bytes(s.begin(), s.end()); }

// Because 7 is odd, i * 7 + 3 modulo 256 takes 256 different values before it repeats: 3, 10, 17
// and so on. A byte that is shifted, dropped or masked with the wrong key byte therefore shows up
// in the comparison.
bytes pattern(size_t n) {
    bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t(i * 7 + 3);
    return b;
}

bytes concat(bytes a, const bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Works out the expected masking apart from the codec, with the key in the order it is sent. For
// "Hello" and sample_key, 0x48 ^ 0x37 gives 0x7f, and the fifth byte starts the key again: 0x6f ^
// 0x37 gives 0x58.
bytes masked(const bytes& payload, const uint8_t key[4]) {
    bytes out(payload.size());
    for (size_t i = 0; i < payload.size(); ++i) out[i] = payload[i] ^ key[i % 4];
    return out;
}

class WebsocketFrameTest : public ::testing::Test {
protected:
    // The queue and the counter are globals that outlive a fixture, so without this an unused key
    // or an old count would carry over into the next test.
    void SetUp() override {
        random_values.clear();
        random_calls = 0;
    }
    WebsocketFrame frame;
};

// ------------------------------------------------------------ encoding

struct encode_case {
    const char* name;
    uint32_t flags;
    uint8_t opcode;
    bytes payload;
    // When true, nullptr is passed and the length comes from `length`, which allows lengths far
    // beyond the buffer because no payload bytes are supplied. When false, the length is the size
    // of `payload` and `length` is ignored.
    bool payload_null;
    uint32_t length;  // for a null payload
    uint32_t key;     // GetRandom value when masked
    // For a null payload this holds the header alone, and the test compares no more than that.
    bytes expected;   // whole frame: header and payload
    // Header bytes after the first two: 0, 2 or 8 for the extended length, plus 4 for the key when
    // masked. A masked 64-bit form thus has 8 + 4 = 12.
    uint32_t expected_extra;
};

const uint8_t sample_key[4] = {0x37, 0xfa, 0x21, 0x3d};
// Must stay in step with sample_key: the frames are built with this value, while masked() uses the
// array.
const uint32_t sample_key_value = 0x3d21fa37;  // least significant byte first

// In the expected bytes the first is the fin bit 0x80 plus the opcode, so 0x82 is a final binary
// frame. The second is the mask bit 0x80 plus a length up to 125, or 126 or 127 as the marker for
// a 16-bit or 64-bit length that follows, high byte first.
std::vector<encode_case> encode_cases() {
    const uint32_t single = WEBSOCKET_FRAME_SINGLE;
    const uint32_t mask = WEBSOCKET_FRAME_MASKED;
    std::vector<encode_case> cases;
    // RFC 6455 section 5.7.
    cases.push_back({"rfc_unmasked_hello", single, 1, text_bytes("Hello"), false, 0, 0,
                     {0x81, 0x05, 0x48, 0x65, 0x6c, 0x6c, 0x6f}, 0});
    cases.push_back({"rfc_masked_hello", single | mask, 1, text_bytes("Hello"), false, 0, sample_key_value,
                     {0x81, 0x85, 0x37, 0xfa, 0x21, 0x3d, 0x7f, 0x9f, 0x4d, 0x51, 0x58}, 4});
    cases.push_back({"rfc_fragment_first", WEBSOCKET_FRAME_FIRST, 1, text_bytes("Hel"), false, 0, 0,
                     {0x01, 0x03, 0x48, 0x65, 0x6c}, 0});
    cases.push_back({"rfc_fragment_last", WEBSOCKET_FRAME_LAST, 0, text_bytes("lo"), false, 0, 0,
                     {0x80, 0x02, 0x6c, 0x6f}, 0});
    cases.push_back({"rfc_unmasked_ping", single, 9, text_bytes("Hello"), false, 0, 0,
                     {0x89, 0x05, 0x48, 0x65, 0x6c, 0x6c, 0x6f}, 0});
    cases.push_back({"rfc_masked_pong", single | mask, 10, text_bytes("Hello"), false, 0, sample_key_value,
                     {0x8a, 0x85, 0x37, 0xfa, 0x21, 0x3d, 0x7f, 0x9f, 0x4d, 0x51, 0x58}, 4});
    cases.push_back({"rfc_binary_256_unmasked", single | WEBSOCKET_FRAME_BINARY, 2, pattern(256), false, 0, 0,
                     concat({0x82, 0x7e, 0x01, 0x00}, pattern(256)), 2});
    cases.push_back({"rfc_binary_64k_header_only", single | WEBSOCKET_FRAME_BINARY, 2, {}, true, 65536, 0,
                     {0x82, 0x7f, 0, 0, 0, 0, 0, 0x01, 0x00, 0x00}, 8});
    // Length forms at their boundaries.
    cases.push_back({"masked_empty_pong", single | mask, 10, {}, true, 0, 0x44332211,
                     {0x8a, 0x80, 0x11, 0x22, 0x33, 0x44}, 4});
    // Unlike the row above, this one goes through the non-null path with an empty vector. A masked
    // frame of length 0 still draws a key and sends it.
    cases.push_back({"masked_empty_text", single | mask, 1, {}, false, 0, 0x01020304,
                     {0x81, 0x80, 0x04, 0x03, 0x02, 0x01}, 4});
    cases.push_back({"length_125_short_form", single | mask, 2, pattern(125), false, 0, sample_key_value,
                     concat({0x82, 0xfd, 0x37, 0xfa, 0x21, 0x3d}, masked(pattern(125), sample_key)), 4});
    // 126 is the first length that no longer fits the short form: 0xfe is 0x80 | 126, then 0x00
    // 0x7e holds the length itself. Two length bytes and four key bytes make the 6 extra.
    cases.push_back({"length_126_16bit_form", single | mask, 2, pattern(126), false, 0, sample_key_value,
                     concat({0x82, 0xfe, 0x00, 0x7e, 0x37, 0xfa, 0x21, 0x3d}, masked(pattern(126), sample_key)), 6});
    cases.push_back({"length_256_middle_no_fin", WEBSOCKET_FRAME_MIDDLE | mask, 0, pattern(256), false, 0,
                     sample_key_value,
                     concat({0x00, 0xfe, 0x01, 0x00, 0x37, 0xfa, 0x21, 0x3d}, masked(pattern(256), sample_key)), 6});
    // The last length of the 16-bit form; the next row, one higher, must switch to eight length
    // bytes.
    cases.push_back({"length_0xffff_16bit_form", single, 2, {}, true, 0xFFFF, 0, {0x82, 0x7e, 0xff, 0xff}, 2});
    cases.push_back({"length_0x10000_64bit_masked", single | mask, 2, {}, true, 0x10000, 0xddccbbaa,
                     {0x82, 0xff, 0, 0, 0, 0, 0, 0x01, 0x00, 0x00, 0xaa, 0xbb, 0xcc, 0xdd}, 12});
    cases.push_back({"length_max_32bit", single, 2, {}, true, 0xFFFFFFFF, 0,
                     {0x82, 0x7f, 0, 0, 0, 0, 0xff, 0xff, 0xff, 0xff}, 8});
    return cases;
}

class EncodeFrameTest : public WebsocketFrameTest, public ::testing::WithParamInterface<encode_case> {};

TEST_P(EncodeFrameTest, BuildsTheExactBytes) {
    const encode_case& c = GetParam();
    // Queued for unmasked cases too, so that the call count of 0 below proves the codec left it
    // alone.
    random_values.push_back(c.key);
    bool is_masked = (c.flags & WEBSOCKET_FRAME_MASKED) != 0;
    uint32_t length = c.payload_null ? c.length : uint32_t(c.payload.size());
    frame.EncodeFrame(c.flags, c.opcode, c.payload_null ? nullptr : c.payload.data(), length);

    EXPECT_EQ(random_calls, is_masked ? 1 : 0);
    EXPECT_EQ(frame.payloadLengthLow, length);
    EXPECT_EQ(frame.payloadLengthHigh, 0u);
    EXPECT_EQ(frame.extraLength, c.expected_extra);
    EXPECT_EQ(frame.headerLength, 2 + c.expected_extra);
    if (c.payload_null) {
        EXPECT_EQ(header_bytes(frame), c.expected);
    } else {
        EXPECT_EQ(sent_bytes(frame), c.expected);
    }
}

// The case name becomes part of the test name, so it must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Frames, EncodeFrameTest, ::testing::ValuesIn(encode_cases()),
                         [](const ::testing::TestParamInfo<encode_case>& case_info) { return case_info.param.name; });

// The 0xEE filling makes a stray write visible. With a two-byte header and a length of 5, the
// payload would occupy bytes 2 to 6, which must keep the filling.
TEST_F(WebsocketFrameTest, NullPayloadLeavesTheBytesBehindTheHeader) {
    std::memset(frame.frameBuffer, 0xEE, sizeof frame.frameBuffer);
    frame.EncodeFrame(WEBSOCKET_FRAME_SINGLE, 2, nullptr, 5);
    EXPECT_EQ(header_bytes(frame), (bytes{0x82, 0x05}));
    for (int i = 2; i < 7; ++i) EXPECT_EQ(frame.frameBuffer[i], 0xEE);
}

// The 22 bytes are 2 of basic header, 4 of key and 16 of payload: the status 1000 as 0x03 0xe8,
// then 14 characters of reason. The second byte is 0x80 | 16 = 0x90.
TEST_F(WebsocketFrameTest, NormalCloseFrameIs22Bytes) {
    random_values.push_back(sample_key_value);
    frame.EncodeCloseFrame(1000, "Normal shutown");
    bytes payload = concat({0x03, 0xe8}, text_bytes("Normal shutown"));
    EXPECT_EQ(random_calls, 1);
    EXPECT_EQ(frame.payloadLengthLow, 16u);
    EXPECT_EQ(sent_bytes(frame), concat({0x88, 0x90, 0x37, 0xfa, 0x21, 0x3d}, masked(payload, sample_key)));
}

// Status and reason make 257 bytes, 0x0101, which needs the 16-bit form and an 8-byte header: 265
// in total. The key of 0 lets the reason be compared as plain text.
TEST_F(WebsocketFrameTest, CloseReasonOf255CharactersIsTheLongestFrame) {
    random_values.push_back(0);
    std::string reason(255, 'r');
    frame.EncodeCloseFrame(1009, reason.c_str());
    EXPECT_EQ(frame.headerLength + frame.payloadLengthLow, 265u);
    EXPECT_EQ(header_bytes(frame), (bytes{0x88, 0xfe, 0x01, 0x01, 0, 0, 0, 0}));
    EXPECT_EQ(sent_bytes(frame), concat({0x88, 0xfe, 0x01, 0x01, 0, 0, 0, 0, 0x03, 0xf1}, text_bytes(reason)));
}

// The two halves of 0x1234 differ, so a swapped byte order would fail. The payload length of 2
// shows that no string terminator is sent.
TEST_F(WebsocketFrameTest, EmptyCloseReasonCarriesOnlyTheStatus) {
    random_values.push_back(0);
    frame.EncodeCloseFrame(0x1234, "");
    EXPECT_EQ(sent_bytes(frame), (bytes{0x88, 0x82, 0, 0, 0, 0, 0x12, 0x34}));
}

using WebsocketFrameDeathTest = WebsocketFrameTest;

// EXPECT_EXIT runs the statement in a child process, so the exit with code 1 does not end the test
// program. The pattern is matched against the child's stderr, and its parentheses are escaped for
// the regular expression.
TEST_F(WebsocketFrameDeathTest, CloseReasonOf256CharactersAsserts) {
    std::string reason(256, 'r');
    EXPECT_EXIT(frame.EncodeCloseFrame(1000, reason.c_str()), ::testing::ExitedWithCode(1),
                "ASSERT: WebsocketFrame::EncodeCloseFrame\\(\\) - reason longer than WEBSOCKET_MAX_PAYLOAD_SIZE");
}

// 263 bytes need the 16-bit form, so the masked header takes 8 and the frame would be 271, one
// more than the buffer holds. The source vector has 270 bytes, so the source itself is long
// enough.
TEST_F(WebsocketFrameDeathTest, PayloadThatDoesNotFitAsserts) {
    bytes payload(WEBSOCKET_FRAME_BUFFER_SIZE);
    EXPECT_EXIT(frame.EncodeFrame(WEBSOCKET_FRAME_SINGLE | WEBSOCKET_FRAME_MASKED, 2, payload.data(), 263),
                ::testing::ExitedWithCode(1), "ASSERT: WebsocketFrame::EncodeFrame\\(\\)");
}

// ------------------------------------------------------------ decoding

struct decode_case {
    const char* name;
    bytes header;  // as received: two bytes, then the extended header
    // What DecodeHeader must report as still to be received: the extended length plus the key, so
    // 8 + 4 = 12 for a masked 64-bit header.
    uint32_t extra_after_first_two;
    uint64_t payload_length;
    uint32_t header_length;
    uint8_t opcode;
    bool fin;
    bool mask;
};

// The rows with 0x80 or 0xff at the top of a length half catch sign extension, which would fill
// the upper bits with ones. length_16bit_zero expects a length of 0 to be taken from the long form
// as it stands.
std::vector<decode_case> decode_cases() {
    return {
        {"short_text_fin", {0x81, 0x05}, 0, 5, 2, 1, true, false},
        {"empty_close", {0x88, 0x00}, 0, 0, 2, 8, true, false},
        {"continuation_without_fin", {0x00, 0x7d}, 0, 125, 2, 0, false, false},
        {"masked_short", {0x81, 0x85, 1, 2, 3, 4}, 4, 5, 6, 1, true, true},
        {"length_16bit", {0x82, 0x7e, 0x01, 0x00}, 2, 256, 4, 2, true, false},
        {"length_16bit_zero", {0x82, 0x7e, 0x00, 0x00}, 2, 0, 4, 2, true, false},
        {"length_16bit_masked", {0x82, 0xfe, 0xff, 0xff, 9, 9, 9, 9}, 6, 0xFFFF, 8, 2, true, true},
        {"length_64bit", {0x82, 0x7f, 0, 0, 0, 0, 0, 0x01, 0x00, 0x00}, 8, 0x10000, 10, 2, true, false},
        {"length_64bit_low_half_high_bit", {0x02, 0x7f, 0, 0, 0, 0, 0x80, 0, 0, 0x01}, 8, 0x80000001ull, 10, 2,
         false, false},
        {"length_64bit_all_ones_low", {0x82, 0x7f, 0, 0, 0, 0, 0xff, 0xff, 0xff, 0xff}, 8, 0xFFFFFFFFull, 10, 2,
         true, false},
        {"length_64bit_high_half", {0x82, 0x7f, 0x80, 0, 0, 0x01, 0x90, 0, 0, 0x02}, 8, 0x8000000190000002ull, 10, 2,
         true, false},
        {"length_64bit_masked", {0x89, 0xff, 0, 0, 0, 0x01, 0, 0, 0, 0, 1, 2, 3, 4}, 12, 0x100000000ull, 14, 9, true,
         true},
    };
}

class DecodeHeaderTest : public WebsocketFrameTest, public ::testing::WithParamInterface<decode_case> {};

TEST_P(DecodeHeaderTest, ReadsLengthsAndFlags) {
    const decode_case& c = GetParam();
    // A header replaces whatever frame was sent last.
    frame.EncodeFrame(WEBSOCKET_FRAME_SINGLE, 1, nullptr, 0x10000);
    // Just the first two bytes are supplied, as a receiver has them before it knows how long the
    // header is.
    std::memcpy(frame.frameBuffer, c.header.data(), 2);
    frame.DecodeHeader();
    EXPECT_EQ(frame.headerLength, 2u);
    EXPECT_EQ(frame.extraLength, c.extra_after_first_two);
    EXPECT_EQ(frame.payloadLengthHigh, 0u);
    // At this stage the field holds the raw seven bits, so 126 or 127 is still the marker and not
    // yet a length.
    EXPECT_EQ(frame.payloadLengthLow, uint32_t(c.header[1] & 0x7f));
    EXPECT_EQ(frame.Opcode(), c.opcode);
    EXPECT_EQ(frame.Final(), c.fin);
    EXPECT_EQ(frame.Masked(), c.mask);

    // Short unmasked headers are complete here, and DecodeHeaderExt is not called for them.
    if (frame.extraLength == 0) return;
    // The rest goes directly behind the first two bytes, which must remain in place for the second
    // step.
    std::memcpy(frame.frameBuffer + 2, c.header.data() + 2, c.header.size() - 2);
    frame.DecodeHeaderExt();
    EXPECT_EQ(frame.PayloadLength(), c.payload_length);
    EXPECT_EQ(frame.payloadLengthLow, uint32_t(c.payload_length));
    EXPECT_EQ(frame.payloadLengthHigh, uint32_t(c.payload_length >> 32));
    EXPECT_EQ(frame.headerLength, c.header_length);
}

INSTANTIATE_TEST_SUITE_P(Headers, DecodeHeaderTest, ::testing::ValuesIn(decode_cases()),
                         [](const ::testing::TestParamInfo<decode_case>& case_info) { return case_info.param.name; });

// GoogleTest builds a new fixture for each test, so this frame has seen nothing but its
// construction. ASSERT_EQ stops at the first nonzero byte instead of reporting up to 270 of them.
TEST_F(WebsocketFrameTest, BufferIsClearedAtCreation) {
    for (uint8_t b : frame.frameBuffer) ASSERT_EQ(b, 0);
    EXPECT_EQ(WEBSOCKET_FRAME_BUFFER_SIZE, 270u);
}

}  // namespace
