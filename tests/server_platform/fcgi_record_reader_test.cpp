// The FastCGI record reader and the name-value pairs: records whole, split
// at every byte, with padding, several in one read; a stream that is not
// FastCGI; what is missing when a stream ends inside a record; pairs with
// one- and four-byte lengths, and lengths that lie.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server_platform/fcgi_name_values.h"
#include "server_platform/fcgi_record_reader.h"

namespace {

using bytes = std::vector<uint8_t>;

// Lays out header, content and padding in wire order. The content size is narrowed to 16 bits, so
// content must stay within 65535 bytes.
bytes record(uint8_t type, uint16_t id, const std::string& content, uint8_t padding = 0) {
    uint8_t head[8];
    fcgi_record_header(head, type, id, static_cast<uint16_t>(content.size()), padding);
    bytes out(head, head + 8);
    out.insert(out.end(), content.begin(), content.end());
    // Padding is 0xEE rather than zero, so padding taken for content would show up in the compared
    // strings.
    out.insert(out.end(), padding, 0xEE);
    return out;
}

bytes join(std::initializer_list<bytes> parts) {
    bytes out;
    for (const bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// "type/id:content" of every record, "failed" at a failure.
std::vector<std::string> records_of(const bytes& input, size_t piece) {
    fcgi_record_reader reader;
    std::vector<std::string> seen;
    for (size_t at = 0; at < input.size();) {
        size_t end = at + piece < input.size() ? at + piece : input.size();
        // One piece can hold the end of one record and the start of others, so the rest of the
        // piece is offered again until it is used up. This relies on read taking at least one byte
        // or failing.
        while (at < end) {
            size_t used = 0;
            fcgi_record r;
            fcgi_record_reader::status s = reader.read(input.data() + at, end - at, used, r);
            at += used;
            if (s == fcgi_record_reader::status::failed) {
                seen.push_back("failed");
                return seen;
            }
            // The content is copied into a string before the next read, because r.content can
            // point into the bytes just given.
            if (s == fcgi_record_reader::status::record)
                seen.push_back(std::to_string(r.type) + "/" + std::to_string(r.request_id) + ":" +
                               std::string(reinterpret_cast<const char*>(r.content), r.length));
        }
    }
    return seen;
}

TEST(FcgiRecordReader, ReadsRecordsWithPaddingWholeAndSplitAtEveryByte) {
    // The begin body contains NUL bytes, so its length of 8 is passed explicitly; without it the
    // string would end at once.
    bytes input = join({record(fcgi_begin_request, 1, std::string("\0\1\0\0\0\0\0\0", 8)),
                        record(fcgi_params, 1, "\x04\x03PATHabc", 7), record(fcgi_params, 1, ""),
                        record(fcgi_stdin, 1, std::string(300, 's'), 4), record(fcgi_stdin, 1, "")});
    std::vector<std::string> expected = {"1/1:" + std::string("\0\1\0\0\0\0\0\0", 8), "4/1:\x04\x03PATHabc", "4/1:",
                                         "5/1:" + std::string(300, 's'), "5/1:"};
    // The stream is 16 + 24 + 8 + 312 + 8 = 368 bytes, so the last round gives it whole and the
    // first gives single bytes.
    for (size_t piece = 1; piece <= input.size(); ++piece)
        ASSERT_EQ(records_of(input, piece), expected) << "pieces of " << piece;
}

TEST(FcgiRecordReader, AReportedRecordEndsWhereTheNextBegins) {
    bytes input = join({record(fcgi_stdin, 3, "ab", 6), record(fcgi_stdin, 3, "cd")});
    fcgi_record_reader reader;
    size_t used = 0;
    fcgi_record r;
    ASSERT_EQ(reader.read(input.data(), input.size(), used, r), fcgi_record_reader::status::record);
    // 8 bytes of header, 2 of content and 6 of padding: the padding belongs to the record, and the
    // second record is left unread.
    EXPECT_EQ(used, 16u);
    EXPECT_EQ(r.content, input.data() + 8);  // reported from the bytes given
    EXPECT_FALSE(reader.inside_record());
}

TEST(FcgiRecordReader, RefusesAVersionOtherThanOne) {
    bytes input = record(fcgi_stdin, 1, "x");
    // The first header byte is the protocol version.
    input[0] = 2;
    EXPECT_EQ(records_of(input, input.size()), std::vector<std::string>{"failed"});
    bytes http = {'G', 'E', 'T', ' ', '/', ' ', 'H', 'T', 'T', 'P'};
    // Here the letter G stands in the version's place, and pieces of three split the header.
    EXPECT_EQ(records_of(http, 3), std::vector<std::string>{"failed"});
}

TEST(FcgiRecordReader, SaysWhatIsMissingOfARecordCutShort) {
    // The record is 8 + 100 + 4 = 112 bytes. With 3 bytes given, only the 5 missing from the
    // header can be counted, since the lengths are not yet read; from 8 on the count includes
    // content and padding, so 50 given leaves 62. With nothing given no record has begun, and
    // nothing is missing.
    bytes full = record(fcgi_params, 1, std::string(100, 'p'), 4);
    const struct {
        size_t given;
        size_t missing;
    } table[] = {{0, 0}, {3, 5}, {8, 104}, {50, 62}, {108, 4}, {111, 1}};
    for (const auto& c : table) {
        fcgi_record_reader reader;
        size_t used = 0;
        fcgi_record r;
        reader.read(full.data(), c.given, used, r);
        EXPECT_EQ(reader.inside_record(), c.given > 0) << c.given;
        EXPECT_EQ(reader.missing(), c.missing) << c.given;
    }
}

TEST(FcgiRecordReader, ALyingLengthOnlyWaitsForTheBytesItClaims) {
    // A header that claims 65535 bytes and a stream that holds ten: no record, no failure.
    uint8_t head[8];
    // Only the header is built from these lengths; the content it announces never follows.
    fcgi_record_header(head, fcgi_stdin, 1, 65535, 255);
    bytes input(head, head + 8);
    input.insert(input.end(), 10, 'x');
    fcgi_record_reader reader;
    size_t used = 0;
    fcgi_record r;
    EXPECT_EQ(reader.read(input.data(), input.size(), used, r), fcgi_record_reader::status::more);
    EXPECT_EQ(used, input.size());
    EXPECT_EQ(reader.missing(), 65535u + 255u - 10u);
}

// Both lengths come first, then the name, then the value. long_form forces the four-byte length on
// a size that would fit in one byte.
bytes pair_bytes(const std::string& name, const std::string& value, bool long_form = false) {
    bytes out;
    for (const std::string* t : {&name, &value}) {
        if (t->size() < 128 && !long_form) {
            out.push_back(static_cast<uint8_t>(t->size()));
        } else {
            size_t n = t->size();
            // The top bit marks the four-byte form and leaves 31 bits for the length: 300 becomes
            // 80 00 01 2C.
            out.push_back(static_cast<uint8_t>(0x80 | (n >> 24)));
            out.push_back(static_cast<uint8_t>(n >> 16));
            out.push_back(static_cast<uint8_t>(n >> 8));
            out.push_back(static_cast<uint8_t>(n));
        }
    }
    out.insert(out.end(), name.begin(), name.end());
    out.insert(out.end(), value.begin(), value.end());
    return out;
}

TEST(FcgiNameValues, ReadsPairsOfBothLengthFormsOverSeveralRecords) {
    bytes stream = join({pair_bytes("REQUEST_METHOD", "GET"), pair_bytes("LONG", std::string(300, 'v')),
                         pair_bytes("SHORT_IN_LONG_FORM", "x", true), pair_bytes("EMPTY", "")});
    fcgi_name_values params;
    // Ten bytes are the two lengths and "REQUEST_", so the first pair is cut in the middle of its
    // name.
    ASSERT_TRUE(params.add(stream.data(), 10));
    ASSERT_TRUE(params.add(stream.data() + 10, stream.size() - 10));
    ASSERT_TRUE(params.finish());
    EXPECT_EQ(params.count(), 4u);
    EXPECT_EQ(*params.value("REQUEST_METHOD"), "GET");
    EXPECT_EQ(params.value("LONG")->size(), 300u);
    EXPECT_EQ(*params.value("SHORT_IN_LONG_FORM"), "x");
    // An empty value is still a parameter, unlike a missing one, which gives a null pointer.
    EXPECT_EQ(*params.value("EMPTY"), "");
    EXPECT_EQ(params.value("MISSING"), nullptr);
}

TEST(FcgiNameValues, RefusesLengthsThatLie) {
    const bytes table[] = {
        {5, 3, 'a', 'b'},                        // the name reaches past the end
        {1, 200},                                // a one-byte value length of 200 > 127 means four bytes: cut off
        {0x80, 0, 0},                            // a four-byte length cut off
        {0x80, 0, 0, 2, 0x7F, 0xFF, 0xFF, 0xFF, 'n', 'm'},  // a value of 2^31 - 1 bytes
        {3},                                     // a name length and no value length
    };
    for (const bytes& stream : table) {
        fcgi_name_values params;
        // add only collects here; the lengths are judged by finish, once the end of the stream is
        // known.
        ASSERT_TRUE(params.add(stream.data(), stream.size()));
        EXPECT_FALSE(params.finish());
        EXPECT_STRNE(params.why(), "");
    }
}

TEST(FcgiNameValues, RefusesAStreamOverItsLimit) {
    bytes chunk(40000, 'x');
    fcgi_name_values params;
    EXPECT_TRUE(params.add(chunk.data(), chunk.size()));
    // The limit counts the whole stream: 40000 bytes pass, but 80000 do not. The refusal holds, so
    // finish fails as well.
    EXPECT_FALSE(params.add(chunk.data(), chunk.size()));
    EXPECT_FALSE(params.finish());
}

}  // namespace
