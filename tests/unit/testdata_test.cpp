// The data language: a table of `data` elements, each parsed from script text
// and decoded, covering every attribute and element in hex form and text form
// and the listed edge cases; then the limits (8192 bytes of result, the areas
// of the nested elements, the RC4 key) and a document nested as deep as its
// table allows. The destination is a heap area of exactly 8192 bytes, so the
// sanitizer build catches any write past it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "testdata/decode_data.h"
#include "xml/xml_io.h"

using namespace std::string_literals;

namespace {

// Builds expected byte strings from plain pairs of hex digits, so "8105" gives the bytes 0x81
// 0x05. The input must hold no separators: std::stoi skips leading white space and stops at a
// character it can't use, so a spaced string would give wrong bytes without an error. A pair that
// starts with no digit throws.
std::string from_hex(const std::string& hex) {
    std::string bytes;
    // The bound i + 1 < size keeps substr on whole pairs: a lone last digit is dropped, and an
    // empty string gives no bytes.
    for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes += char(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

// A document on the heap (its table is large). xml_io is not deleted through
// a base anywhere, so it has no virtual destructor; a final class says that
// this one is deleted as what it is.
struct heap_document final : xml_io {};

// A script text parsed in place, as the engine does.
class parsed_document {
public:
    // Copies the text into a buffer of its own because reset takes a writable pointer and the
    // caller's string is const. The members are initialised in the order they are declared, text_
    // before doc_, and the body then ties the two together.
    explicit parsed_document(const std::string& xml)
        : text_(xml.begin(), xml.end()), doc_(new heap_document()) {
        // The terminator has to be added before reset: push_back may move the buffer, and a
        // pointer taken earlier would then dangle. The size passed on counts this zero byte.
        text_.push_back('\0');
        doc_->reset(text_.data(), text_.size());
        status_ = doc_->read();
    }
    const xml_io& doc() const { return *doc_; }
    // What read() returned. A status other than complete doesn't stop a test from decoding; the
    // robustness test below decodes documents without looking at it.
    uint8_t status() const { return status_; }

private:
    // Must stay alive and unchanged as long as doc_ is used, since the document was given a
    // pointer into it, not a copy made here.
    std::vector<char> text_;
    std::unique_ptr<heap_document> doc_;
    uint8_t status_;
};

// Decodes the document's root element with decode_data.
std::string decoded(const std::string& xml) {
    // Kept in a local variable so that the text and its table outlive the decode_data call.
    parsed_document parsed(xml);
    // An EXPECT, not an ASSERT, because gtest's ASSERT macros return without a value and can't
    // stand in a function that returns a string. Other states than a syntax error pass here; the
    // expected bytes then decide.
    EXPECT_NE(parsed.status(), xml_syntax_error) << xml;
    std::unique_ptr<uint8_t[]> dest(new uint8_t[decoded_data_size]);
    uint32_t n = decode_data(parsed.doc(), 0, dest.get());
    EXPECT_LE(n, decoded_data_size);
    // Built from pointer and count, so zero bytes in the result are kept and compared instead of
    // ending the string.
    return std::string(reinterpret_cast<const char*>(dest.get()), n);
}

// One row of a table: script text in, exact bytes out. The name becomes part of the gtest test
// name, so it may hold only letters, digits and underscores and must be unique within its table.
struct data_case {
    const char* name;
    std::string xml;
    // Compared byte for byte. A literal with a zero byte in it needs the s suffix: from a plain
    // literal, std::string would stop at the first zero, and "a\0b\0" would shrink to "a".
    std::string expected;
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of data_case.
// Without it gtest would print a parameter as the raw bytes of the struct.
void PrintTo(const data_case& c, std::ostream* os) { *os << c.name; }

// Holds no state of its own; it ties the one test body to the tables, which are attached by the
// INSTANTIATE lines further down.
class DataLanguage : public testing::TestWithParam<data_case> {};

// Runs once for each row of each attached table. A new case therefore needs a new row and no code,
// unless it has to look at more than the decoded bytes.
TEST_P(DataLanguage, Decodes) {
    const data_case& c = GetParam();
    // The script text is added to the message because PrintTo shows the name alone.
    EXPECT_EQ(decoded(c.xml), c.expected) << c.xml;
}

// Digests in lower-case hex digits, the way the text form writes them. The tables use them as they
// are for that form, and through from_hex for the raw bytes of the hex form.
const std::string sha1_abc = "a9993e364706816aba3e25717850c26c9cd0d89d";
const std::string sha256_abc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
const std::string md5_empty = "d41d8cd98f00b204e9800998ecf8427e";

// A data attribute that isn't empty wins, and type plays no part in how it is read. len then
// repeats or cuts it: "ab" with 5 gives "ababa", and 010 is octal, so "abc" fills 8 bytes. A len
// of 0, -3 or 200000 leaves the text as it is, whereas 10000 in the limits below still repeats. An
// empty data attribute falls through to the content, which needs a type of exactly "hex" or
// "text".
const data_case inline_cases[] = {
    {"inline_text", R"(<data data="Hello"/>)", "Hello"},
    {"inline_is_never_hex", R"(<data data="0102" type="hex"/>)", "0102"},
    {"inline_wins_over_content", R"(<data data="x" type="hex">41</data>)", "x"},
    {"inline_references_decoded_by_the_parser", R"(<data data="a&amp;b&#10;&lt;"/>)", "a&b\n<"},
    {"len_repeats", R"(<data data="ab" len="5"/>)", "ababa"},
    {"len_hexadecimal", R"(<data data="ab" len="0x10"/>)", "abababababababab"},
    {"len_octal", R"(<data data="abc" len="010"/>)", "abcabcab"},
    {"len_shorter_than_text", R"(<data data="abcdef" len="2"/>)", "ab"},
    {"len_200000_uses_text_once", R"(<data data="ab" len="200000"/>)", "ab"},
    {"len_zero_uses_text_once", R"(<data data="ab" len="0"/>)", "ab"},
    {"len_negative_uses_text_once", R"(<data data="ab" len="-3"/>)", "ab"},
    {"empty_inline_reads_content", R"(<data data="" type="hex">41</data>)", "A"},
    {"type_unknown_gives_nothing", R"(<data type="binary">4142</data>)", ""},
    {"type_absent_gives_nothing", R"(<data>4142</data>)", ""},
    {"type_is_case_sensitive", R"(<data type="HEX">4142</data>)", ""},
};

// Two hex digits side by side make a byte and everything else is passed over. In "0x48" the 0 has
// no digit after it and is dropped, the x is skipped, and 48 gives 'H'. By the same rule "123"
// gives 0x12 alone, and the 4 in "41,4,42" is lost without disturbing its neighbours.
const data_case hex_cases[] = {
    {"hex_spaced", R"(<data type="hex">48 65 6c 6c 6f</data>)", "Hello"},
    {"hex_packed_mixed_case", R"(<data type="hex">48656C6C6F</data>)", "Hello"},
    {"hex_0x_prefixes", R"(<data type="hex">0x48 0x65 0x6c 0x6c 0x6f</data>)", "Hello"},
    {"hex_lone_last_digit", R"(<data type="hex">123</data>)", "\x12"},
    {"hex_lone_digit_between_separators", R"(<data type="hex">41,4,42</data>)", "AB"},
    {"hex_lone_digit_before_non_digit", R"(<data type="hex">4g41</data>)", "A"},
    {"hex_lines", "<data type=\"hex\">\n  0001\n  fffe\n</data>", "\x00\x01\xff\xfe"s},
    {"hex_cdata", R"(<data type="hex"><![CDATA[41 <42>]]></data>)", "AB"},
    {"hex_comment_passed_over", R"(<data type="hex">41<!-- 42 -->43</data>)", "AC"},
    {"hex_empty", R"(<data type="hex"></data>)", ""},
};

// Indentation before text is dropped, but CDATA keeps its leading spaces. At the end, one line
// break goes together with the spaces after it: "abc  \n    " keeps the two spaces before the
// break, and "abc\n\n" keeps one break. A numeric reference becomes UTF-8, so &#233; gives C3 A9,
// and an unknown one such as &foo; leaves just "&". Unlike in standard XML, references inside
// CDATA are decoded too.
const data_case text_cases[] = {
    {"text_header_line", R"(<data type="text">Upgrade: websocket<crlf/></data>)", "Upgrade: websocket\r\n"},
    {"text_one_line_per_element",
     "<data type=\"text\">\n  GET / HTTP/1.1<crlf/>\n  Host: x<crlf/>\n  <crlf/>\n</data>",
     "GET / HTTP/1.1\r\nHost: x\r\n\r\n"},
    {"text_trailing_spaces_kept", "<data type=\"text\">abc  </data>", "abc  "},
    {"text_final_line_break_and_spaces_after_dropped", "<data type=\"text\">abc  \n    </data>", "abc  "},
    {"text_final_crlf_dropped", "<data type=\"text\">abc\r\n  </data>", "abc"},
    {"text_only_the_final_line_break_dropped", "<data type=\"text\">abc\n\n</data>", "abc\n"},
    {"text_inner_line_breaks_stay", "<data type=\"text\">one\ntwo\n</data>", "one\ntwo"},
    {"text_references", R"(<data type="text">a&amp;b &lt;&#x41;&#233;&foo;</data>)", "a&b <A\xC3\xA9&"},
    {"text_zero_byte_reference", R"(<data type="text">a&#0;b&#x0;</data>)", "a\0b\0"s},
    {"text_cdata_keeps_leading_space", R"(<data type="text"><![CDATA[  x  ]]></data>)", "  x  "},
    {"text_cdata_all_spaces_kept", R"(<data type="text"><![CDATA[   ]]></data>)", "   "},
    {"text_cdata_references_decoded", R"(<data type="text"><![CDATA[<&amp;>]]></data>)", "<&>"},
    {"text_cdata_final_line_break_dropped", "<data type=\"text\"><![CDATA[x\n]]></data>", "x"},
};

// Two forms are at work in each row. The surrounding element's type decides how the digest is
// written: 40 characters for a sha1 in text form, 20 raw bytes in hex form. The digest element's
// own type decides how its content is read, and it defaults to text whatever surrounds it: in
// sha1_form_not_inherited the six characters "616263" are hashed, not the three bytes "abc".
const data_case digest_cases[] = {
    {"sha1_text_form", R"(<data type="text"><sha1>abc</sha1></data>)", sha1_abc},
    {"sha1_hex_form", R"(<data type="hex"><sha1>abc</sha1></data>)", from_hex(sha1_abc)},
    {"sha1_form_not_inherited", R"(<data type="hex"><sha1>616263</sha1></data>)",
     from_hex("c3d8b80f92eaf79c90a1b99f37a62c84b1494a38")},
    {"sha1_own_hex_content", R"(<data type="text"><sha1 type="hex">616263</sha1></data>)", sha1_abc},
    {"sha256_text_form", R"(<data type="text"><sha256>abc</sha256></data>)", sha256_abc},
    {"sha256_hex_form", R"(<data type="hex"><sha256 type="hex">61 62 63</sha256></data>)", from_hex(sha256_abc)},
    {"md5_empty_text_form", R"(<data type="text"><md5/></data>)", md5_empty},
    {"md5_empty_hex_form", R"(<data type="hex">00<md5></md5>ff</data>)", "\x00"s + from_hex(md5_empty) + "\xff"},
    {"md5_abc", R"(<data type="text">[<md5>abc</md5>]</data>)", "[900150983cd24fb0d6963f7d28e17f72]"},
    {"digest_of_nested_items", R"(<data type="text"><sha1>a<s/>b</sha1></data>)",
     "7dbde93504122a707f849f2c12bdd9de71b41929"},
};

// pwd gives the key as text, key gives it as hex pairs up to the first non-pair, so "4b6579 00" is
// just "Key". A pwd that is present wins even when empty, which is why pwd="" beside key="01"
// yields nothing. pwd-padding fills the key with zero bytes, "Key" to 5 being 4b65790000, and
// padding does the same to the content; neither shortens anything. Padding without content
// encrypts zeros and so shows the bare key stream, which the RFC 6229 row compares.
const data_case rc4_cases[] = {
    {"rc4_pwd_hex_form", R"(<data type="hex"><rc4 pwd="Key">Plaintext</rc4></data>)",
     from_hex("bbf316e8d940af0ad3")},
    {"rc4_pwd_text_form_lower_case", R"(<data type="text"><rc4 pwd="Key">Plaintext</rc4></data>)",
     "bbf316e8d940af0ad3"},
    {"rc4_key_hex_digits", R"(<data type="text"><rc4 key="4B6579">Plaintext</rc4></data>)", "bbf316e8d940af0ad3"},
    {"rc4_key_stops_at_a_non_pair", R"(<data type="text"><rc4 key="4b6579 00">Plaintext</rc4></data>)",
     "bbf316e8d940af0ad3"},
    {"rc4_pwd_wins_over_key", R"(<data type="text"><rc4 pwd="Key" key="00">Plaintext</rc4></data>)",
     "bbf316e8d940af0ad3"},
    {"rc4_hex_content", R"(<data type="text"><rc4 pwd="Secret" type="hex">41747461636b206174206461776e</rc4></data>)",
     "45a01f645fc35b383552544b9bf5"},
    {"rc4_pwd_padding", R"(<data type="text"><rc4 pwd="Key" pwd-padding="5">Plaintext</rc4></data>)",
     "045e137bdaa88aa8f7"},
    {"rc4_pwd_padding_equals_key_with_zeros", R"(<data type="text"><rc4 key="4b65790000">Plaintext</rc4></data>)",
     "045e137bdaa88aa8f7"},
    {"rc4_pwd_padding_shorter_than_pwd", R"(<data type="text"><rc4 pwd="Key" pwd-padding="2">Plaintext</rc4></data>)",
     "bbf316e8d940af0ad3"},
    {"rc4_padding_extends_content", R"(<data type="text"><rc4 pwd="Wiki" padding="7">pedia</rc4></data>)",
     "1021bf0420b7e8"},
    {"rc4_padding_shorter_than_content", R"(<data type="text"><rc4 pwd="Wiki" padding="2">pedia</rc4></data>)",
     "1021bf0420"},
    {"rc4_key_stream_rfc6229", R"(<data type="hex"><rc4 key="0102030405" padding="0x10"/></data>)",
     from_hex("b2396305f03dc027ccc3524a0a1118a8")},
    {"rc4_pwd_references", R"(<data type="hex"><rc4 pwd="&#1;&#2;&#3;&#4;&#5;" padding="4"/></data>)",
     from_hex("b2396305")},
    {"rc4_empty_pwd_with_padding_is_zero_key", R"(<data type="text"><rc4 pwd="" pwd-padding="3">abc</rc4></data>)",
     "bf7aea"},
    {"rc4_without_key_gives_nothing", R"(<data type="text">a<rc4>xyz</rc4>b</data>)", "ab"},
    {"rc4_empty_pwd_gives_nothing", R"(<data type="text">a<rc4 pwd="" key="01">xyz</rc4>b</data>)", "ab"},
    {"rc4_key_without_pair_gives_nothing", R"(<data type="hex">61<rc4 key="zz" padding="4">xyz</rc4>62</data>)",
     "ab"},
};

// Encoders add characters in either form of the surrounding element; their own type governs how
// the content is read. A nested digest follows that type: inside base64encode type="hex" a sha1
// gives 20 raw bytes and 28 characters, inside the default text form 40 digits and 56 characters.
// The websocket accept key needs the raw digest, hence type="hex" there. A zero byte ends the
// content of urlencode but is ordinary data to base64encode.
const data_case encoder_cases[] = {
    {"urlencode_text", R"(<data type="text"><urlencode>a b&amp;c</urlencode></data>)", "a+b%26c"},
    {"urlencode_in_hex_form_appends_characters", R"(<data type="hex"><urlencode>a b</urlencode></data>)", "a+b"},
    {"urlencode_hex_content_stops_at_zero", R"(<data type="text"><urlencode type="hex">610062</urlencode></data>)",
     "a"},
    {"urlencode_non_ascii", R"(<data type="text"><urlencode>~&#233;</urlencode></data>)", "%7E%C3%A9"},
    {"base64encode_text", R"(<data type="text"><base64encode>foobar</base64encode></data>)", "Zm9vYmFy"},
    {"base64encode_in_hex_form", R"(<data type="hex"><base64encode>fo</base64encode></data>)", "Zm8="},
    {"base64encode_keeps_zero_bytes", R"(<data type="text"><base64encode type="hex">610062</base64encode></data>)",
     "YQBi"},
    {"base64encode_empty", R"(<data type="text">[<base64encode/>]</data>)", "[]"},
    {"base64_of_raw_digest", R"(<data type="text"><base64encode type="hex"><sha1 type="text">abc</sha1></base64encode></data>)",
     "qZk+NkcGgWq6PiVxeFDCbJzQ2J0="},
    {"base64_of_hex_digest_text", R"(<data type="text"><base64encode><sha1 type="text">abc</sha1></base64encode></data>)",
     "YTk5OTNlMzY0NzA2ODE2YWJhM2UyNTcxNzg1MGMyNmM5Y2QwZDg5ZA=="},
    {"websocket_accept_key",
     "<data type=\"text\">Sec-WebSocket-Accept: <base64encode type=\"hex\"><sha1>dGhlIHNhbXBsZSBub25jZQ=="
     "258EAFA5-E914-47DA-95CA-C5AB0DC85B11</sha1></base64encode><crlf/></data>",
     "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n"},
};

// Whole messages laid out as a script would write them. The GUID is split between two C++
// literals, which join without a gap, so the script text has no break in it. A final line break
// written as the reference &#10; is dropped like a typed one, so the last row ends in "x". In
// "\x81\x05Hello" the escape ends because H is no hex digit; a letter from a to f there would be
// taken into it.
const data_case layout_cases[] = {
    {"handshake_response",
     "<data type=\"text\">\n"
     "  HTTP/1.1 101 Switching Protocols<crlf/>\n"
     "  Upgrade: websocket<crlf/>\n"
     "  Connection: Upgrade<crlf/>\n"
     "  Sec-WebSocket-Accept: <base64encode type=\"hex\"><sha1>dGhlIHNhbXBsZSBub25jZQ==258EAFA5-E914-47DA-95CA-"
     "C5AB0DC85B11</sha1></base64encode><crlf/>\n"
     "  <crlf/>\n"
     "</data>",
     "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
     "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n"},
    {"hex_frame_over_lines", "<data type=\"hex\">\n  81 05\n  48 65 6c 6c 6f\n</data>", "\x81\x05Hello"},
    {"text_references_for_control_bytes", "<data type=\"text\">a&#9;b&#27;&#32;x&#10;</data>", "a\tb\x1b x"},
};

// Line breaks made by elements survive at the end of the content, whereas a line break in the text
// there is dropped. An unknown element vanishes with all that is inside it, known elements
// included: a<foo>b<crlf/></foo>c gives "ac". Names differing in case count as unknown.
const data_case single_byte_cases[] = {
    {"single_bytes_text_form", R"(<data type="text">a<s/>b<z/>c<crlf/><cr/><lf/></data>)", "a b\0c\r\n\r\n"s},
    {"single_bytes_hex_form", R"(<data type="hex">41<s/>42<z/><crlf/><cr/><lf/></data>)", "A B\0\r\n\r\n"s},
    {"single_bytes_ignore_content", R"(<data type="text"><s>xyz</s></data>)", " "},
    {"unknown_element_text_form", R"(<data type="text">a<foo>b<crlf/></foo>c</data>)", "ac"},
    {"unknown_element_hex_form", R"(<data type="hex">41<foo>42<crlf/></foo>43</data>)", "AC"},
    {"tags_are_case_sensitive", R"(<data type="text">a<CRLF/><Sha1>x</Sha1>b</data>)", "ab"},
};

// RFC 6455 section 5.7's examples first, then every attribute, the forms,
// and the values no frame is built from (no bytes at all).
const data_case frame_cases[] = {
    {"rfc6455_unmasked_text", R"(<data type="hex"><wsframe opcode="text">Hello</wsframe></data>)",
     from_hex("810548656c6c6f")},
    {"rfc6455_masked_text", R"(<data type="hex"><wsframe opcode="text" mask="37fa213d">Hello</wsframe></data>)",
     from_hex("818537fa213d7f9f4d5158")},
    {"rfc6455_fragmented_text",
     R"(<data type="hex"><wsframe opcode="text" fin="false">Hel</wsframe><wsframe>lo</wsframe></data>)",
     from_hex("010348656c") + from_hex("80026c6f")},
    {"rfc6455_unmasked_ping", R"(<data type="hex"><wsframe opcode="ping">Hello</wsframe></data>)",
     from_hex("890548656c6c6f")},
    {"rfc6455_masked_pong", R"(<data type="hex"><wsframe opcode="pong" mask="37fa213d">Hello</wsframe></data>)",
     from_hex("8a8537fa213d7f9f4d5158")},
    {"rfc6455_256_bytes_binary",
     "<data type=\"hex\"><wsframe opcode=\"binary\" type=\"hex\">" + std::string(512, 'a') + "</wsframe></data>",
     from_hex("827e0100") + std::string(256, '\xaa')},
    {"rfc6455_64_kib_binary_header", R"(<data type="hex"><wsframe opcode="binary" length="65536"/></data>)",
     from_hex("827f0000000000010000")},
    // The length forms at their edges, as the client chooses them.
    {"length_125_is_7_bit", "<data type=\"text\"><wsframe opcode=\"binary\">" + std::string(125, 'x') +
                                "</wsframe></data>",
     from_hex("827d") + std::string(125, 'x')},
    {"length_126_is_16_bit", "<data type=\"text\"><wsframe opcode=\"binary\">" + std::string(126, 'x') +
                                 "</wsframe></data>",
     from_hex("827e007e") + std::string(126, 'x')},
    {"length_65535_is_16_bit", R"(<data type="hex"><wsframe opcode="binary" length="65535" part="header"/></data>)",
     from_hex("827effff")},
    {"length_65536_is_64_bit", R"(<data type="hex"><wsframe opcode="binary" length="0x10000" part="header"/></data>)",
     from_hex("827f0000000000010000")},
    {"length_of_64_bits", R"(<data type="hex"><wsframe length="0xffffffffffffffff"/></data>)",
     from_hex("807fffffffffffffffff")},
    {"length_forced_16_bit", R"(<data type="hex"><wsframe opcode="binary" length-bits="16"/></data>)",
     from_hex("827e0000")},
    {"length_forced_64_bit", R"(<data type="hex"><wsframe opcode="text" length-bits="64">Hi</wsframe></data>)",
     from_hex("817f00000000000000024869")},
    {"length_forced_7_bit_as_chosen", R"(<data type="hex"><wsframe opcode="text" length-bits="7">Hi</wsframe></data>)",
     from_hex("81024869")},
    {"length_stated_beside_payload", R"(<data type="hex"><wsframe opcode="text" length="300">Hi</wsframe></data>)",
     from_hex("817e012c4869")},
    // The first byte.
    {"opcode_absent_is_continuation", R"(<data type="hex"><wsframe/></data>)", from_hex("8000")},
    {"opcode_close", R"(<data type="hex"><wsframe opcode="close"/></data>)", from_hex("8800")},
    {"opcode_reserved_number", R"(<data type="hex"><wsframe opcode="3"/><wsframe opcode="15"/></data>)",
     from_hex("83008f00")},
    {"reserved_bits", R"(<data type="hex"><wsframe opcode="1" rsv1="true" rsv3="1"/><wsframe rsv2="x"/></data>)",
     from_hex("d100a000")},
    {"reserved_bits_false", R"(<data type="hex"><wsframe opcode="text" rsv1="false" fin="true"/></data>)",
     from_hex("8100")},
    // A status code opens the payload and is masked with it (the client's close frame).
    {"close_code_masked",
     R"(<data type="hex"><wsframe opcode="close" code="1000" mask="37fa213d">Normal shutown</wsframe></data>)",
     from_hex("889037fa213d34126f52459740511789494843955653")},
    {"close_code_alone", R"(<data type="hex"><wsframe opcode="close" code="0x3f1"/></data>)", from_hex("880203f1")},
    // Parts, as a client reads a frame: two bytes, the rest of the header, the payload.
    {"part_header_start", R"(<data type="hex"><wsframe opcode="binary" length="256" part="header-start"/></data>)",
     from_hex("827e")},
    {"part_header_rest_with_key",
     R"(<data type="hex"><wsframe opcode="text" length="256" mask="01020304" part="header-rest"/></data>)",
     from_hex("010001020304")},
    {"part_header_rest_of_short_frame", R"(<data type="text">[<wsframe opcode="text" part="header-rest">Hi</wsframe>]</data>)", "[]"},
    {"part_payload_masked", R"(<data type="hex"><wsframe opcode="text" mask="37fa213d" part="payload">Hello</wsframe></data>)",
     from_hex("7f9f4d5158")},
    // The payload is any content, read in the frame's own form; the frame's
    // bytes are the same in either form of the element around it.
    {"payload_hex_form", R"(<data type="text"><wsframe opcode="binary" type="hex">00 ff</wsframe></data>)",
     from_hex("820200ff")},
    {"payload_of_elements", R"(<data type="hex"><wsframe opcode="text">a<s/><base64encode>fo</base64encode></wsframe></data>)",
     from_hex("8106") + "a Zm8="},
    {"frame_in_text_form", R"(<data type="text">x<wsframe opcode="text">Hi</wsframe>y</data>)",
     "x" + from_hex("81024869") + "y"},
    {"frame_in_a_frame", R"(<data type="hex"><wsframe opcode="binary"><wsframe opcode="text">Hi</wsframe></wsframe></data>)",
     from_hex("820481024869")},
    {"digest_of_a_frame", R"(<data type="text"><sha1><wsframe opcode="text">Hello</wsframe></sha1></data>)",
     "ca9ff60f4a1c03d1ac58c7c0aed961a5783f923c"},
    // The masking element on its own.
    {"wsmask_text", R"(<data type="hex"><wsmask key="37fa213d">Hello</wsmask></data>)", from_hex("7f9f4d5158")},
    {"wsmask_twice_unmasks", R"(<data type="text"><wsmask key="37fa213d"><wsmask key="37fa213d">Hello</wsmask></wsmask></data>)",
     "Hello"},
    {"wsmask_hex_content", R"(<data type="hex"><wsmask key="ffffffff" type="hex">00 0f f0</wsmask></data>)",
     from_hex("fff00f")},
    // Values no frame is built from: the element stands for no bytes.
    {"mask_short", R"(<data type="text">[<wsframe opcode="text" mask="37fa21">Hi</wsframe>]</data>)", "[]"},
    {"mask_long", R"(<data type="text">[<wsframe opcode="text" mask="37fa213d00">Hi</wsframe>]</data>)", "[]"},
    {"mask_as_number", R"(<data type="text">[<wsframe opcode="text" mask="0x3d21fa37">Hi</wsframe>]</data>)", "[]"},
    {"mask_empty", R"(<data type="text">[<wsframe opcode="text" mask="">Hi</wsframe>]</data>)", "[]"},
    {"mask_not_hex", R"(<data type="text">[<wsframe opcode="text" mask="37fa213g">Hi</wsframe>]</data>)", "[]"},
    {"opcode_unknown", R"(<data type="text">[<wsframe opcode="Text">Hi</wsframe>]</data>)", "[]"},
    {"opcode_beyond_15", R"(<data type="text">[<wsframe opcode="16">Hi</wsframe>]</data>)", "[]"},
    {"code_beyond_16_bits", R"(<data type="text">[<wsframe opcode="close" code="65536"/>]</data>)", "[]"},
    {"code_negative", R"(<data type="text">[<wsframe opcode="close" code="-1"/>]</data>)", "[]"},
    {"length_negative", R"(<data type="text">[<wsframe length="-1"/>]</data>)", "[]"},
    {"length_beyond_64_bits", R"(<data type="text">[<wsframe length="0x10000000000000000"/>]</data>)", "[]"},
    {"length_bits_too_few", R"(<data type="text">[<wsframe length="126" length-bits="7"/>]</data>)", "[]"},
    {"length_bits_16_too_few", R"(<data type="text">[<wsframe length="65536" length-bits="16"/>]</data>)", "[]"},
    {"length_bits_unknown", R"(<data type="text">[<wsframe length-bits="32"/>]</data>)", "[]"},
    {"part_unknown", R"(<data type="text">[<wsframe part="body"/>]</data>)", "[]"},
    {"wsmask_without_key", R"(<data type="text">[<wsmask>Hi</wsmask>]</data>)", "[]"},
    {"wsmask_short_key", R"(<data type="text">[<wsmask key="0102">Hi</wsmask>]</data>)", "[]"},
};

// The last argument turns the row's name into the test's name, as in
// Inline/DataLanguage.Decodes/inline_text; without it gtest would number the rows. The first
// argument must differ between the instantiations of one suite.
INSTANTIATE_TEST_SUITE_P(Inline, DataLanguage, testing::ValuesIn(inline_cases),
                         [](const auto& case_info) { return std::string(case_info.param.name); });
INSTANTIATE_TEST_SUITE_P(HexForm, DataLanguage, testing::ValuesIn(hex_cases),
                         [](const auto& case_info) { return std::string(case_info.param.name); });
INSTANTIATE_TEST_SUITE_P(TextForm, DataLanguage, testing::ValuesIn(text_cases),
                         [](const auto& case_info) { return std::string(case_info.param.name); });
INSTANTIATE_TEST_SUITE_P(Digests, DataLanguage, testing::ValuesIn(digest_cases),
                         [](const auto& case_info) { return std::string(case_info.param.name); });
INSTANTIATE_TEST_SUITE_P(Rc4, DataLanguage, testing::ValuesIn(rc4_cases),
                         [](const auto& case_info) { return std::string(case_info.param.name); });
INSTANTIATE_TEST_SUITE_P(Encoders, DataLanguage, testing::ValuesIn(encoder_cases),
                         [](const auto& case_info) { return std::string(case_info.param.name); });
INSTANTIATE_TEST_SUITE_P(Layout, DataLanguage, testing::ValuesIn(layout_cases),
                         [](const auto& case_info) { return std::string(case_info.param.name); });
INSTANTIATE_TEST_SUITE_P(SingleBytes, DataLanguage, testing::ValuesIn(single_byte_cases),
                         [](const auto& case_info) { return std::string(case_info.param.name); });
// To trace a frame row, take 818537fa213d7f9f4d5158. 0x81 is the fin bit with opcode 1, 0x85 the
// mask bit with length 5, then come the four key bytes and the payload, each byte XORed with the
// key byte at its index modulo 4: 'H' 0x48 with 0x37 gives 0x7f, and the fifth byte 'o' 0x6f meets
// 0x37 again and gives 0x58.
INSTANTIATE_TEST_SUITE_P(WebsocketFrames, DataLanguage, testing::ValuesIn(frame_cases),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

// ---- limits ---------------------------------------------------------------

std::string repeated(const std::string& piece, size_t times) {
    // Zero times gives an empty string.
    std::string s;
    for (size_t i = 0; i < times; ++i) s += piece;
    return s;
}

// Each source of bytes has to respect the limit by itself: inline text, len, hex pairs,
// characters, references, single-byte elements and digests. What doesn't fit is cut off, and the
// bytes before it stay.
TEST(DataLimits, ResultIsCutAt8192Bytes) {
    EXPECT_EQ(decoded("<data data=\"" + repeated("x", 9000) + "\"/>"), repeated("x", 8192));
    // 10000 bytes are asked for; 8192 of them are 4096 whole repetitions of "ab".
    EXPECT_EQ(decoded(R"(<data data="ab" len="10000"/>)"), repeated("ab", 4096));
    EXPECT_EQ(decoded("<data type=\"hex\">" + repeated("41", 9000) + "</data>"), repeated("A", 8192));
    EXPECT_EQ(decoded("<data type=\"text\">" + repeated("y", 9000) + "</data>"), repeated("y", 8192));
    // The first reference fills byte 8192 and the second finds no room.
    EXPECT_EQ(decoded("<data type=\"text\">" + repeated("y", 8191) + "&amp;&amp;</data>"), repeated("y", 8191) + "&");
    // 6000 characters leave 2192 bytes, which is 1096 line ends of two bytes each.
    EXPECT_EQ(decoded("<data type=\"text\">" + repeated("y", 6000) + repeated("<crlf/>", 1500) + "</data>"),
              repeated("y", 6000) + repeated("\r\n", 1096));
    // With 8180 bytes used, 12 are left, so the digest is cut after 12 of its 40 characters
    // instead of being left out.
    EXPECT_EQ(decoded("<data type=\"text\">" + repeated("z", 8180) + "<sha1>abc</sha1></data>"),
              repeated("z", 8180) + sha1_abc.substr(0, 12));
}

// The expected digests are those of the content after the cut, so they have to be worked out anew
// if the size of an area changes.
TEST(DataLimits, NestedContentIsCutAtItsArea) {
    // sha1, sha256, md5, rc4: 1000 bytes of content, whatever the kind of item.
    EXPECT_EQ(decoded("<data type=\"text\"><sha1>" + repeated("a", 1500) + "</sha1></data>"),
              "291e9a6c66994949b57ba5e650361e98fc36b1ba");
    // 1500 pairs are 3000 characters yet give the same digest as the text above: the limit counts
    // decoded bytes, not characters of script.
    EXPECT_EQ(decoded("<data type=\"text\"><sha1 type=\"hex\">" + repeated("61", 1500) + "</sha1></data>"),
              "291e9a6c66994949b57ba5e650361e98fc36b1ba");
    // 990 + 5 + 1 bytes, then the first 4 of the 40 characters of sha1("x").
    EXPECT_EQ(decoded("<data type=\"text\"><sha1>" + repeated("a", 990) + repeated("<s/>", 5) +
                      "a<sha1>x</sha1></sha1></data>"),
              "397645b4dd74559f460cc9e575190b44da9bda32");
    // urlencode, base64encode: 999 bytes of content.
    EXPECT_EQ(decoded("<data type=\"text\"><urlencode>" + repeated("a", 1200) + "</urlencode></data>"),
              repeated("a", 999));
    // The limit applies to the content, not to what the encoder makes of it: 999 ampersands come
    // out as 2997 characters.
    EXPECT_EQ(decoded("<data type=\"text\"><urlencode>" + repeated("&amp;", 1200) + "</urlencode></data>"),
              repeated("%26", 999));
    // 1200 characters are cut to 999, which are 333 groups of "abc" with four characters each. As
    // 999 divides by three, no "=" is appended.
    EXPECT_EQ(decoded("<data type=\"text\"><base64encode>" + repeated("abc", 400) + "</base64encode></data>"),
              repeated("YWJj", 333));
    // rc4 padding past 1000 bytes: 1000 bytes are encrypted.
    EXPECT_EQ(decoded(R"(<data type="hex"><rc4 key="01" padding="5000"/></data>)").size(), 1000u);
    // The same 1000 bytes as above, written as two hex digits each.
    EXPECT_EQ(decoded(R"(<data type="text"><rc4 key="01" padding="5000"/></data>)").size(), 2000u);
}

// Tells apart the length a frame states from the bytes of it that fit. The stated length is
// settled by the payload as read, and the cut comes afterwards.
TEST(DataLimits, FramesAreCutAtTheResult) {
    // A payload of 9000 bytes is read up to 8192 and stated as such; the
    // frame is then cut at the 8192 bytes of the result, its header first.
    std::string frame = decoded("<data type=\"text\"><wsframe opcode=\"binary\">" + repeated("p", 9000) +
                                "</wsframe></data>");
    // 0x2000 is 8192, the payload as read. The header takes four bytes of the result, so 8188
    // bytes of payload remain.
    EXPECT_EQ(frame, from_hex("827e2000") + repeated("p", 8188));
    // A frame after other bytes keeps its length: where it stands does not change what it states.
    frame = decoded("<data type=\"text\">" + repeated("q", 8190) + "<wsframe opcode=\"binary\">" +
                    repeated("p", 9000) + "</wsframe></data>");
    // Two bytes are left, enough for the opcode byte and the 7e that announces a 16-bit length,
    // but not for the length itself.
    EXPECT_EQ(frame, repeated("q", 8190) + from_hex("827e"));
    // Inside a smaller area the frame is cut there.
    frame = decoded("<data type=\"text\"><base64encode type=\"hex\"><wsframe opcode=\"binary\">" +
                    repeated("p", 2000) + "</wsframe></base64encode></data>");
    // base64encode takes 999 bytes of the frame, header included, and 999 / 3 * 4 is 1332.
    EXPECT_EQ(frame.size(), 1332u);
}

// Four bytes of padding on empty content expose the start of the key stream, which stands in for
// the key when two keys are compared.
TEST(DataLimits, Rc4KeyIsCutAt128Bytes) {
    // A key of 128 'p' schedules like any repetition of 'p'; what follows the
    // 128th character does not count.
    EXPECT_EQ(decoded("<data type=\"text\"><rc4 pwd=\"" + repeated("p", 128) + repeated("q", 72) +
                      "\" padding=\"4\"/></data>"),
              "68a27288");
    // RC4's key setup reads the key cyclically, so a single 'p' and 128 of them give the same
    // stream. Had any 'q' counted above, the two results would differ.
    EXPECT_EQ(decoded(R"(<data type="text"><rc4 pwd="p" padding="4"/></data>)"), "68a27288");
    // With a key of at most 128 bytes, 100 characters leave room for 28 zero bytes, however large
    // the padding asked for.
    EXPECT_EQ(decoded("<data type=\"text\"><rc4 pwd=\"" + repeated("q", 100) +
                      "\" pwd-padding=\"500\" padding=\"4\"/></data>"),
              "97cf5b9c");
    // 0x70 is 'p', so the hex attribute has to arrive at the same stream as the text one.
    EXPECT_EQ(decoded("<data type=\"text\"><rc4 key=\"" + repeated("70", 200) + "\" padding=\"4\"/></data>"),
              "68a27288");
}

// Tries every capacity from 0 to 80 on content of 64 characters, 6 of text, 40 of digest and 18 of
// rc4, so the cut falls at each place within and between the items, and the last 16 rounds have
// room to spare.
TEST(DataLimits, DecodeContentNeverWritesPastItsCapacity) {
    parsed_document parsed(R"(<data type="text">abcdef<sha1>abc</sha1><rc4 pwd="Key">Plaintext</rc4></data>)");
    for (uint32_t capacity = 0; capacity <= 80; ++capacity) {
        // One byte more than the capacity is allocated to hold a marker, so a write just past the
        // capacity shows in builds without the sanitizer too.
        std::unique_ptr<uint8_t[]> area(new uint8_t[capacity + 1]);
        area[capacity] = 0xEE;
        // The third argument picks the form: false is the text form, hence the digits in the
        // expected string.
        uint32_t n = decode_content(parsed.doc(), 0, false, area.get(), capacity);
        std::string full = "abcdef" + sha1_abc + "bbf316e8d940af0ad3";
        // substr stops at the end of the string, so from capacity 64 on this also requires n to
        // stay at 64.
        ASSERT_EQ(std::string(reinterpret_cast<char*>(area.get()), n), full.substr(0, capacity));
        ASSERT_EQ(area[capacity], 0xEE) << "capacity " << capacity;
    }
}

// Entries are numbered in document order: 0 the element, 1 the attribute name, 2 its value, 3 the
// text. An index that names no element has to give 0 bytes, and that includes xml_none.
TEST(DataLimits, EntriesThatAreNoDataElement) {
    parsed_document parsed(R"(<data type="text">abc</data>)");
    std::unique_ptr<uint8_t[]> dest(new uint8_t[decoded_data_size]);
    EXPECT_EQ(decode_data(parsed.doc(), xml_none, dest.get()), 0u);
    EXPECT_EQ(decode_data(parsed.doc(), 1, dest.get()), 0u);     // an attribute name
    EXPECT_EQ(decode_data(parsed.doc(), 3, dest.get()), 0u);     // the character data
    // This document fills only the first few entries, so the index lies far outside what was
    // parsed.
    EXPECT_EQ(decode_data(parsed.doc(), 2999, dest.get()), 0u);  // beyond the table
}

// ---- nesting as deep as a document holds ----------------------------------

// A data element around `depth` nested elements of the given tags, cycled,
// around the text "x". Each level takes three entries: the element, the
// (empty) character data after its start tag and that after its end tag; the
// data element, its attribute and value and its first text take four.
std::string deep_document(size_t depth, const std::vector<std::string>& tags) {
    // The tags must be bare names, because each is used for the start tag and the end tag alike;
    // attributes would spoil the end tag. The list must not be empty, as its size is the divisor
    // below.
    std::string open, close;
    for (size_t i = 0; i < depth; ++i) {
        const std::string& tag = tags[i % tags.size()];
        open += "<" + tag + ">";
        // End tags are put in front so that they close in reverse order: two levels of a and b
        // give "<a><b>" and "</b></a>". The first tag of the list is the outermost element.
        close = "</" + tag + ">" + close;
    }
    return "<data type=\"text\">" + open + "x" + close + "</data>";
}

// The three blocks free their document and area before the next one starts. Each checks that a
// full table still decodes when elements nest to the greatest depth it can hold.
TEST(DataNesting, AsDeepAsTheTableAllows) {
    // Four entries go to the data element and three to each level. The division rounds down, so up
    // to two entries stay unused: a capacity of 102 would give 32 levels and 100 entries.
    const size_t depth = (xml_capacity - 4) / 3;
    {
        parsed_document parsed(deep_document(depth, {"base64encode"}));
        ASSERT_EQ(parsed.status(), xml_complete);
        // Shows that the table is really full, within the two entries the rounding may leave;
        // otherwise the depth tested would be less than the greatest.
        ASSERT_GE(parsed.doc().count(), xml_capacity - 2);
        std::unique_ptr<uint8_t[]> dest(new uint8_t[decoded_data_size]);
        // The outermost base64encode holds 999 bytes of content: 1332 characters.
        EXPECT_EQ(decode_data(parsed.doc(), 0, dest.get()), 1332u);
    }
    {
        // rc4 has no key here and foo is unknown, so both stand for no bytes, but the sha1 around
        // everything still gives a digest. Only its length is checked, since the content depends
        // on the depth.
        parsed_document parsed(deep_document(depth, {"sha1", "rc4", "urlencode", "md5", "sha256", "foo"}));
        ASSERT_EQ(parsed.status(), xml_complete);
        std::unique_ptr<uint8_t[]> dest(new uint8_t[decoded_data_size]);
        uint32_t n = decode_data(parsed.doc(), 0, dest.get());
        EXPECT_EQ(n, 40u);  // the outermost element is a sha1 in text form
    }
    {
        // Every level of frames has its own payload area on the heap. A
        // frame of one byte, then each level two bytes of header more up to
        // a payload of 125 bytes, four from there on.
        parsed_document parsed(deep_document(depth, {"wsframe"}));
        ASSERT_EQ(parsed.status(), xml_complete);
        std::unique_ptr<uint8_t[]> dest(new uint8_t[decoded_data_size]);
        // Starts as the payload of the innermost frame, the single "x", and after the loop holds
        // the payload of the outermost one.
        uint32_t length = 1;
        // Runs depth - 1 times, once for each frame that becomes the payload of the next: 1, 3, 5
        // and so on to 125, then 127, and from there 131, 135. The outermost header is not in the
        // sum.
        for (size_t level = 1; level < depth; ++level) length += length <= 125 ? 2 : 4;
        // The 4 is the outermost frame's header. An ASSERT, because the next check reads four
        // bytes that must have been written.
        ASSERT_EQ(decode_data(parsed.doc(), 0, dest.get()), 4 + length);
        // 0x80 is the fin bit with opcode 0, as no opcode is given, and 0x7e announces a 16-bit
        // length, which follows with its high byte first.
        EXPECT_EQ(std::string(reinterpret_cast<char*>(dest.get()), 4),
                  "\x80\x7e"s + char(length >> 8) + char(length & 0xFF));
    }
}

// ---- any document --------------------------------------------------------

// Documents stitched together from pieces of the language, well-formed or not;
// every entry of each is decoded as a data element and as content into areas
// of exactly the capacity given, which the sanitizer build watches.
TEST(DataRobustness, AnyEntryOfAnyDocumentDecodesWithinItsArea) {
    // Start and end tags stand as separate pieces, so a random order leaves elements open, closed
    // twice or crossed. Several pieces ask for more than an area holds, such as len 9999 and
    // padding 3000, and the long runs of 'a' and 'f' are both text and valid hex digits. Adding or
    // moving a piece changes every document drawn.
    const std::vector<std::string> pieces = {
        "<data type=\"hex\">", "<data type=\"text\">", "<data data=\"ab\" len=\"9999\">", "</data>",
        "<sha1>", "</sha1>", "<sha256 type=\"hex\">", "</sha256>", "<md5>", "</md5>",
        "<rc4 pwd=\"k\" padding=\"3000\">", "<rc4 key=\"zz\">", "<rc4 pwd=\"\" pwd-padding=\"999\">",
        "<rc4 key=\"0102\" type=\"hex\">", "</rc4>", "<urlencode>", "<urlencode type=\"hex\">", "</urlencode>",
        "<base64encode>", "<base64encode type=\"hex\">", "</base64encode>", "<s/>", "<z/>", "<crlf/>", "<cr/>",
        "<lf/>", "<wsframe opcode=\"text\" mask=\"37fa213d\">", "<wsframe length=\"0x7fffffffffffffff\" code=\"1\">",
        "<wsframe part=\"payload\" length-bits=\"16\" type=\"hex\">", "<wsframe length=\"300\" part=\"header\">",
        "</wsframe>", "<wsmask key=\"01020304\">", "<wsmask>", "</wsmask>", "<foo>", "</foo>", "41 42", "0x7", "&amp;", "&#x10000;", "&#233;", "&", "&#;", "<![CDATA[ &lt; ]]>",
        "\n   ", "  \r\n", std::string(700, 'a'), std::string(400, '&') + ";", std::string(1200, 'f'), "<!-- c -->",
        "<", ">", "\"", "/>",
    };
    // A fixed seed draws the same documents on each run, so a failure can be repeated.
    uint32_t seed = 2026;
    // A linear congruential generator whose state wraps at 32 bits. The division takes the upper
    // 16 bits, since the low bits of such a generator repeat after short periods. The result lies
    // below n and never above 65535, and n must not be 0.
    auto next = [&seed](uint32_t n) { return (seed = seed * 1103515245u + 12345u) / 65536u % n; };
    for (int round = 0; round < 1000; ++round) {
        std::string xml = next(2) ? "<data type=\"text\">" : "<data type=\"hex\">";
        uint32_t count = 1 + next(120);
        // From 1 to 120 pieces follow the opening tag. The status of the parse is not looked at,
        // because broken documents are wanted here: whatever entries they leave must decode within
        // bounds.
        for (uint32_t i = 0; i < count; ++i) xml += pieces[next(uint32_t(pieces.size()))];
        parsed_document parsed(xml);
        const xml_io& doc = parsed.doc();
        // Goes one past the last entry on purpose and includes attributes and character data, so
        // indexes that name no element are tried as well.
        for (uint16_t entry = 0; entry <= doc.count(); ++entry) {
            std::unique_ptr<uint8_t[]> dest(new uint8_t[decoded_data_size]);
            ASSERT_LE(decode_data(doc, entry, dest.get()), decoded_data_size);
            // From 0 to 2999 bytes, drawn anew for each entry, so the cut falls at different
            // places even within one document.
            uint32_t capacity = next(3000);
            std::unique_ptr<uint8_t[]> area(new uint8_t[capacity + 1]);
            // The marker sits at the first byte past the capacity, inside the allocation, where
            // the sanitizer would not report a write; the check below does.
            area[capacity] = 0xEE;
            // The form is drawn at random too. Only the bounds are asserted, because no expected
            // bytes exist for a random document.
            ASSERT_LE(decode_content(doc, entry, next(2) != 0, area.get(), capacity), capacity);
            ASSERT_EQ(area[capacity], 0xEE);
        }
    }
}

}  // namespace
