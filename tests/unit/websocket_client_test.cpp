// The client's state machine on the paths that are awkward to reach from a
// script: fragment assembly at recvTotal, the payload requested when the
// user's buffer comes late, the confirmation counters, close frames whose
// payload is one byte or longer than the control buffer, a rejected URI
// still queued with the multiplexer when the client is destroyed, receive
// results that nothing requested, frames behind the handshake response
// taken by a user that acts inside its callbacks, and the URI rules with
// their limits.
//
// The services are small fakes that write every call into one event list;
// a stand-in engine collects the client's debug records into the same list.
// This program supplies its own GetRandom: the values a test queued, then 0.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "engine/actual_call.h"
#include "engine/test.h"
#include "interfaces/random.h"
#include "websocket/websocket_client.h"
#include "xml/xml_io.h"

namespace {
std::vector<std::string> events;
std::deque<uint32_t> random_values;
// The user's buffer: a receive into it is written with its offset ("@3").
const uint8_t* user_area = nullptr;
size_t user_area_size = 0;

void record(const std::string& event) { events.push_back(event); }

std::string hex_of(const void* data, uint32_t len) {
    static const char digits[] = "0123456789abcdef";
    const uint8_t* b = static_cast<const uint8_t*>(data);
    std::string s;
    for (uint32_t i = 0; i < len; ++i) {
        s += digits[b[i] >> 4];
        s += digits[b[i] & 15];
    }
    return s;
}
}  // namespace

uint32_t GetRandom() {
    record("GetRandom");
    if (random_values.empty()) return 0;
    uint32_t value = random_values.front();
    random_values.pop_front();
    return value;
}

namespace {

// Only the debug records matter here; nothing else of the engine is reached.
class engine_stand_in : public test {
public:
    void run() override {}
    void add_script(const char*) override {}
    // Seen by the death test: the log is finished after the last record.
    void finish() override { std::fprintf(stderr, "finish after: %s\n", events.empty() ? "" : events.back().c_str()); }
    uint16_t next_check(const char*) override { return xml_none; }
    void stop() override {}
    xml_io& document() override { return doc; }
    [[noreturn]] void fail(const char* cause) override {
        record(std::string("fail ") + cause);
        std::abort();
    }
    uint16_t add_object(const char*) override { return 0; }
    void debug_text(const char* text, uint32_t length) override { record("dbg " + std::string(text, length)); }
    void keep_actual_call(const actual_call&) override {}
    void end_stopped_by_module() override { finish(); }
    xml_io doc;
};

class fake_socket : public ISocket {
public:
    explicit fake_socket(USocket* owner) : user(owner) {}
    ~fake_socket() override { record("~socket"); }
    bool Connect(const char* address) override {
        record(std::string("Connect ") + address);
        return true;
    }
    void Shutdown() override { record("Shutdown"); }
    void Send(const void* data, uint32_t len) override { record("Send " + hex_of(data, len)); }
    void Recv(void* buffer, uint32_t len, bool partial) override {
        const uint8_t* at = static_cast<const uint8_t*>(buffer);
        std::string where;
        if (user_area && at >= user_area && at < user_area + user_area_size) where = " @" + std::to_string(at - user_area);
        record("Recv " + std::to_string(len) + (partial ? " partial" : "") + where);
        recv_buffer = static_cast<uint8_t*>(buffer);
        recv_len = len;
    }
    // Delivers bytes into the buffer of the last Recv, never more than it asked for.
    void deliver(const std::string& bytes) {
        ASSERT_NE(recv_buffer, nullptr);
        ASSERT_LE(bytes.size(), recv_len);
        std::memcpy(recv_buffer, bytes.data(), bytes.size());
        user->SocketRecvResult(this, recv_buffer, uint32_t(bytes.size()));
    }
    USocket* user;
    uint8_t* recv_buffer = nullptr;
    uint32_t recv_len = 0;
};

class fake_provider : public ISocketProvider {
public:
    ISocket* CreateSocket(IIoMux*, USocket* user, bool ipv6) override {
        record(std::string("CreateSocket") + (ipv6 ? " ipv6" : ""));
        last = new fake_socket(user);
        return last;
    }
    fake_socket* last = nullptr;
};

class fake_dns : public IDns {
public:
    bool GetHostByName(const char* host, UDns*) override {
        record(std::string("GetHostByName ") + host);
        return true;
    }
};

class fake_iomux : public IIoMux {
public:
    void Run() override {}
    void Terminate() override {}
    void SetRead(int, void*, int) override {}
    void ClearRead(int) override {}
    void SetWrite(int) override {}
    bool Running() override { return true; }
    void ClearWrite(int) override {}
    void Lock() override {}
    void Unlock() override {}
    void SetExec(UIoExec* exec, int32_t value) override {
        record("SetExec");
        queue.push_back({exec, value});
    }
    void serve() {
        auto entry = queue.front();
        queue.pop_front();
        entry.first->IoExec(entry.second);
    }
    std::deque<std::pair<UIoExec*, int32_t>> queue;
};

class fake_user : public UWebsocketClient {
public:
    void WebsocketConnectComplete(IWebsocketClient* client) override {
        record("ConnectComplete");
        if (recv_on_connect) client->Recv(buffer, sizeof buffer);
    }
    void WebsocketCloseComplete(IWebsocketClient*, uint32_t reason) override {
        record("CloseComplete " + std::to_string(reason));
    }
    void WebsocketSendResult(IWebsocketClient*) override { record("SendResult"); }
    void WebsocketRecvResult(IWebsocketClient*, void* data, uint32_t len, bool text) override {
        record("RecvResult " + (data ? std::string(static_cast<char*>(data), len) : std::string("(none)")) + (text ? " text" : " binary") +
               (data == buffer ? "" : " other buffer"));
        if (recv_again) recv_again->Recv(buffer, sizeof buffer);
    }
    // When set, the next buffer is handed over from inside the message callback.
    IWebsocketClient* recv_again = nullptr;
    // When set, the first buffer is handed over from inside the open callback.
    bool recv_on_connect = false;
    uint8_t buffer[64];
};

std::string frame_of(uint8_t byte0, const std::string& payload) {
    return std::string(1, char(byte0)) + std::string(1, char(payload.size())) + payload;
}

class WebsocketClientTest : public ::testing::Test {
protected:
    WebsocketClientTest() : client(&iomux, &user, &tcp, &tls, &dns) {}

