// The real WebSocket listener on loopback, with raw clients of the test's
// own: the handshake and its refusals, messages in order and only from the
// loop, pings, the closing handshake, every kind of bad frame with the close
// code it gets while the other connections go on, the limits (message size,
// number of connections, handshake time), clients that vanish, a user that
// binds late or deletes its connection, and IPv6.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "interfaces/websocket_conn.h"
#include "server_platform/posix_websocket_conn.h"
#include "server_platform/posix_websocket_listener.h"
#include "tests/server_platform/raw_peer.h"

using namespace raw_peer;

namespace {

// The user of a listener: every connection bound at once (unless told
// otherwise) to a recorder that writes what arrives into `events`, with
// the connection's number: "1 text Hello", "1 binary 3", "1 shutdown".
class recording_user : public UWebsocketListener {
public:
    // Owns its connection from the accept until WebsocketShutdown, which deletes both. If no
    // shutdown comes, whoever takes the entry out of `conns` must delete them.
    class conn_user final : public UWebsocketConn {
    public:
        conn_user(recording_user& owner, IWebsocketConn* conn, int number) : owner_(owner), conn_(conn), number_(number) {}
        // The data is taken by its length, as it need not end in a zero. Payloads over 40 bytes
        // are recorded as their size, so 100 bytes give "1 binary 100".
        void WebsocketRecv(const void* data, uint32_t len, int32_t flags) override {
            std::string payload(static_cast<const char*>(data), len);
            owner_.events.push_back(std::to_string(number_) + (flags == websocket_recv_text ? " text " : " binary ") +
                                    (len > 40 ? std::to_string(len) : payload));
            owner_.bytes_received += len;
        }
        // The order matters: the event and the erase need the members, so `delete this` comes
        // last. Without the erase the fixture's destructor would delete the same objects again.
        void WebsocketShutdown() override {
            owner_.events.push_back(std::to_string(number_) + " shutdown");
            owner_.conns.erase(number_);
            delete conn_;
            delete this;
        }
        IWebsocketConn* conn_for_test() { return conn_; }

    private:
        recording_user& owner_;
        IWebsocketConn* conn_;
        int number_;
    };

    // Numbers start at 1 and follow the order of acceptance. The user object is made and put into
    // `conns` even when it is not bound yet, so the fixture can free it either way.
    void WebsocketListenerAccept(IWebsocketConn* conn) override {
        int number = ++accepted;
        events.push_back(std::to_string(number) + " accept");
        conn_user* user = new conn_user(*this, conn, number);
        conns[number] = user;
        if (bind_at_once) conn->Bind(user);
        else unbound[number] = conn;
    }

    std::vector<std::string> events;
    std::map<int, conn_user*> conns;
    std::map<int, IWebsocketConn*> unbound;
    int accepted = 0;
    uint64_t bytes_received = 0;
    bool bind_at_once = true;
};

struct listener_fixture {
    explicit listener_fixture(websocket_listener_options options = {}) : listener(loop, &user, options) {
        std::string why;
        opened = listener.open(why);
        EXPECT_TRUE(opened) << why;
        // The address is read back from the listener because a test may ask for port 0, where the
        // system picks the port. If open failed there may be no first address to read.
        address = opened ? listener.addresses()[0] : "";
    }
    // This body runs before the members are destroyed, so the connections left over go while the
    // listener and the loop still exist.
    ~listener_fixture() {
        for (auto& c : user.conns) {
            delete c.second->conn_for_test();
            delete c.second;
        }
    }
    // A client that has completed the opening handshake.
    std::unique_ptr<client> open_client() {
        // The kernel completes the connect from the listen queue, so the blocking connect in the
        // client's constructor needs no turn of the loop.
        std::unique_ptr<client> c(new client(address));
        c->send(loop, upgrade_request());
        int before = user.accepted;
        // take() gathers the 101 response as it comes. The accept may be reported before all of it
        // has been read, so tests that count received bytes include the response.
        EXPECT_TRUE(serve_until(loop, [&] { c->take(); return user.accepted > before; }));
        return c;
    }
    bool has_event(const std::string& event) {
        for (const std::string& e : user.events)
            if (e == event) return true;
        return false;
    }
    bool until_event(const std::string& event, int limit_ms = 3000) {
        // The condition is checked before the first turn of the loop, so an event that is already
        // recorded returns at once.
        return serve_until(loop, [&] { return has_event(event); }, limit_ms);
    }

