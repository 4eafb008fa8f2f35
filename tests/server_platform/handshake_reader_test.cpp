// The server's handshake reader: the accept value of RFC 6455's own example,
// a table of requests with the status each gets (accepted, or refused with
// its HTTP status), the same decisions for requests fed in pieces, the
// bytes behind the request left to the frames, and the size limits.
#include <gtest/gtest.h>

#include <string>

#include "server_platform/handshake_reader.h"

namespace {

// Base64 of 24 characters whose two padding signs leave 16 bytes, the size RFC 6455 asks of a key.
// Both the accept value test and the expected 101 response rest on this one key.
const char sample_key[] = "dGhlIHNhbXBsZSBub25jZQ==";

// The extra lines go between the version header and the empty line that ends the block, so each
// must bring its own \r\n. Host and key are already written, so passing another one makes a
// duplicate; with_key = false leaves room for a key under test.
std::string request(const std::string& extra_lines, const std::string& request_line = "GET /chat HTTP/1.1",
                    bool with_key = true) {
    std::string text = request_line + "\r\nHost: server.example.com\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n";
    if (with_key) text += std::string("Sec-WebSocket-Key: ") + sample_key + "\r\n";
    text += "Sec-WebSocket-Version: 13\r\n" + extra_lines + "\r\n";
    return text;
}

// 101 for accepted, the HTTP status when refused, 0 when it wants more.
int verdict(const std::string& text, size_t piece = 0) {
    handshake_reader reader;
    // Piece 0 means the whole text in one read. An empty text would leave piece at 0, but then the
    // loop is not entered and the result is 0.
    if (piece == 0) piece = text.size();
    // Steps by the piece offered, not by `used`: this relies on the reader taking all of a piece
    // as long as it answers more, which the split test below checks.
    for (size_t at = 0; at < text.size(); at += piece) {
        size_t used = 0;
        // The last piece may be shorter: 250 bytes in pieces of 100 are read as 100, 100 and 50.
        size_t n = text.size() - at < piece ? text.size() - at : piece;
        handshake_reader::status s = reader.read(reinterpret_cast<const uint8_t*>(text.data() + at), n, used);
        if (s == handshake_reader::status::accepted) return 101;
        if (s == handshake_reader::status::refused) return reader.refusal_status();
    }
    return 0;
}

TEST(WebsocketAccept, IsTheValueOfRfc6455sExample) {
    // The length is passed apart from the text and leaves out the terminating zero of the array.
    EXPECT_EQ(websocket_accept_value(sample_key, 24), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
}

TEST(HandshakeReader, AcceptsTheExampleRequestWithItsResponse) {
    handshake_reader reader;
    std::string text = request("Origin: http://example.com\r\nSec-WebSocket-Protocol: chat, superchat\r\n");
    size_t used = 0;
    ASSERT_EQ(reader.read(reinterpret_cast<const uint8_t*>(text.data()), text.size(), used),
              handshake_reader::status::accepted);
    EXPECT_EQ(used, text.size());
    EXPECT_EQ(reader.target(), "/chat");
    // No subprotocol and no extension is agreed.
    EXPECT_EQ(reader.response(),
              "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
              "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n");
}

TEST(HandshakeReader, LeavesTheBytesBehindTheRequestToTheFrames) {
    // The literal is broken before "frame" because f is a hex digit and would be read as part of
    // \x85. The bytes behind the request are two and five, the 7 subtracted below.
    std::string text = request("") + "\x81\x85" "frame";
    handshake_reader reader;
    size_t used = 0;
    ASSERT_EQ(reader.read(reinterpret_cast<const uint8_t*>(text.data()), text.size(), used),
              handshake_reader::status::accepted);
    EXPECT_EQ(used, text.size() - 7);
}

TEST(HandshakeReader, FindsTheEndOfTheRequestSplitAnywhere) {
    std::string text = request("");
    // The split stops one short of the full size, so the first read lacks at least the last byte
    // and must ask for more. The places inside the closing \r\n\r\n are among those tried.
    for (size_t split = 1; split < text.size(); ++split) {
        handshake_reader reader;
        size_t used = 0;
        ASSERT_EQ(reader.read(reinterpret_cast<const uint8_t*>(text.data()), split, used),
                  handshake_reader::status::more);
        EXPECT_EQ(used, split);
        std::string rest = text.substr(split) + "tail";
        ASSERT_EQ(reader.read(reinterpret_cast<const uint8_t*>(rest.data()), rest.size(), used),
                  handshake_reader::status::accepted)
            << "split after " << split;
        // `used` counts within the latest read only, not from the start of the request: the rest
        // of the request without the 4 bytes of "tail".
        EXPECT_EQ(used, rest.size() - 4);
    }
}

// The text is a std::string so that a case can hold a zero byte. The name becomes part of the
// gtest name, so it must be unique and made of letters, digits and underscores.
struct request_case {
    const char* name;
    std::string text;
    int status;
};

std::vector<request_case> requests() {
    std::string lf_only = request("");
    // The condition sets i before the body uses it. Each pass erases one \r in front of a \n,
    // until no such pair is left.
    for (size_t i; (i = lf_only.find("\r\n")) != std::string::npos;) lf_only.erase(i, 1);
    // Cases that lack a header request() would write are spelled out in full. A missing version
    // gets 400, while version 8 gets 426. The zero byte case gives its length, 21, because a
    // string built from the bare literal would stop at the zero.
    return {
        {"example", request(""), 101},
        {"line_ends_without_cr", lf_only, 101},
        {"header_names_in_any_case", "GET / HTTP/1.1\r\nhost: h\r\nUPGRADE: WebSocket\r\nconnection: keep-alive, Upgrade\r\n"
                                     "SEC-WEBSOCKET-KEY: dGhlIHNhbXBsZSBub25jZQ==\r\nsec-websocket-version: 13\r\n\r\n", 101},
        {"http_1_2", request("", "GET / HTTP/1.2"), 101},
        {"content_length_0", request("Content-Length: 0\r\n"), 101},
        {"post", request("", "POST /chat HTTP/1.1"), 405},
        {"http_1_0", request("", "GET /chat HTTP/1.0"), 505},
        {"http_2", request("", "GET /chat HTTP/2.0"), 505},
        {"request_line_of_two_parts", request("", "GET /chat"), 400},
        {"no_host", "GET / HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: "
                    "dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n", 400},
        {"two_hosts", request("Host: other\r\n"), 400},
        {"no_upgrade", "GET / HTTP/1.1\r\nHost: h\r\n\r\n", 426},
        {"upgrade_to_something_else", "GET / HTTP/1.1\r\nHost: h\r\nUpgrade: h2c\r\nConnection: Upgrade\r\n\r\n", 426},
        {"connection_without_upgrade", "GET / HTTP/1.1\r\nHost: h\r\nUpgrade: websocket\r\nConnection: close\r\n"
                                       "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n", 400},
        {"version_8", "GET / HTTP/1.1\r\nHost: h\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                      "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 8\r\n\r\n", 426},
        {"no_version", "GET / HTTP/1.1\r\nHost: h\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                       "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n", 400},
        {"no_key", request("", "GET /chat HTTP/1.1", false), 400},
        {"two_keys", request("Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"), 400},
        {"key_of_15_bytes", request("Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25j\r\n", "GET /chat HTTP/1.1", false), 400},
        {"body", request("Content-Length: 5\r\n"), 400},
        {"chunked_body", request("Transfer-Encoding: chunked\r\n"), 400},
        {"folded_header", request(" folded\r\n"), 400},
        {"space_before_colon", request("X-Test : 1\r\n"), 400},
        {"no_colon", request("NoColonHere\r\n"), 400},
        {"control_character_in_value", request("X-Test: a\x01" "b\r\n"), 400},
        {"zero_byte_in_target", std::string("GET /a\0b HTTP/1.1\r\n\r\n", 21), 400},
        {"empty_request", "\r\n\r\n", 400},
    };
}

class HandshakeRequest : public ::testing::TestWithParam<request_case> {};

TEST_P(HandshakeRequest, IsDecidedAsItShouldWholeAndByteByByte) {
    const request_case& c = GetParam();
    EXPECT_EQ(verdict(c.text), c.status);
    // One byte per read puts a read boundary at every place in the request, so a decision that
    // depends on how the bytes were cut shows up here.
    EXPECT_EQ(verdict(c.text, 1), c.status);
}

INSTANTIATE_TEST_SUITE_P(Requests, HandshakeRequest, ::testing::ValuesIn(requests()),
                         [](const ::testing::TestParamInfo<request_case>& p) { return std::string(p.param.name); });

TEST(HandshakeReader, RefusesKeysThatAreNotSixteenBytesOfBase64) {
    // In order: 23 characters, 25 characters, a last letter with unused bits set, a sign outside
    // the alphabet, nothing, and no padding. In the third, two letters carry 12 bits for one byte
    // of 8; Q ends in four zero bits, R does not.
    const char* keys[] = {"dGhlIHNhbXBsZSBub25jZQ=", "dGhlIHNhbXBsZSBub25jZQ===", "dGhlIHNhbXBsZSBub25jZR==",
                          "dGhlIHNhbXBsZSBub25jZ*==", "", "dGhlIHNhbXBsZSBub25jZQ"};
    for (const char* key : keys) {
        // The usual key is left out, or the 400 would come from having two keys and prove nothing
        // about this one.
        std::string text = request(std::string("Sec-WebSocket-Key: ") + key + "\r\n", "GET / HTTP/1.1", false);
        EXPECT_EQ(verdict(text), 400) << key;
    }
}

TEST(HandshakeReader, RefusesARequestLineLongerThanItsArea) {
    std::string text = "GET /" + std::string(100 * 1024, 'a') + " HTTP/1.1\r\n\r\n";
    handshake_reader reader;
    size_t used = 0;
    ASSERT_EQ(reader.read(reinterpret_cast<const uint8_t*>(text.data()), text.size(), used),
              handshake_reader::status::refused);
    EXPECT_EQ(reader.refusal_status(), 414);
    // Of the 100 KB offered it takes exactly max_request bytes, so the refusal does not wait for
    // the end of the line.
    EXPECT_EQ(used, handshake_reader::max_request);
    EXPECT_NE(reader.response().find("HTTP/1.1 414 URI Too Long\r\n"), std::string::npos);
    EXPECT_NE(reader.response().find("\r\n\r\nthe request line is longer than 8192 bytes\n"), std::string::npos);
}

TEST(HandshakeReader, RefusesAHeaderBlockLongerThanItsArea) {
    std::string text = request("");
    // Two bytes before the end is just ahead of the empty line, so X-Big becomes the last header.
    // The request line stays short, which makes this 431 and not 414.
    text.insert(text.size() - 2, "X-Big: " + std::string(9000, 'x') + "\r\n");
    EXPECT_EQ(verdict(text), 431);
    // In pieces of 100 bytes no single read is over the limit, so the size must be counted across
    // reads.
    EXPECT_EQ(verdict(text, 100), 431);
}

TEST(HandshakeReader, TakesNothingOnceDecided) {
    std::string text = request("");
    handshake_reader reader;
    size_t used = 0;
    reader.read(reinterpret_cast<const uint8_t*>(text.data()), text.size(), used);
    // The same bytes again: the reader repeats its decision and reports 0 used, leaving them to
    // the caller.
    EXPECT_EQ(reader.read(reinterpret_cast<const uint8_t*>(text.data()), text.size(), used),
              handshake_reader::status::accepted);
    EXPECT_EQ(used, 0u);
}

TEST(HandshakeReader, ErrorResponsesSayWhyInTheirBody) {
    std::string response = handshake_reader::error_response(426, "versions differ", "Sec-WebSocket-Version: 13\r\n");
    // The extra header comes with its own \r\n and stands ahead of the reader's. Content-Length is
    // 16: the 15 characters of the reason and the newline added behind it.
    EXPECT_EQ(response,
              "HTTP/1.1 426 Upgrade Required\r\nSec-WebSocket-Version: 13\r\nConnection: close\r\n"
              "Content-Type: text/plain; charset=utf-8\r\nContent-Length: 16\r\n\r\nversions differ\n");
}

}  // namespace