    void SetUp() override {
        global_engine = &engine;
        user_area = user.buffer;
        user_area_size = sizeof user.buffer;
        events.clear();
    }
    void TearDown() override { global_engine = nullptr; }

    // Literal address, the opening handshake of RFC 6455 section 1.3: the
    // four random values spell the nonce "the sample nonce" (each value least
    // significant byte first), so the request carries the key
    // dGhlIHNhbXBsZSBub25jZQ== and the answer s3pPLMBiTxaQ9kYGzzhZRbK+xOo= is
    // accepted.
    // `behind` comes in the same receive result as the response.
    void open(const std::string& behind = "") {
        random_values = {0x20656874, 0x706d6173, 0x6e20656c, 0x65636e6f};
        client.Connect("ws://10.0.0.1/");
        socket()->user->SocketConnectComplete(socket());
        const std::string key = "\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";
        ASSERT_EQ(events.back().compare(0, 5, "Send "), 0);
        EXPECT_NE(events.back().find(hex_of(key.data(), uint32_t(key.size()))), std::string::npos) << events.back();
        events.clear();
        socket()->deliver("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
                          "Connection: Upgrade\r\nSec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n" +
                          behind);
        if (behind.empty()) {
            EXPECT_EQ(events.back(), "ConnectComplete");
            events.clear();
        }
    }
    // The two header bytes, then the payload in a second result.
    void receive(uint8_t byte0, const std::string& payload) {
        std::string frame = frame_of(byte0, payload);
        socket()->deliver(frame.substr(0, 2));
        if (!payload.empty() && socket()->recv_len == payload.size()) socket()->deliver(payload);
    }
    fake_socket* socket() { return tcp.last; }

