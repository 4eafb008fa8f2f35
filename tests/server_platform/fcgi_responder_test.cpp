// The real FastCGI responder on a Unix socket and on TCP, with a raw web
// server of the test's own: a request's records in, the response's stdout
// and end-request records out, the connection closed or kept as asked,
// several requests on one connection, the management records, refused
// roles, and records whose lengths lie.
#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <vector>

#include "interfaces/fcgi_socket.h"
#include "server_platform/fcgi_record_reader.h"
#include "server_platform/posix_fcgi.h"
#include "tests/server_platform/raw_peer.h"

using namespace raw_peer;

namespace {

// Answers as the message store does, unless told to leave the request open.
class page_user : public UFcgi {
public:
    // Writes the page in three calls, which the tests expect back as a single stdout record. The
    // request is then finished at once, or kept in open_request for the test to finish later.
    void FcgiRequest(IFcgiSocket* request) override {
        ++requests;
        request->PutS("Content-Type: text/html\r\n");
        request->PutS("\r\n\r\n");
        request->PutS("<html><body>Test</body></html>");
        if (finish_at_once) request->Finish();
        else open_request = request;
    }
    int requests = 0;
    bool finish_at_once = true;
    IFcgiSocket* open_request = nullptr;
};

// The content size goes into a 16-bit field, so content must not exceed 65535 bytes.
bytes record(uint8_t type, uint16_t id, const bytes& content, uint8_t padding = 0) {
    uint8_t head[8];
    fcgi_record_header(head, type, id, static_cast<uint16_t>(content.size()), padding);
    bytes out(head, head + 8);
    out.insert(out.end(), content.begin(), content.end());
    out.insert(out.end(), padding, 0);
    return out;
}

bytes text(const std::string& s) { return bytes(s.begin(), s.end()); }

// Writes one-byte lengths only, so name and value must each be shorter than 128 bytes; a larger
// size would set the top bit and read as a four-byte length.
bytes pair(const std::string& name, const std::string& value) {
    bytes out{static_cast<uint8_t>(name.size()), static_cast<uint8_t>(value.size())};
    out.insert(out.end(), name.begin(), name.end());
    out.insert(out.end(), value.begin(), value.end());
    return out;
}

bytes begin(uint16_t id, bool keep, uint16_t role = 1) {
    // The body is eight bytes: the role with its high byte first, a flags byte whose lowest bit
    // asks to keep the connection, and five reserved zeros. Role 1 is the responder.
    return record(fcgi_begin_request, id,
                  bytes{static_cast<uint8_t>(role >> 8), static_cast<uint8_t>(role), static_cast<uint8_t>(keep ? 1 : 0), 0,
                        0, 0, 0, 0});
}

// A whole GET request as nginx sends it.
bytes request(uint16_t id, bool keep) {
    // The empty params record ends the parameters and the empty stdin record ends the input; a
    // stream in FastCGI is closed by a record without content. The padding of 3 makes the
    // responder skip bytes between records.
    return join({begin(id, keep), record(fcgi_params, id, join({pair("REQUEST_METHOD", "GET"), pair("REQUEST_URI", "/app")}), 3),
                 record(fcgi_params, id, {}), record(fcgi_stdin, id, {})});
}

// The records of a response stream: "stdout/1:...", "end/1:0/0" (application and protocol status).
std::vector<std::string> records_in(const bytes& stream) {
    std::vector<std::string> seen;
    // A fresh reader starts from the first byte on each call, so the tests can call this again and
    // again on a stream that is still growing.
    fcgi_record_reader reader;
    size_t at = 0;
    while (at < stream.size()) {
        size_t used = 0;
        fcgi_record r;
        // A record that has only partly arrived ends the loop and is left out of the list.
        if (reader.read(stream.data() + at, stream.size() - at, used, r) != fcgi_record_reader::status::record) break;
        at += used;
        std::string content(reinterpret_cast<const char*>(r.content), r.length);
        std::string id = std::to_string(r.request_id);
        if (r.type == fcgi_stdout) seen.push_back("stdout/" + id + ":" + content);
        else if (r.type == fcgi_end_request)
            seen.push_back("end/" + id + ":" + std::to_string(r.content[3]) + "/" + std::to_string(r.content[4]));
        else if (r.type == fcgi_get_values_result) seen.push_back("values:" + content);
        else if (r.type == fcgi_unknown_type) seen.push_back("unknown:" + std::to_string(r.content[0]));
        else seen.push_back("type " + std::to_string(r.type));
    }
    return seen;
}

// Must equal the three strings of page_user::FcgiRequest joined together, including the extra
// blank line after the headers.
const std::string page = "Content-Type: text/html\r\n\r\n\r\n<html><body>Test</body></html>";

struct responder_fixture {
    // Opens a responder on the address given. A failed open is recorded with EXPECT, since the
    // ASSERT macros return from the function and cannot be used in a constructor.
    explicit responder_fixture(const std::string& where, fcgi_options options = {}) {
        options.address = where;
        responder.reset(new PosixFcgi(loop, &user, options));
        std::string why;
        EXPECT_TRUE(responder->open(why)) << why;
        // Read back after open, because a TCP address given with port 0 gets its real port only
        // when the socket is bound.
        address = responder->address();
    }
    // The order of the members matters: they are destroyed in reverse, so the responder goes
    // before the user and the loop it was given.
    notes caught;
    PosixIoMux loop;
    page_user user;
    std::unique_ptr<PosixFcgi> responder;
    std::string address;
};

std::string socket_path(const char* name) {
    // The process id keeps test programs running at the same time from sharing a socket file.
    return "/tmp/moduletest-fcgi-" + std::to_string(getpid()) + "-" + name + ".sock";
}

class FcgiResponder : public ::testing::TestWithParam<bool> {
protected:
    std::string where() { return GetParam() ? "unix:" + socket_path("param") : "127.0.0.1:0"; }
};

TEST_P(FcgiResponder, AnswersARequestAndClosesTheConnectionAsTheWebServerAsked) {
    responder_fixture f(where());
    client c(f.address);
    ASSERT_TRUE(c.connected()) << f.address;
    c.send(f.loop, request(1, false));
    ASSERT_TRUE(c.until_ended(f.loop));
    // The empty stdout record closes the output stream before the end record; both statuses are 0.
    EXPECT_EQ(records_in(c.received), (std::vector<std::string>{"stdout/1:" + page, "stdout/1:", "end/1:0/0"}));
    EXPECT_EQ(f.user.requests, 1);
    EXPECT_NE(f.caught.with("request 1: GET /app, 2 parameters, 0 bytes of input"), "");
}

TEST_P(FcgiResponder, KeepsTheConnectionForSeveralRequestsWhenAsked) {
    responder_fixture f(where());
    client c(f.address);
    c.send(f.loop, join({request(1, true), request(2, true)}));
    // Each answer is three records, so two requests give six.
    ASSERT_TRUE(serve_until(f.loop, [&] { c.take(); return records_in(c.received).size() >= 6; }));
    // Serving a little longer gives an unwanted close the time to show before ended is checked.
    serve_for(f.loop, 20);
    c.take();
    EXPECT_FALSE(c.ended);
    EXPECT_EQ(records_in(c.received), (std::vector<std::string>{"stdout/1:" + page, "stdout/1:", "end/1:0/0",
                                                               "stdout/2:" + page, "stdout/2:", "end/2:0/0"}));
    c.close_now();
    // The responder must notice that the client has gone and drop the connection from its count.
    EXPECT_TRUE(serve_until(f.loop, [&] { return f.responder->connections() == 0; }));
}

INSTANTIATE_TEST_SUITE_P(UnixAndTcp, FcgiResponder, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& p) { return std::string(p.param ? "unix" : "tcp"); });

