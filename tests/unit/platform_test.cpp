// The real platform on loopback: the event loop's order (SetExec, queued
// work, timers, work from other threads), the stream socket's contract with
// a peer of the test's own (answers only from the loop, exact and partial
// receives, no reading ahead, sends taken during the call, refused and lost
// connections, Shutdown, deletion without callback, bad addresses), name
// lookup off the loop's thread, the system's random numbers, and the TLS
// set-up's refusals.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/os_random.h"
#include "platform/posix_dns.h"
#include "platform/posix_iomux.h"
#include "platform/socket_providers.h"
#include "platform/stream_socket.h"
#include "platform/tls_context.h"

namespace {

// Serves the loop until `done` holds or `limit_ms` have passed.
template <typename Done>
bool serve_until(PosixIoMux& loop, Done done, int limit_ms = 3000) {
    // The deadline is fixed once, and each turn hands serve_one only the time left, so many short
    // turns together still stay within limit_ms. Because done() is asked before the clock, a
    // condition that the last turn fulfilled counts even if the time ran out meanwhile.
    int64_t deadline = PosixIoMux::now_ms() + limit_ms;
    while (!done()) {
        int64_t left = deadline - PosixIoMux::now_ms();
        if (left <= 0) return false;
        loop.serve_one(static_cast<int>(left));
    }
    return true;
}

// ---------------------------------------------------------------- the loop

class recording_exec : public UIoExec {
public:
    // The vector is borrowed, so it must outlive the object. Several recorders can share one
    // vector, which then shows the order of calls across all of them.
    explicit recording_exec(std::vector<int>& into) : seen(into) {}
    void IoExec(int32_t value) override { seen.push_back(value); }
    std::vector<int>& seen;
};

TEST(PosixIoMux, SetExecIsServedLaterAndInOrder) {
    PosixIoMux loop;
    ASSERT_TRUE(loop.usable());
    std::vector<int> seen;
    recording_exec a(seen), b(seen);
    // Two receivers take turns on purpose: a loop that served each receiver's calls together would
    // give 1, 3, 2 instead of 1, 2, 3.
    loop.SetExec(&a, 1);
    loop.SetExec(&b, 2);
    loop.SetExec(&a, 3);
    EXPECT_TRUE(seen.empty());
    // serve_one(0) does not wait and returns false once nothing is ready, so this empty loop
    // drains the queue.
    while (loop.serve_one(0)) {
    }
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
}

TEST(PosixIoMux, WorkQueuedByWorkWaitsBehindTheRest) {
    PosixIoMux loop;
    std::vector<int> seen;
    // The inner work is posted while the first is running, when 2 is already queued. It must
    // therefore land behind it: serving it at once, or putting it at the front, would give 1, 3,
    // 2.
    loop.post(nullptr, [&] {
        seen.push_back(1);
        loop.post(nullptr, [&] { seen.push_back(3); });
    });
    loop.post(nullptr, [&] { seen.push_back(2); });
    // One call serves one piece of work, so only 1 is recorded here although 2 and 3 are both
    // waiting.
    EXPECT_TRUE(loop.serve_one(0));
    EXPECT_EQ(seen, (std::vector<int>{1}));
    while (loop.serve_one(0)) {
    }
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
}

TEST(PosixIoMux, CancelDropsTheOwnersWorkAndTimers) {
    PosixIoMux loop;
    // Only the addresses of these two variables matter: they tell the loop whose work is whose,
    // and their values are not read.
    int owner_a = 0, owner_b = 0;
    std::vector<int> seen;
    loop.post(&owner_a, [&] { seen.push_back(1); });
    loop.post(&owner_b, [&] { seen.push_back(2); });
    loop.add_timer(&owner_a, 0, [&] { seen.push_back(3); });
    loop.cancel(&owner_a);
    // A wait of 20 ms, rather than 0, gives the timer of owner_a the chance to fire if cancel had
    // left it in place. The loop ends after the first 20 ms in which nothing was served.
    while (loop.serve_one(20)) {
    }
    EXPECT_EQ(seen, (std::vector<int>{2}));
}

TEST(PosixIoMux, TimersComeWhenDueInTheOrderOfTheirDeadlines) {
    PosixIoMux loop;
    std::vector<int> seen;
    int64_t start = PosixIoMux::now_ms();
    // The timers are added as 60, 20, 40 so that the order of adding differs from the order of the
    // deadlines. With 40 cancelled, 20 and then 60 must remain.
    loop.add_timer(nullptr, 60, [&] { seen.push_back(60); });
    loop.add_timer(nullptr, 20, [&] { seen.push_back(20); });
    uint64_t dropped = loop.add_timer(nullptr, 40, [&] { seen.push_back(40); });
    loop.cancel_timer(dropped);
    // No timer is due yet, and a call that may not wait has to report that it served nothing.
    EXPECT_FALSE(loop.serve_one(0));
    ASSERT_TRUE(serve_until(loop, [&] { return seen.size() == 2; }));
    EXPECT_EQ(seen, (std::vector<int>{20, 60}));
    EXPECT_GE(PosixIoMux::now_ms() - start, 60);
}

TEST(PosixIoMux, ServeOneWaitsNoLongerThanAsked) {
    PosixIoMux loop;
    int64_t start = PosixIoMux::now_ms();
    EXPECT_FALSE(loop.serve_one(30));
    int64_t waited = PosixIoMux::now_ms() - start;
    // The lower bound leaves 5 ms of the 30 for the rounding of clock and wait; the upper one is
    // wide enough for a busy machine and still catches a wait without end.
    EXPECT_GE(waited, 25);
    EXPECT_LT(waited, 1000);
}

TEST(PosixIoMux, WorkFromAnotherThreadWakesTheLoop) {
    PosixIoMux loop;
    bool arrived = false;
    // The pause lets the main thread get into its wait first, so the post has to wake a loop that
    // is already sleeping. The flag is set by the posted work, which the loop runs on the test's
    // own thread, and so it needs no lock.
    std::thread other([&] {
        usleep(20000);
        loop.post_from_any_thread([&] { arrived = true; });
    });
    EXPECT_TRUE(serve_until(loop, [&] { return arrived; }));
    // Destroying a thread that is still joinable ends the program. The check above is therefore an
    // EXPECT, which goes on to this line even when it fails; an ASSERT would return before it.
    other.join();
}

TEST(PosixIoMux, RunServesUntilTerminate) {
    PosixIoMux loop;
    std::vector<int> seen;
    recording_exec exec(seen);
    loop.SetExec(&exec, 7);
    // Queued behind the SetExec call, so 7 is recorded before Terminate is called. Running() is
    // asked from inside the work, since Run does not return to the test until the loop has ended.
    loop.post(nullptr, [&] {
        EXPECT_TRUE(loop.Running());
        loop.Terminate();
    });
    loop.Run();
    EXPECT_EQ(seen, (std::vector<int>{7}));
    EXPECT_FALSE(loop.Running());
}

// ---------------------------------------------------------------- sockets

// Everything a socket reports, in order, as text.
class socket_events : public USocket {
public:
    void SocketConnectComplete(ISocket*) override { seen.push_back("connected"); }
    void SocketClose(ISocket*) override { seen.push_back("close"); }
    void SocketSendResult(ISocket*) override { seen.push_back("sent"); }
    // The received bytes carry no terminating zero, so the text is built from the length. A
    // receive of 0 bytes is recorded as "recv " with nothing after the blank.
    void SocketRecvResult(ISocket*, void* data, uint32_t len) override {
        seen.push_back("recv " + std::string(static_cast<char*>(data), len));
    }
    // Finds the event anywhere in the list and so says nothing about order or extra events; tests
    // that care about those compare the whole of `seen`.
    bool has(const std::string& event) const {
        for (const auto& e : seen)
            if (e == event) return true;
        return false;
    }
    std::vector<std::string> seen;
};

// A listening socket of the test on a free loopback port, and the peer end
// of the one connection it accepts (blocking, with time limits).
class loopback_peer {
public:
    explicit loopback_peer(bool ipv6) : ipv6_(ipv6) {
        listener_ = socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The address starts zeroed, which leaves the port at 0: bind then picks a free port, and
        // getsockname below reads back which one it was. Tests running side by side thus do not
        // compete for a fixed port.
        sockaddr_storage address{};
        socklen_t length;
        if (ipv6) {
            auto* a = reinterpret_cast<sockaddr_in6*>(&address);
            a->sin6_family = AF_INET6;
            a->sin6_addr = in6addr_loopback;
            length = sizeof *a;
        } else {
            auto* a = reinterpret_cast<sockaddr_in*>(&address);
            a->sin_family = AF_INET;
            a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            length = sizeof *a;
        }
        bind(listener_, reinterpret_cast<sockaddr*>(&address), length);
        listen(listener_, 4);
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(ipv6 ? reinterpret_cast<sockaddr_in6*>(&address)->sin6_port
                           : reinterpret_cast<sockaddr_in*>(&address)->sin_port);
    }
    ~loopback_peer() {
        if (peer_ >= 0) close(peer_);
        if (listener_ >= 0) close(listener_);
    }
    std::string address() const {
        return (ipv6_ ? "[::1]:" : "127.0.0.1:") + std::to_string(port_);
    }
    // Accepts the connection, serving the loop meanwhile.
    bool accept_from(PosixIoMux& loop) {
        // The test and the socket under test share one thread. The poll with no wait makes sure
        // that accept4 is called only when a connection is there, so it cannot block the loop that
        // has to bring the connection about.
        return serve_until(loop, [&] {
            pollfd p{listener_, POLLIN, 0};
            if (poll(&p, 1, 0) <= 0) return false;
            peer_ = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            return peer_ >= 0;
        });
    }
    void write_text(const std::string& text) { ASSERT_EQ(write(peer_, text.data(), text.size()), ssize_t(text.size())); }
    // Reads until `count` bytes have come or the stream ends, serving the loop.
    std::string read_count(PosixIoMux& loop, size_t count, bool until_end = false) {
        std::string got;
        bool ended = false;
        // Each turn takes everything that has arrived, which makes room for the socket to send
        // more; a transfer larger than the kernel's buffers needs this back and forth. If the time
        // runs out, the bytes so far are returned and the caller's comparison shows what is
        // lacking.
        serve_until(loop, [&] {
            pollfd p{peer_, POLLIN, 0};
            while (poll(&p, 1, 0) > 0) {
                char chunk[65536];
                ssize_t n = read(peer_, chunk, sizeof chunk);
                if (n <= 0) {
                    ended = true;
                    break;
                }
                got.append(chunk, size_t(n));
            }
            // With until_end the count is ignored. A count of 0 alone would hold at once, before
            // the first byte had come.
            return until_end ? ended : got.size() >= count;
        });
        return got;
    }
    void close_peer(bool reset = false) {
        if (reset) {
            // Lingering switched on with a time of 0 makes close() drop the connection with a
            // reset instead of the orderly end of stream.
            linger l{1, 0};
            setsockopt(peer_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        }
        close(peer_);
        // Keeps the destructor from closing the same descriptor number a second time, when it
        // might already belong to something else.
        peer_ = -1;
    }
    int listener() const { return listener_; }

private:
    bool ipv6_;
    int listener_ = -1;
    int peer_ = -1;
    uint16_t port_ = 0;
};

// The parameter chooses the address family: true is IPv6, false IPv4. The order of the members
// matters, as they are destroyed from last to first: the socket goes before the events it reports
// to, and both go before the provider and the loop.
class StreamSocketTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        peer.reset(new loopback_peer(GetParam()));
        socket.reset(provider.CreateSocket(&loop, &events, GetParam()));
    }
    // Connects to the peer and waits for SocketConnectComplete.
    void connect() {
        ASSERT_TRUE(socket->Connect(peer->address().c_str()));
        EXPECT_TRUE(events.seen.empty()) << "an answer came from inside Connect";
        ASSERT_TRUE(peer->accept_from(loop));
        ASSERT_TRUE(serve_until(loop, [&] { return events.has("connected"); }));
        // Drops "connected", so that each test compares only the events it caused itself.
        events.seen.clear();
    }
    PosixIoMux loop;
    PlainSocketProvider provider{loop};
    socket_events events;
    std::unique_ptr<loopback_peer> peer;
    std::unique_ptr<ISocket> socket;
};