    engine_stand_in engine;
    fake_iomux iomux;
    fake_user user;
    fake_provider tcp, tls;
    fake_dns dns;
    WebsocketClient client;
};

using strings = std::vector<std::string>;

TEST_F(WebsocketClientTest, FragmentsAreAssembledBehindEachOther) {
    open();
    client.Recv(user.buffer, sizeof user.buffer);
    receive(0x01, "abc");
    socket()->deliver(std::string("\x00\x04", 2));
    socket()->deliver("defg");
    socket()->deliver(std::string("\x80\x05", 2));
    socket()->deliver("hijkl");
    EXPECT_EQ(events, (strings{"Recv 3 @0", "Recv 2", "Recv 4 @3", "Recv 2", "Recv 5 @7",
                               "RecvResult abcdefghijkl text", "Recv 2"}));
}

TEST_F(WebsocketClientTest, LateBufferGetsTheWaitingPayloadOnly) {
    open();
    socket()->deliver(std::string("\x81\x05", 2));
    EXPECT_EQ(events, (strings{}));  // no buffer: the payload waits
    client.Recv(user.buffer, sizeof user.buffer);
    EXPECT_EQ(events, (strings{"Recv 5 @0"}));  // the payload, not the whole buffer
    socket()->deliver("hello");
    EXPECT_EQ(events, (strings{"Recv 5 @0", "RecvResult hello text", "Recv 2"}));
}

TEST_F(WebsocketClientTest, LateBufferTooSmallForThePayloadCloses) {
    open();
    socket()->deliver(std::string("\x81\x7e\x00\x41", 2));
    socket()->deliver(std::string("\x00\x41", 2));  // 65 bytes, buffer of 64
    events.clear();
    client.Recv(user.buffer, sizeof user.buffer);
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0], "dbg WebsocektClient::StartReadData(): Receivebuffer too small (size = 64, should be 65)");
    EXPECT_EQ(events[1], "GetRandom");
    EXPECT_EQ(events[2].substr(0, 9), "Send 889d");  // close frame: 2 + 27 payload bytes, masked
    EXPECT_EQ(events[3], "Shutdown");
    events.clear();
    socket()->user->SocketClose(socket());
    EXPECT_EQ(events, (strings{"dbg WebsocketClient closing connection (Status 1009 : Recived message is too long)",
                               "~socket", "CloseComplete 3"}));
}

TEST_F(WebsocketClientTest, BufferGivenDuringTheMessageCallbackIsOnlyKept) {
    open();
    user.recv_again = &client;
    client.Recv(user.buffer, sizeof user.buffer);
    receive(0x81, "hi");
    receive(0x82, "yo");
    EXPECT_EQ(events, (strings{"Recv 2 @0", "RecvResult hi text", "Recv 2", "Recv 2 @0", "RecvResult yo binary",
                               "Recv 2"}));
}

// A user that gives its buffers inside the open and the message callbacks
// gets the messages behind the response within the response's own result,
// one after the other, and no deferred call is needed.
TEST_F(WebsocketClientTest, FramesBehindTheResponseComeAfterTheOpening) {
    user.recv_on_connect = true;
    user.recv_again = &client;
    open(frame_of(0x81, "hi") + frame_of(0x82, "you") + "\x81");
    EXPECT_EQ(events, (strings{"dbg Websocket client connected to 10.0.0.1 (10.0.0.1, port 80)", "ConnectComplete",
                               "RecvResult hi text", "RecvResult you binary", "Recv 1"}));
    events.clear();
    socket()->deliver("\x03");
    socket()->deliver("abc");
    EXPECT_EQ(events, (strings{"Recv 3 @0", "RecvResult abc text", "Recv 2"}));
}

// Many frames behind the response are worked off in a loop, in order, each
// ping answered before the next header is taken.
TEST_F(WebsocketClientTest, ManyFramesBehindTheResponseAreTakenInOrder) {
    std::string pings;
    for (int i = 0; i < 300; ++i) pings += frame_of(0x89, i % 2 ? "" : "p");
    open(pings);
    strings expected = {"dbg Websocket client connected to 10.0.0.1 (10.0.0.1, port 80)", "ConnectComplete"};
    for (int i = 0; i < 300; ++i) {
        expected.push_back("GetRandom");
        expected.push_back(i % 2 ? "Send 8a8000000000" : "Send 8a810000000070");
    }
    expected.push_back("Recv 2");
    EXPECT_EQ(events, expected);
}

TEST_F(WebsocketClientTest, ConfirmationsReportEachMessageAfterItsLastFrame) {
    open();
    std::string message(600, 'x');
    client.Send(message.data(), uint32_t(message.size()), true);
    ASSERT_EQ(events.size(), 6u);
    EXPECT_EQ(events[1].size(), 5 + 2 * 264u);
    EXPECT_EQ(events[1].substr(0, 9), "Send 01fe");  // text, no FIN, 16-bit length 256
    EXPECT_EQ(events[3].substr(0, 9), "Send 00fe");
    EXPECT_EQ(events[5].substr(0, 9), "Send 80d8");  // FIN, 88 bytes
    receive(0x89, "");                               // a ping: the pong is a fourth send
    events.clear();
    for (int i = 0; i < 5; ++i) socket()->user->SocketSendResult(socket());
    // handshake, three frames, pong: only the third data frame completes the message.
    EXPECT_EQ(events, (strings{"SendResult"}));
}

