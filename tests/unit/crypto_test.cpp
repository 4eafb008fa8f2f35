// The encodings, digests and RC4 against their published vectors (RFC 4648
// section 10, the RFC 1321 test suite, the FIPS 180-4 examples, RFC 6229), the
// block boundaries 55, 56, 63, 64 and 65, input fed in pieces, the state of the
// contexts after Final, and the edge cases of the hexadecimal and URL encoders.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "crypto/encodings.h"
#include "crypto/hex_digit.h"
#include "crypto/md5.h"
#include "crypto/rc4.h"
#include "crypto/sha1.h"
#include "crypto/sha256.h"
#include "crypto/sha_blocks.h"

namespace {

// Checks the encoders, the three digests and RC4 against fixed expected results, and against a
// second implementation where one exists. Tables of cases feed the parameterised tests, and
// results that are bytes pass through to_hex so that they compare as readable text. The digest
// tables share one path: digest_of turns a kind, an input and a piece size into an Init, Update,
// Final sequence, so a new digest needs a branch there and a table. The other tests look inside
// the contexts and the RC4 key, so they depend on field names and layout as well as on results.
std::string to_hex(const uint8_t* bytes, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        // The high half of the byte goes first, so 0x1B becomes "1b". The digits are lower case,
        // and the expected strings in the tables must be too.
        s += digits[bytes[i] >> 4];
        s += digits[bytes[i] & 15];
    }
    return s;
}