TEST_P(StreamSocketTest, ConnectIsAnsweredFromTheLoop) { connect(); }

TEST_P(StreamSocketTest, AnExactReceiveWaitsForAllItsBytes) {
    connect();
    char buffer[5];
    socket->Recv(buffer, 5, false);
    peer->write_text("abc");
    // The result is ignored because running out of time is the expected outcome: the 100 ms give a
    // wrong early answer the chance to show up.
    serve_until(loop, [&] { return !events.seen.empty(); }, 100);
    EXPECT_TRUE(events.seen.empty()) << "completed with 3 of 5 bytes";
    // With these, 3 + 5 = 8 bytes have been sent: the first receive takes "abcde" and leaves "fgh"
    // for the next one.
    peer->write_text("defgh");
    ASSERT_TRUE(serve_until(loop, [&] { return !events.seen.empty(); }));
    EXPECT_EQ(events.seen, (std::vector<std::string>{"recv abcde"}));
    // The rest stays unread until asked for: no reading ahead.
    char rest[3];
    socket->Recv(rest, 3, false);
    EXPECT_EQ(events.seen.size(), 1u) << "answered from inside Recv";
    ASSERT_TRUE(serve_until(loop, [&] { return events.seen.size() == 2; }));
    EXPECT_EQ(events.seen[1], "recv fgh");
}

