// TestSocketProvider: the double of a stream-socket provider. A run that
// drives the WebSocket client has two of them, "TcpSocketProvider" and
// "TlsSocketProvider"; they behave identically, and a script states which one
// the client must use by the `obj` of its CreateSocket step. Each accepted
// CreateSocket creates a TestSocket named by the step's `ret`.
#pragma once

#include <cstdint>

#include "engine/test_object.h"
#include "engine/vocabulary.h"
#include "interfaces/socket.h"
#include "interfaces/socket_provider.h"

class TestSocketProvider : public ISocketProvider, public test_object {
public:
    explicit TestSocketProvider(const char* provider_name);
    // Expects <chk obj="test_watch"><_SOCKET_PROVIDER/></chk>; nothing runs it during a run.
    ~TestSocketProvider() override;

    // The returned socket belongs to the caller, which deletes it through ISocket.
    ISocket* CreateSocket(IIoMux* iomux, USocket* user, bool useIPv6) override;

    // Steps addressed to a provider change nothing.
    void execute(uint16_t step) override;

    static const object_vocabulary declaration;
    const object_vocabulary& vocabulary() const override { return declaration; }
};