std::vector<uint8_t> bytes_of(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// Every digest behind one signature, fed in the pieces given (0: one call).
enum class digest_kind { md5, sha1, sha256 };

// The context lives only inside its branch, so every call starts from a fresh Init and results of
// different piece sizes are independent. The 32 bytes of out fit the longest of the three digests,
// SHA-256; the shorter ones fill only its front, which is why to_hex is given the digest's own
// size.
std::string digest_of(digest_kind kind, const std::vector<uint8_t>& input, size_t piece = 0) {
    uint8_t out[32];
    // With piece 0 the step is the whole input, so the loops below run once. For an empty input
    // that makes the step 0 too, which does no harm because the loops then do not run at all.
    size_t step = piece == 0 ? input.size() : piece;
    // An empty input is passed on purpose as a null pointer, so the Update calls with length 0
    // below also check that null is accepted when there is nothing to read.
    const uint8_t* data = input.empty() ? nullptr : input.data();
    switch (kind) {
    case digest_kind::md5: {
        Md5Context c;
        Md5Init(&c);
        // The last piece is cut to what is left: 10 bytes in pieces of 3 go in as 3, 3, 3 and 1.
        for (size_t at = 0; at < input.size(); at += step)
            Md5Update(&c, data + at, uint32_t(std::min(step, input.size() - at)));
        if (input.empty()) Md5Update(&c, data, 0);
        Md5Final(out, &c);
        return to_hex(out, md5_digest_size);
    }
    case digest_kind::sha1: {
        Sha1Context c;
        Sha1Init(&c);
        for (size_t at = 0; at < input.size(); at += step)
            Sha1Update(&c, data + at, uint32_t(std::min(step, input.size() - at)));
        if (input.empty()) Sha1Update(&c, data, 0);
        Sha1Final(out, &c);
        return to_hex(out, sha1_digest_size);
    }
    case digest_kind::sha256: {
        Sha256Context c;
        Sha256Init(&c);
        for (size_t at = 0; at < input.size(); at += step)
            Sha256Update(&c, data + at, uint32_t(std::min(step, input.size() - at)));
        if (input.empty()) Sha256Update(&c, data, 0);
        Sha256Final(out, &c);
        return to_hex(out, sha256_digest_size);
    }
    }
    // Not reached for the three kinds above, each of which returns from its branch; it gives the
    // function a value on every path.
    return {};
}

// ---- base64 ---------------------------------------------------------------

struct base64_case {
    const char* input;
    // The length is signed and separate from the string, so the table can hold an input with a
    // zero byte in it and a negative length.
    int32_t length;
    const char* expected;
};

class Base64 : public testing::TestWithParam<base64_case> {};

TEST_P(Base64, EncodesWithPaddingAndTerminator) {
    const base64_case& c = GetParam();
    char out[64];
    // Filling the area with 'x' makes a missing terminator show: the comparison as a string would
    // run on into the fill and fail.
    std::memset(out, 'x', sizeof out);
    uint32_t n = base64_encode(reinterpret_cast<const uint8_t*>(c.input), c.length, out);
    EXPECT_EQ(n, std::strlen(c.expected));
    EXPECT_STREQ(out, c.expected);
}

// The lengths 1 to 6 go through all three remainders modulo 3, and so through two, one and no
// padding characters. The bytes ff fe fd split into the 6-bit values 63, 63, 59 and 61, giving
// "//79", which reaches the last character of the alphabet with bytes above 127. A negative length
// encodes nothing and still leaves an empty, terminated string.
INSTANTIATE_TEST_SUITE_P(Rfc4648AndEdges, Base64,
                         testing::Values(base64_case{"", 0, ""}, base64_case{"f", 1, "Zg=="},
                                         base64_case{"fo", 2, "Zm8="}, base64_case{"foo", 3, "Zm9v"},
                                         base64_case{"foob", 4, "Zm9vYg=="}, base64_case{"fooba", 5, "Zm9vYmE="},
                                         base64_case{"foobar", 6, "Zm9vYmFy"}, base64_case{"abc", 3, "YWJj"},
                                         base64_case{"ab", 2, "YWI="}, base64_case{"\0", 1, "AA=="},
                                         base64_case{"\xff\xfe\xfd", 3, "//79"}, base64_case{"abc", -5, ""}));

// ---- hex_digit_value ------------------------------------------------------

TEST(HexDigit, EveryByteHasItsValueOrNone) {
    // The counter is an int because an 8-bit one could never reach 256 and end the loop. The cast
    // to char makes the upper 128 values negative where char is signed, so the lookup is checked
    // for those as well.
    for (int c = 0; c < 256; ++c) {
        unsigned expected = c >= '0' && c <= '9'   ? unsigned(c - '0')
                            : c >= 'a' && c <= 'f' ? unsigned(c - 'a' + 10)
                            : c >= 'A' && c <= 'F' ? unsigned(c - 'A' + 10)
                                                   : unsigned(not_hex_digit);
        EXPECT_EQ(hex_digit_value(static_cast<char>(c)), expected) << "byte " << c;
    }
}

// ---- hex_decode -----------------------------------------------------------

struct hex_case {
    const char* source;
    uint32_t capacity;
    const char* expected;  // the bytes, as lower-case hex
    // Counts the characters consumed, which can be more than twice the bytes written: a digit
    // without a partner is passed over though it yields no byte.
    size_t stop;           // offset where reading stopped
};

class HexDecode : public testing::TestWithParam<hex_case> {};

TEST_P(HexDecode, StopsWhereTheRuleSays) {
    const hex_case& c = GetParam();
    uint8_t out[16];
    // The fill shows which bytes were written. With the last argument of hex_decode false, the
    // area behind the result must keep it.
    std::memset(out, 0xEE, sizeof out);
    const char* stop = nullptr;
    uint32_t n = hex_decode(c.source, &stop, out, c.capacity, false);
    EXPECT_EQ(to_hex(out, n), c.expected);
    EXPECT_EQ(size_t(stop - c.source), c.stop);
    // Looks at the one byte just behind the result; for capacity 0 that is out[0], so nothing at
    // all may be written there.
    EXPECT_EQ(out[n], 0xEE) << "wrote past its result";
}

// Reading ends at the first character that is no digit, at the end of the string, or when the
// capacity is full. "abc" gives the byte ab, then consumes the lone c and stops at 3; "a b"
// consumes the a and stops at the space, at 1. "010203" with capacity 2 stops at 4, before the
// digits of a third byte.
INSTANTIATE_TEST_SUITE_P(Edges, HexDecode,
                         testing::Values(hex_case{"0a1B", 8, "0a1b", 4}, hex_case{"abc", 8, "ab", 3},
                                         hex_case{"a b", 8, "", 1}, hex_case{"zz", 8, "", 0},
                                         hex_case{"010203", 2, "0102", 4}, hex_case{"010203", 0, "", 0},
                                         hex_case{"", 8, "", 0}, hex_case{"FfA0x1", 8, "ffa0", 4},
                                         hex_case{"7g", 8, "", 1}));

// One byte is decoded and bytes 1 to 3 are cleared, up to the capacity of 4; the two behind it
// keep their fill. The result counts decoded bytes only, not the zeros, and a null stop pointer is
// allowed.
TEST(HexDecode, ZeroFillClearsUpToTheCapacity) {
    uint8_t out[6];
    std::memset(out, 0xEE, sizeof out);
    EXPECT_EQ(hex_decode("01", nullptr, out, 4, true), 1u);
    EXPECT_EQ(to_hex(out, 6), "01000000eeee");
}

// ---- url_encode -----------------------------------------------------------

TEST(UrlEncode, SerialisesLikeAForm) {
    // These are the rules of form encoding, not of general URI escaping: a space becomes a plus
    // sign, '~' is escaped, and '*' stays as it is. Escapes use upper-case digits, and a two-byte
    // UTF-8 character is escaped byte by byte, giving six characters. The returned length leaves
    // out the terminator.
    char out[url_encode_area];
    EXPECT_EQ(url_encode("a b&c", out), 7u);
    EXPECT_STREQ(out, "a+b%26c");
    EXPECT_EQ(url_encode("~", out), 3u);
    EXPECT_STREQ(out, "%7E");
    EXPECT_EQ(url_encode("\xC3\xA9", out), 6u);
    EXPECT_STREQ(out, "%C3%A9");
    EXPECT_EQ(url_encode("AZaz09*-._", out), 10u);
    EXPECT_STREQ(out, "AZaz09*-._");
    EXPECT_EQ(url_encode("\x01\x7f/", out), 9u);
    EXPECT_STREQ(out, "%01%7F%2F");
}

// A null source counts as an empty text, and the old content of the destination must be replaced
// by an empty string. With a null destination nothing can be written and the length is 0.
TEST(UrlEncode, AbsentSourceOrDestination) {
    char out[url_encode_area] = "junk";
    EXPECT_EQ(url_encode(nullptr, out), 0u);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(url_encode("abc", nullptr), 0u);
}

TEST(UrlEncode, StopsAtTheOutputLimit) {
    // The 16 bytes beyond the area, filled with 'x', let the test see a write past the limit
    // without leaving the vector.
    std::vector<char> out(url_encode_area + 16, 'x');
    std::string amps(1000, '&');
    // Each '&' takes three characters. 999 of them make 2997; one more would make 3000 and leave
    // no room for the terminator within 3000 bytes.
    EXPECT_EQ(url_encode(amps.c_str(), out.data()), 2997u);
    std::string escapes;
    for (int i = 0; i < 999; ++i) escapes += "%26";
    EXPECT_EQ(std::string(out.data()), escapes);
    EXPECT_EQ(out[2997], '\0');

    std::string letters(3000, 'a');
    // Plain characters can use the area up to its last byte: 2999 letters and the terminator.
    EXPECT_EQ(url_encode(letters.c_str(), out.data()), 2999u);
    EXPECT_EQ(out[2999], '\0');
    EXPECT_EQ(out[3000], 'x') << "wrote past its 3000 bytes";

    // An escape that does not fit whole ends the text, even after plain bytes.
    std::string mixed(2997, 'a');
    // After 2997 letters the escape for '&' would need 3000 characters plus the terminator. The
    // 'b' behind it would fit, but it is not written either, so the output is always the encoding
    // of an unbroken front part of the source.
    mixed += "&b";
    EXPECT_EQ(url_encode(mixed.c_str(), out.data()), 2997u);
}

// ---- digests --------------------------------------------------------------

struct digest_case {
    digest_kind kind;
    std::string input;
    const char* expected;
};

class Digest : public testing::TestWithParam<digest_case> {};

TEST_P(Digest, MatchesTheStandardInOneCallAndInPieces) {
    const digest_case& c = GetParam();
    std::vector<uint8_t> input = bytes_of(c.input);
    EXPECT_EQ(digest_of(c.kind, input), c.expected);
    // Sizes 63 and 65 sit on either side of the 64-byte block, so the place where a piece meets a
    // block edge moves by one byte with each call. The small sizes fill the pending block bit by
    // bit.
    for (size_t piece : {1, 3, 7, 13, 63, 65})
        EXPECT_EQ(digest_of(c.kind, input, piece), c.expected) << "pieces of " << piece;
}

// 56 characters are 448 bits. The padding needs one marker byte and eight length bytes, which no
// longer fit into the 64-byte block, so Final must process a second one.
const std::string alphabet_448 = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";

INSTANTIATE_TEST_SUITE_P(
    Rfc1321, Digest,
    testing::Values(
        digest_case{digest_kind::md5, "", "d41d8cd98f00b204e9800998ecf8427e"},
        digest_case{digest_kind::md5, "a", "0cc175b9c0f1b6a831c399e269772661"},
        digest_case{digest_kind::md5, "abc", "900150983cd24fb0d6963f7d28e17f72"},
        digest_case{digest_kind::md5, "message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        digest_case{digest_kind::md5, "abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        digest_case{digest_kind::md5, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
                    "d174ab98d277d9f5a5611c2c9f419d9f"},
        digest_case{digest_kind::md5,
                    "12345678901234567890123456789012345678901234567890123456789012345678901234567890",
                    "57edf4a22be3c955ac49da2e2107b67a"}));

INSTANTIATE_TEST_SUITE_P(
    Fips180, Digest,
    testing::Values(
        digest_case{digest_kind::sha1, "", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        digest_case{digest_kind::sha1, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        digest_case{digest_kind::sha1, alphabet_448, "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        digest_case{digest_kind::sha256, "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        digest_case{digest_kind::sha256, "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        digest_case{digest_kind::sha256, alphabet_448,
                    "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"}));

// Inputs of 55, 56, 63, 64 and 65 bytes: byte i is (7i + 1) mod 256.
std::string boundary_input(size_t n) {
    // The first bytes are 1, 8 and 15. Since 7 is odd, the values repeat only after 256 bytes, so
    // a block that is swapped, skipped or read twice changes the digest.
    std::string s;
    for (size_t i = 0; i < n; ++i) s += char((i * 7 + 1) & 0xFF);
    return s;
}

// 55 bytes are the longest input whose padding stays in the same block: 55 + 1 + 8 = 64. From 56
// on, the length moves to another block; 64 leaves nothing pending before the padding, and 65
// leaves one byte.
INSTANTIATE_TEST_SUITE_P(
    BlockBoundaries, Digest,
    testing::Values(
        digest_case{digest_kind::md5, boundary_input(55), "8c3eb046bcdb1f0ffe75fdbaf890cf13"},
        digest_case{digest_kind::md5, boundary_input(56), "d5e0fa3122448ddd3d843a9c5ed9e839"},
        digest_case{digest_kind::md5, boundary_input(63), "1dd0d6ddeb881b118518c2881555f34b"},
        digest_case{digest_kind::md5, boundary_input(64), "7b412e00d38c31b0845a4f502d39d5e3"},
        digest_case{digest_kind::md5, boundary_input(65), "ba03b626aceb7b09c86c2d544afe1dce"},
        digest_case{digest_kind::sha1, boundary_input(55), "04bb34aef4880b625e6b1564a014abd25fc02bfe"},
        digest_case{digest_kind::sha1, boundary_input(56), "83b9fcb6d3e3b20f376ab989a1b6353bcc6c0f44"},
        digest_case{digest_kind::sha1, boundary_input(63), "ab15090e8dbe512f3733350f9623ab11f9b5165b"},
        digest_case{digest_kind::sha1, boundary_input(64), "54305ee7e4c7bc5a96afc6d1994fc52d9bcb665f"},
        digest_case{digest_kind::sha1, boundary_input(65), "5985422a25357371ebd2a7f6ecd7eebed43db42c"},
        digest_case{digest_kind::sha256, boundary_input(55),
                    "16fa57a0a3423a715d594516339f36189d6b5f93754a9714fef202616a9fabfe"},
        digest_case{digest_kind::sha256, boundary_input(56),
                    "c37b44e5f1b18554b36966f4f8e08bfbf3164c4b6c10374d12d89850892073c5"},
        digest_case{digest_kind::sha256, boundary_input(63),
                    "bbba992d2c85af960fb2987a1fd05e0aa82a3db3c740dd8982a9e273b75e36a3"},
        digest_case{digest_kind::sha256, boundary_input(64),
                    "66bd4633ed6f71c4ecfa4763bf7ba1c8ec7612de9aa6c0578a7b675207c71e0b"},
        digest_case{digest_kind::sha256, boundary_input(65),
                    "9f7dc47107b750a1f3d35db5d9547f24ef40da5b731b9540d4f43710a154f6c9"}));

TEST(Digest, OneMillionLetterA) {
    // A million bytes are exactly 15625 blocks, so the padding forms a block of its own.
    std::vector<uint8_t> million(1000000, 'a');
    EXPECT_EQ(digest_of(digest_kind::sha1, million), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
    EXPECT_EQ(digest_of(digest_kind::sha256, million),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
    // 4097 is 64 blocks and one byte, so every full piece mixes bytes left pending with a long run
    // of whole blocks, and the offset grows by one each time.
    EXPECT_EQ(digest_of(digest_kind::sha1, million, 4097), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
    EXPECT_EQ(digest_of(digest_kind::sha256, million, 4097),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

// Md5Final wipes the whole context once the digest is out, so a context needs Md5Init before it is
// used again. The check goes over the raw bytes, which covers every field. The SHA contexts behave
// differently, as the next two tests show.
TEST(Digest, Md5ContextIsAllZeroAfterFinal) {
    Md5Context c;
    Md5Init(&c);
    Md5Update(&c, "abc", 3);
    uint8_t out[16];
    Md5Final(out, &c);
    const uint8_t* raw = reinterpret_cast<const uint8_t*>(&c);
    for (size_t i = 0; i < sizeof c; ++i) ASSERT_EQ(raw[i], 0) << "byte " << i;
}

TEST(Digest, Sha1FinalKeepsTheFinalState) {
    Sha1Context c;
    Sha1Init(&c);
    Sha1Update(&c, "abc", 3);
    uint8_t out[20];
    Sha1Final(out, &c);
    EXPECT_EQ(c.pending, 0u);
    // The digest of "abc" as five words: SHA-1 writes each word with its high byte first, so they
    // read like the hexadecimal text in the table above.
    const uint32_t final_state[5] = {0xa9993e36, 0x4706816a, 0xba3e2571, 0x7850c26c, 0x9cd0d89d};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(c.state[i], final_state[i]) << "word " << i;
    // The count is in bits, low half first: 3 bytes are 24. The padding that Final adds must not
    // be counted in it.
    EXPECT_EQ(c.count[0], 24u);
    EXPECT_EQ(c.count[1], 0u);
}

TEST(Digest, Sha256FinalKeepsTheFinalState) {
    Sha256Context c;
    Sha256Init(&c);
    EXPECT_EQ(c.digest_length, 32u);
    Sha256Update(&c, "abc", 3);
    uint8_t out[32];
    Sha256Final(out, &c);
    EXPECT_EQ(c.pending, 0u);
    EXPECT_EQ(c.state[0], 0xba7816bfu);
    EXPECT_EQ(c.state[7], 0xf20015adu);
}

TEST(Digest, BitCountCarriesIntoTheHighHalf) {
    // 2^29 bytes are 2^32 bits: the low half wraps to zero, the high half is 1.
    Sha1Context c;
    Sha1Init(&c);
    // Setting the field directly avoids hashing 512 MiB. The count then no longer agrees with the
    // bytes pending, so this context is good for checking the carry only and is never finished
    // into a digest.
    c.count[0] = 0xFFFFFFF8u;  // one byte short of the wrap
    Sha1Update(&c, "a", 1);
    EXPECT_EQ(c.count[0], 0u);
    EXPECT_EQ(c.count[1], 1u);
}

TEST(Digest, AcceleratedBlocksEqualPortableBlocks) {
    // The check must come before the accelerated calls, because a processor without these
    // instructions would stop the program on them.
    if (!sha_extensions_available()) GTEST_SKIP() << "this processor has no SHA extensions";
    std::vector<uint8_t> data(64 * 37);
    uint32_t seed = 12345;
    // A fixed generator gives the same data on every run. The byte comes from bits 16 to 23
    // because the low bits of such a generator repeat after very short periods.
    for (uint8_t& b : data) b = uint8_t((seed = seed * 1103515245u + 12345u) >> 16);
    // Both versions update the state in place, so each gets its own copy of the same start values.
    // Any start will do, as only agreement between the two is tested.
    uint32_t a1[5] = {1, 2, 3, 4, 5}, p1[5] = {1, 2, 3, 4, 5};
    sha1_blocks_accelerated(a1, data.data(), 37);
    sha1_blocks_portable(p1, data.data(), 37);
    EXPECT_EQ(std::memcmp(a1, p1, sizeof a1), 0);
    uint32_t a2[8] = {8, 7, 6, 5, 4, 3, 2, 1}, p2[8] = {8, 7, 6, 5, 4, 3, 2, 1};
    sha256_blocks_accelerated(a2, data.data(), 37);
    sha256_blocks_portable(p2, data.data(), 37);
    EXPECT_EQ(std::memcmp(a2, p2, sizeof a2), 0);
}

// ---- RC4 ------------------------------------------------------------------

struct rc4_case {
    std::vector<uint8_t> key;
    uint32_t offset;
    const char* stream;  // 16 bytes of key stream at the offset
};

class Rc4 : public testing::TestWithParam<rc4_case> {};

TEST_P(Rc4, KeyStreamMatchesRfc6229) {
    const rc4_case& c = GetParam();
    // RC4 combines its stream with the input by exclusive or, so encrypting zeros yields the
    // stream itself. The cipher cannot jump ahead, so everything before the offset is produced
    // too.
    std::vector<uint8_t> buffer(c.offset + 16, 0);
    Rc4Key key;
    Rc4SetKey(&key, uint16_t(c.key.size()), c.key.data());
    Rc4Crypt(&key, uint32_t(buffer.size()), buffer.data(), buffer.data());
    EXPECT_EQ(to_hex(buffer.data() + c.offset, 16), c.stream);
}

std::vector<uint8_t> counting_key(uint8_t n) {
    std::vector<uint8_t> k;
    // Gives 01 02 03 and so on up to n. Keep n below 255: a uint8_t counter never exceeds 255, so
    // the condition would stay true.
    for (uint8_t i = 1; i <= n; ++i) k.push_back(i);
    return k;
}

// The table index runs round every 256 bytes. Offsets 240 and 4080 cover the last 16 bytes of such
// a round, 1536 and 4096 the first 16 of a new one.
INSTANTIATE_TEST_SUITE_P(Rfc6229, Rc4,
                         testing::Values(rc4_case{counting_key(5), 0, "b2396305f03dc027ccc3524a0a1118a8"},
                                         rc4_case{counting_key(5), 16, "6982944f18fc82d589c403a47a0d0919"},
                                         rc4_case{counting_key(5), 240, "28cb1132c96ce286421dcaadb8b69eae"},
                                         rc4_case{counting_key(5), 4096, "ff25b58995996707e51fbdf08b34d875"},
                                         rc4_case{counting_key(16), 0, "9ac7cc9a609d1ef7b2932899cde41b97"},
                                         rc4_case{counting_key(16), 1536, "ffa0b514647ec04f6306b892ae661181"},
                                         rc4_case{counting_key(32), 0, "eaa6bd25880bf93d3f5d1e4ca2611d91"},
                                         rc4_case{counting_key(32), 4080, "a13a7c79c7e119b5ab0296ab28c300b9"}));

TEST(Rc4, TwiceWithFreshKeysRestoresTheInput) {
    std::vector<uint8_t> key = counting_key(7);
    std::string text = "attack at dawn, and then some more text";
    std::vector<uint8_t> data = bytes_of(text);
    Rc4Key k;
    Rc4SetKey(&k, uint16_t(key.size()), key.data());
    Rc4Crypt(&k, uint32_t(data.size()), data.data(), data.data());
    EXPECT_NE(std::string(data.begin(), data.end()), text);
    // Rc4Crypt advances the key state, so it has to be set up again. Without this the second call
    // would use the stream from byte 38 on and not restore the text.
    Rc4SetKey(&k, uint16_t(key.size()), key.data());
    Rc4Crypt(&k, uint32_t(data.size()), data.data(), data.data());
    EXPECT_EQ(std::string(data.begin(), data.end()), text);
}

TEST(Rc4, SuccessiveCallsContinueOneStream) {
    std::vector<uint8_t> key = counting_key(16);
    std::vector<uint8_t> input = bytes_of(boundary_input(300));
    std::vector<uint8_t> whole(input.size()), pieces(input.size());
    Rc4Key k;
    Rc4SetKey(&k, uint16_t(key.size()), key.data());
    Rc4Crypt(&k, uint32_t(input.size()), input.data(), whole.data());
    Rc4SetKey(&k, uint16_t(key.size()), key.data());
    // 77 is no multiple of 4 or 8, so the first call ends inside a machine word. The empty call
    // after it must leave the state as it is, and the last call must go on at byte 77 of the
    // stream.
    Rc4Crypt(&k, 77, input.data(), pieces.data());
    Rc4Crypt(&k, 0, input.data() + 77, pieces.data() + 77);
    Rc4Crypt(&k, uint32_t(input.size() - 77), input.data() + 77, pieces.data() + 77);
    EXPECT_EQ(whole, pieces);
}

// The published algorithm a byte at a time, as it is usually written: the
// general form beside which the word-wise Rc4Crypt must give the same bytes.
struct textbook_rc4 {
    uint8_t s[256];
    uint8_t i = 0, j = 0;
    // The key must not be empty, as its length is a divisor here. With the key 01 02, step 0 gives
    // t = 1 and swaps entries 0 and 1; step 1 then gives t = 1 + 0 + 2 = 3 and swaps entries 1 and
    // 3. Sums wrap at 256, which keeps t a valid index.
    explicit textbook_rc4(const std::vector<uint8_t>& key) {
        for (int k = 0; k < 256; ++k) s[k] = uint8_t(k);
        uint8_t t = 0;
        for (int k = 0; k < 256; ++k) {
            t = uint8_t(t + s[k] + key[k % key.size()]);
            std::swap(s[k], s[t]);
        }
    }
    // The indices and the table stay between calls, so pieces fed one after another form one
    // stream. Each input byte is read before its output byte is written, so in and out may be the
    // same buffer.
    void crypt(const uint8_t* in, uint8_t* out, size_t n) {
        for (size_t k = 0; k < n; ++k) {
            i = uint8_t(i + 1);
            j = uint8_t(j + s[i]);
            std::swap(s[i], s[j]);
            out[k] = uint8_t(in[k] ^ s[uint8_t(s[i] + s[j])]);
        }
    }
};

TEST(Rc4, WordWiseAgreesWithByteWiseOnRandomKeysAndLengths) {
    // The fixed seed makes a failing round repeatable.
    std::mt19937 random(6229);
    for (int round = 0; round < 300; ++round) {
        std::vector<uint8_t> key(1 + random() % 40);
        for (uint8_t& b : key) b = uint8_t(random());
        // Short keys make the two indices meet often: the entry read ahead is stale then.
        if (round % 5 == 0) key.assign(1 + random() % 2, uint8_t(random()));
        std::vector<uint8_t> input(random() % 700 + 16);
        for (uint8_t& b : input) b = uint8_t(random());
        textbook_rc4 reference(key);
        Rc4Key ours;
        Rc4SetKey(&ours, uint16_t(key.size()), key.data());
        // The 8 spare bytes leave room for a shift of up to 7 in front of a piece as long as the
        // whole input.
        std::vector<uint8_t> expected(input.size()), got(input.size() + 8);
        // Pieces of any length at any alignment, in place every other time.
        size_t at = 0;
        while (at < input.size()) {
            // A piece has up to 39 bytes, or up to 299 in every third round, and may be empty; an
            // empty one leaves the position unchanged and the loop draws again.
            size_t n = std::min<size_t>(input.size() - at, random() % (round % 3 ? 40 : 300));
            reference.crypt(input.data() + at, expected.data() + at, n);
            size_t shift = random() % 8;
            if (round % 2) {
                // Every piece is written near the start of got, over the one before it, so it has
                // to be compared before the next is drawn.
                std::memcpy(got.data() + shift, input.data() + at, n);
                Rc4Crypt(&ours, uint32_t(n), got.data() + shift, got.data() + shift);
            } else {
                Rc4Crypt(&ours, uint32_t(n), input.data() + at, got.data() + shift);
            }
            ASSERT_EQ(std::memcmp(got.data() + shift, expected.data() + at, n), 0)
                << "round " << round << ", bytes " << at << " to " << at + n;
            at += n;
        }
        // Equal output could still hide a state that has drifted apart, so both indices and all
        // 256 entries are compared as well.
        EXPECT_EQ(ours.x, reference.i);
        EXPECT_EQ(ours.y, reference.j);
        for (int k = 0; k < 256; ++k) ASSERT_EQ(ours.data[k], reference.s[k]);
    }
}

// A key of length 0 may come with a null pointer and must not be read. The two keys are compared
// whole, so both indices and the table have to match.
TEST(Rc4, EmptyKeySchedulesLikeOneZeroByte) {
    const uint8_t zero = 0;
    Rc4Key a, b;
    Rc4SetKey(&a, 0, nullptr);
    Rc4SetKey(&b, 1, &zero);
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
}

}  // namespace