TEST_P(StreamSocketTest, APartialReceiveTakesWhatHasArrived) {
    connect();
    peer->write_text("xyz");
    // Gives the bytes time to arrive before Recv is called. The socket could then answer on the
    // spot, which is the case where the check for an answer from inside the call means something.
    usleep(20000);
    char buffer[100];
    socket->Recv(buffer, sizeof buffer, true);
    EXPECT_TRUE(events.seen.empty()) << "answered from inside Recv";
    ASSERT_TRUE(serve_until(loop, [&] { return !events.seen.empty(); }));
    EXPECT_EQ(events.seen, (std::vector<std::string>{"recv xyz"}));
}

TEST_P(StreamSocketTest, AReceiveOfNothingCompletesEmpty) {
    connect();
    char buffer[1];
    // The peer sends nothing here, so the receive must complete without waiting for data, but
    // still through the loop like any other.
    socket->Recv(buffer, 0, false);
    EXPECT_TRUE(events.seen.empty());
    ASSERT_TRUE(serve_until(loop, [&] { return !events.seen.empty(); }));
    EXPECT_EQ(events.seen, (std::vector<std::string>{"recv "}));
}

TEST_P(StreamSocketTest, SendTakesTheBytesDuringTheCallAndAnswersEachInOrder) {
    connect();
    char frame[4] = {'o', 'n', 'e', '1'};
    socket->Send(frame, 4);
    // Had the socket kept only the pointer, the peer would read "two2two2" instead of "one1two2".
    std::memcpy(frame, "two2", 4);  // the caller reuses its memory at once
    socket->Send(frame, 4);
    // 3 << 20 is 3145728 bytes, more than a connection usually takes in one go, so the socket has
    // to hold the remainder and write it as the peer reads.
    std::string big(3 << 20, 'z');
    socket->Send(big.data(), uint32_t(big.size()));
    EXPECT_TRUE(events.seen.empty()) << "answered from inside Send";
    std::string got = peer->read_count(loop, 8 + big.size());
    // The peer may have all the bytes before the loop has delivered the last answer, hence a wait
    // of its own.
    ASSERT_TRUE(serve_until(loop, [&] { return events.seen.size() == 3; }));
    EXPECT_EQ(got, "one1two2" + big);
    EXPECT_EQ(events.seen, (std::vector<std::string>{"sent", "sent", "sent"}));
}

