// The socket-provider double: its vocabulary, and the socket double that an
// accepted CreateSocket creates.
#include "websocket/doubles/test_socket_provider.h"

#include "engine/bounded.h"
#include "engine/test.h"
#include "engine/test_watch.h"
#include "websocket/doubles/test_socket.h"

namespace {
const char* const provider_names[] = {"TcpSocketProvider", "TlsSocketProvider"};
const object_vocabulary* const provider_creates[] = {&TestSocket::declaration};
}  // namespace

const object_vocabulary TestSocketProvider::declaration = described<TestSocketProvider>(
    {"TestSocketProvider", "socket provider", listed(provider_names), nullptr,
     "the providers of plain (Tcp) and secure (Tls) sockets; a script states which one the client must use",
     listed(provider_creates)});

TestSocketProvider::~TestSocketProvider() { watch_check("_SOCKET_PROVIDER"); }

ISocket* TestSocketProvider::create(const char* socket_name, IIoMux*, USocket* user, bool) {
    // A socket without a name could never be reached by a step, and its later
    // removal from the registry would fail: such a step is refused. (A name
    // that is too long or already taken is refused by the registry itself.)
    if (socket_name == nullptr || socket_name[0] == '\0') {
        char cause[100];
        format_into(cause, sizeof cause, "%s: CreateSocket step without ret names no socket", name);
        global_engine->fail(cause);
    }
    return new TestSocket(socket_name, user);
}