TEST(FcgiResponderRecords, TakesARequestInOneByteWritesAndInterleavedWithAnother) {
    responder_fixture f("127.0.0.1:0");
    client c(f.address);
    bytes one = request(7, true);
    bytes two = request(9, true);
    // Request 9's begin record first, then 7 a byte at a time, then the rest of 9.
    bytes first_of_two(two.begin(), two.begin() + 16);
    // These 16 bytes are the 8-byte header and 8-byte body of the begin record, so request 9 is
    // open before request 7 starts.
    c.send(f.loop, first_of_two);
    for (uint8_t b : one) {
        c.send(f.loop, bytes{b});
        // The loop gets a turn after each byte, so that the bytes do not simply pile up in the
        // socket and arrive together.
        f.loop.serve_one(0);
    }
    c.send(f.loop, bytes(two.begin() + 16, two.end()));
    ASSERT_TRUE(serve_until(f.loop, [&] { c.take(); return records_in(c.received).size() >= 6; }));
    // Request 7 is complete first and is answered first, although 9 was opened before it: records
    // 0 to 2 belong to 7, records 3 to 5 to 9.
    EXPECT_EQ(records_in(c.received)[2], "end/7:0/0");
    EXPECT_EQ(records_in(c.received)[5], "end/9:0/0");
}

