// The socket providers of the real platform: one for plain TCP connections
// (ws://) and one for TLS connections (wss://). Both make StreamSockets on
// the platform's own event loop; the multiplexer that CreateSocket is given
// is not used, since a socket's events can only come from the loop that
// watches its descriptor.
#pragma once

#include <string>

#include "interfaces/socket.h"
#include "interfaces/socket_provider.h"
#include "platform/posix_iomux.h"
#include "platform/tls_context.h"

class PlainSocketProvider : public ISocketProvider {
public:
    explicit PlainSocketProvider(PosixIoMux& loop) : loop_(loop) {}
    ISocket* CreateSocket(IIoMux* iomux, USocket* user, bool useIPv6) override;

private:
    PosixIoMux& loop_;
};

class TlsSocketProvider : public ISocketProvider {
public:
    // `tls` must be open (TlsContext::open); `names` tells the host name to
    // check for an address.
    TlsSocketProvider(PosixIoMux& loop, TlsContext& tls, TlsContext::host_for_address names)
        : loop_(loop), tls_(tls), names_(std::move(names)) {}
    ISocket* CreateSocket(IIoMux* iomux, USocket* user, bool useIPv6) override;

private:
    PosixIoMux& loop_;
    TlsContext& tls_;
    TlsContext::host_for_address names_;
};