TEST_F(WebsocketClientTest, HandshakeConfirmationReportsNothing) {
    open();
    socket()->user->SocketSendResult(socket());
    EXPECT_EQ(events, (strings{}));
    client.Send("a", 1, false);
    socket()->user->SocketSendResult(socket());
    EXPECT_EQ(events.back(), "SendResult");
}

struct close_case {
    const char* name;
    std::string payload;
    const char* printed;
};

class CloseFrameTest : public WebsocketClientTest, public ::testing::WithParamInterface<close_case> {};

TEST_P(CloseFrameTest, PrintsOnlyReceivedBytes) {
    open();
    const close_case& c = GetParam();
    std::string header = c.payload.size() < 126
                             ? std::string("\x88") + char(c.payload.size())
                             : std::string("\x88\x7e") + char(c.payload.size() >> 8) + char(c.payload.size() & 0xff);
    socket()->deliver(header.substr(0, 2));
    if (header.size() > 2) socket()->deliver(header.substr(2));
    if (!c.payload.empty()) {
        ASSERT_EQ(socket()->recv_len, std::min<size_t>(c.payload.size(), 1023));
        socket()->deliver(c.payload.substr(0, socket()->recv_len));
    }
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events[events.size() - 4], std::string("dbg ") + c.printed);
    EXPECT_EQ(events.back(), "Shutdown");
}

std::string long_close() {
    std::string payload = "\x03\xe9" + std::string(1100, 'z');
    return payload;
}

INSTANTIATE_TEST_SUITE_P(
    Payloads, CloseFrameTest,
    ::testing::Values(close_case{"empty", "", "WebsocketClient received close-frame (Status 0 : <no details>)"},
                      close_case{"one_byte", "\x03", "WebsocketClient received close-frame (Status 0 : <no details>)"},
                      close_case{"status_only", "\x03\xe9", "WebsocketClient received close-frame (Status 1001 : <no details>)"},
                      close_case{"status_and_text", "\x03\xe9" "bye",
                                 "WebsocketClient received close-frame (Status 1001 : bye)"}),
    [](const ::testing::TestParamInfo<close_case>& case_info) { return case_info.param.name; });

TEST_F(WebsocketClientTest, CloseFrameLongerThanTheControlBufferIsReadOnlyThatFar) {
    open();
    std::string payload = long_close();
    socket()->deliver(std::string("\x88\x7e", 2));
    socket()->deliver(std::string(1, char(payload.size() >> 8)) + char(payload.size() & 0xff));
    ASSERT_EQ(socket()->recv_len, 1023u);
    socket()->deliver(payload.substr(0, 1023));
    ASSERT_GE(events.size(), 4u);
    EXPECT_EQ(events[events.size() - 4],
              "dbg WebsocketClient received close-frame (Status 1001 : " + std::string(1021, 'z') + ")");
}

TEST_F(WebsocketClientTest, QueuedReportOfADestroyedClientIsNotDelivered) {
    {
        WebsocketClient doomed(&iomux, &user, &tcp, &tls, &dns);
        doomed.Connect("http://host/");
        doomed.Connect("ws:/host/");
    }
    iomux.serve();
    iomux.serve();
    EXPECT_EQ(events, (strings{"SetExec", "SetExec"}));
}

TEST_F(WebsocketClientTest, QueuedReportsOfALiveClientArriveInOrder) {
    client.Connect("wsss://host/");
    client.Connect("ws:host");
    iomux.serve();
    iomux.serve();
    EXPECT_EQ(events, (strings{"SetExec", "SetExec", "CloseComplete 2", "CloseComplete 2"}));
}