    // The member order matters. The note sink is set before the loop and listener exist and is
    // removed after they are gone; the listener comes after the loop and user it is given, and so
    // is destroyed before them.
    notes caught;
    PosixIoMux loop;
    recording_user user;
    PosixWebsocketListener listener;
    bool opened = false;
    std::string address;
};

websocket_listener_options with_max_message(uint64_t max) {
    websocket_listener_options o;
    o.max_message = max;
    return o;
}

TEST(PosixWebsocketListener, AcceptsAHandshakeAndReportsTheConnectionFromTheLoop) {
    listener_fixture f;
    client c(f.address);
    c.send(f.loop, upgrade_request("/chat"));
    // 129 is the full length of the response: 34 + 20 + 21 + 52 bytes for its four lines and 2 for
    // the empty one.
    ASSERT_TRUE(c.until_received(f.loop, 129));
    EXPECT_EQ(c.text(),
              "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
              "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n");
    // Awaited on its own, as the client may have the response before the user is told of the
    // connection.
    ASSERT_TRUE(f.until_event("1 accept"));
    EXPECT_NE(f.caught.with("opening handshake accepted (GET /chat)"), "");
    EXPECT_EQ(f.listener.connections(), 1u);
}

TEST(PosixWebsocketListener, DeliversMessagesInOrderWithTheirKindAndAnswersTheCloseAfterThem) {
    listener_fixture f;
    auto c = f.open_client();
    // 0x01 opens a text message without ending it and 0x80 ends it, with a ping between them,
    // which RFC 6455 allows. The close carries 0x03e8, which is 1000; its literal is broken
    // because b is a hex digit.
    c->send(f.loop, join({frame(0x81, "Hello"), frame(0x82, "\x01\x02\x03"), frame(0x01, "frag"), frame(0x89, "pi"),
                          frame(0x80, "ment"), frame(0x88, "\x03\xe8" "bye")}));
    ASSERT_TRUE(c->until_ended(f.loop));
    ASSERT_TRUE(f.until_event("1 shutdown"));
    EXPECT_EQ(f.user.events, (std::vector<std::string>{"1 accept", "1 text Hello", "1 binary \x01\x02\x03",
                                                       "1 text fragment", "1 shutdown"}));
    // The pong is opcode 10 with the ping's payload. The close comes back with the code but
    // without the reason "bye".
    EXPECT_EQ(server_frames(c->received), (std::vector<std::string>{"10:pi", "close:1000:"}));
    EXPECT_EQ(f.listener.connections(), 0u);
}

// Bytes that no polite client sends, each after a good message; the close
// code the listener answers with, and what the user still gets.
struct bad_input {
    // Each case holds the offending frame alone; the test puts a good message on either side of
    // it. `close` is only the beginning of the expected frame, so a reason may go on behind it.
    const char* name;
    bytes sent;
    const char* close;  // the close frame the listener sends
    const char* note;   // part of the failure note
};

std::vector<bad_input> bad_inputs() {
    // The first byte holds FIN 0x80, RSV1 0x40, RSV3 0x10 and the opcode, so 0xC1 is a final text
    // frame with RSV1. Sizes sit one over their limits: 126 for a control frame, 1001 for a
    // message. In the UTF-8 case 0xc3 opens a two-byte sequence that 0x28 cannot continue. 0x03ed
    // is 1005, a code that may not be sent in a frame.
    return {
        {"unmasked_frame", frame(0x81, "x", false), "close:1002:an unmasked frame", "an unmasked frame"},
        {"rsv1", frame(0xC1, "x"), "close:1002:a frame with RSV1 set", "RSV1"},
        {"rsv3", frame(0x91, "x"), "close:1002:a frame with RSV3 set", "RSV3"},
        {"reserved_data_opcode", frame(0x83, "x"), "close:1002:a frame with a reserved data opcode", "opcode"},
        {"reserved_control_opcode", frame(0x8B, ""), "close:1002:a frame with a reserved control opcode", "opcode"},
        {"over_long_control_frame", frame(0x89, std::string(126, 'p')), "close:1002:a control frame with more than 125",
         "more than 125"},
        {"fragmented_ping", frame(0x09, "p"), "close:1002:a fragmented control frame", "fragmented control"},
        {"continuation_first", frame(0x80, "x"), "close:1002:a continuation frame", "continuation"},
        {"invalid_utf8", frame(0x81, "ok \xc3\x28"), "close:1007:a text message that is not UTF-8", "not UTF-8"},
        {"close_code_1005", frame(0x88, "\x03\xed"), "close:1002:a close frame with a status code", "status code"},
        {"message_over_the_limit", frame(0x82, std::string(1001, 'x')), "close:1009:a message over the size limit of 1000 bytes",
         "size limit of 1000 bytes"},
    };
}

class BadInput : public ::testing::TestWithParam<bad_input> {};

TEST_P(BadInput, IsAnsweredWithItsCloseCodeWhileTheOtherConnectionGoesOn) {
    const bad_input& b = GetParam();
    listener_fixture f(with_max_message(1000));
    auto bad = f.open_client();
    auto good = f.open_client();
    // Sent as one block, so the good message can arrive in the same read as the bad frame: it must
    // still be delivered, and what follows the bad frame must not.
    bad->send(f.loop, join({frame(0x81, "before"), b.sent, frame(0x81, "after")}));
    ASSERT_TRUE(bad->until_ended(f.loop));
    good->send(f.loop, frame(0x81, "still here"));
    ASSERT_TRUE(f.until_event("2 text still here"));
    ASSERT_TRUE(f.until_event("1 shutdown"));
    std::vector<std::string> frames = server_frames(bad->received);
    // The close is the one frame sent back; nothing follows it.
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].compare(0, std::strlen(b.close), b.close), 0) << frames[0];
    EXPECT_TRUE(f.has_event("1 text before"));
    EXPECT_FALSE(f.has_event("1 text after"));
    EXPECT_NE(f.caught.with(std::string("failure: WebSocket ") + "127.0.0.1:"), "");
    EXPECT_NE(f.caught.with(b.note), "") << "no note names " << b.note;
}

