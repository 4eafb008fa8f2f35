// TestSocketProvider: the double of a stream-socket provider. A run that
// drives the WebSocket client has two of them, "TcpSocketProvider" and
// "TlsSocketProvider"; they behave identically, and a script states which one
// the client must use by the `obj` of its CreateSocket step. Each accepted
// CreateSocket creates a TestSocket named by the step's `ret`; a differing
// use-ipv6 counts as a miss, so the provider never reports "check failed".
#pragma once

#include <cstdint>

#include "check/test_double.h"
#include "interfaces/socket.h"
#include "interfaces/socket_provider.h"

MODULETEST_OPERATIONS(TestSocketProvider, CreateSocket);

class TestSocketProvider : public test_double<TestSocketProvider, ISocketProvider> {
public:
    explicit TestSocketProvider(const char* provider_name) : test_double(provider_name) {}
    // Expects <chk obj="test_watch"><_SOCKET_PROVIDER/></chk>; nothing runs it during a run.
    ~TestSocketProvider() override;

    static const object_vocabulary declaration;

private:
    // The returned socket belongs to the caller, which deletes it through ISocket.
    ISocket* create(const char* socket_name, IIoMux*, USocket* user, bool);

public:
    MODULETEST_CALL(CreateSocket, "the client asks for a socket: the socket double ret is created and returned", any,
                    any, flag("use-ipv6", "must equal whether the client asks for an IPv6 socket (a difference is a "
                                          "miss)"),
                    returns(object_name("ret", "the name of the new socket double")), every_difference_a_miss,
                    then(&TestSocketProvider::create));
};