TEST_P(StreamSocketTest, ARefusedConnectionEndsInSocketClose) {
    // Copied first, because the port is known only to the peer object that is about to go.
    std::string address = peer->address();
    close(peer->listener());  // nobody listens on the port any more
    peer.reset();
    socket->Connect(address.c_str());
    EXPECT_TRUE(events.seen.empty());
    ASSERT_TRUE(serve_until(loop, [&] { return !events.seen.empty(); }));
    EXPECT_EQ(events.seen, (std::vector<std::string>{"close"}));
}

TEST_P(StreamSocketTest, ThePeersCloseEndsAnOutstandingReceive) {
    connect();
    char buffer[10];
    socket->Recv(buffer, 10, false);
    peer->write_text("half");
    peer->close_peer();
    ASSERT_TRUE(serve_until(loop, [&] { return !events.seen.empty(); }));
    EXPECT_EQ(events.seen, (std::vector<std::string>{"close"})) << "the 4 bytes of 10 are no result";
}

TEST_P(StreamSocketTest, AResetIsNoticedWithoutAReceive) {
    connect();
    // No receive is outstanding, so the socket must watch its connection for failure even while
    // nobody asks for data.
    peer->close_peer(true);
    ASSERT_TRUE(serve_until(loop, [&] { return !events.seen.empty(); }));
    EXPECT_EQ(events.seen, (std::vector<std::string>{"close"}));
}