INSTANTIATE_TEST_SUITE_P(Frames, BadInput, ::testing::ValuesIn(bad_inputs()),
                         [](const ::testing::TestParamInfo<bad_input>& p) { return std::string(p.param.name); });

TEST(PosixWebsocketListener, AnswersPingsWithTheirPayloadAtOnce) {
    listener_fixture f;
    auto c = f.open_client();
    c->send(f.loop, join({frame(0x89, ""), frame(0x89, std::string(125, 'x'))}));
    // The 129 bytes of the response, 2 for the empty pong, then 2 of header and 125 of payload:
    // 258 in all. 125 is the largest payload a control frame may have.
    ASSERT_TRUE(c->until_received(f.loop, 129 + 2 + 2 + 125));
    EXPECT_EQ(server_frames(c->received), (std::vector<std::string>{"10:", "10:" + std::string(125, 'x')}));
}

struct refused_handshake {
    const char* name;
    std::string request;
    const char* status_line;
};

TEST(PosixWebsocketListener, RefusesBadHandshakesWithTheirHttpStatusAndReportsNothing) {
    // The last request gives its length, 13, because it holds zero bytes. It ends in two bare line
    // feeds, which make the empty line that ends a request.
    const refused_handshake table[] = {
        {"no_key", "GET / HTTP/1.1\r\nHost: h\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n\r\n",
         "HTTP/1.1 400 Bad Request\r\n"},
        {"plain_get", "GET / HTTP/1.1\r\nHost: h\r\n\r\n", "HTTP/1.1 426 Upgrade Required\r\n"},
        {"request_line_of_100_kb", "GET /" + std::string(100 * 1024, 'a') + " HTTP/1.1\r\n\r\n",
         "HTTP/1.1 414 URI Too Long\r\n"},
        {"not_http", std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03\n\n", 13), "HTTP/1.1 400 Bad Request\r\n"},
    };
    for (const refused_handshake& r : table) {
        // A new fixture for each row clears the shared list of notes and starts `accepted` at 0,
        // so no row can pass on what an earlier one left.
        listener_fixture f;
        client c(f.address);
        c.send(f.loop, r.request);
        ASSERT_TRUE(c.until_ended(f.loop)) << r.name;
        // The status line must arrive even for the 100 KB request, of which the reader takes only
        // a part. Closing a TCP socket with unread input resets the connection, and a reset can
        // cost the client the response.
        EXPECT_EQ(c.text().compare(0, std::strlen(r.status_line), r.status_line), 0) << r.name << ": " << c.text();
        EXPECT_NE(f.caught.with("opening handshake refused"), "") << r.name;
        // The client may see the end of the stream before the listener has let go of the
        // connection, so the count is awaited.
        EXPECT_TRUE(serve_until(f.loop, [&] { return f.listener.connections() == 0; })) << r.name;
        EXPECT_EQ(f.user.accepted, 0) << r.name;
    }
}

TEST(PosixWebsocketListener, DropsAHandshakeThatDoesNotCompleteInTime) {
    websocket_listener_options o;
    o.handshake_ms = 150;
    listener_fixture f(o);
    client slow(f.address);
    // The empty line is missing, so the handshake stays incomplete however long the loop is
    // served.
    slow.send(f.loop, std::string("GET / HTTP/1.1\r\nHost: slow"));
    int64_t start = PosixIoMux::now_ms();
    ASSERT_TRUE(slow.until_ended(f.loop));
    // The bound lies 50 ms under the limit of 150 to allow for coarse timing, and still tells a
    // drop by the timer from one made at once.
    EXPECT_GE(PosixIoMux::now_ms() - start, 100);
    EXPECT_NE(f.caught.with("dropped: no complete opening handshake within 0.15 s"), "");
    EXPECT_EQ(f.user.accepted, 0);
    EXPECT_EQ(f.listener.connections(), 0u);
}

TEST(PosixWebsocketListener, RefusesConnectionsOverTheLimitAndAcceptsAgainBelowIt) {
    websocket_listener_options o;
    o.max_connections = 2;
    listener_fixture f(o);
    auto a = f.open_client();
    auto b = f.open_client();
    client third(f.address);
    third.send(f.loop, upgrade_request());
    // The third client does get a TCP connection; the refusal shows as the end of its stream, and
    // the user is told nothing.
    ASSERT_TRUE(third.until_ended(f.loop));
    EXPECT_NE(f.caught.with("refused: 2 connections are open, as many as the limit allows"), "");
    EXPECT_EQ(f.user.accepted, 2);
    a->send(f.loop, frame(0x88, ""));
    ASSERT_TRUE(a->until_ended(f.loop));
    // The shutdown is awaited before the next client connects, so that the place is free again: 2
    // open, 1 after the close, 2 with the fourth.
    ASSERT_TRUE(f.until_event("1 shutdown"));
    auto fourth = f.open_client();
    // 3 and not 4, because the refused connection was not given a number.
    EXPECT_EQ(f.user.accepted, 3);
}

TEST(PosixWebsocketListener, AClientThatVanishesMidFrameEndsOnlyItsOwnConnection) {
    listener_fixture f;
    auto gone = f.open_client();
    auto stays = f.open_client();
    bytes half = frame(0x82, std::string(1000, 'h'));
    // The whole frame is 1008 bytes: 2 of header, 2 of extended length, 4 of mask and 1000 of
    // payload. Cut at 500, it announces 1000 bytes and brings 492.
    half.resize(500);
    gone->send(f.loop, join({frame(0x81, "whole"), half}));
    // Waiting here makes sure the whole message was read before the socket closes. A reset could
    // otherwise discard it on the way.
    ASSERT_TRUE(f.until_event("1 text whole"));
    gone->close_now();
    ASSERT_TRUE(f.until_event("1 shutdown"));
    EXPECT_NE(f.caught.with("ended inside a frame or message, which is dropped"), "");
    stays->send(f.loop, frame(0x81, "fine"));
    ASSERT_TRUE(f.until_event("2 text fine"));
}

TEST(PosixWebsocketListener, KeepsWhatArrivesBeforeBindAndHandsItOverAfter) {
    listener_fixture f;
    // Must be set before the client connects, as the accept callback looks at it once.
    f.user.bind_at_once = false;
    auto c = f.open_client();
    c->send(f.loop, join({frame(0x81, "early"), frame(0x88, "")}));
    // Nothing is expected to happen, so there is no condition to wait for; the loop is simply
    // served for a while.
    serve_for(f.loop, 100);
    EXPECT_EQ(f.user.events, std::vector<std::string>{"1 accept"});
    // The user object was made at the accept, so only the binding is left to do. What came early,
    // the close included, is handed over from later turns of the loop.
    f.user.unbound[1]->Bind(f.user.conns[1]);
    EXPECT_EQ(f.user.events.size(), 1u);  // Bind itself calls nothing back
    ASSERT_TRUE(c->until_ended(f.loop));
    ASSERT_TRUE(f.until_event("1 shutdown"));
    EXPECT_EQ(f.user.events, (std::vector<std::string>{"1 accept", "1 text early", "1 shutdown"}));
}

TEST(PosixWebsocketListener, DeletingAConnectionEndsItWithACloseAndNoFurtherCallback) {
    listener_fixture f;
    auto c = f.open_client();
    c->send(f.loop, frame(0x81, "queued"));
    f.loop.serve_one(50);  // read, and the delivery queued
    recording_user::conn_user* user = f.user.conns[1];
    delete user->conn_for_test();
    // The test has taken over the deleting, so the entry must go, or the fixture's destructor
    // would delete both objects a second time.
    f.user.conns.erase(1);
    delete user;
    ASSERT_TRUE(c->until_ended(f.loop));
    EXPECT_EQ(server_frames(c->received), std::vector<std::string>{"close:1001:going away"});
    // Further turns give a callback still in the queue the chance to run. The user object is gone,
    // so such a callback would work on freed memory.
    serve_for(f.loop, 30);
    EXPECT_FALSE(f.has_event("1 shutdown"));
    EXPECT_EQ(f.listener.connections(), 0u);
}

TEST(PosixWebsocketListener, AHeldConnectionMakesNoCallbackAndLaterHandsOverEverything) {
    listener_fixture f;
    auto c = f.open_client();
    // hold() is called through the concrete class, so the cast relies on this listener handing out
    // PosixWebsocketConn objects.
    PosixWebsocketConn* conn = static_cast<PosixWebsocketConn*>(f.user.conns[1]->conn_for_test());
    conn->hold(true);
    bytes flood;
    for (int i = 0; i < 200; ++i) flood = join({flood, frame(0x82, std::string(10000, 'h'))});
    // send() serves the loop whenever the socket is full, so it gets through only if the server
    // goes on reading or the kernel's buffers take the rest.
    c->send(f.loop, join({flood, frame(0x88, "")}));
    serve_for(f.loop, 100);
    EXPECT_EQ(f.user.events, std::vector<std::string>{"1 accept"});
    conn->hold(false);
    ASSERT_TRUE(c->until_ended(f.loop));
    ASSERT_TRUE(f.until_event("1 shutdown"));
    // The accept, 200 messages and the shutdown. 200 messages of 10000 bytes make the 2000000
    // below.
    EXPECT_EQ(f.user.events.size(), 202u);
    EXPECT_EQ(f.user.bytes_received, 2000000u);
}

TEST(PosixWebsocketListener, HandsOverEveryMessageOfAFloodInOrder) {
    listener_fixture f;
    auto c = f.open_client();
    bytes flood;
    const int count = 20000;
    for (int i = 0; i < count; ++i) {
        bytes one = frame(0x82, std::string(100, static_cast<char>('a' + i % 26)));
        // Appends in place. join() would copy the whole flood for each of the 20000 messages, and
        // it grows to about 2 MB, as each frame is 106 bytes.
        flood.insert(flood.end(), one.begin(), one.end());
    }
    c->send(f.loop, join({flood, frame(0x81, "last")}));
    ASSERT_TRUE(f.until_event("1 text last", 10000));
    // The two beyond `count` are the accept and "last", whose 4 bytes are also added to the sum
    // below.
    EXPECT_EQ(f.user.events.size(), static_cast<size_t>(count) + 2);
    EXPECT_EQ(f.user.bytes_received, 100u * count + 4);
    EXPECT_EQ(f.user.events[1], "1 binary 100");
}

TEST(PosixWebsocketListener, ListensOnIPv6) {
    websocket_listener_options o;
    // Port 0 lets the system choose a free one; the fixture reads the real port back, in the same
    // bracketed form the client understands.
    o.addresses = {"[::1]:0"};
    listener_fixture f(o);
    ASSERT_EQ(f.address.compare(0, 6, "[::1]:"), 0) << f.address;
    auto c = f.open_client();
    c->send(f.loop, frame(0x81, "six"));
    ASSERT_TRUE(f.until_event("1 text six"));
}

TEST(PosixWebsocketListener, RefusesAddressesItCannotListenOn) {
    PosixIoMux loop;
    recording_user user;
    // In order: a host name instead of a numeric address, a port above 65535, a bracket left open,
    // a Unix socket path, and an incomplete address without a port.
    const char* table[] = {"localhost:80", "127.0.0.1:70000", "[::1", "unix:/tmp/x.sock", "1.2.3"};
    for (const char* address : table) {
        websocket_listener_options o;
        o.addresses = {address};
        // Each address gets a listener of its own on the shared loop. It is destroyed at the end
        // of the round without having opened.
        PosixWebsocketListener listener(loop, &user, o);
        std::string why;
        EXPECT_FALSE(listener.open(why)) << address;
        EXPECT_NE(why, "") << address;
    }
}

}  // namespace
