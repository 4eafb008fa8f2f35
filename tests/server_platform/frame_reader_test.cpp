// The server's frame reader: a table of client byte streams with the events
// each must give (messages, pings, pongs, closes, failures with their close
// codes), every one of them also fed in pieces of every size, which must give
// the same events; and the UTF-8 check on its own.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "server_platform/frame_reader.h"
#include "server_platform/utf8_stream.h"

namespace {

using bytes = std::vector<uint8_t>;

// shortest picks the smallest form that holds the length; the other two force a longer form on a
// short payload.
enum length_form { shortest, form16, form64 };

// A client frame: masked with a fixed key unless `masked` is false.
bytes frame(uint8_t first, const std::string& payload, bool masked = true, length_form form = shortest) {
    // The first byte is passed in raw, with its final bit, reserved bits and opcode, so the cases
    // can build headers the protocol forbids.
    bytes out{first};
    size_t n = payload.size();
    uint8_t mask_bit = masked ? 0x80 : 0;
    // The 7-bit field holds lengths up to 125, as 126 and 127 announce a 16-bit and a 64-bit
    // length after it.
    if (form == shortest && n < 126) {
        out.push_back(static_cast<uint8_t>(mask_bit | n));
    } else if (form != form64 && n <= 0xFFFF) {
        out.push_back(mask_bit | 126);
        out.push_back(static_cast<uint8_t>(n >> 8));
        out.push_back(static_cast<uint8_t>(n));
    } else {
        // Also taken for payloads over 65535 bytes, whatever form was asked for.
        out.push_back(mask_bit | 127);
        for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(uint64_t(n) >> shift));
    }
    const uint8_t key[4] = {0x37, 0xfa, 0x21, 0x3d};
    if (masked) out.insert(out.end(), key, key + 4);
    // Byte i is XORed with key byte i % 4, counted from the start of this frame's payload, so each
    // fragment starts the key afresh.
    for (size_t i = 0; i < n; ++i) out.push_back(static_cast<uint8_t>(payload[i] ^ (masked ? key[i % 4] : 0)));
    return out;
}