TEST_P(StreamSocketTest, ShutdownSendsWhatIsQueuedThenWaitsForThePeer) {
    connect();
    char buffer[10];
    socket->Recv(buffer, 10, false);  // answered by SocketClose
    socket->Send("bye", 3);
    socket->Shutdown();
    EXPECT_TRUE(events.seen.empty());
    // Reading to the end of the stream proves two things: the queued "bye" was not lost, and the
    // sending side was closed after it.
    std::string got = peer->read_count(loop, 0, true);
    EXPECT_EQ(got, "bye");
    peer->close_peer();
    ASSERT_TRUE(serve_until(loop, [&] { return events.has("close"); }));
    EXPECT_EQ(events.seen, (std::vector<std::string>{"sent", "close"}));
    socket->Send("late", 4);  // dropped, no answer
    socket->Recv(buffer, 1, true);
    // Calls after SocketClose must stay silent; 50 ms without a third event is taken as proof.
    serve_until(loop, [&] { return events.seen.size() > 2; }, 50);
    EXPECT_EQ(events.seen.size(), 2u);
}

TEST_P(StreamSocketTest, ShutdownGivesUpOnAPeerThatStaysOpen) {
    connect();
    socket->Shutdown();
    // The clock is started after Shutdown, so the measured time can fall a little short of
    // linger_ms; the 50 ms below allow for that. The limit of 5000 must stay above linger_ms, or
    // the wait gives up before the socket does.
    int64_t start = PosixIoMux::now_ms();
    ASSERT_TRUE(serve_until(loop, [&] { return events.has("close"); }, 5000));
    EXPECT_GE(PosixIoMux::now_ms() - start, int64_t(StreamSocket::linger_ms) - 50);
}

TEST_P(StreamSocketTest, DeletingTheSocketTakesBackItsAnswers) {
    connect();
    socket->Send("x", 1);
    // The answer to Send is still outstanding here, as the loop has not run since. Deleting the
    // socket must withdraw it, so that no callback arrives for a socket that is gone.
    socket.reset();
    serve_until(loop, [&] { return !events.seen.empty(); }, 50);
    EXPECT_TRUE(events.seen.empty());
}

// The name generator makes the family readable in the test's name, with IPv4 for false and IPv6
// for true.
INSTANTIATE_TEST_SUITE_P(Families, StreamSocketTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& family) { return family.param ? "IPv6" : "IPv4"; });

