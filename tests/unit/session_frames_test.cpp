// The frames of a recorded WebSocket connection (live/session_frames.h): each
// stream of a table (RFC 6455's examples of section 5.7 and the forms a
// header can take) is cut into pieces in several ways, as the client reads
// it and elsewhere; every piece is described, and its description, decoded
// by the data language as a replay decodes it, must give the piece's bytes
// again. Where a piece holds whole frames, they must stand as <wsframe>
// elements, not as hex lines.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "live/session_frames.h"
#include "testdata/decode_data.h"
#include "xml/xml_io.h"

namespace {

std::string from_hex(const std::string& hex) {
    std::string bytes;
    for (size_t i = 0; i < hex.size();) {
        if (hex[i] == ' ') {
            ++i;
            continue;
        }
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
        i += 2;
    }
    return bytes;
}

struct heap_document final : xml_io {};

// The bytes that a description stands for, as a replay decodes them.
std::string decoded(const std::string& description) {
    std::string xml = "<data type=\"hex\">\n" + description + "  </data>";
    std::vector<char> text(xml.begin(), xml.end());
    text.push_back('\0');
    std::unique_ptr<heap_document> doc(new heap_document());
    doc->reset(text.data(), text.size());
    EXPECT_EQ(doc->read(), xml_complete) << xml;
    std::unique_ptr<uint8_t[]> dest(new uint8_t[decoded_data_size]);
    uint32_t n = decode_data(*doc, 0, dest.get());
    return std::string(reinterpret_cast<const char*>(dest.get()), n);
}

const std::string response = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n\r\n";
const std::string request = "GET /chat HTTP/1.1\r\nHost: 192.0.2.7\r\n\r\n";

struct stream_case {
    const char* name;
    bool from_client;
    std::string frames;  // after the handshake
    const char* whole;   // the description of the frames in one piece
};

std::string repeated(char c, size_t n) { return std::string(n, c); }

const std::vector<stream_case>& cases() {
    static const std::vector<stream_case> table = {
        // RFC 6455, section 5.7
        {"unmasked_hello", false, from_hex("81 05 48 65 6c 6c 6f"), "<wsframe opcode=\"text\">Hello</wsframe>"},
        {"masked_hello", true, from_hex("81 85 37 fa 21 3d 7f 9f 4d 51 58"),
         "<wsframe opcode=\"text\" mask=\"37fa213d\">Hello</wsframe>"},
        {"fragmented_hello", false, from_hex("01 03 48 65 6c 80 02 6c 6f"),
         "<wsframe opcode=\"text\" fin=\"false\">Hel</wsframe>"},
        {"ping_hello", false, from_hex("89 05 48 65 6c 6c 6f"), "<wsframe opcode=\"ping\">Hello</wsframe>"},
        {"pong_masked", true, from_hex("8a 85 37 fa 21 3d 7f 9f 4d 51 58"),
         "<wsframe opcode=\"pong\" mask=\"37fa213d\">Hello</wsframe>"},
        {"binary_256", false, from_hex("82 7e 01 00") + repeated('\x07', 256), "<wsframe opcode=\"binary\" type=\"hex\">"},
        {"binary_64k", false, from_hex("82 7f 00 00 00 00 00 01 00 00") + repeated('a', 8000),
         "<wsframe opcode=\"binary\" length=\"65536\" part=\"header\"/>"},
        // Other forms: a close frame's code, flags, reserved opcodes, a
        // length not in its fewest bits, text that needs references.
        {"close_code", true, from_hex("88 82 00 00 00 00 03 e8"),
         "<wsframe opcode=\"close\" mask=\"00000000\" code=\"1000\"/>"},
        {"close_one_byte", false, from_hex("88 01 03"), "<wsframe opcode=\"close\" type=\"hex\">03</wsframe>"},
        {"rsv_and_opcode", false, from_hex("f3 01 78"),
         "<wsframe opcode=\"3\" rsv1=\"true\" rsv2=\"true\" rsv3=\"true\">x</wsframe>"},
        {"length_not_fewest", false, from_hex("81 7e 00 02 68 69"), "<wsframe opcode=\"text\" length-bits=\"16\">hi</wsframe>"},
        {"empty_frames", false, from_hex("81 00 80 00"), "<wsframe opcode=\"text\"/>"},
        {"markup_text", false, from_hex("81 07 3c 61 26 62 3e 20 20"), "<wsframe opcode=\"text\">&lt;a&amp;b&gt;  </wsframe>"},
        {"leading_space", false, from_hex("81 02 20 78"), "<wsframe opcode=\"text\" type=\"hex\">20 78</wsframe>"},
        {"header_only", false, from_hex("82 7f 00 00 00 01 00 00 00 00"),
         "<wsframe opcode=\"binary\" length=\"4294967296\" part=\"header\"/>"},
    };
    return table;
}

class FrameStream : public ::testing::TestWithParam<stream_case> {};

// The cuts of a stream: its handshake and its frames in one piece; the way
// the client reads (two bytes, the rest of the header, the payload); one
// byte a piece; and pieces of 3, 5 and 7 bytes.
std::vector<std::vector<size_t>> cuts_of(const std::string& handshake, const std::string& frames) {
    std::vector<std::vector<size_t>> cuts;
    cuts.push_back({handshake.size() + frames.size()});
    std::vector<size_t> client_reads = {handshake.size()};
    for (size_t at = 0; at < frames.size();) {
        const uint8_t* f = reinterpret_cast<const uint8_t*>(frames.data()) + at;
        size_t code = f[1] & 0x7F, rest = (code == 126 ? 2 : code == 127 ? 8 : 0) + ((f[1] & 0x80) ? 4 : 0);
        uint64_t length = code < 126 ? code : 0;
        for (size_t i = 0; i < (code == 126 ? 2u : code == 127 ? 8u : 0u); ++i) length = length << 8 | f[2 + i];
        const size_t left = frames.size() - at;
        client_reads.push_back(2);
        if (rest > 0) client_reads.push_back(rest);
        const size_t payload = length < left - 2 - rest ? static_cast<size_t>(length) : left - 2 - rest;
        if (payload > 0) client_reads.push_back(payload);
        at += 2 + rest + payload;
    }
    cuts.push_back(client_reads);
    for (size_t size : {1u, 3u, 5u, 7u}) {
        std::vector<size_t> even;
        for (size_t at = 0; at < handshake.size() + frames.size(); at += size) even.push_back(size);
        cuts.push_back(even);
    }
    return cuts;
}

TEST_P(FrameStream, EveryPieceDecodesToItsBytes) {
    const stream_case& c = GetParam();
    const std::string handshake = c.from_client ? request : response;
    const std::string stream = handshake + c.frames;
    for (const std::vector<size_t>& cut : cuts_of(handshake, c.frames)) {
        frame_stream described(c.from_client);
        size_t at = 0;
        for (size_t size : cut) {
            if (at >= stream.size()) break;
            if (size > stream.size() - at) size = stream.size() - at;
            const std::string piece = stream.substr(at, size);
            const std::string text = described.describe(reinterpret_cast<const uint8_t*>(piece.data()),
                                                        static_cast<uint32_t>(piece.size()));
            ASSERT_EQ(decoded(text), piece) << c.name << " at " << at << ":\n" << text;
            at += size;
        }
    }
}

TEST_P(FrameStream, WholeFramesStandAsFrames) {
    const stream_case& c = GetParam();
    frame_stream described(c.from_client);
    const std::string handshake = c.from_client ? request : response;
    described.describe(reinterpret_cast<const uint8_t*>(handshake.data()), static_cast<uint32_t>(handshake.size()));
    const std::string text =
        described.describe(reinterpret_cast<const uint8_t*>(c.frames.data()), static_cast<uint32_t>(c.frames.size()));
    EXPECT_EQ(text.find("    " + std::string(c.whole)), 0u) << text;
}

INSTANTIATE_TEST_SUITE_P(Cases, FrameStream, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<stream_case>& param) { return std::string(param.param.name); });

// What the server sends after a response that refuses the connection is no
// frame stream: it stays hex lines.
TEST(FrameStreamRefused, BytesAfterARefusalStayBytes) {
    frame_stream described(false);
    const std::string refusal = "HTTP/1.1 403 Forbidden\r\n\r\n";
    described.describe(reinterpret_cast<const uint8_t*>(refusal.data()), static_cast<uint32_t>(refusal.size()));
    const std::string body = from_hex("81 05 48 65 6c 6c 6f");
    const std::string text =
        described.describe(reinterpret_cast<const uint8_t*>(body.data()), static_cast<uint32_t>(body.size()));
    EXPECT_EQ(text.find("wsframe"), std::string::npos) << text;
    EXPECT_EQ(decoded(text), body);
}

}  // namespace