bytes join(std::initializer_list<bytes> parts) {
    bytes out;
    for (const bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A raw header without payload: for lengths no test would send in full.
bytes header64(uint8_t first, uint64_t length) {
    // The mask bit is set but no key follows: the cases built on this expect a failure from the
    // length alone.
    bytes out{first, 0x80 | 127};
    for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(length >> shift));
    return out;
}

// The events as text: "text:Hello", "binary:3", "ping:x", "pong:", "close:1000:bye", "fail:1002".
std::vector<std::string> events_of(const bytes& input, size_t piece, uint64_t limit) {
    frame_reader reader(limit);
    // The reader unmasks in place, so it works on a copy. The callers compare the same input for
    // many piece sizes and need it unchanged.
    bytes copy = input;
    std::vector<std::string> seen;
    size_t at = 0;
    while (at < copy.size()) {
        size_t end = at + piece < copy.size() ? at + piece : copy.size();
        size_t p = at;
        // A read stops after each event, so one piece may take several reads.
        while (p < end) {
            frame_event event;
            size_t used = reader.read(copy.data() + p, end - p, event);
            p += used;
            // Copied at once, before the next read can change the bytes. An event without data
            // gives an empty string.
            std::string payload(reinterpret_cast<const char*>(event.data), event.data ? event.length : 0);
            switch (event.kind) {
            case frame_event_kind::none: break;
            case frame_event_kind::message:
                // Payloads over 40 bytes are shown by their length only, which keeps the table and
                // its failure messages readable: 200 letters become text:200.
                seen.push_back(std::string(event.text ? "text:" : "binary:") +
                               (payload.size() > 40 ? std::to_string(payload.size()) : payload));
                break;
            case frame_event_kind::ping: seen.push_back("ping:" + payload); break;
            case frame_event_kind::pong: seen.push_back("pong:" + payload); break;
            case frame_event_kind::close: seen.push_back("close:" + std::to_string(event.code) + ":" + payload); break;
            case frame_event_kind::failure: seen.push_back("fail:" + std::to_string(event.code)); break;
            }
            // After a close or a failure the reader is done, and whatever follows in the input
            // must give no events.
            if (reader.finished()) return seen;
            // A read that takes nothing and reports nothing would repeat forever, so the rest of
            // the piece is given up.
            if (used == 0 && event.kind == frame_event_kind::none) break;
        }
        at = end;
    }
    // Marks input that stopped in the middle of a frame or between fragments, which otherwise
    // would look like no events.
    if (reader.inside_message()) seen.push_back("inside");
    return seen;
}

struct reader_case {
    const char* name;
    bytes input;
    std::vector<std::string> events;
    // 1 MiB, enough for the 70000-byte case and far below the 2^32 length that must be refused.
    uint64_t limit = 1u << 20;
};

// In the first byte, 0x80 marks a final frame and the low four bits are the opcode: 0
// continuation, 1 text, 2 binary, 8 close, 9 ping, 10 pong. A close payload starts with its code,
// high byte first, so 03 E8 is 1000; an empty one is reported as 1005. The limit applies to the
// whole message: fragments of 60 and 41 bytes make 101 and fail against 100.
std::vector<reader_case> cases() {
    // Too long for the 16-bit length, so it forces the 64-bit form.
    std::string big(70000, 'b');
    // Past 125 bytes, so it needs the 16-bit form.
    std::string two_hundred(200, 't');
    return {
        {"text", frame(0x81, "Hello"), {"text:Hello"}},
        {"empty_binary", frame(0x82, ""), {"binary:"}},
        {"length16", frame(0x81, two_hundred), {"text:200"}},
        {"length64", frame(0x82, big), {"binary:70000"}},
        {"length64_not_minimal", frame(0x81, "abcde", true, form64), {"text:abcde"}},
        {"two_messages", join({frame(0x81, "one"), frame(0x82, "two")}), {"text:one", "binary:two"}},
        {"fragments_with_ping_between",
         join({frame(0x01, "Hel"), frame(0x89, "x"), frame(0x00, "l"), frame(0x80, "o")}),
         {"ping:x", "text:Hello"}},
        {"hundred_fragments",
         [] {
             bytes b = frame(0x02, "0123456789");
             // One opening frame, 98 continuations here and the final one below make 100 fragments
             // of 10 bytes, 1000 in all.
             for (int i = 1; i < 99; ++i) b = join({b, frame(0x00, "0123456789")});
             return join({b, frame(0x80, "0123456789")});
         }(),
         {"binary:1000"}},
        {"pong", frame(0x8A, "p"), {"pong:p"}},
        {"ping_125", frame(0x89, std::string(125, 'q')), {"ping:" + std::string(125, 'q')}},
        {"close_empty", frame(0x88, ""), {"close:1005:"}},
        {"close_with_reason", frame(0x88, std::string("\x03\xe8", 2) + "bye"), {"close:1000:bye"}},
        {"close_4999", frame(0x88, std::string("\x13\x87", 2)), {"close:4999:"}},
        {"nothing_after_close", join({frame(0x88, ""), frame(0x81, "late")}), {"close:1005:"}},
        {"unmasked", frame(0x81, "Hello", false), {"fail:1002"}},
        {"rsv1", frame(0xC1, "x"), {"fail:1002"}},
        {"rsv2", frame(0xA1, "x"), {"fail:1002"}},
        {"rsv3", frame(0x91, "x"), {"fail:1002"}},
        {"opcode3", frame(0x83, "x"), {"fail:1002"}},
        {"opcode7", frame(0x87, "x"), {"fail:1002"}},
        {"opcodeB", frame(0x8B, "x"), {"fail:1002"}},
        {"opcodeF", frame(0x8F, ""), {"fail:1002"}},
        {"fragmented_ping", frame(0x09, "x"), {"fail:1002"}},
        {"ping_126", frame(0x89, std::string(126, 'q')), {"fail:1002"}},
        {"close_126", frame(0x88, std::string(126, 'q')), {"fail:1002"}},
        {"continuation_first", frame(0x80, "x"), {"fail:1002"}},
        {"text_inside_fragmented", join({frame(0x01, "a"), frame(0x81, "b")}), {"fail:1002"}},
        {"length_top_bit", header64(0x82, 0x8000000000000000ull), {"fail:1002"}},
        {"over_limit", frame(0x82, std::string(101, 'x')), {"fail:1009"}, 100},
        {"at_limit", frame(0x82, std::string(100, 'x')), {"binary:100"}, 100},
        {"fragments_over_limit", join({frame(0x02, std::string(60, 'x')), frame(0x80, std::string(41, 'x'))}),
         {"fail:1009"}, 100},
        {"length_2_to_32_refused_before_payload", header64(0x82, 1ull << 32), {"fail:1009"}},
        {"not_utf8", frame(0x81, "a\xff"), {"fail:1007"}},
        {"overlong_utf8", frame(0x81, "\xc0\xaf"), {"fail:1007"}},
        {"surrogate", frame(0x81, "\xed\xa0\x80"), {"fail:1007"}},
        {"utf8_split_between_fragments", join({frame(0x01, "\xe2\x82"), frame(0x80, "\xac")}), {"text:\xe2\x82\xac"}},
        {"utf8_cut_at_the_end", join({frame(0x01, "ok"), frame(0x80, "\xe2\x82")}), {"fail:1007"}},
        {"binary_need_not_be_utf8", frame(0x82, "\xff\xfe"), {"binary:\xff\xfe"}},
        {"close_one_byte", frame(0x88, "\x03"), {"fail:1002"}},
        {"close_code_999", frame(0x88, std::string("\x03\xe7", 2)), {"fail:1002"}},
        {"close_code_1005", frame(0x88, std::string("\x03\xed", 2)), {"fail:1002"}},
        {"close_code_1015", frame(0x88, std::string("\x03\xf7", 2)), {"fail:1002"}},
        {"close_code_5000", frame(0x88, std::string("\x13\x88", 2)), {"fail:1002"}},
        {"close_reason_not_utf8", frame(0x88, std::string("\x03\xe8\xff", 3)), {"fail:1007"}},
        {"half_a_frame", bytes{0x81, 0x85, 1, 2}, {"inside"}},
        {"half_a_fragmented_message", frame(0x01, "abc"), {"inside"}},
    };
}

class FrameReaderCase : public ::testing::TestWithParam<reader_case> {};

TEST_P(FrameReaderCase, GivesItsEventsWhole) {
    const reader_case& c = GetParam();
    // A piece as long as the input means a single pass over the whole stream.
    EXPECT_EQ(events_of(c.input, c.input.size(), c.limit), c.events);
}

TEST_P(FrameReaderCase, GivesTheSameEventsInPiecesOfEverySize) {
    const reader_case& c = GetParam();
    // Stops at 300 so that the 70000-byte case is not run once for each of its sizes; small inputs
    // still go through all of theirs.
    size_t largest = c.input.size() < 300 ? c.input.size() : 300;
    for (size_t piece = 1; piece <= largest; ++piece)
        ASSERT_EQ(events_of(c.input, piece, c.limit), c.events) << "pieces of " << piece << " bytes";
}

// The case names become test names, so they must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Streams, FrameReaderCase, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<reader_case>& p) { return std::string(p.param.name); });

TEST(FrameReader, ReportsAWholeMessageFromTheBytesItWasGiven) {
    bytes input = frame(0x81, "Hello");
    frame_reader reader(100);
    frame_event event;
    EXPECT_EQ(reader.read(input.data(), input.size(), event), input.size());
    ASSERT_EQ(event.kind, frame_event_kind::message);
    // The payload follows 2 header bytes and the 4-byte key.
    EXPECT_EQ(event.data, input.data() + 6);  // unmasked where it stood
}

TEST(FrameReader, StopsAfterEachEvent) {
    bytes input = join({frame(0x81, "a"), frame(0x81, "b")});
    frame_reader reader(100);
    frame_event event;
    // One frame is 2 header bytes, 4 of key and 1 of payload; the second frame is left for another
    // read.
    EXPECT_EQ(reader.read(input.data(), input.size(), event), 7u);
    EXPECT_EQ(event.kind, frame_event_kind::message);
}

// The first frame fails for want of a mask. The second is well formed, so only the earlier failure
// can keep it from being read.
TEST(FrameReader, TakesNothingAfterAFailure) {
    bytes input = join({frame(0x81, "x", false), frame(0x81, "y")});
    frame_reader reader(100);
    frame_event event;
    reader.read(input.data(), input.size(), event);
    EXPECT_EQ(event.kind, frame_event_kind::failure);
    EXPECT_TRUE(reader.finished());
    EXPECT_EQ(reader.read(input.data(), input.size(), event), 0u);
    // The same event object is used again, so read must clear the failure it still held.
    EXPECT_EQ(event.kind, frame_event_kind::none);
}

TEST(WebsocketUnmask, MatchesTheKeyByteForByteFromAnyOffset) {
    const uint8_t key[4] = {1, 2, 3, 4};
    for (uint64_t offset = 0; offset < 4; ++offset) {
        for (size_t length = 0; length < 20; ++length) {
            // Unmasking zeros leaves the key itself, which makes the expected bytes easy to state:
            // from offset 3 they are 4, 1, 2, 3, 4. Lengths 0 to 19 include an empty buffer and
            // lengths that are not multiples of the key's four bytes.
            bytes data(length, 0);
            websocket_unmask(data.data(), length, key, offset);
            for (size_t i = 0; i < length; ++i) ASSERT_EQ(data[i], key[(offset + i) % 4]);
        }
    }
}

struct utf8_case {
    const char* text;
    bool valid;
};

TEST(Utf8Stream, AcceptsUtf8AndRefusesEveryKindOfMalformedSequence) {
    const utf8_case table[] = {
        {"", true},
        {"plain ASCII text, longer than one word", true},
        {"\xc2\x80 \xdf\xbf \xe0\xa0\x80 \xef\xbf\xbf \xf0\x90\x80\x80 \xf4\x8f\xbf\xbf", true},
        {"\xed\x9f\xbf", true},          // U+D7FF, just below the surrogates
        {"\x80", false},                  // a continuation byte first
        {"\xc1\xbf", false},              // overlong two-byte form
        {"\xe0\x9f\xbf", false},          // overlong three-byte form
        {"\xf0\x8f\xbf\xbf", false},      // overlong four-byte form
        {"\xed\xa0\x80", false},          // a surrogate
        {"\xf4\x90\x80\x80", false},      // above U+10FFFF
        {"\xf5\x80\x80\x80", false},
        {"\xff", false},
        {"\xe2\x82", false},              // cut off
        {"\xe2\x28\xa1", false},          // a lead byte followed by ASCII
        {"12345678\xe2\x82\xac", true},   // after a word of ASCII
    };
    for (const utf8_case& c : table) {
        const uint8_t* b = reinterpret_cast<const uint8_t*>(c.text);
        // The length comes from strlen, so a text in the table cannot contain a NUL byte.
        size_t n = std::strlen(c.text);
        utf8_stream whole;
        // Both answers are needed: take judges the bytes so far, and complete tells whether a
        // sequence is still open. E2 82 is a good beginning that more bytes could finish, so only
        // its end makes it invalid.
        EXPECT_EQ(whole.take(b, n) && whole.complete(), c.valid) << c.text;
        utf8_stream bytewise;
        bool ok = true;
        // After the first refusal the short circuit gives the stream no more bytes, and ok stays
        // false.
        for (size_t i = 0; i < n; ++i) ok = ok && bytewise.take(b + i, 1);
        // The result must not depend on how the bytes are divided, as fragments may split a
        // character anywhere.
        EXPECT_EQ(ok && bytewise.complete(), c.valid) << "byte by byte: " << c.text;
    }
}

}  // namespace