TEST(FcgiResponderRecords, AnswersTheManagementRecords) {
    fcgi_options o;
    // A distinct value that must come back in the answer for FCGI_MAX_CONNS.
    o.max_connections = 10;
    responder_fixture f("127.0.0.1:0", o);
    client c(f.address);
    // Request id 0 marks management records, which belong to no request. Type 42 is one the
    // responder does not know, and its answer names that type.
    c.send(f.loop, join({record(fcgi_get_values, 0, join({pair("FCGI_MPXS_CONNS", ""), pair("FCGI_MAX_CONNS", ""),
                                                           pair("NOT_A_VARIABLE", "")})),
                         record(42, 0, {})}));
    ASSERT_TRUE(serve_until(f.loop, [&] { c.take(); return records_in(c.received).size() >= 2; }));
    std::vector<std::string> r = records_in(c.received);
    // The reply has its own order, not that of the question, and leaves out the name it does not
    // know.
    bytes values = join({pair("FCGI_MAX_CONNS", "10"), pair("FCGI_MPXS_CONNS", "1")});
    EXPECT_EQ(r[0], "values:" + std::string(values.begin(), values.end()));
    EXPECT_EQ(r[1], "unknown:42");
}

TEST(FcgiResponderRecords, EndsARequestOfAnotherRoleAtOnce) {
    responder_fixture f("127.0.0.1:0");
    client c(f.address);
    c.send(f.loop, begin(3, false, 2));  // the authorizer role
    ASSERT_TRUE(c.until_ended(f.loop));
    // Protocol status 3 is FastCGI's unknown role. The begin record alone brings the refusal, with
    // no stdout record and no call to the user.
    EXPECT_EQ(records_in(c.received), std::vector<std::string>{"end/3:0/3"});
    EXPECT_EQ(f.user.requests, 0);
    EXPECT_NE(f.caught.with("request 3 refused: its role is not responder"), "");
}

TEST(FcgiResponderRecords, AnswersParametersWhoseLengthsLieWithStatus400) {
    responder_fixture f("127.0.0.1:0");
    client c(f.address);
    // 200 has its top bit set, so it starts a four-byte length that takes in the letters R, E and
    // Q, giving a value far longer than the stream.
    bytes lying = {14, 200, 'R', 'E', 'Q', 'U', 'E', 'S', 'T', '_', 'M', 'E', 'T', 'H', 'O', 'D', 'G', 'E', 'T'};
    c.send(f.loop, join({begin(1, false), record(fcgi_params, 1, lying), record(fcgi_params, 1, {}),
                         record(fcgi_stdin, 1, {})}));
    ASSERT_TRUE(c.until_ended(f.loop));
    std::vector<std::string> r = records_in(c.received);
    ASSERT_EQ(r.size(), 3u);
    // The first 38 characters cover the status line and the start of the next header, so the rest
    // of the error page may change freely.
    EXPECT_EQ(r[0].compare(0, 38, "stdout/1:Status: 400 Bad Request\r\nCont"), 0) << r[0];
    EXPECT_EQ(r[2], "end/1:0/0");
    EXPECT_EQ(f.user.requests, 0);
    EXPECT_NE(f.caught.with("request 1 refused: a parameter's lengths reach past the end of the stream"), "");
}