TEST(StreamSocket, AddressesThatAreNotNumericOrDoNotFitTheSocketEndInSocketClose) {
    // The second entry is the kind of socket. Some addresses are malformed: no port, an empty one,
    // or 99999, which is above 65535. Others are well formed but of the other family. "::1:80"
    // lacks the brackets without which the port cannot be told from the address, being a complete
    // IPv6 address itself.
    const char* cases[][2] = {{"1host:80", "v4"},       {"127.0.0.1", "v4"},   {"127.0.0.1:99999", "v4"},
                              {"127.0.0.1:", "v4"},     {"[::1]:80", "v4"},    {"::1:80", "v6"},
                              {"[::1:80", "v6"},        {"127.0.0.1:80", "v6"}, {"[]:80", "v6"}};
    for (auto& c : cases) {
        PosixIoMux loop;
        PlainSocketProvider provider(loop);
        socket_events events;
        std::unique_ptr<ISocket> s(provider.CreateSocket(&loop, &events, std::strcmp(c[1], "v6") == 0));
        // Connect returns false and yet the failure is also reported by SocketClose, later and
        // from the loop, so a caller can handle every failed connection in that one callback.
        EXPECT_FALSE(s->Connect(c[0])) << c[0];
        EXPECT_TRUE(events.seen.empty()) << c[0];
        EXPECT_TRUE(serve_until(loop, [&] { return !events.seen.empty(); })) << c[0];
        EXPECT_EQ(events.seen, (std::vector<std::string>{"close"})) << c[0];
    }
}

// ---------------------------------------------------------------- lookups

class lookup_answers : public UDns {
public:
    void DnsGetHostByNameResult(const char* ipaddress, bool isIPv6) override {
        answered = true;
        // A failed lookup passes a null pointer, which is recorded as "(none)" to keep it distinct
        // from an empty address.
        address = ipaddress ? ipaddress : "(none)";
        ipv6 = isIPv6;
    }
    bool answered = false;
    std::string address;
    bool ipv6 = false;
};

TEST(PosixDns, ALookupIsAnsweredFromTheLoop) {
    PosixIoMux loop;
    PosixDns dns(loop);
    lookup_answers answer;
    dns.GetHostByName("localhost", &answer);
    EXPECT_FALSE(answer.answered);
    ASSERT_TRUE(serve_until(loop, [&] { return answer.answered; }, 10000));
    // Which of the two comes first depends on how the machine resolves localhost, so both are
    // accepted and the family flag is checked against the one that came.
    EXPECT_TRUE(answer.address == "127.0.0.1" || answer.address == "::1") << answer.address;
    EXPECT_EQ(answer.ipv6, answer.address == "::1");
    EXPECT_EQ(dns.host_for_address(answer.address.c_str()), "localhost");
    // This address comes from a range reserved for documentation and was not looked up here, so
    // there is no host name to give back.
    EXPECT_EQ(dns.host_for_address("192.0.2.1"), "");
}

TEST(PosixDns, AnIPv6AddressIsReportedAsSuch) {
    PosixIoMux loop;
    PosixDns dns(loop);
    lookup_answers answer;
    dns.GetHostByName("::1", &answer);
    ASSERT_TRUE(serve_until(loop, [&] { return answer.answered; }, 10000));
    EXPECT_EQ(answer.address, "::1");
    EXPECT_TRUE(answer.ipv6);
}

TEST(PosixDns, AFailedLookupAnswersWithoutAddress) {
    PosixIoMux loop;
    PosixDns dns(loop);
    // The top-level name "invalid" is reserved and never resolves, so the first case does not
    // depend on the network's names; the second is a name with nothing in it.
    for (const char* host : {"no-such-host.invalid", ""}) {
        lookup_answers answer;
        dns.GetHostByName(host, &answer);
        ASSERT_TRUE(serve_until(loop, [&] { return answer.answered; }, 10000)) << host;
        EXPECT_EQ(answer.address, "(none)") << host;
    }
}

// ---------------------------------------------------------------- random, TLS