TEST_F(WebsocketClientTest, AddressTextIsAtMost99Characters) {
    std::string host = "1" + std::string(95, 'a');  // with ":80": 99 characters
    WebsocketClient other(&iomux, &user, &tcp, &tls, &dns);
    WebsocketClient third(&iomux, &user, &tcp, &tls, &dns);
    ::testing::internal::CaptureStdout();
    client.Connect(("ws://" + host + "/").c_str());
    other.Connect(("ws://" + host + "a/").c_str());
    third.Connect("ws://name/");
    // A looked-up address that would not fit counts as a failed lookup:
    // "[" + 95 colons + "]:80" is 100 characters.
    third.DnsGetHostByNameResult(std::string(95, ':').c_str(), true);
    ::testing::internal::GetCapturedStdout();
    iomux.serve();
    strings seen;
    for (const std::string& e : events) {
        bool banner = e.compare(0, 7, "dbg ---") == 0 || e.find(" :  ") != std::string::npos;
        if (!banner) seen.push_back(e);
    }
    EXPECT_EQ(seen, (strings{"CreateSocket", "Connect " + host + ":80", "SetExec",
                               "dbg Starting DNS lookup for host \"name\"", "GetHostByName name",
                               "dbg DNS lookup for \"name\" failed",
                               "dbg WebsocketClient closing connection (Status 1000 : Connection failed)",
                               "CloseComplete 1", "CloseComplete 2"}));
}

using WebsocketClientDeathTest = WebsocketClientTest;

TEST_F(WebsocketClientDeathTest, ResultInAnIdleStateFinishesTheLogAndExits1) {
    EXPECT_EXIT(client.SocketRecvResult(nullptr, nullptr, 0), ::testing::ExitedWithCode(1),
                "finish after: dbg Websocketclient::SocketRecvResult\\(\\): unhandled state \\(0\\)");
    open();
    // The same in WEBSOCKET_STATE_READ_DATA (7) when no payload was requested.
    socket()->deliver(std::string("\x81\x05", 2));
    EXPECT_EXIT(client.SocketRecvResult(socket(), user.buffer, 5), ::testing::ExitedWithCode(1),
                "finish after: dbg Websocketclient::SocketRecvResult\\(\\): unhandled state \\(7\\)");
    // And after a close frame, which leaves the state at READ_DATA with nothing requested.
    client.Recv(user.buffer, sizeof user.buffer);
    socket()->deliver("hello");
    socket()->deliver(std::string("\x88\x02", 2));
    socket()->deliver(std::string("\x03\xe8", 2));
    EXPECT_EQ(events.back(), "Shutdown");
    EXPECT_EXIT(client.SocketRecvResult(socket(), socket()->recv_buffer, 2), ::testing::ExitedWithCode(1),
                "finish after: dbg Websocketclient::SocketRecvResult\\(\\): unhandled state \\(7\\)");
}

}  // namespace

// ------------------------------------------------------------ URI acceptance

struct uri_case {
    const char* name;
    const char* uri;
    strings calls;     // the client's calls on the services during Connect
    const char* path;  // printed path, or null when rejected
};

class UriTest : public WebsocketClientTest, public ::testing::WithParamInterface<uri_case> {};

TEST_P(UriTest, SplitsOrRejects) {
    const uri_case& c = GetParam();
    ::testing::internal::CaptureStdout();
    client.Connect(c.uri);
    std::string printed = ::testing::internal::GetCapturedStdout();
    strings calls;
    for (const std::string& e : events) {
        if (e.compare(0, 4, "dbg ") != 0) calls.push_back(e);
    }
    EXPECT_EQ(calls, c.calls);
    EXPECT_EQ(printed, c.path ? std::string("Path = ") + c.path + "\n" : std::string());
    while (!iomux.queue.empty()) iomux.serve();
}

