// The socket-provider double: matches CreateSocket against the script and
// creates the socket double that the step names. A differing use-ipv6 counts
// as a miss; the provider never reports "check failed".
#include "websocket/doubles/test_socket_provider.h"

#include "check/checked_call.h"
#include "engine/bounded.h"
#include "engine/test.h"
#include "engine/test_watch.h"
#include "websocket/doubles/test_socket.h"

namespace {

const char* const provider_names[] = {"TcpSocketProvider", "TlsSocketProvider"};

const vocabulary_attribute create_attributes[] = {
    {"use-ipv6", value_form::boolean, "must equal whether the client asks for an IPv6 socket (a difference is a miss)"},
    {"ret", value_form::name, "the name of the new socket double", nullptr, true},
};

const vocabulary_element provider_calls[] = {
    {"CreateSocket", "the client asks for a socket: the socket double ret is created and returned",
     listed(create_attributes)},
};

const object_vocabulary* const provider_creates[] = {&TestSocket::declaration};

}  // namespace

const object_vocabulary TestSocketProvider::declaration = {
    "TestSocketProvider", "socket provider", listed(provider_names), nullptr,
    "the providers of plain (Tcp) and secure (Tls) sockets; a script states which one the client must use",
    {}, listed(provider_calls), listed(provider_creates)};

TestSocketProvider::TestSocketProvider(const char* provider_name) : test_object(provider_name) {}

TestSocketProvider::~TestSocketProvider() { watch_check("_SOCKET_PROVIDER"); }

ISocket* TestSocketProvider::CreateSocket(IIoMux* iomux, USocket* user, bool useIPv6) {
    (void)iomux;
    checked_call call(*this, "CreateSocket");
    call.flag("use-ipv6", useIPv6);
    call.result("ret");
    call.verify_as_miss();
    // A socket without a name could never be reached by a step, and its later
    // removal from the registry would fail: such a step is refused. (A name
    // that is too long or already taken is refused by the registry itself.)
    const char* socket_name = call.attribute("ret");
    if (socket_name == nullptr || socket_name[0] == '\0') {
        char cause[100];
        format_into(cause, sizeof cause, "%s: CreateSocket step without ret names no socket", name);
        global_engine->fail(cause);
    }
    return new TestSocket(socket_name, user);
}

void TestSocketProvider::execute(uint16_t step) { (void)step; }