TEST(FcgiResponderRecords, DropsAConnectionThatIsNotFastCgi) {
    responder_fixture f("127.0.0.1:0");
    client c(f.address);
    c.send(f.loop, text("GET / HTTP/1.1\r\n\r\n"));
    ASSERT_TRUE(c.until_ended(f.loop));
    // The client is not speaking FastCGI, so it gets no bytes at all, only the close.
    EXPECT_TRUE(c.received.empty());
    EXPECT_NE(f.caught.with("connection dropped: a record header whose version is not 1"), "");
}

TEST(FcgiResponderRecords, DropsABeginRecordOfTheWrongLength) {
    responder_fixture f("127.0.0.1:0");
    client c(f.address);
    // The header itself is valid and the record is whole; only its body is 3 bytes long.
    c.send(f.loop, record(fcgi_begin_request, 1, bytes{0, 1, 0}));
    ASSERT_TRUE(c.until_ended(f.loop));
    EXPECT_NE(f.caught.with("a begin-request record of 3 bytes (8 expected)"), "");
}

TEST(FcgiResponderRecords, SaysHowFarARecordCutShortFellShortAndGoesOnWithOthers) {
    responder_fixture f("127.0.0.1:0");
    client cut(f.address);
    bytes partial = record(fcgi_params, 1, bytes(100, 'p'));
    // The full record is 108 bytes; keeping 30 leaves the header and 22 bytes of content, 78
    // short.
    partial.resize(30);
    cut.send(f.loop, join({begin(1, false), partial}));
    // Lets the responder take in the partial record before the client ends its side.
    serve_for(f.loop, 20);
    cut.shut_write();
    ASSERT_TRUE(cut.until_ended(f.loop));
    EXPECT_NE(f.caught.with("the connection ended inside a record, 78 bytes short of its end"), "");
    // A new connection shows that the cut one did not stop the responder.
    client fine(f.address);
    fine.send(f.loop, request(1, false));
    ASSERT_TRUE(fine.until_ended(f.loop));
    EXPECT_EQ(records_in(fine.received).size(), 3u);
}

TEST(FcgiResponderRecords, AnswersARequestWhoseWebServerClosedItsSideAfterSendingIt) {
    responder_fixture f("127.0.0.1:0");
    client c(f.address);
    // The request asks to keep the connection, yet it ends after the answer because the client
    // will send nothing more.
    c.send(f.loop, request(5, true));
    c.shut_write();
    ASSERT_TRUE(c.until_ended(f.loop));
    EXPECT_EQ(records_in(c.received).back(), "end/5:0/0");
}

TEST(FcgiResponderRecords, ARequestFinishedAfterItsCallStillGetsItsAnswer) {
    responder_fixture f("127.0.0.1:0");
    f.user.finish_at_once = false;
    client c(f.address);
    c.send(f.loop, request(1, false));
    ASSERT_TRUE(serve_until(f.loop, [&] { return f.user.open_request != nullptr; }));
    serve_for(f.loop, 20);
    c.take();
    // What the user has put is held back until Finish, so nothing has reached the client.
    EXPECT_TRUE(c.received.empty());
    // The pointer kept from the call must still be valid here, after several turns of the loop.
    f.user.open_request->Finish();
    ASSERT_TRUE(c.until_ended(f.loop));
    EXPECT_EQ(records_in(c.received).back(), "end/1:0/0");
    serve_for(f.loop, 20);  // the channel goes once the loop serves again
}

TEST(FcgiResponderRecords, ReplacesAStaleSocketFileButNotALiveOne) {
    std::string path = socket_path("stale");
    {
        responder_fixture first("unix:" + path);
        // The second responder has a loop of its own, and the first one's loop is not served
        // meanwhile, so the refusal does not depend on the first responder answering.
        PosixIoMux loop;
        page_user user;
        fcgi_options o;
        o.address = "unix:" + path;
        PosixFcgi second(loop, &user, o);
        std::string why;
        EXPECT_FALSE(second.open(why));
        EXPECT_NE(why.find("is the socket of a server that is running"), std::string::npos) << why;
    }
    // The first responder is gone but its file stays until the process ends: stale now.
    responder_fixture again("unix:" + path);
    EXPECT_EQ(again.address, "unix:" + path);
}

}  // namespace