TEST(OsRandom, GivesValuesThatDiffer) {
    uint32_t values[8];
    for (auto& v : values) ASSERT_TRUE(os_random(v));
    bool differ = false;
    // The first comparison is of values[0] with itself and adds nothing; one difference among the
    // other seven is enough. Eight equal random values would come up by chance once in 2^224 runs.
    for (auto v : values) differ |= v != values[0];
    EXPECT_TRUE(differ);
}

TEST(TlsContext, AnUnusableTrustAnchorFileIsRefusedWithItsReason) {
    if (!TlsContext::available()) GTEST_SKIP() << "built without OpenSSL";
    TlsContext tls;
    std::string why;
    EXPECT_FALSE(tls.open("no-such-anchor-file.pem", why));
    EXPECT_EQ(why, "\"no-such-anchor-file.pem\" cannot be read: No such file or directory");
    // This file can be read but holds no certificate, so open gets past the first error and must
    // give a different reason.
    FILE* not_pem = std::fopen("not-a-certificate.pem", "wb");
    std::fputs("hello\n", not_pem);
    std::fclose(not_pem);
    EXPECT_FALSE(tls.open("not-a-certificate.pem", why));
    EXPECT_EQ(why, "\"not-a-certificate.pem\" holds no PEM certificate that can be trusted");
    std::remove("not-a-certificate.pem");
    TlsContext plain;
    // A null file name asks for no extra trust anchors, which is no error.
    EXPECT_TRUE(plain.open(nullptr, why)) << why;
}

#if MODULETEST_TLS_DEFERRED_PROBE
// OpenSSL's capability vector, which its processor probe fills in.
extern "C" unsigned int OPENSSL_ia32cap_P[];
#endif

// Linked with OpenSSL statically, a program probes the processor for it when
// it makes its first TLS context, and not at every start (in a fresh process,
// where nothing has used OpenSSL yet).
TEST(TlsContextDeathTest, OpenSslProbesTheProcessorForTheFirstContextOnly) {
#if MODULETEST_TLS_DEFERRED_PROBE
    // This style starts the test program anew for the child instead of only forking it, so the
    // child does not inherit an OpenSSL that earlier tests have already started.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The state before the first context is read first, since opening one changes it. The child
    // exits with 0 only for the combination 0, 1, 1, and its line on stderr shows which of the
    // three was wrong otherwise.
    EXPECT_EXIT(
        {
            const bool started_at_first = TlsContext::library_started() || OPENSSL_ia32cap_P[0] != 0;
            TlsContext tls;
            std::string why;
            const bool opened = tls.open(nullptr, why);
            const bool probed = TlsContext::library_started() && OPENSSL_ia32cap_P[0] != 0;
            std::fprintf(stderr, "started at first %d, opened %d, probed %d\n", started_at_first, opened, probed);
            std::exit(!started_at_first && opened && probed ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "started at first 0, opened 1, probed 1");
#else
    GTEST_SKIP() << "OpenSSL is not linked statically here: it probes in its own library";
#endif
}

TEST(TlsContext, AHandshakeWithAPeerThatSpeaksNoTlsFails) {
    PosixIoMux loop;
    TlsContext tls;
    std::string why;
    ASSERT_TRUE(tls.open(nullptr, why)) << why;
    TlsSocketProvider provider(loop, tls, nullptr);
    socket_events events;
    loopback_peer peer(false);
    std::unique_ptr<ISocket> s(provider.CreateSocket(&loop, &events, false));
    s->Connect(peer.address().c_str());
    ASSERT_TRUE(peer.accept_from(loop));
    // The TCP connection is up by now, but the client gets plain text where it expects the
    // server's part of the handshake. The only event may be "close": a "connected" before it would
    // mean that the socket reported success before TLS was established.
    peer.write_text("HTTP/1.1 400 Bad Request\r\n\r\n");
    ASSERT_TRUE(serve_until(loop, [&] { return !events.seen.empty(); }));
    EXPECT_EQ(events.seen, (std::vector<std::string>{"close"}));
}

}  // namespace