INSTANTIATE_TEST_SUITE_P(
    Uris, UriTest,
    ::testing::Values(
        uri_case{"host_and_path", "ws://host/chat", {"GetHostByName host"}, "/chat"},
        uri_case{"tls_port_query_fragment", "wss://host:8080/a/b?x=1#f", {"GetHostByName host"}, "/a/b"},
        uri_case{"fragment_before_query", "ws://h/a#f?x", {"GetHostByName h"}, "/a"},
        uri_case{"query_without_path", "ws://h?x=/y", {"GetHostByName h"}, "/"},
        uri_case{"empty_host", "ws://", {"GetHostByName "}, "/"},
        uri_case{"trailing_colon_stays", "ws://host:/p", {"GetHostByName host:"}, "/p"},
        uri_case{"user_information_ignored", "ws://user:pw@host:81/", {"GetHostByName host"}, "/"},
        uri_case{"bracket_after_user_information", "ws://u@[::1]/", {"GetHostByName [::1]"}, "/"},
        uri_case{"literal_with_port", "ws://10.0.0.1:9000/", {"CreateSocket", "Connect 10.0.0.1:9000"}, "/"},
        uri_case{"digit_first_is_literal", "ws://1host/p", {"CreateSocket", "Connect 1host:80"}, "/p"},
        uri_case{"ipv6_literal", "ws://[::1]:8080/p", {"CreateSocket ipv6", "Connect [::1]:8080"}, "/p"},
        uri_case{"port_digits_only", "ws://10.0.0.1:12ab/", {"CreateSocket", "Connect 10.0.0.1:12"}, "/"},
        uri_case{"port_without_range_check", "WSS://10.0.0.1:99999", {"CreateSocket", "Connect 10.0.0.1:99999"}, "/"},
        uri_case{"third_character_not_s", "wsx://10.0.0.1/", {"CreateSocket", "Connect 10.0.0.1:80"}, "/"},
        uri_case{"four_character_scheme", "wsss://host/", {"SetExec"}, nullptr},
        uri_case{"one_slash", "ws:/host/", {"SetExec"}, nullptr},
        uri_case{"no_slashes", "ws:host", {"SetExec"}, nullptr},
        uri_case{"no_host_before_path", "ws:///p", {"SetExec"}, nullptr},
        uri_case{"nothing_after_colon", "ws:", {"SetExec"}, nullptr},
        uri_case{"other_scheme", "http://host/", {"SetExec"}, nullptr},
        uri_case{"no_colon", "host", {"SetExec"}, nullptr},
        uri_case{"space_in_path", "ws://h/a b", {"SetExec"}, nullptr},
        uri_case{"line_break_in_query", "ws://h/?a\r\nX: y", {"SetExec"}, nullptr},
        uri_case{"control_in_host", "ws://h\x01/", {"SetExec"}, nullptr},
        uri_case{"delete_in_fragment", "ws://h/#\x7f", {"SetExec"}, nullptr},
        uri_case{"absent", nullptr, {"SetExec"}, nullptr}),
    [](const ::testing::TestParamInfo<uri_case>& case_info) { return case_info.param.name; });

// The query and a port that is not the scheme's default count against the
// request's area like the host and the path.
TEST_F(WebsocketClientTest, QueryAndPortCountAgainstTheRequestArea) {
    // "ws://h:81/?" + query: target "/?" + query, Host "h:81".
    std::string fits = "ws://h:81/?" + std::string(1023 - 138 - 2 - 1 - 3, 'q');
    ::testing::internal::CaptureStdout();
    client.Connect(fits.c_str());
    ::testing::internal::GetCapturedStdout();
    client.DnsGetHostByNameResult("192.0.2.1", false);
    socket()->user->SocketConnectComplete(socket());
    ASSERT_EQ(events.back().compare(0, 5, "Send "), 0);
    EXPECT_EQ(events.back().size() - 5, 2 * 1023u);

    WebsocketClient other(&iomux, &user, &tcp, &tls, &dns);
    events.clear();
    other.Connect((fits + "q").c_str());
    EXPECT_EQ(events, (strings{"SetExec"}));
    iomux.serve();
}

TEST_F(WebsocketClientTest, RequestThatWouldNotFitIsRejectedAtItsLimit) {
    // The request without host and path takes 138 bytes (with the 24-character
    // key); host and path may fill it up to 1023 bytes, its area's last byte
    // being the terminator.
    std::string fits = "ws://" + std::string(1023 - 138 - 2, 'h') + "/p";
    ::testing::internal::CaptureStdout();
    client.Connect(fits.c_str());
    ::testing::internal::GetCapturedStdout();
    client.DnsGetHostByNameResult("192.0.2.1", false);
    socket()->user->SocketConnectComplete(socket());
    ASSERT_EQ(events.back().compare(0, 5, "Send "), 0);
    EXPECT_EQ(events.back().size() - 5, 2 * 1023u);

    WebsocketClient other(&iomux, &user, &tcp, &tls, &dns);
    std::string too_long = "ws://" + std::string(1023 - 138 - 1, 'h') + "/p";
    events.clear();
    other.Connect(too_long.c_str());
    EXPECT_EQ(events, (strings{"SetExec"}));
    iomux.serve();
}
