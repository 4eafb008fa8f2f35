// The platform as a program built without OpenSSL has it: TLS is not
// available, an extra trust anchor file is no error at this level, and every
// TLS connection fails at its handshake - after the TCP connection is up -
// with SocketClose and a note that says why. (Built from the platform's
// sources with MODULETEST_TLS=0; see tests/CMakeLists.txt.)
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "interfaces/socket.h"
#include "platform/platform_note.h"
#include "platform/posix_iomux.h"
#include "platform/socket_providers.h"
#include "platform/tls_context.h"

namespace {

std::string noted;
void keep_note(platform_note_kind kind, const char* text) {
    if (kind == platform_note_kind::failure) noted = text;
}

class closes : public USocket {
public:
    void SocketConnectComplete(ISocket*) override { seen += "connected "; }
    void SocketClose(ISocket*) override { seen += "close "; }
    void SocketSendResult(ISocket*) override { seen += "sent "; }
    void SocketRecvResult(ISocket*, void*, uint32_t) override { seen += "recv "; }
    std::string seen;
};

TEST(PlatformWithoutTls, ATlsConnectionFailsWithAMessageThatSaysWhy) {
    EXPECT_FALSE(TlsContext::available());
    TlsContext tls;
    std::string why;
    EXPECT_TRUE(tls.open(nullptr, why));

    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), length), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    std::string target = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));

    set_platform_note_sink(&keep_note);
    PosixIoMux loop;
    TlsSocketProvider provider(loop, tls, nullptr);
    closes events;
    ISocket* s = provider.CreateSocket(&loop, &events, false);
    s->Connect(target.c_str());
    int64_t deadline = PosixIoMux::now_ms() + 3000;
    while (events.seen.empty() && PosixIoMux::now_ms() < deadline) loop.serve_one(50);
    EXPECT_EQ(events.seen, "close ");
    EXPECT_EQ(noted, "TLS " + target +
                         " handshake failed: wss:// needs TLS, and this moduletest was built without OpenSSL (install "
                         "libssl-dev and build again)");
    delete s;
    close(listener);
    set_platform_note_sink(nullptr);
}

}  // namespace
