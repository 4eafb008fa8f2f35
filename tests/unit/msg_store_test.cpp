// Tests of the message store's pieces that no script can reach: a connection
// double that gets events before any Bind (the message store always binds
// during the accept event), the bounding of the PutS call line for texts far
// longer than the module's own, and bytes that a script's text attribute
// cannot carry. They run the doubles against a small stand-in engine that
// hands out the steps of one script in order (script_engine.h).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "msg_store/doubles/fcgi_socket.h"
#include "msg_store/doubles/websocket_conn.h"
#include "msg_store/msg_store_websocket.h"
#include "script_engine.h"
#include "xml/xml_io.h"

namespace {

// A user of a connection that notes every callback.
struct noting_user : UWebsocketConn {
    void WebsocketRecv(const void* data, uint32_t len, int32_t flags) override {
        calls.push_back("recv " + std::string(data ? "text" : "null") + " " + std::to_string(len) + " " +
                        std::to_string(flags) + (data ? " " + std::string(static_cast<const char*>(data), len) : ""));
    }
    void WebsocketShutdown() override { calls.push_back("shutdown"); }
    std::vector<std::string> calls;
};

TEST(WebsocketConnDouble, DropsEventsBeforeBindAndFollowsTheLatestBind) {
    script_engine engine(
        "<test><steps>"
        "<exe obj=\"c9\"><WebsocketRecv text=\"early\"/></exe>"
        "<exe obj=\"c9\"><WebsocketShutdown/></exe>"
        "<chk obj=\"c9\"><Bind/></chk>"
        "<exe obj=\"c9\"><WebsocketRecv text=\"hi\"/></exe>"
        "<chk obj=\"c9\"><Bind/></chk>"
        "<exe obj=\"c9\"><WebsocketRecv/></exe>"
        "<exe obj=\"c9\"><WebsocketRecv text=\"\"/></exe>"
        "<exe obj=\"c9\"><Recv text=\"other tag\"/></exe>"
        "<exe obj=\"c9\"/>"
        "<exe obj=\"c9\"><WebsocketShutdown/></exe>"
        "<chk obj=\"test_watch\"><_WEBSOCKET_CONN/></chk>"
        "</steps></test>");
    noting_user first, second;
    WebsocketConn* conn = new WebsocketConn("c9");
    conn->execute(engine.next_step());
    conn->execute(engine.next_step());
    conn->Bind(&first);
    conn->execute(engine.next_step());
    conn->Bind(&second);
    for (int i = 0; i < 5; ++i) conn->execute(engine.next_step());
    delete conn;  // consumes the watch step

    EXPECT_EQ(first.calls, (std::vector<std::string>{"recv text 2 0 hi"}));
    EXPECT_EQ(second.calls, (std::vector<std::string>{"recv null 0 0", "recv text 0 0 ", "shutdown"}));
    EXPECT_EQ(engine.next_step(), xml_none);
    EXPECT_EQ(engine.records(), 0);
}

// What a text attribute cannot carry comes in a data child, which takes the
// place of text; kind gives the third argument.
TEST(WebsocketConnDouble, DeliversTheBytesOfDataAndTheKindAsTheThirdArgument) {
    script_engine engine(
        "<test><steps>"
        "<chk obj=\"c7\"><Bind/></chk>"
        "<exe obj=\"c7\"><WebsocketRecv kind=\"binary\"><data type=\"hex\">00 ff 41</data></WebsocketRecv></exe>"
        "<exe obj=\"c7\"><WebsocketRecv text=\"not read\" kind=\"text\"><data data=\"ok\"/></WebsocketRecv></exe>"
        "<exe obj=\"c7\"><WebsocketRecv text=\"hi\" kind=\"text\"/></exe>"
        "<exe obj=\"c7\"><WebsocketRecv text=\"hi\" kind=\"Text\"/></exe>"
        "<exe obj=\"c7\"><WebsocketRecv><data type=\"hex\"/></WebsocketRecv></exe>"
        "<exe obj=\"c7\"><WebsocketRecv><data data=\"x\" len=\"9000\"/></WebsocketRecv></exe>"
        "</steps></test>");
    noting_user user;
    WebsocketConn* conn = new WebsocketConn("c7");
    conn->Bind(&user);
    for (int i = 0; i < 6; ++i) conn->execute(engine.next_step());

    ASSERT_EQ(user.calls.size(), 6u);
    EXPECT_EQ(user.calls[0], std::string("recv text 3 0 \0\xff" "A", 17));
    EXPECT_EQ(user.calls[1], "recv text 2 1 ok");
    EXPECT_EQ(user.calls[2], "recv text 2 1 hi");
    EXPECT_EQ(user.calls[3], "recv text 2 0 hi");
    EXPECT_EQ(user.calls[4], "recv text 0 0 ");
    // A data element states at most 8192 bytes.
    EXPECT_EQ(user.calls[5], "recv text 8192 0 " + std::string(8192, 'x'));
}

TEST(WebsocketConnDouble, BindWithoutItsStepFailsNamingTheConnection) {
    EXPECT_EXIT(
        {
            script_engine engine("<test><steps><chk obj=\"c8\"><Recv/></chk></steps></test>");
            noting_user user;
            WebsocketConn conn("c8");
            conn.Bind(&user);
        },
        ::testing::ExitedWithCode(1), "last record 27: <chk obj=\"c8\"><Bind/></chk>\nfail: check missed");
}

// The PutS call line: `<chk obj="r9"><PutS str="` (25 bytes), the escaped
// text, `"/></chk>` (9 bytes); the whole line stays below 2048 bytes, so the
// escaped text may take 2013 bytes before it is cut.
struct puts_line_case {
    const char* label;
    std::string text;
    const char* expected;  // regular expression of the standard error
};

void PrintTo(const puts_line_case& c, std::ostream* os) { *os << c.label; }

std::string repeated(const char* unit, size_t count) {
    std::string s;
    for (size_t i = 0; i < count; ++i) s += unit;
    return s;
}

class PutsLine : public ::testing::TestWithParam<puts_line_case> {};

TEST_P(PutsLine, StaysInsideItsArea) {
    const puts_line_case& c = GetParam();
    EXPECT_EXIT(
        {
            script_engine engine("<test><steps><chk obj=\"r9\"><PutS str=\"x\"/></chk></steps></test>");
            FcgiSocket request("r9");
            request.PutS(c.text.c_str());
        },
        ::testing::ExitedWithCode(1), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    FcgiSocketDouble, PutsLine,
    ::testing::Values(
        puts_line_case{"escaped", "a&b\r\n<'\">",
                       "last record 71: <chk obj=\"r9\"><PutS str=\"a&amp;b&#xD;&#xA;&lt;&apos;&quot;&gt;\"/></chk>\n"
                       "fail: check failed"},
        puts_line_case{"exactly_full", std::string(2013, 'a'),
                       "last record 2047: <chk obj=\"r9\"><PutS str=\"a+\"/></chk>\nfail: check failed"},
        puts_line_case{"one_byte_over", std::string(2014, 'a'),
                       "last record 2025: <chk obj=\"r9\"><PutS str=\"a+\"/></chk>"
                       "<!-- str cut: 1949 of 2014 bytes shown -->\nfail: check failed"},
        puts_line_case{"references_whole_or_not_at_all", repeated("&", 403),
                       "last record 2019: <chk obj=\"r9\"><PutS str=\"(&amp;)+\"/></chk>"
                       "<!-- str cut: 389 of 403 bytes shown -->\nfail: check failed"},
        puts_line_case{"far_too_long", std::string(100000, '\n'),
                       "last record 2022: <chk obj=\"r9\"><PutS str=\"(&#xA;)+\"/></chk>"
                       "<!-- str cut: 389 of 100000 bytes shown -->\nfail: check failed"}),
    [](const ::testing::TestParamInfo<puts_line_case>& case_info) { return std::string(case_info.param.label); });

// A connection of the message store that only notes its deletion.
struct plain_conn : IWebsocketConn {
    explicit plain_conn(bool* deleted) : deleted_(deleted) {}
    ~plain_conn() override { *deleted_ = true; }
    void Bind(UWebsocketConn*) override {}
    bool* deleted_;
};

struct printed_case {
    std::vector<unsigned char> bytes;
    const char* printed;
};

void PrintTo(const printed_case& c, std::ostream* os) { *os << c.bytes.size() << " bytes"; }

class MessagePrinting : public ::testing::TestWithParam<printed_case> {};

TEST_P(MessagePrinting, EachByteInLowerCaseHexadecimalAndASpace) {
    bool deleted = false;
    msg_store_websocket websocket(new plain_conn(&deleted));
    ::testing::internal::CaptureStdout();
    websocket.WebsocketRecv(GetParam().bytes.data(), static_cast<uint32_t>(GetParam().bytes.size()), 1);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), GetParam().printed);
}

INSTANTIATE_TEST_SUITE_P(MsgStoreWebsocket, MessagePrinting,
                         ::testing::Values(printed_case{{}, "\n"}, printed_case{{0x68, 0x69}, "68 69 \n"},
                                           printed_case{{0x00, 0xAB, 0xFF}, "00 ab ff \n"}));

TEST(MsgStoreWebsocket, ShutdownPrintsAndDeletesTheConnection) {
    bool deleted = false;
    msg_store_websocket* websocket = new msg_store_websocket(new plain_conn(&deleted));
    ::testing::internal::CaptureStdout();
    websocket->WebsocketShutdown();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "shutdown\n");
    EXPECT_TRUE(deleted);
}

}  // namespace
